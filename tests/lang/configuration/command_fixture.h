// A fixture component for the script commands: classes under every target
// type id a script configures, and the lexicon, character subset, shape
// knowledge and word predictor the commands build, each logging every call
// the engine makes on it as one line of text. Knobs make single calls fail.
// Shared by the tests, the fuzz target and the benchmark.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <quillora/quillora.h>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu::fixture {

// Records what the engine does to the fixture's objects and decides which calls fail. The
// functions below write to the one log that commandLog() returns and read its knobs to choose
// their answer, so a test sets knobs, runs a script and compares joined() with the lines it
// expects. fixtureClasses() wires these functions into type records, CommandFixture_register()
// makes them known to an engine, and only then can CommandFixture_create() build an object.
// Property calls come in pairs: finding a property stores its id in the object, and setting it
// reads that id back.
struct CommandLog {
    std::vector<std::string> calls;
    // While false, say() drops its lines, and Fixture_setProperty skips the formatting as well;
    // the knobs keep working.
    bool logging = true;
    // Knobs: 0 or false means nothing refused.
    uint32_t refuseAttachOf = 0;      // the type id of objects a target refuses
    bool refuseCompile = false;
    uint32_t refuseEnableOf = 0;      // a code point whose cluster is refused
    bool refuseWords = false;
    bool refuseModelSensitivity = false;
    uint32_t refuseProperty = 0;      // a property id every object refuses
    std::vector<std::string> models;  // of every shape knowledge
    // The records Fixture_model hands out pointers to. They point into the strings of models, so
    // changing models or calling reset() invalidates them.
    std::vector<ShapeModel> modelRecords;

    void say(const std::string& line) {
        if (logging) calls.push_back(line);
    }
    // Replaces the whole log: the lines, all knobs and the models go, and logging is on again.
    // Knobs must therefore be set after a reset.
    void reset() { *this = CommandLog{}; }
    // Every line ends with a line feed, the last one too; an empty log gives an empty string.
    std::string joined() const {
        std::string all;
        for (const std::string& c : calls) all += c + "\n";
        return all;
    }
};

// One log for the whole process, whatever the number of engines or objects. What one test leaves
// in it is seen by the next unless it is reset, and calls must come from one thread at a time.
inline CommandLog& commandLog() {
    static CommandLog log;
    return log;
}

// A target refuses any object beyond this number.
constexpr uint32_t kFixtureMaxAttached = 64;

// The same layout serves targets and parts. base has to stay first, because the engine handles the
// object through it and typeOf reads the method table from its start.
struct FixtureObject {
    RefCountedObject base;
    // Entries below attachedCount each hold one reference, taken in Fixture_attach and given back
    // in Fixture_detach or Fixture_destroy.
    void* attached[kFixtureMaxAttached];
    uint32_t attachedCount;
    uint32_t pendingProperty;  // the id findProperty answered last
};

// An object begins with the pointer to its method table, which leads to the type record and its
// id. Works for any object with that header, but not for null.
inline uint32_t typeOf(const void* object) {
    return (*reinterpret_cast<const MethodTable* const*>(object))->record->id;
}

// Two lower-case digits per byte, in memory order: the bytes 0A FF give "0aff", and a size of 0
// gives an empty string.
inline std::string hexOf(const uint8_t* bytes, uint32_t size) {
    std::string s;
    char b[4];
    for (uint32_t i = 0; i < size; ++i) {
        std::snprintf(b, sizeof b, "%02x", bytes[i]);
        s += b;
    }
    return s;
}

// A refusal records a code, as a component's does: the engine must not let
// it fail more than the one call.
inline bool Fixture_refuse(EngineCore* engine) {
    CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    return false;
}

// ---- Attach targets ---------------------------------------------------------------------

inline bool Fixture_attach(EngineCore* engine, void* target, void* object) {
    auto* t = static_cast<FixtureObject*>(target);
    // Logged before the outcome is known, so refused attaches appear in the log as well. The
    // target's type id comes first, then the object's.
    commandLog().say("attach " + std::to_string(typeOf(target)) + " " + std::to_string(typeOf(object)));
    if (commandLog().refuseAttachOf == typeOf(object)) return Fixture_refuse(engine);
    // The room is checked before the retain, so a full target takes no reference it would have to
    // give back.
    if (t->attachedCount == kFixtureMaxAttached || !RefCountedObject_retain(engine, object)) return false;
    t->attached[t->attachedCount++] = object;
    return true;
}
// Logs the call even when the object is not attached, in which case the answer is false. An object
// attached twice loses one entry per call.
inline bool Fixture_detach(EngineCore* engine, void* target, void* object) {
    auto* t = static_cast<FixtureObject*>(target);
    commandLog().say("detach " + std::to_string(typeOf(target)) + " " + std::to_string(typeOf(object)));
    for (uint32_t i = 0; i < t->attachedCount; ++i)
        if (t->attached[i] == object) {
            // The last entry moves into the gap, so order is not kept: detaching A from A, B, C
            // leaves C, B.
            t->attached[i] = t->attached[--t->attachedCount];
            RefCountedObject_release(engine, object);
            return true;
        }
    return false;
}
inline int32_t Fixture_count(EngineCore*, void* target) {
    return int32_t(static_cast<FixtureObject*>(target)->attachedCount);
}
// Returns a borrowed pointer without adding a reference; an index past the end gives null.
inline void* Fixture_get(EngineCore*, void* target, uint32_t index) {
    auto* t = static_cast<FixtureObject*>(target);
    return index < t->attachedCount ? t->attached[index] : nullptr;
}
inline constexpr IAttachTargetImplementation kFixtureAttachTarget = {Fixture_attach, Fixture_detach, Fixture_count,
                                                                     Fixture_get};

// ---- Properties -------------------------------------------------------------------------

// Every property id a script sets, with the size the component takes.
struct FixtureProperty {
    uint32_t id;
    uint32_t size;
};
// A row's position here is also its position in both arrays of FixturePropertyEntries. The size
// decides how many bytes of a value are read and logged.
inline constexpr FixtureProperty kFixtureProperties[] = {
    {QU_PROP_TEXT_CHAR_LIST_SIZE, 4},
    {QU_PROP_TEXT_WORD_LIST_SIZE, 4},
    {QU_PROP_TEXT_TEXT_LIST_SIZE, 4},
    {QU_PROP_TEXT_DISCARD_CASE_VARIATIONS, 1},
    {QU_PROP_TEXT_CASING_SCHEME, 4},
    {QU_PROP_TEXT_ACCENTUATION_SCHEME, 4},
    {QU_PROP_TEXT_DISCARD_ACCENTUATION_VARIATIONS, 1},
    {QU_PROP_TEXT_GLYPH_DISTORTION, 1},
    {QU_PROP_TEXT_SPELLING_DISTORTION, 1},
    {QU_PROP_TEXT_ENABLE_OUT_OF_LEXICON, 1},
    {QU_PROP_TEXT_ENABLE_ROTATED_TEXT, 1},
    {QU_PROP_TEXT_ENABLE_TRANSLITERATION, 1},
    {QU_PROP_TEXT_HALF_WIDTH_FULL_WIDTH_SCHEME, 4},
    {QU_PROP_TEXT_ENABLE_ALIEN_CHARACTERS, 1},
    {QU_PROP_TEXT_INPUT_TYPE, 4},
    {QU_PROP_TEXT_SUPERIMPOSED_SCHEME, 4},
    {QU_PROP_TEXT_DISABLE_RESULT_FILTERING, 1},
    {QU_PROP_TEXT_ENABLE_PARTIAL_RESULT, 1},
    {QU_PROP_TEXT_DISABLE_HYPHENATED_BREAK, 1},
    {QU_PROP_TEXT_GUIDE_ATTRACTION_THRESHOLD, 4},
    {QU_PROP_TEXT_LINE_TYPESET_WEIGHT_MAX, 4},
    {QU_PROP_TEXT_USE_TEXT_ANALYZER, 1},
    {QU_PROP_TEXT_DISABLE_LINE_EXTRACTION_POST_PROCESSING, 1},
    {QU_PROP_TEXT_ENABLE_DETAILED_COST, 1},
    {QU_PROP_TEXT_FORCE_ALIGNMENT, 1},
    {QU_PROP_TEXT_DISABLE_DASH_APOSTROPHE_MERGE, 1},
    {QU_PROP_TEXT_SPEED_QUALITY_COMPROMISE, 1},
    {QU_PROP_PREDICTOR_COMPLETION_LIST_SIZE, 4},
    {QU_PROP_PREDICTOR_PREDICTION_LIST_SIZE, 4},
    {QU_PROP_SHAPE_REJECT_DETECTION_SENSITIVITY, 4},
    {QU_PROP_SHAPE_SCRATCH_OUT_DETECTION_SENSITIVITY, 4},
    {QU_PROP_BEAUTIFIER_ALIGNMENT_STRENGTH, 4},
    {QU_PROP_BEAUTIFIER_CONGRUENCE_STRENGTH, 4},
    {QU_PROP_BEAUTIFIER_CONNECTION_STRENGTH, 4},
    {QU_PROP_MATH_SCRATCH_OUT_DETECTION_SENSITIVITY, 4},
    {QU_PROP_MUSIC_SCRATCH_OUT_DETECTION_SENSITIVITY, 4},
    {QU_PROP_ANALYZER_PROCESSING_LEVEL, 4},
};
// Follows the table, so a new row needs no change here or in the arrays sized by it.
constexpr uint32_t kFixturePropertyCount = sizeof kFixtureProperties / sizeof kFixtureProperties[0];

// The call does not carry the property id, so it is taken from pendingProperty;
// Fixture_findProperty must have run on the same object just before. A refusal here returns false
// without recording a code.
inline bool Fixture_setProperty(EngineCore*, void* context, const void* value) {
    auto* object = static_cast<FixtureObject*>(context);
    // The quick way out gives the same answer as the end of the function, just without building
    // the line.
    if (!commandLog().logging) return commandLog().refuseProperty != object->pendingProperty;
    uint32_t size = 0;
    for (const FixtureProperty& p : kFixtureProperties)
        if (p.id == object->pendingProperty) size = p.size;
    // Room enough: two numbers of up to ten digits, eight hex digits and the fixed text come to 36
    // characters and the terminator.
    char head[64];
    std::snprintf(head, sizeof head, "prop %u %08x %u ", typeOf(object), object->pendingProperty, size);
    // The value is logged as raw bytes, so a 4-byte integer 10 shows as 0a000000 on a
    // little-endian machine.
    commandLog().say(head + hexOf(static_cast<const uint8_t*>(value), size));
    return commandLog().refuseProperty != object->pendingProperty;
}

struct FixturePropertyEntries {
    PropertyEntry held[kFixturePropertyCount];      // refused while another object holds the owner
    PropertyEntry anyTime[kFixturePropertyCount];   // a predictor's, set while its recognizer holds it
};
// Built on first use and kept to the end of the process, so the entry pointers handed to the
// engine stay valid.
inline const FixturePropertyEntries& fixturePropertyEntries() {
    static const FixturePropertyEntries entries = [] {
        FixturePropertyEntries made{};
        for (uint32_t i = 0; i < kFixturePropertyCount; ++i) {
            made.held[i] = {kFixtureProperties[i].id, kFixtureProperties[i].size, nullptr, Fixture_setProperty, 0};
            made.anyTime[i] = made.held[i];
            // The only difference between the two arrays.
            made.anyTime[i].writableWhileHeld = 1;
        }
        return made;
    }();
    return entries;
}

// An unknown id gives false and leaves entry and context untouched.
inline bool Fixture_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    const FixturePropertyEntries& entries = fixturePropertyEntries();
    // Word predictors get the entries that may be written while held; the other fixture types get
    // the stricter ones.
    bool predictor = typeOf(object) == QU_TYPE_WORD_PREDICTOR;
    for (uint32_t i = 0; i < kFixturePropertyCount; ++i)
        if (kFixtureProperties[i].id == id) {
            *entry = predictor ? &entries.anyTime[i] : &entries.held[i];
            // Remembered for Fixture_setProperty. A second lookup on the same object overwrites
            // it, so each lookup has to be followed by its own set.
            static_cast<FixtureObject*>(object)->pendingProperty = id;
            *context = object;
            return true;
        }
    return false;
}

// ---- Component calls ----------------------------------------------------------------------

inline bool Fixture_addWord(EngineCore* engine, void*, const uint8_t* utf8, uint32_t length) {
    // Logged as hex, so a word containing a line feed or non-ASCII bytes still makes a single
    // readable line.
    commandLog().say("word " + hexOf(utf8, length));
    // True while the knob is off; otherwise Fixture_refuse records the code and supplies the
    // false. The compile and enable calls use the same form.
    return !commandLog().refuseWords || Fixture_refuse(engine);
}
inline bool Fixture_compile(EngineCore* engine, void*, void* a, void* b) {
    // Tells only whether at least one argument was passed, not which one.
    commandLog().say(a || b ? "compile with arguments" : "compile");
    return !commandLog().refuseCompile || Fixture_refuse(engine);
}
// One call is one cluster and one line: e with a combining acute accent gives "enable 0065 0301".
// A single refused code point refuses the whole cluster, but the line still lists all of its code
// points.
inline bool Fixture_enable(EngineCore* engine, void*, const uint32_t* codePoints, uint32_t count) {
    std::string line = "enable";
    bool refused = false;
    for (uint32_t i = 0; i < count; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, " %04X", codePoints[i]);
        line += b;
        refused = refused || codePoints[i] == commandLog().refuseEnableOf;
    }
    commandLog().say(line);
    return !refused || Fixture_refuse(engine);
}
inline uint32_t Fixture_modelCount(EngineCore*, void*) { return uint32_t(commandLog().models.size()); }
inline const ShapeModel* Fixture_model(EngineCore*, void*, uint32_t index) {
    CommandLog& log = commandLog();
    // Rebuilt on every call, so a record pointer from an earlier call must not be used after this
    // one.
    log.modelRecords.clear();
    // The names are passed with their length and are not copied.
    for (const std::string& name : log.models)
        log.modelRecords.push_back(ShapeModel{reinterpret_cast<const uint8_t*>(name.data()), uint32_t(name.size())});
    // An index past the last model gives null.
    return index < log.modelRecords.size() ? &log.modelRecords[index] : nullptr;
}
inline bool Fixture_setModelSensitivity(EngineCore*, void* recognizer, const ShapeModel* model, const float* value) {
    uint8_t bytes[4];
    // Copies the float's bits, so the log shows the exact value and no rounded decimal: 0.5 is
    // 0000003f on a little-endian machine.
    std::memcpy(bytes, value, 4);
    commandLog().say("sensitivity " + std::to_string(typeOf(recognizer)) + " " +
                     std::string(reinterpret_cast<const char*>(model->nameBytes), model->nameLength) + " " +
                     hexOf(bytes, 4));
    return !commandLog().refuseModelSensitivity;
}

inline constexpr LexiconFunctions kFixtureLexicon = {Fixture_addWord, nullptr, nullptr, Fixture_compile};
inline constexpr CharacterSubsetKnowledgeFunctions kFixtureSubset = {{nullptr, nullptr, nullptr, nullptr},
                                                                     Fixture_enable};

// ---- The classes --------------------------------------------------------------------------

inline void Fixture_destroy(EngineCore* engine, void* object) {
    auto* t = static_cast<FixtureObject*>(object);
    for (uint32_t i = 0; i < t->attachedCount; ++i) RefCountedObject_release(engine, t->attached[i]);
    t->attachedCount = 0;
    RefCountedObject_destroy(engine, object);
}
inline bool Fixture_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* t = static_cast<FixtureObject*>(object);
    // Clears everything behind the base, the count and the pending id included, without touching
    // what the base constructor has just set up. New fields must go after attached to be covered.
    std::memset(t->attached, 0, sizeof *t - offsetof(FixtureObject, attached));
    return true;
}
// Attach target is the only interface answered; since all fixture classes share this function, the
// parts answer it too.
inline const void* Fixture_query(EngineCore*, uint32_t id) {
    return id == QU_TYPE_IATTACH_TARGET ? &kFixtureAttachTarget : nullptr;
}

inline constexpr uint32_t kFixtureTargetTypes[] = {
    QU_TYPE_TEXT_RECOGNIZER_BASE, QU_TYPE_TEXT_RECOGNIZER,  QU_TYPE_TEXT_SEGMENTER, QU_TYPE_SHAPE_RECOGNIZER,
    QU_TYPE_SHAPE_BEAUTIFIER,     QU_TYPE_MATH_RECOGNIZER,  QU_TYPE_MUSIC_RECOGNIZER, QU_TYPE_ANALYZER,
    QU_TYPE_GESTURE_RECOGNIZER,   305u,
};
inline constexpr uint32_t kFixturePartTypes[] = {QU_TYPE_LEXICON, QU_TYPE_CHARACTER_SUBSET_KNOWLEDGE,
                                                 QU_TYPE_SHAPE_KNOWLEDGE, QU_TYPE_WORD_PREDICTOR};
// Ten targets and four parts. The boundary 10 is also written out in fixtureClasses() and
// CommandFixture_register(), so a new type in either list means changing all of these places.
constexpr uint32_t kFixtureTypeCount = 14;

// Every type has a method table of its own, even where the functions are the same, because the
// table names the type record and typeOf relies on that.
struct FixtureClasses {
    // Method tables long enough for the shape recognizer's slot 6.
    ShapeRecognizerMethods recognizerMethods[kFixtureTypeCount];
    // Separate because shape knowledge has a different table layout; only that one type uses it.
    ShapeKnowledgeMethods knowledgeMethods;
    ClassTable classes[kFixtureTypeCount];
    TypeRecord records[kFixtureTypeCount];
};

inline FixtureClasses& fixtureClasses() {
    static FixtureClasses made = [] {
        FixtureClasses c{};
        static const ConstructorTable constructors = {Fixture_construct, nullptr, nullptr};
        for (uint32_t i = 0; i < kFixtureTypeCount; ++i) {
            // Indexes 0 to 9 are targets and 10 to 13 are parts: 12 gives kFixturePartTypes[2],
            // the shape knowledge.
            uint32_t id = i < 10 ? kFixtureTargetTypes[i] : kFixturePartTypes[i - 10];
            // Only the address is taken here; the second loop fills the table.
            const MethodTable* methods = &c.recognizerMethods[i].header;
            if (id == QU_TYPE_SHAPE_KNOWLEDGE) methods = &c.knowledgeMethods.header;
            c.classes[i] = ClassTable{ClassKit_instanceSize<FixtureObject>, methods, &constructors, Fixture_query,
                                      Fixture_findProperty, nullptr};
            // The cast gives the branches a common pointer type, without which the conditional
            // would not compile. Types other than these two have no public table.
            const void* publicTable = id == QU_TYPE_LEXICON                      ? &kFixtureLexicon
                                      : id == QU_TYPE_CHARACTER_SUBSET_KNOWLEDGE ? static_cast<const void*>(&kFixtureSubset)
                                                                                 : nullptr;
            c.records[i] = ClassKit_class(id, kRefCountedObjectTypeId, &c.classes[i], {.publicTable = publicTable});
        }
        // A second pass, because it picks the special tables by the ids the first one stored in
        // the records.
        for (uint32_t i = 0; i < kFixtureTypeCount; ++i) {
            c.recognizerMethods[i] = ShapeRecognizerMethods{{Fixture_destroy, &c.records[i]}, {}, nullptr};
            // The slot stays null for every other type, so only the shape recognizer can take a
            // model's sensitivity.
            if (c.records[i].id == QU_TYPE_SHAPE_RECOGNIZER)
                c.recognizerMethods[i].setModelDetectionSensitivity = Fixture_setModelSensitivity;
            if (c.records[i].id == QU_TYPE_SHAPE_KNOWLEDGE)
                c.knowledgeMethods = ShapeKnowledgeMethods{{Fixture_destroy, &c.records[i]}, Fixture_modelCount,
                                                           Fixture_model};
        }
        return c;
    }();
    return made;
}

// Registers the fixture's classes in the engine; false when one is taken.
inline bool CommandFixture_register(EngineCore* engine, bool withParts = true) {
    // The records are shared by all engines that register them and are not copied here.
    FixtureClasses& c = fixtureClasses();
    for (uint32_t i = 0; i < kFixtureTypeCount; ++i) {
        // Without parts only the ten targets are registered, which leaves the ids of the lexicon,
        // subset, shape knowledge and predictor free in that engine.
        if (i >= 10 && !withParts) break;
        // Stops at the first refusal; the classes registered before it stay registered.
        if (!TypeRegistry_register(engine, &c.records[i])) return false;
    }
    return true;
}

// A new object of a fixture type, held by one external reference as an
// application holds its recognizer.
inline FixtureObject* CommandFixture_create(EngineCore* engine, uint32_t typeId) {
    // The type must have been registered in this engine before.
    void* object = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId));
    if (!object) return nullptr;
    if (!RefCountedObject_addExternalRef(engine, object)) {
        // Nobody holds the object yet, so it is destroyed directly and not released.
        TypeRegistry_destroyObject(engine, object);
        return nullptr;
    }
    return static_cast<FixtureObject*>(object);
}
inline void CommandFixture_release(EngineCore* engine, FixtureObject* object) {
    // Null is accepted, so the result of a failed create can be passed in unchecked.
    if (object) RefCountedObject_releaseExternalRef(engine, object, true);
}

}  // namespace qu::fixture
