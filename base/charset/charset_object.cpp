// Charset objects: construction by name, the replacement character, the
// engine's default charset, resolution of references, the public table and
// the type records.
#include "base/charset/charset_object.h"

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/object/reference_table.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Longer than every charset name: a longer text matches none.
constexpr uint32_t kMaxCharsetNameLength = 32;

// Word 0 is the public table, as in every type state.
struct CharsetTypeState {
    const void* functions;
    Charset* defaultCharset;  // holds one internal reference
};

Charset* Charset_of(void* charset) { return static_cast<Charset*>(charset); }

// Charset_getDefault and Charset_setDefault both test the result for NULL before they use it, and
// a new caller has to do the same.
CharsetTypeState* Charset_state(EngineCore* engine) {
    return static_cast<CharsetTypeState*>(TypeRegistry_find(engine, kCharsetTypeId));
}

uint64_t Charset_stateSize() { return sizeof(CharsetTypeState); }
bool Charset_initState(EngineCore*, void* state) {
    static_cast<CharsetTypeState*>(state)->defaultCharset = nullptr;
    return true;
}
// Gives back the reference that Charset_setDefault took; a state whose default was never set, or
// was cleared with NULL, has nothing to release.
void Charset_finiState(EngineCore* engine, void* state) {
    auto* s = static_cast<CharsetTypeState*>(state);
    if (s->defaultCharset) RefCountedObject_releaseRef(engine, s->defaultCharset, true);
    s->defaultCharset = nullptr;
}

// The name must be readable up to its terminator; a name longer than any
// charset's is read no further.
bool readName(EngineCore* engine, const char* name, char* copy) {
    // Index 32 is included, so a 32-character name and its terminator just fit the 33-byte copy. A
    // text with no zero byte by then leaves the loop and is refused.
    for (uint32_t i = 0; i <= kMaxCharsetNameLength; ++i) {
        // Each byte is probed before it is read, since a short name may end right before
        // unreadable memory; probing all 33 bytes at once would refuse such a name.
        if (!CoreServices_isReadable(engine, name + i, 1)) return Error_fail(engine, QU_ERR_INVALID_POINTER);
        copy[i] = name[i];
        if (name[i] == 0) return true;
    }
    copy[kMaxCharsetNameLength] = 0;
    return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
}

const TypeStateDescriptor Charset_stateDescriptor = {Charset_stateSize, Charset_initState, Charset_finiState, nullptr,
                                                     nullptr};
const MethodTable Charset_methods = {Charset_destroy, &Charset_typeRecord};
const ConstructorTable Charset_constructors = {Charset_createDefault, nullptr, Charset_create};
const ClassTable Charset_classTable =
    ClassKit_table(ClassKit_instanceSize<Charset>, &Charset_methods, &Charset_constructors,
                   {.queryInterface = ClassKit_queryOne<kICharsetTypeId, &ICharset_functions>});

}  // namespace

bool Charset_createDefault(EngineCore* engine, void* charset) {
    if (!RefCountedObject_construct(engine, charset)) return false;
    Charset_of(charset)->replacement = kTextReplacement;
    Charset_of(charset)->codec = CharsetRegistry_byId(engine, kCharsetUtf8);
    return true;
}

bool Charset_create(EngineCore* engine, void* charset, const void* params, uint64_t size) {
    // The size is that of a pointer and says nothing about the length of the name, which only its
    // terminator gives.
    if (size != sizeof(void*)) return Error_fail(engine, QU_ERR_INVALID_SIZE);
    const CharsetCodec* codec = CharsetRegistry_byId(engine, kCharsetUtf8);
    if (params) {
        char name[kMaxCharsetNameLength + 1];
        if (!readName(engine, static_cast<const char*>(params), name)) return false;
        codec = CharsetRegistry_byName(engine, name);
        if (!codec) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    // The base is constructed only after the name has been resolved, so a bad name fails with
    // nothing constructed that would need destroying.
    if (!RefCountedObject_construct(engine, charset)) return false;
    Charset_of(charset)->replacement = kTextReplacement;
    Charset_of(charset)->codec = codec;
    return true;
}

namespace {
// A charset without a name is UTF-8, so this constructor takes a NULL block.
const NullBlockConstructor Charset_withoutName{Charset_create};
}  // namespace

// The codec is a shared record that the charset does not own, so only the base has anything to
// tear down.
void Charset_destroy(EngineCore* engine, void* charset) { RefCountedObject_destroy(engine, charset); }

uint32_t Charset_getReplacementCharacter(EngineCore*, const Charset* charset) { return charset->replacement; }

// Only a replacement that survives a round trip through the codec is taken:
// US-ASCII takes "?" but not U+00E9.
bool Charset_setReplacementCharacter(EngineCore* engine, Charset* charset, uint32_t codePoint) {
    if (codePoint == charset->replacement) return true;
    uint8_t scratch[20];
    ByteBuffer buffer{scratch, 0, sizeof scratch};
    const CharsetCodec* codec = charset->codec;
    CodecIterator it;
    codec->init(engine, &buffer, &it);
    // The encoder writes the current replacement for what it cannot encode. That value differs
    // from codePoint here, so a failed encoding shows in the comparison below: with "?" in place,
    // U+00E9 in US-ASCII comes back as 0x3F, not 0xE9.
    it.replacement = charset->replacement;
    if (!CodecWriter_insert(engine, &buffer, codec, &it, &codePoint, 1)) return false;
    codec->init(engine, &buffer, &it);  // skips a mark that UTF-16 or UTF-32 wrote
    uint32_t decoded = kNoCodePoint;
    // The decoder runs only if bytes are left after the mark; otherwise decoded keeps
    // kNoCodePoint.
    if (it.offset < buffer.length) decoded = codec->next(engine, &buffer, &it);
    if (decoded != codePoint) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // Stored last, so each failure above leaves the old replacement in force.
    charset->replacement = codePoint;
    return true;
}

// The charset is returned without a reference added for the caller, so a later Charset_setDefault
// may release it. A missing default gives NULL either way; required only decides whether an error
// is recorded.
Charset* Charset_getDefault(EngineCore* engine, uint8_t required) {
    CharsetTypeState* state = Charset_state(engine);
    Charset* charset = state ? state->defaultCharset : nullptr;
    if (!charset && required) CoreServices_setError(engine, QU_ERR_INVALID_OBJECT, nullptr);
    return charset;
}

void Charset_setDefault(EngineCore* engine, Charset* charset) {
    CharsetTypeState* state = Charset_state(engine);
    if (!state) return;
    // The new reference is taken before the old one is released. Setting the charset that is
    // already the default would otherwise drop what may be its last reference. If it cannot be
    // taken, the old default stays; NULL skips this step and clears the default.
    if (charset && !RefCountedObject_addRef(engine, charset)) return;
    Charset* old = state->defaultCharset;
    // The state is switched before the release below, so code that runs while the old charset is
    // destroyed already finds the new default.
    state->defaultCharset = charset;
    if (old) RefCountedObject_releaseRef(engine, old, true);
}

// Entries are matched to the members of CharsetFunctions by position, so a function added or moved
// here needs the same change in that struct.
const CharsetFunctions Charset_functions = {
    Charset_getReplacementCharacter,
    Charset_setReplacementCharacter,
    Charset_transcode,
    Charset_getDefault,
    Charset_setDefault,
    Charset_splitGraphemes,
    Charset_toUpper,
    Charset_toLower,
    Charset_newString,
    Charset_encode,
    Charset_decode,
    Charset_encodeCodec,
};

// The state descriptor ties CharsetTypeState to this type, which is what lets Charset_state find
// it by type id.
const TypeRecord Charset_typeRecord = ClassKit_class(
    kCharsetTypeId, kRefCountedObjectTypeId, &Charset_classTable,
    {.publicTable = &Charset_functions, .stateDescriptor = &Charset_stateDescriptor, .version = kCharsetVersion});

const TypeRecord ICharset_typeRecord = ClassKit_interface(kICharsetTypeId, &ICharset_functions, kICharsetVersion);

}  // namespace qu
