/*
 * Parses properties and manifest texts into JSON documents and answers lookups on the bundles made
 * from them. A loader creates a store with a root object and runs a parser, which reads the whole
 * stream into memory and reports entries through callbacks that fill the root or the current
 * section. ConfigurationBundle_make then takes the document, copies the source path and refines
 * the manifest kind. That kind decides later whether lookups see a flat document or named
 * sections.
 */
#include "lang/configuration/configuration_bundle.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/stream/storage.h"
#include "core/type/type_registry.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "io/path/path.h"
#include "lang/configuration/text_lines.h"

namespace qu {
namespace {

// The whole rest of a stream as NUL-terminated bytes; false (with the
// stream's code, else QU_ERR_IO_FAILURE) when reading fails before the end.
bool readAll(EngineCore* engine, InputStream* stream, ByteBuffer* out) {
    if (!stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    uint64_t remaining = 0;
    // When the stream can tell how much is left, that part is read in one call; the loop below
    // then looks for anything beyond it.
    if (StorageReaderView_remaining(engine, stream, &remaining) && remaining) {
        if (remaining > UINT32_MAX - 1) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
        if (!ByteBuffer_reserve(engine, 1, out, uint32_t(remaining))) return false;
        if (!InputStream_read(engine, stream, out->bytes, 1, remaining))
            return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
        out->length = uint32_t(remaining);
    }
    // Streams of unknown length (and what a storage holds past its size) go
    // byte by byte; the end of the data is no failure.
    uint32_t before = Error_current(engine);
    for (;;) {
        // Keeps room for the byte about to be read and for the closing NUL. With a capacity of
        // 4096, a length of 4094 still passes, while 4095 asks for 8191.
        if (out->length + 2 > out->capacity && !ByteBuffer_reserve(engine, 1, out, out->length + 4096)) return false;
        if (!InputStream_readByte(engine, stream, out->bytes + out->length)) break;
        ++out->length;
    }
    uint32_t after = Error_current(engine);
    // Reaching the end puts back the code that was pending before the loop, so the caller's
    // earlier error is neither lost nor replaced. Another new code is a real read failure.
    if (after == QU_ERR_END_OF_DATA) CoreServices_setError(engine, before, nullptr);
    else if (after != before) return false;
    if (!ByteBuffer_reserve(engine, 1, out, out->length)) return false;
    out->bytes[out->length] = 0;
    return true;
}

// Frees its bytes when the scope ends, which lets the parsers return early from many places
// without cleaning up. After an append the text is NUL-terminated, and assign starts over in the
// same storage.
struct OwnedBuffer {
    EngineCore* engine;
    ByteBuffer buffer{};
    explicit OwnedBuffer(EngineCore* e) : engine(e) {}
    ~OwnedBuffer() { CoreServices_free(engine, buffer.bytes); }
    OwnedBuffer(const OwnedBuffer&) = delete;
    OwnedBuffer& operator=(const OwnedBuffer&) = delete;
    bool assign(const uint8_t* bytes, uint32_t n) {
        buffer.length = 0;
        return append(bytes, n);
    }
    bool append(const uint8_t* bytes, uint32_t n) {
        if (!ByteBuffer_append(engine, 1, &buffer, bytes, n)) return false;
        // The NUL goes one past the counted length, so this relies on ByteBuffer_append leaving a
        // spare byte.
        buffer.bytes[buffer.length] = 0;
        return true;
    }
    // Before the first append there are no bytes, and the empty literal stands in. It must not be
    // written to.
    char* text() { return buffer.bytes ? reinterpret_cast<char*>(buffer.bytes) : const_cast<char*>(""); }
};

bool isPropertyBlank(uint8_t c) { return c == ' ' || c == '\t' || c == '\f'; }
// Codes 9 to 13 are tab, line feed, vertical tab, form feed and carriage return, so manifests trim
// more than properties files do.
bool isManifestBlank(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }

}  // namespace

// Cuts each line into key and value inside the loaded text: "size= 10" gives "size" and "10".
// Trailing blanks stay in the value. Both pointers reach into a buffer that is freed on return, so
// a callback has to copy what it wants to keep.
bool ConfigurationBundle_parseProperties(EngineCore* engine, InputStream* stream, PropertyCallback callback,
                                         void* user) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    OwnedBuffer text(engine);
    if (!readAll(engine, stream, &text.buffer)) return false;
    TextLines lines{text.buffer.bytes, text.buffer.bytes + text.buffer.length};
    const uint8_t *begin, *end;
    while (lines.next(&begin, &end)) {
        // The text is ours: keys and values are cut in place.
        auto* p = const_cast<uint8_t*>(begin);
        auto* e = const_cast<uint8_t*>(end);
        while (p < e && isPropertyBlank(*p)) ++p;
        // Leading blanks are already gone here, so an indented '#' or '!' also starts a comment.
        if (p == e || *p == '#' || *p == '!') continue;
        uint8_t* key = p;
        while (p < e && *p != '=' && *p != ':' && !isPropertyBlank(*p)) ++p;
        // A key with nothing after it keeps this value, which reads as an empty string once the
        // byte at e is zeroed.
        uint8_t* value = e;
        if (p < e) {
            *p++ = 0;
            while (p < e && isPropertyBlank(*p)) ++p;
            value = p;
        }
        // The line's end is overwritten just for the callback and then put back, so that the line
        // reader finds the text unchanged.
        uint8_t saved = *e;  // the terminator's first byte, or the text's NUL
        *e = 0;
        bool go = callback(engine, reinterpret_cast<char*>(key), reinterpret_cast<char*>(value), user);
        *e = saved;
        // A callback that answers false ends the parse, and the parse fails with it. No error code
        // is added here.
        if (!go) return false;
    }
    return true;
}

// Holds an entry back in key and value until a new key line, a blank line or the end of the text
// shows that it is complete, since continuation lines may still extend it. "Info: one" followed by
// " two" is delivered once, as "one\ntwo".
bool ConfigurationBundle_parseManifest(EngineCore* engine, InputStream* stream, const ManifestCallbacks* callbacks,
                                       void* user) {
    // The value and section callbacks are required; continuation may be null.
    if (!callbacks || !callbacks->value || !callbacks->section) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    OwnedBuffer text(engine);
    if (!readAll(engine, stream, &text.buffer)) return false;
    OwnedBuffer key(engine), value(engine), told(engine);
    // pending marks an entry not yet delivered, and sectionBreak says that a blank line came
    // before the next one. seenCharacters keeps empty lines at the top of the text from counting
    // as a section break.
    bool pending = false, sectionBreak = false, seenCharacters = false;
    // Delivers the held entry, if there is one. After a section break the entry must have the key
    // "Name", and its value opens the section; without a break, "Name" is an ordinary key.
    auto flush = [&]() -> bool {
        if (!pending) return true;
        // Cleared before the callback runs, so an entry is not delivered twice.
        pending = false;
        if (sectionBreak) {
            sectionBreak = false;
            if (std::strcmp(key.text(), "Name") != 0) return Error_fail(engine, QU_ERR_CONFIGURATION_FAILED);
            return callbacks->section(engine, value.text(), user);
        }
        return callbacks->value(engine, key.text(), value.text(), user);
    };
    TextLines lines{text.buffer.bytes, text.buffer.bytes + text.buffer.length};
    const uint8_t *begin, *end;
    while (lines.next(&begin, &end)) {
        // This test comes before trimming, so it skips wholly empty lines. A first line made of
        // blanks, or a comment, already counts as characters, and a blank line after it demands a
        // "Name" entry.
        if (!seenCharacters && begin == end) continue;
        seenCharacters = true;
        // Noted before the trimming below removes the blank that tells a continuation from a new
        // key.
        bool leadingBlank = begin < end && isManifestBlank(*begin);
        while (begin < end && isManifestBlank(*begin)) ++begin;
        while (end > begin && isManifestBlank(end[-1])) --end;
        // Comments leave the held entry alone, so a continuation line after a comment still
        // extends it.
        if (begin < end && (*begin == '#' || *begin == '!')) continue;
        if (begin == end) {
            // The flush has to come before sectionBreak is set; otherwise the entry above the
            // blank line would be taken for the one that names the new section. Further blank
            // lines find nothing pending and change nothing.
            if (!flush()) return false;
            sectionBreak = true;
            continue;
        }
        auto length = uint32_t(end - begin);
        if (!leadingBlank) {
            if (!flush()) return false;
            // The first colon ends the key and later ones belong to the value: "Path: a:b" gives
            // "Path" and "a:b". Blanks in front of the colon stay in the key.
            auto* colon = static_cast<const uint8_t*>(std::memchr(begin, ':', length));
            if (!colon) return Error_fail(engine, QU_ERR_IO_FAILURE);
            const uint8_t* v = colon + 1;
            while (v < end && isManifestBlank(*v)) ++v;
            // Copied out of the text, because the value may grow by the lines that follow.
            if (!key.assign(begin, uint32_t(colon - begin)) || !value.assign(v, uint32_t(end - v))) return false;
            pending = true;
            continue;
        }
        // A continuation needs an entry to extend, so it fails as the first line of content and
        // directly after a blank line.
        if (!pending) return Error_fail(engine, QU_ERR_IO_FAILURE);
        // The line feed joins two pieces of text, so an empty value gets none: "Info:" followed by
        // " a" and " b" gives "a\nb".
        if (value.buffer.length) {
            static constexpr uint8_t kLineFeed = '\n';
            if (callbacks->continuation) {
                if (!told.assign(&kLineFeed, 1) || !told.append(begin, length)) return false;
                // Told of the added piece with its line feed in front, before the value itself
                // grows. The callback's answer is not used, and the first line added to an empty
                // value is not announced.
                callbacks->continuation(engine, key.text(), told.text(), user);
            }
            if (!value.append(&kLineFeed, 1)) return false;
        }
        if (!value.append(begin, length)) return false;
    }
    // The last entry has no later line to push it out, so it is delivered here, and its callback
    // decides the result.
    return flush();
}

namespace {

// The state that the loading callbacks share through their user pointer. section is where manifest
// values go; it starts as the root and moves when a section opens. The cells belong to the
// document, not to this struct.
struct BundleBuild {
    JsonStore* store;
    JsonCell* root;
    JsonCell* section;
};

// Sets a new cell as a member; a cell that could not be set is freed (it
// holds no reference yet, so releasing it would keep it).
bool setMember(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key, JsonCell* cell) {
    // A null cell means that creating it failed, so callers can pass a creation result on
    // unchecked.
    if (!cell) return false;
    if (JsonStore_objectSet(engine, store, object, key, cell, 0, nullptr)) return true;
    JsonStore_freeValue(engine, store, cell);
    return false;
}

bool setString(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key, const char* value) {
    return setMember(engine, store, object, key, JsonStore_createString(engine, store, value));
}

bool onProperty(EngineCore* engine, const char* key, const char* value, void* user) {
    auto* build = static_cast<BundleBuild*>(user);
    return setString(engine, build->store, build->root, key, value);
}

// Nothing to do, as onManifestValue later receives the joined value with these lines in it.
bool onManifestContinuation(EngineCore*, const char*, const char*, void*) { return true; }

bool onManifestValue(EngineCore* engine, const char* key, const char* value, void* user) {
    auto* build = static_cast<BundleBuild*>(user);
    return setString(engine, build->store, build->section, key, value);
}

bool onManifestSection(EngineCore* engine, const char* name, void* user) {
    auto* build = static_cast<BundleBuild*>(user);
    JsonCell* section = JsonStore_createObject(engine, build->store);
    if (!setMember(engine, build->store, build->root, name, section)) return false;
    // Becomes current after the root has accepted it, so values do not go into a cell that
    // setMember has freed.
    build->section = section;
    return true;
}

// A new store and root object, parsed into by `parse`; the document or NULL.
template <class Parse>
JsonValue* loadDocument(EngineCore* engine, Parse parse) {
    auto* store = static_cast<JsonStore*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonStoreTypeId)));
    if (!store) return nullptr;
    JsonCell* root = JsonStore_createObject(engine, store);
    JsonValue* document = root ? JsonValue_make(engine, store, root) : nullptr;
    if (!document) {
        // Until the document exists, root and store are separate and are given up one by one, the
        // root first because freeing it needs the store. Afterwards destroying the document is
        // relied on to deal with both.
        if (root) JsonStore_freeValue(engine, store, root);
        TypeRegistry_destroyObject(engine, store);
        return nullptr;
    }
    BundleBuild build{store, root, root};
    // A text that fails halfway leaves no partial document behind.
    if (!parse(build)) {
        TypeRegistry_destroyObject(engine, document);
        return nullptr;
    }
    return document;
}

}  // namespace

JsonValue* ConfigurationBundle_loadProperties(EngineCore* engine, InputStream* stream) {
    return loadDocument(engine, [&](BundleBuild& build) {
        return ConfigurationBundle_parseProperties(engine, stream, onProperty, &build);
    });
}

JsonValue* ConfigurationBundle_loadManifest(EngineCore* engine, InputStream* stream) {
    return loadDocument(engine, [&](BundleBuild& build) {
        // The main section is added before parsing, so it exists even for an empty manifest and is
        // the root's first member. ConfigurationBundle_forEachConfiguration depends on that
        // position.
        JsonCell* main = JsonStore_createObject(engine, build.store);
        if (!setMember(engine, build.store, build.root, kMainSectionName, main)) return false;
        build.section = main;
        static constexpr ManifestCallbacks kCallbacks = {onManifestContinuation, onManifestValue, onManifestSection};
        return ConfigurationBundle_parseManifest(engine, stream, &kCallbacks, &build);
    });
}

// ---- Lookups ------------------------------------------------------------------------

namespace {

// The comparison holds as long as the refined manifest kinds are numbered above the plain one and
// the properties kind below it.
bool isManifest(const ConfigurationBundle* bundle) { return bundle->kind >= QU_BUNDLE_KIND_MANIFEST; }

// The section object of a configuration (NULL: the main one), or NULL.
JsonCell* findSection(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration) {
    JsonValue* document = bundle->document;
    if (!document) return nullptr;
    // Properties documents have no sections: the root serves as the main one, and asking for a
    // named configuration finds nothing.
    if (!isManifest(bundle)) return configuration ? nullptr : document->value;
    return JsonStore_objectGet(engine, document->store, document->value,
                               configuration ? configuration : kMainSectionName);
}

// The one path for reading a string from a bundle. The length is zeroed first, so it is defined
// even when null is returned, and the text is handed on without a copy.
const char* findValue(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration, const char* key,
                      uint32_t* length) {
    if (length) *length = 0;
    JsonCell* section = findSection(engine, bundle, configuration);
    JsonCell* cell = section && key ? JsonStore_objectGet(engine, bundle->document->store, section, key) : nullptr;
    // A member that is not a string counts as missing.
    if (!cell || cell->kind != QU_JSON_STRING) return nullptr;
    uint32_t n = 0;
    const char* text = reinterpret_cast<const char*>(JsonStore_stringBytes(cell, &n));
    if (length) *length = n;
    return text;
}

struct KeywordValue {
    const char* word;
    uint32_t value;
};

// Matches whole words with exact case. Zero stands for a missing text as well as an unknown word,
// so the tables must not use it as a value.
template <size_t N>
uint32_t keywordValue(const char* text, const KeywordValue (&table)[N]) {
    if (!text) return 0;
    for (const KeywordValue& entry : table)
        if (std::strcmp(text, entry.word) == 0) return entry.value;
    return 0;
}

// "Math" and "Equation" share the value 3.
constexpr KeywordValue kTypes[] = {{"Text", 1},  {"Shape", 2},    {"Math", 3},   {"Equation", 3},
                                   {"Music", 4}, {"Analyzer", 5}, {"Gesture", 6}};
constexpr KeywordValue kInputTypes[] = {
    {"SINGLE_CHARACTER", 1}, {"BOXED_CHARACTERS", 2}, {"SINGLE_LINE_TEXT", 3}, {"MULTIPLE_LINE_TEXT", 4}};
constexpr KeywordValue kResultItemTypes[] = {{"CHARACTER", 1}, {"WORD", 2}};

// Chooses the key by the refined kind. A properties bundle, or a manifest with neither name key,
// gets null even if it holds a similar entry.
const char* mainValue(EngineCore* engine, ConfigurationBundle* bundle, const char* bundleKey,
                      const char* languageKey, uint32_t* length) {
    if (length) *length = 0;
    if (bundle->kind == QU_BUNDLE_KIND_BUNDLE_MANIFEST) return findValue(engine, bundle, nullptr, bundleKey, length);
    if (bundle->kind == QU_BUNDLE_KIND_LANGUAGE_MANIFEST)
        return findValue(engine, bundle, nullptr, languageKey, length);
    return nullptr;
}

}  // namespace

const char* ConfigurationBundle_getValue(EngineCore* engine, ConfigurationBundle* bundle, const char* section,
                                         const char* key, uint32_t* length) {
    return findValue(engine, bundle, section, key, length);
}

const char* ConfigurationBundle_getName(EngineCore* engine, ConfigurationBundle* bundle, uint32_t* length) {
    return mainValue(engine, bundle, "Bundle-Name", "Language-Name", length);
}

const char* ConfigurationBundle_getVersion(EngineCore* engine, ConfigurationBundle* bundle, uint32_t* length) {
    return mainValue(engine, bundle, "Bundle-Version", "Language-Version", length);
}

// Answers -1 when the configuration does not exist. Without a "Type" entry, a language manifest
// counts as 1, the value of "Text", and other bundles as 0; an unknown word also gives 0.
int32_t ConfigurationBundle_getType(EngineCore* engine, ConfigurationBundle* bundle, const char* configuration) {
    JsonCell* section = findSection(engine, bundle, configuration);
    if (!section) return -1;
    const char* type = findValue(engine, bundle, configuration, "Type", nullptr);
    if (!type) return bundle->kind == QU_BUNDLE_KIND_LANGUAGE_MANIFEST ? 1 : 0;
    return int32_t(keywordValue(type, kTypes));
}

uint32_t ConfigurationBundle_getInputType(EngineCore* engine, ConfigurationBundle* bundle,
                                          const char* configuration) {
    // A missing configuration, a missing entry and an unknown word all give 0 here, unlike in
    // ConfigurationBundle_getType, which tells the first apart.
    return keywordValue(findValue(engine, bundle, configuration, "Input-Type", nullptr), kInputTypes);
}

uint32_t ConfigurationBundle_getResultItemType(EngineCore* engine, ConfigurationBundle* bundle,
                                               const char* configuration) {
    return keywordValue(findValue(engine, bundle, configuration, "Result-Item-Type", nullptr), kResultItemTypes);
}

bool ConfigurationBundle_forEachConfiguration(EngineCore* engine, ConfigurationBundle* bundle,
                                              ConfigurationNameCallback callback, void* user) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    JsonValue* document = bundle->document;
    // A properties bundle has no configurations to list, which is a success without calls.
    if (!document || !isManifest(bundle)) return true;
    void* state = nullptr;
    JsonMember* member = JsonStore_objectFirst(engine, document->store, document->value, &state);
    // Steps over the first member, the main section, so that the callback hears of named sections
    // alone. One that answers false stops the walk and fails it.
    if (member) member = JsonStore_objectNext(engine, document->store, document->value, &state);
    for (; member; member = JsonStore_objectNext(engine, document->store, document->value, &state))
        if (!callback(engine, reinterpret_cast<const char*>(member->key), user)) return false;
    return true;
}

// ---- The class -----------------------------------------------------------------------

namespace {

// Sets all fields to empty values, so that ConfigurationBundle_destroy can run on a bundle that
// ConfigurationBundle_make has filled only in part.
bool ConfigurationBundle_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* bundle = static_cast<ConfigurationBundle*>(object);
    bundle->source = nullptr;
    bundle->kind = 0;
    bundle->reserved = 0;
    bundle->document = nullptr;
    return true;
}

// The source path is the bundle's own clone and is destroyed outright, while the document is
// counted and loses one reference. The base part goes last, after the fields have been cleared.
void ConfigurationBundle_destroy(EngineCore* engine, void* object) {
    auto* bundle = static_cast<ConfigurationBundle*>(object);
    if (bundle->source) TypeRegistry_destroyObject(engine, bundle->source);
    if (bundle->document) RefCountedObject_release(engine, bundle->document);
    bundle->source = nullptr;
    bundle->document = nullptr;
    RefCountedObject_destroy(engine, object);
}

// The entries are matched by position, so their order has to follow the declaration of
// ConfigurationBundleMethods.
const ConfigurationBundleMethods ConfigurationBundle_methodTable = {
    {ConfigurationBundle_destroy, &ConfigurationBundle_typeRecord},
    ConfigurationBundle_getValue,
    ConfigurationBundle_getName,
    ConfigurationBundle_getVersion,
    ConfigurationBundle_forEachConfiguration,
    ConfigurationBundle_getType,
    ConfigurationBundle_getInputType,
    ConfigurationBundle_getResultItemType,
};

const ConstructorTable ConfigurationBundle_constructors = {ConfigurationBundle_construct, nullptr, nullptr};
const ClassTable ConfigurationBundle_classTable =
    ClassKit_table(ClassKit_instanceSize<ConfigurationBundle>, &ConfigurationBundle_methodTable.header,
                   &ConfigurationBundle_constructors);

}  // namespace

ConfigurationBundle* ConfigurationBundle_make(EngineCore* engine, JsonValue* document, uint32_t kind, Path* source) {
    if (!document) return nullptr;
    // Takes the bundle's reference before the bundle exists, so the failure paths below have one
    // definite reference to give back.
    if (!RefCountedObject_retainOrDestroy(engine, document)) return nullptr;
    auto* bundle = static_cast<ConfigurationBundle*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kConfigurationBundleTypeId)));
    if (!bundle) {
        RefCountedObject_release(engine, document);
        return nullptr;
    }
    bundle->document = document;
    bundle->kind = kind;
    if (source) {
        // A clone, because the caller keeps its path and ConfigurationBundle_destroy destroys this
        // one.
        bundle->source = static_cast<Path*>(Object_clone(engine, source));
        if (!bundle->source) {
            // The document is already in the bundle, so destroying the bundle releases it too; a
            // separate release would drop the reference twice.
            TypeRegistry_destroyObject(engine, bundle);
            return nullptr;
        }
    }
    // Reads through findValue, since mainValue answers null while the kind is still the plain one.
    // "Language-Name" is tried first, so a manifest with both keys becomes a language manifest;
    // with neither, the kind stays plain.
    if (kind == QU_BUNDLE_KIND_MANIFEST) {
        if (findValue(engine, bundle, nullptr, "Language-Name", nullptr))
            bundle->kind = QU_BUNDLE_KIND_LANGUAGE_MANIFEST;
        else if (findValue(engine, bundle, nullptr, "Bundle-Name", nullptr))
            bundle->kind = QU_BUNDLE_KIND_BUNDLE_MANIFEST;
    }
    return bundle;
}

const ConfigurationBundleFunctions ConfigurationBundle_functions = {
    ConfigurationBundle_loadProperties,
    ConfigurationBundle_parseProperties,
    ConfigurationBundle_loadManifest,
    ConfigurationBundle_parseManifest,
};

const TypeRecord ConfigurationBundle_typeRecord =
    ClassKit_class(kConfigurationBundleTypeId, kRefCountedObjectTypeId, &ConfigurationBundle_classTable,
                   {.publicTable = &ConfigurationBundle_functions});

}  // namespace qu
