// Configuration files beside their peers, single thread:
// - a manifest bundle of 10,000 entries in 100 sections (about 260 KB)
//   loaded through the media registry and every value read with getValue,
//   against the same content as JSON read with fread, RapidJSON's
//   Document::Parse and an std::unordered_map built and looked up 10,000
//   times;
// - the 20 MB mixed document of the JSON benchmark loaded as a ".json" file,
//   against parsing the same bytes in memory and RapidJSON reading the file
//   (FileReadStream, full precision);
// - a second run of a script of 1,000 AddResource lines whose files are
//   cached, against stat(2), an unordered_map find and one indirect call per
//   path.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/filereadstream.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/json_documents.h"
#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "document/json/json_value.h"
#include "io/media/media_registry.h"
#include "lang/configuration/configuration_bundle.h"
#include "lang/configuration/configuration_manager.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// These benchmarks share one lazily built engine and one temporary directory, into which each
// writes the input files it needs before its timed loop. The bundle pair reads the same 10,000
// entries from a manifest through the media registry and from JSON through RapidJSON and a hash
// map. The three JSON benchmarks parse one generated document from a file or from memory. The
// script pair attaches 1,000 small files to a counting target through the configuration manager,
// or performs a stat, a map lookup and an indirect call for each file.
void* Memory_zeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void Memory_free(void* block) { std::free(block); }
void* Memory_allocate(uint64_t size) { return std::malloc(size); }
void* Memory_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
// The last slot, which holds a block-size function in kBenchMemory, is null here, as these
// benchmarks report no memory figures.
const MemoryFunctions kMemory = {1, 0, Memory_zeroed, Memory_free, Memory_allocate, Memory_reallocate, nullptr};

// The local static builds the engine on the first call and registers the module types before
// anyone can see it. Later calls return the same core, so state kept in it carries over from one
// benchmark to the next.
EngineCore* Engine() {
    static EngineCore* engine = [] {
        EngineCore* made = EngineCore_create(&kMemory, nullptr, nullptr);
        Engine_registerModuleTypes(made);
        return made;
    }();
    return engine;
}

// mkdtemp writes the unique name over the six X characters, so the pattern has to be a writable
// array. The directory is made once per process, and all input files go below it.
const std::string& Directory() {
    static const std::string directory = [] {
        char pattern[] = "/tmp/qu-config-bench-XXXXXX";
        return std::string(mkdtemp(pattern));
    }();
    return directory;
}

// Opening with "wb" truncates an existing file, so a setup that runs again replaces its files and
// does not append to them.
void Write(const std::string& name, const std::string& content) {
    FILE* f = std::fopen(name.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
}

std::string Key(int i) { return "Recognizer-Setting-" + std::to_string(i); }
// The factor 131 is larger than the 100 entries of a section, so no two entries share a number:
// section 0 uses 0 to 99, section 1 uses 131 to 230.
std::string Value(int s, int i) { return "value " + std::to_string(s * 131 + i) + " of the entry"; }
std::string Section(int s) { return "configuration-" + std::to_string(s); }

// The same 10,000 entries as a manifest and as JSON.
void WriteBundles(std::string* manifest, std::string* json) {
    std::string m = "Bundle-Name: bench\nBundle-Version: 1\n";
    // The two header lines that precede the first manifest section become an object named
    // "#global", so both files carry the same content.
    std::string j = "{\"#global\":{\"Bundle-Name\":\"bench\",\"Bundle-Version\":\"1\"}";
    for (int s = 0; s < 100; ++s) {
        // The leading newline leaves an empty line before each section, which separates it from
        // the entries above.
        m += "\nName: " + Section(s) + "\n";
        j += ",\"" + Section(s) + "\":{";
        for (int i = 0; i < 100; ++i) {
            m += Key(i) + ": " + Value(s, i) + "\n";
            // A comma goes before each entry but the first. For section 0 and entry 0 this appends
            // "Recognizer-Setting-0":"value 0 of the entry". No escaping is needed, because the
            // generated text has no quotes, backslashes or control characters.
            j += (i ? ",\"" : "\"") + Key(i) + "\":\"" + Value(s, i) + "\"";
        }
        j += "}";
    }
    j += "}";
    *manifest = Directory() + "/bench.conf";
    *json = Directory() + "/bench.json";
    Write(*manifest, m);
    Write(*json, j);
}

// Lists the section and key pairs in the order WriteBundles writes them. Both bundle benchmarks
// use this list, so they read the same entries in the same order.
const std::vector<std::pair<std::string, std::string>>& Lookups() {
    static const auto lookups = [] {
        std::vector<std::pair<std::string, std::string>> out;
        for (int s = 0; s < 100; ++s)
            for (int i = 0; i < 100; ++i) out.emplace_back(Section(s), Key(i));
        return out;
    }();
    return lookups;
}

// Each iteration loads the file, reads all 10,000 values and destroys the bundle, all of it timed.
// The files, the path object and the lookup list are prepared beforehand.
void BM_ManifestBundleLoadAndRead(benchmark::State& state) {
    std::string manifest, json;
    WriteBundles(&manifest, &json);
    EngineCore* engine = Engine();
    MediaRegistry* registry = MediaRegistry_getDefault(engine);
    Path* path = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, manifest.c_str());
    const auto& lookups = Lookups();
    for (auto _ : state) {
        uint8_t shared = 0;
        auto* bundle = static_cast<ConfigurationBundle*>(MediaRegistry_load(engine, registry, path, nullptr, &shared, nullptr));
        if (!bundle) {
            state.SkipWithError("load failed");
            // SkipWithError does not leave the loop by itself, and the code below would go on to
            // use the null bundle.
            break;
        }
        size_t total = 0;
        for (const auto& [section, key] : lookups) {
            uint32_t length = 0;
            ConfigurationBundle_getValue(engine, bundle, section.c_str(), key.c_str(), &length);
            // Summing the lengths gives the lookups a result, which DoNotOptimize then keeps
            // alive.
            total += length;
        }
        benchmark::DoNotOptimize(total);
        TypeRegistry_destroyObject(engine, bundle);
    }
    Path_free(engine, path);
}

void BM_RapidJsonMapPeer(benchmark::State& state) {
    std::string manifest, json;
    WriteBundles(&manifest, &json);
    const auto& lookups = Lookups();
    std::vector<std::string> keys;
    // Joining with a newline is unambiguous because neither part contains one. The lookup keys are
    // joined before the loop, while the keys of the map are joined inside it as part of building
    // the map.
    for (const auto& [section, key] : lookups) keys.push_back(section + '\n' + key);
    std::string text;
    for (auto _ : state) {
        FILE* f = std::fopen(json.c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        // The file position at the end gives the size. The string lives outside the loop, so
        // iterations after the first reuse its capacity.
        text.resize(size_t(std::ftell(f)));
        std::fseek(f, 0, SEEK_SET);
        if (std::fread(text.data(), 1, text.size(), f) != text.size()) state.SkipWithError("read failed");
        std::fclose(f);
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        std::unordered_map<std::string, std::string> map;
        // The "#global" object is walked too, so the map receives 10,002 entries, of which 10,000
        // are looked up.
        for (auto& section : document.GetObject())
            for (auto& member : section.value.GetObject())
                map.emplace(std::string(section.name.GetString()) + '\n' + member.name.GetString(),
                            member.value.GetString());
        size_t total = 0;
        // The result of find() is dereferenced without a test. That holds because the file and the
        // lookup list are built from the same Section and Key functions over the same ranges.
        for (const std::string& key : keys) total += map.find(key)->second.size();
        benchmark::DoNotOptimize(total);
    }
}

// Writes the document on the first call and returns the same name afterwards, so the registry and
// the RapidJSON benchmark read one identical file.
const std::string& JsonFile() {
    static const std::string name = [] {
        std::string file = Directory() + "/mixed.json";
        Write(file, qu::bench::Mixed_document(20u << 20));
        return file;
    }();
    return name;
}

void BM_JsonFileThroughTheRegistry(benchmark::State& state) {
    EngineCore* engine = Engine();
    MediaRegistry* registry = MediaRegistry_getDefault(engine);
    Path* path = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, JsonFile().c_str());
    for (auto _ : state) {
        uint8_t shared = 0;
        void* value = MediaRegistry_load(engine, registry, path, nullptr, &shared, nullptr);
        if (!value) state.SkipWithError("load failed");
        else TypeRegistry_destroyObject(engine, value);
    }
    // The rate uses the nominal 20 << 20 = 20,971,520 bytes requested from Mixed_document. The
    // other two JSON benchmarks use the same figure, so the three rates stay comparable.
    state.SetBytesProcessed(int64_t(state.iterations()) * (20 << 20));
    Path_free(engine, path);
}

void BM_JsonParseInMemory(benchmark::State& state) {
    EngineCore* engine = Engine();
    // Requests the same size as JsonFile does, but keeps the text in memory, so the loop does no
    // file access.
    const std::string text = qu::bench::Mixed_document(20u << 20);
    for (auto _ : state) {
        JsonValue* value = JsonValue_read(engine, text.c_str(), nullptr);
        if (!value) state.SkipWithError("parse failed");
        else TypeRegistry_destroyObject(engine, value);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (20 << 20));
}

void BM_RapidJsonFileReadStream(benchmark::State& state) {
    const std::string& name = JsonFile();
    std::vector<char> buffer(65536);
    for (auto _ : state) {
        FILE* f = std::fopen(name.c_str(), "rb");
        rapidjson::FileReadStream stream(f, buffer.data(), buffer.size());
        // Declared inside the loop, so the document's teardown is timed, just as the engine
        // benchmarks time the destruction of their value.
        rapidjson::Document document;
        document.ParseStream<rapidjson::kParseFullPrecisionFlag>(stream);
        std::fclose(f);
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.IsArray());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * (20 << 20));
}

// A target that counts what is attached to it.
struct CountingTarget {
    // Must stay the first member: a pointer to the target is also used as a pointer to its
    // reference-counted base.
    RefCountedObject base;
    uint64_t attached;
};
bool Target_attach(EngineCore*, void* target, void*) {
    ++static_cast<CountingTarget*>(target)->attached;
    return true;
}
bool Target_detach(EngineCore*, void*, void*) { return true; }
// The target keeps no list of what is attached, so it reports a count of zero and hands back null
// for any index.
int32_t Target_count(EngineCore*, void*) { return 0; }
void* Target_get(EngineCore*, void*, uint32_t) { return nullptr; }
const IAttachTargetImplementation kTargetAttach = {Target_attach, Target_detach, Target_count, Target_get};
// Answers for the attach interface alone and returns null for any other id.
const void* Target_query(EngineCore*, uint32_t id) { return id == QU_TYPE_IATTACH_TARGET ? &kTargetAttach : nullptr; }
// The method table points to the record, the record to the class table, and the class table back
// to the method table. This declaration breaks the circle, and extern is what allows a const
// object to be declared without its initializer.
extern const TypeRecord kTargetRecord;
const MethodTable kTargetMethods = {RefCountedObject_destroy, &kTargetRecord};
const ConstructorTable kTargetConstructors = {RefCountedObject_construct, nullptr, nullptr};
const ClassTable kTargetClass = {ClassKit_instanceSize<CountingTarget>, &kTargetMethods, &kTargetConstructors,
                                 Target_query, nullptr, nullptr};
// Registered under the text recognizer's id, the one BM_CachedScriptSecondRun looks up to create
// its target.
const TypeRecord kTargetRecord = ClassKit_class(QU_TYPE_TEXT_RECOGNIZER, kRefCountedObjectTypeId, &kTargetClass);

std::vector<std::string> ResourceFiles() {
    std::vector<std::string> files;
    std::string directory = Directory() + "/resources";
    // The result is ignored because both script benchmarks come here, and the directory already
    // exists on a later call. The files are then written again with the same content.
    mkdir(directory.c_str(), 0700);
    for (int i = 0; i < 1000; ++i) {
        files.push_back(directory + "/resource-" + std::to_string(i));
        Write(files.back(), "resource " + std::to_string(i));
    }
    return files;
}

void BM_CachedScriptSecondRun(benchmark::State& state) {
    EngineCore* engine = Engine();
    TypeRegistry_register(engine, &kTargetRecord);
    auto* manager = static_cast<ConfigurationManager*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kConfigurationManagerTypeId)));
    // This reference and the one on the target are given back by the two releases at the end of
    // the function.
    RefCountedObject_retain(engine, manager);
    void* target = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_TEXT_RECOGNIZER));
    RefCountedObject_retain(engine, target);
    std::string script;
    for (const std::string& file : ResourceFiles()) script += "AddResource " + file + "\n";
    // Brackets one script run. The context lives on the stack for a single run, and endRun is
    // reached even when the script fails, with the outcome saved beforehand.
    auto runOnce = [&] {
        RunContext run;
        ConfigurationManager_beginRun(engine, manager, &run, target, nullptr, nullptr);
        bool ok = ConfigurationManager_runScript(engine, manager, &run, script.c_str(), nullptr);
        ConfigurationManager_endRun(engine, manager, &run);
        return ok;
    };
    // This run is not timed. It has the manager process all the files once, so that the loop
    // measures repeated runs alone.
    if (!runOnce()) state.SkipWithError("first run failed");
    for (auto _ : state)
        if (!runOnce()) state.SkipWithError("run failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);  // lines
    RefCountedObject_release(engine, target);
    RefCountedObject_release(engine, manager);
}

// Does the same work as Target_attach, one increment, so the peer's call costs about as much as
// the target's.
bool Peer_attach(void* target, void*) {
    ++*static_cast<uint64_t*>(target);
    return true;
}

void BM_StatMapCallPeer(benchmark::State& state) {
    std::vector<std::string> files = ResourceFiles();
    std::unordered_map<std::string, int> cache;
    for (size_t i = 0; i < files.size(); ++i) cache.emplace(files[i], int(i));
    // The pointer itself is volatile, so it is read again for each call and the compiler cannot
    // inline Peer_attach.
    bool (*volatile attach)(void*, void*) = Peer_attach;
    uint64_t attached = 0;
    for (auto _ : state) {
        for (const std::string& file : files) {
            struct stat st;
            if (stat(file.c_str(), &st) != 0) state.SkipWithError("stat failed");
            // Always found, since the map was filled from the same list of files, so the iterator
            // is used without a test.
            auto found = cache.find(file);
            attach(&attached, &found->second);
        }
    }
    benchmark::DoNotOptimize(attached);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

BENCHMARK(BM_ManifestBundleLoadAndRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonMapPeer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonFileThroughTheRegistry)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParseInMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RapidJsonFileReadStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedScriptSecondRun)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StatMapCallPeer)->Unit(benchmark::kMillisecond);

}  // namespace
