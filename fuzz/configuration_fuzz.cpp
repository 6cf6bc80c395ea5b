// Bytes as a properties file, a manifest and a JSON file, and as a
// configuration script run without a target. Every member of a loaded
// bundle comes from a line of the input; a manifest's main section comes
// first; a JSON file loads exactly when the JSON reader accepts the same
// bytes; a script fails exactly when it says so. Nothing is left held and
// no error code outlives a call that succeeded.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/stream/memory_storage.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_media_handler.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "fuzz/fuzz_support.h"
#include "lang/configuration/configuration_bundle.h"
#include "lang/configuration/configuration_manager.h"

namespace qu::fuzz {
namespace {

uint32_t countLines(const uint8_t* data, size_t size) {
    uint32_t lines = 1;
    for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' || data[i] == '\r' || data[i] == 0xE2;
    return lines;
}

uint32_t memberCount(EngineCore* engine, JsonValue* value) {
    uint32_t n = 0;
    void* state = nullptr;
    for (JsonMember* m = JsonStore_objectFirst(engine, value->store, value->value, &state); m;
         m = JsonStore_objectNext(engine, value->store, value->value, &state))
        ++n;
    return n;
}

void checkBundles(EngineCore* engine, const uint8_t* data, size_t size) {
    uint32_t lines = countLines(data, size);
    MemoryInputStream in;
    FUZZ_CHECK(MemoryInputStream_init(engine, &in, data, size));
    JsonValue* properties = ConfigurationBundle_loadProperties(engine, &in.base);
    InPlace_destroy(engine, &in);
    FUZZ_CHECK(properties != nullptr);  // every text is a properties file
    FUZZ_CHECK(memberCount(engine, properties) <= lines);
    TypeRegistry_destroyObject(engine, properties);

    FUZZ_CHECK(MemoryInputStream_init(engine, &in, data, size));
    CoreServices_setError(engine, 0, nullptr);
    JsonValue* manifest = ConfigurationBundle_loadManifest(engine, &in.base);
    InPlace_destroy(engine, &in);
    if (manifest) {
        void* state = nullptr;
        JsonMember* first = JsonStore_objectFirst(engine, manifest->store, manifest->value, &state);
        FUZZ_CHECK(first != nullptr);
        FUZZ_CHECK(std::strcmp(reinterpret_cast<const char*>(first->key), kMainSectionName) == 0);
        FUZZ_CHECK(memberCount(engine, manifest) <= lines + 1);
        FUZZ_CHECK(Error_current(engine) == QU_ERR_NONE);
        TypeRegistry_destroyObject(engine, manifest);
    } else {
        uint32_t code = Error_current(engine);
        FUZZ_CHECK(code == QU_ERR_IO_FAILURE || code == QU_ERR_CONFIGURATION_FAILED);
    }
    CoreServices_setError(engine, 0, nullptr);
}

void checkJson(EngineCore* engine, const uint8_t* data, size_t size) {
    MemoryStorage storage;
    FUZZ_CHECK(MemoryStorage_init(engine, &storage));
    auto* base = reinterpret_cast<Storage*>(&storage);
    FUZZ_CHECK(Storage_write(engine, base, data, size) == size);
    FUZZ_CHECK(Storage_seek(engine, base, 0, kSeekFromStart));
    uint8_t shared = 1;
    void* fromFile = JsonMediaHandler_loadFromStream(engine, nullptr, base, nullptr, nullptr, &shared);
    FUZZ_CHECK(shared == 0);
    InPlace_destroy(engine, &storage);
    void* fromRange = nullptr;
    // A file's byte-order mark is no part of its text.
    size_t mark = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (!std::memchr(data, 0, size)) {
        Bytes text(data + mark, data + size);
        text.push_back(0);
        fromRange = JsonValue_read(engine, reinterpret_cast<const char*>(text.data()), nullptr);
        FUZZ_CHECK((fromFile != nullptr) == (fromRange != nullptr));
        if (fromFile && fromRange)
            FUZZ_CHECK(JsonValue_hash(engine, static_cast<JsonValue*>(fromFile)) ==
                       JsonValue_hash(engine, static_cast<JsonValue*>(fromRange)));
    }
    if (fromFile) TypeRegistry_destroyObject(engine, fromFile);
    if (fromRange) TypeRegistry_destroyObject(engine, fromRange);
    CoreServices_setError(engine, 0, nullptr);
}

void checkScript(EngineCore* engine, const uint8_t* data, size_t size) {
    static ConfigurationManager* manager = [engine] {
        auto* made = static_cast<ConfigurationManager*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kConfigurationManagerTypeId)));
        FUZZ_CHECK(made && RefCountedObject_retain(engine, made));
        FUZZ_CHECK(ConfigurationManager_setVariable(engine, made, "v", "AddResDir ${v}"));
        return made;
    }();
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
    FUZZ_CHECK(printer != nullptr);
    Bytes text(data, data + size);
    for (uint8_t& c : text)
        if (c == 0) c = '\n';
    text.push_back(0);
    RunContext run;
    ConfigurationManager_initRunContext(engine, manager, &run, QU_TARGET_KIND_TEXT, nullptr, &printer->base);
    bool ok = ConfigurationManager_runScript(engine, manager, &run, reinterpret_cast<const char*>(text.data()), nullptr);
    uint32_t code = Error_current(engine);
    ConfigurationManager_endRun(engine, manager, &run);
    TextPrinter_flush(engine, &printer->base);
    // The whole text: an echoed word may decode to U+0000 (C0 80).
    ByteBuffer* printed = StringPrinter_getBuffer(engine, printer);
    std::string said = printed && printed->bytes ? std::string(reinterpret_cast<char*>(printed->bytes), printed->length) : "";
    // Success is silent; a failure ends with its count.
    FUZZ_CHECK(ok == said.empty());
    FUZZ_CHECK(ok || said.find("script exits with") != std::string::npos);
    FUZZ_CHECK(ok ? code == QU_ERR_NONE : code != QU_ERR_NONE);
    TypeRegistry_destroyObject(engine, printer);
    CoreServices_setError(engine, 0, nullptr);
}

}  // namespace
}  // namespace qu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu::fuzz;
    if (size > 1 << 16) return 0;
    EngineCore* engine = Fuzz_engine();
    checkBundles(engine, data, size);
    checkJson(engine, data, size);
    checkScript(engine, data, size);
    return 0;
}
