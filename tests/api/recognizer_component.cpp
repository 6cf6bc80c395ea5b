// A recognizer component that configuration scripts configure, built as
// QuilloraFixtureRecognizer.so next to libquillora.so from the public
// headers alone, as a recognizer team's library is.
//
// Types: 304 a text recognizer (attach target; the list-size, case and
// input-type properties, refused while another object holds it, as
// components do), 315 a lexicon that counts its words and compiles, and
// 305 an object of no configurable kind.
#include <quillora/quillora.h>

#include <cstring>

namespace {

// A recognizer refuses a ninth different object.
constexpr uint32_t kMaxAttached = 8;
// Read-only counters for the tests.
constexpr uint32_t kPropAttachCalls = 0x9300, kPropWords = 0x9310, kPropCompiles = 0x9311;

// The cast is unchecked, so the type named by the caller must be the one that belongs to the slot.
template <class Table>
const Table* Service(EngineCore* e, uint32_t slot) {
    return static_cast<const Table*>(quEngineService(e, slot));
}
const TypeRegistryFunctions* Registry(EngineCore* e) {
    return Service<TypeRegistryFunctions>(e, QU_SLOT_TYPE_REGISTRY);
}
const RefCountedObjectFunctions* Counts(EngineCore* e) {
    return Service<RefCountedObjectFunctions>(e, QU_SLOT_REF_COUNTED_OBJECT);
}
// The base constructor is looked up in the registry at run time. Derived constructors call this
// first and give up if it fails, before they touch their own fields.
bool Base_construct(EngineCore* e, void* object) {
    const ConstructorTable* base = Registry(e)->getConstructorTable(e, QU_TYPE_REF_COUNTED_OBJECT);
    return base && base->construct(e, object);
}
// Called last by the derived destructors, once they have let go of what they hold.
void Base_destroy(EngineCore* e, void* object) {
    if (const MethodTable* base = Registry(e)->getMethodTable(e, QU_TYPE_REF_COUNTED_OBJECT)) base->destroy(e, object);
}

// ---- The recognizer -------------------------------------------------------------------------
struct Recognizer {
    // Must stay the first member: the same address is used as the base object and as the
    // recognizer, and construction clears everything behind it.
    RefCountedObject base;
    uint32_t charListSize;
    uint32_t inputType;
    uint8_t discardCase;
    uint32_t attachCalls;
    uint32_t attachedCount;
    // Only the first attachedCount entries are valid, and each of them owns one reference.
    void* attached[kMaxAttached];
};

// Declared ahead because the tables form a ring: the record points to the class table, that to the
// method table, and that back to the record.
extern const TypeRecord Recognizer_record;

// Each call is counted before anything is decided, so repeats and refusals show in attachCalls
// too. Attaching one object twice gives 2 calls but 1 entry, and both calls answer true.
bool Recognizer_attach(EngineCore* e, void* raw, void* object) {
    auto* r = static_cast<Recognizer*>(raw);
    ++r->attachCalls;
    // The same object twice (a lexicon after every script) is held once.
    for (uint32_t i = 0; i < r->attachedCount; ++i)
        if (r->attached[i] == object) return true;
    // The room is tested before the retain, so a full recognizer takes no reference it would have
    // to give back, and nothing is stored unless the retain worked.
    if (r->attachedCount == kMaxAttached || !Counts(e)->retain(e, object)) return false;
    r->attached[r->attachedCount++] = object;
    return true;
}
bool Recognizer_detach(EngineCore* e, void* raw, void* object) {
    auto* r = static_cast<Recognizer*>(raw);
    for (uint32_t i = 0; i < r->attachedCount; ++i)
        if (r->attached[i] == object) {
            // The last entry fills the hole, so the order is not kept: detaching A from A, B, C
            // leaves C, B. The entry goes before the release, which may destroy the object.
            r->attached[i] = r->attached[--r->attachedCount];
            Counts(e)->release(e, object);
            return true;
        }
    return false;
}
int32_t Recognizer_count(EngineCore*, void* raw) { return int32_t(static_cast<Recognizer*>(raw)->attachedCount); }
void* Recognizer_at(EngineCore*, void* raw, uint32_t index) {
    auto* r = static_cast<Recognizer*>(raw);
    // An index at or past the count gives null, which also hides the stale pointers that detaching
    // leaves behind.
    return index < r->attachedCount ? r->attached[index] : nullptr;
}
const IAttachTargetImplementation Recognizer_attachTarget = {Recognizer_attach, Recognizer_detach, Recognizer_count,
                                                             Recognizer_at};

// The member is a template argument, so each field gets a plain function that fits the property
// table. It copies sizeof(T) bytes, which must equal the size given in the table row.
template <class T, T Recognizer::*Field>
bool Field_get(EngineCore*, void* context, void* value) {
    std::memcpy(value, &(static_cast<Recognizer*>(context)->*Field), sizeof(T));
    return true;
}
template <class T, T Recognizer::*Field>
bool Field_set(EngineCore*, void* context, const void* value) {
    std::memcpy(&(static_cast<Recognizer*>(context)->*Field), value, sizeof(T));
    return true;
}

// A row holds the id, the value's size in bytes, the getter and the setter. The attach counter has
// no setter and can only be read.
const PropertyEntry kRecognizerProperties[] = {
    {QU_PROP_TEXT_CHAR_LIST_SIZE, 4, Field_get<uint32_t, &Recognizer::charListSize>,
     Field_set<uint32_t, &Recognizer::charListSize>, 0},
    {QU_PROP_TEXT_DISCARD_CASE_VARIATIONS, 1, Field_get<uint8_t, &Recognizer::discardCase>,
     Field_set<uint8_t, &Recognizer::discardCase>, 0},
    {QU_PROP_TEXT_INPUT_TYPE, 4, Field_get<uint32_t, &Recognizer::inputType>, Field_set<uint32_t, &Recognizer::inputType>,
     0},
    {kPropAttachCalls, 4, Field_get<uint32_t, &Recognizer::attachCalls>, nullptr, 0},
};

// The outputs are written only on a match. The context is the object itself, which the field
// functions cast back to Recognizer.
bool Recognizer_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    for (const PropertyEntry& p : kRecognizerProperties)
        if (p.id == id) {
            *entry = &p;
            *context = object;
            return true;
        }
    return false;
}
// Attaching is offered through this lookup by type id; other ids get null.
const void* Recognizer_query(EngineCore*, uint32_t id) {
    return id == QU_TYPE_IATTACH_TARGET ? &Recognizer_attachTarget : nullptr;
}
// Clears from the end of the base to the end of the struct, since the base constructor has already
// filled its own part. Zero is a valid start: no attached objects and no calls.
bool Recognizer_construct(EngineCore* e, void* raw) {
    if (!Base_construct(e, raw)) return false;
    auto* r = static_cast<Recognizer*>(raw);
    std::memset(reinterpret_cast<uint8_t*>(r) + sizeof(RefCountedObject), 0, sizeof *r - sizeof(RefCountedObject));
    return true;
}
// Gives back each reference still held, newest entry first, and takes it off the count before the
// release. The base goes last, as the fields must stay usable until then.
void Recognizer_destroy(EngineCore* e, void* raw) {
    auto* r = static_cast<Recognizer*>(raw);
    while (r->attachedCount) Counts(e)->release(e, r->attached[--r->attachedCount]);
    Base_destroy(e, raw);
}
// Covers the whole struct, since construction writes up to its last byte.
uint64_t Recognizer_size(EngineCore*, TypeHandle) { return sizeof(Recognizer); }

const MethodTable Recognizer_methods = {Recognizer_destroy, &Recognizer_record};
const ConstructorTable Recognizer_constructors = {Recognizer_construct, nullptr, nullptr};
const ClassTable Recognizer_class = {Recognizer_size, &Recognizer_methods, &Recognizer_constructors,
                                     Recognizer_query, Recognizer_findProperty, nullptr};
// The parent type named here is the one whose constructor and destructor the Base_ functions look
// up, so both must change together.
const TypeRecord Recognizer_record = {QU_TYPE_CLASS, 0, QU_TYPE_TEXT_RECOGNIZER, QU_TYPE_REF_COUNTED_OBJECT,
                                      QU_TYPE_ID_NONE, 0, &Recognizer_class, nullptr, nullptr, nullptr,
                                      0x01000000u, 0, nullptr};

// ---- The lexicon ------------------------------------------------------------------------------
struct Lexicon {
    RefCountedObject base;
    uint32_t words;
    uint32_t compiles;
};

extern const TypeRecord Lexicon_record;

// Only the count is kept, not the text: the same word added twice counts as 2. An empty word is
// refused and leaves the count alone.
bool Lexicon_addWord(EngineCore*, void* lexicon, const uint8_t*, uint32_t length) {
    if (length == 0) return false;
    ++static_cast<Lexicon*>(lexicon)->words;
    return true;
}
// Counts the request and succeeds whatever the arguments, so a test can see how often a lexicon
// was compiled.
bool Lexicon_compile(EngineCore*, void* lexicon, void*, void*) {
    ++static_cast<Lexicon*>(lexicon)->compiles;
    return true;
}
const LexiconFunctions Lexicon_functions = {Lexicon_addWord, nullptr, nullptr, Lexicon_compile};

// The 4 bytes are the size of the counter and must agree with the size in the property row, as in
// the getter below.
bool Lexicon_getWords(EngineCore*, void* context, void* value) {
    std::memcpy(value, &static_cast<Lexicon*>(context)->words, 4);
    return true;
}
bool Lexicon_getCompiles(EngineCore*, void* context, void* value) {
    std::memcpy(value, &static_cast<Lexicon*>(context)->compiles, 4);
    return true;
}
// Neither counter has a setter, so only adding words and compiling change them.
const PropertyEntry kLexiconProperties[] = {{kPropWords, 4, Lexicon_getWords, nullptr, 1},
                                            {kPropCompiles, 4, Lexicon_getCompiles, nullptr, 1}};
bool Lexicon_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    for (const PropertyEntry& p : kLexiconProperties)
        if (p.id == id) {
            *entry = &p;
            *context = object;
            return true;
        }
    return false;
}
// The counters start at 0 explicitly, after the base has been built.
bool Lexicon_construct(EngineCore* e, void* raw) {
    if (!Base_construct(e, raw)) return false;
    static_cast<Lexicon*>(raw)->words = 0;
    static_cast<Lexicon*>(raw)->compiles = 0;
    return true;
}
// A lexicon holds no references of its own, so only the base is left to destroy.
void Lexicon_destroy(EngineCore* e, void* raw) { Base_destroy(e, raw); }
uint64_t Lexicon_size(EngineCore*, TypeHandle) { return sizeof(Lexicon); }

const MethodTable Lexicon_methods = {Lexicon_destroy, &Lexicon_record};
const ConstructorTable Lexicon_constructors = {Lexicon_construct, nullptr, nullptr};
const ClassTable Lexicon_class = {Lexicon_size, &Lexicon_methods, &Lexicon_constructors, nullptr,
                                  Lexicon_findProperty, nullptr};
// The word functions hang directly on the record, whereas the recognizer's attach functions are
// found through its query function.
const TypeRecord Lexicon_record = {QU_TYPE_CLASS, 0, QU_TYPE_LEXICON, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                   &Lexicon_class, &Lexicon_functions, nullptr, nullptr, 0x01000000u, 0, nullptr};

// ---- An object of no configurable kind ------------------------------------------------------
extern const TypeRecord Other_record;
bool Other_construct(EngineCore* e, void* raw) { return Base_construct(e, raw); }
void Other_destroy(EngineCore* e, void* raw) { Base_destroy(e, raw); }
// The type adds no fields, so the base size is enough.
uint64_t Other_size(EngineCore*, TypeHandle) { return sizeof(RefCountedObject); }
const MethodTable Other_methods = {Other_destroy, &Other_record};
const ConstructorTable Other_constructors = {Other_construct, nullptr, nullptr};
// With neither a query nor a property function, it offers no attach target, and with no function
// table on its record it is no lexicon either.
const ClassTable Other_class = {Other_size, &Other_methods, &Other_constructors, nullptr, nullptr, nullptr};
const TypeRecord Other_record = {QU_TYPE_CLASS, 0, 305u, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ID_NONE, 0,
                                 &Other_class, nullptr, nullptr, nullptr, 0x01000000u, 0, nullptr};

// ---- Component table ----------------------------------------------------------------------
constexpr const TypeRecord* kRecords[] = {&Recognizer_record, &Lexicon_record, &Other_record};

// Stops at the first record the visitor turns down and passes that on as false. kRecords also
// drives the registration below, so a new type is added in one place.
bool Recognizers_enumerateTypes(EngineCore* e, QuTypeVisitor visitor, void* user) {
    for (const TypeRecord* record : kRecords)
        if (!visitor(e, record, user)) return false;
    return true;
}

// The magic number is tested before any other field is used, since a foreign table could have
// another layout. The handle is then resolved to the engine core, which the registry calls need.
bool Recognizers_attach(const EngineDispatchTable* dispatch, ObjectReference* handle, void*, void*) {
    if (!dispatch || dispatch->magic != QU_ENGINE_DISPATCH_MAGIC) return false;
    EngineCore* e = dispatch->resolveEngine(handle, false);
    if (!e) return false;
    // A refused record makes the whole attach fail.
    for (const TypeRecord* record : kRecords)
        if (!Registry(e)->registerType(e, record)) return false;
    return true;
}

const ComponentDependency Recognizers_dependency = {"Engine", QU_ENGINE_VERSION, nullptr};

}  // namespace

// The C linkage keeps the symbol name unmangled and, written without braces, also gives the const
// table external linkage, which a C++ constant lacks by default. The visibility attribute keeps it
// exported even in a build that hides symbols.
extern "C" __attribute__((visibility("default"))) const ComponentTable QuilloraFixtureRecognizer = {
    QU_COMPONENT_TABLE_MAGIC, 0, "FixtureRecognizer", 1, 0, Recognizers_enumerateTypes, &Recognizers_dependency,
    Recognizers_attach,
};
