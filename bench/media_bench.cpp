// A 100 MB resource file: loaded mapped through the media registry (the
// object borrows its bytes from the mapping) against mmap alone, the peer
// that does the same (a copy of the bytes would be another task), and
// stored through the registry against write(2). Ratios: peer time / our
// time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/serial/serializable.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "io/media/media_registry.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// 104,857,600 bytes, which fits the 32-bit length that Big keeps and stores.
constexpr uint32_t kPayload = 100u << 20;
constexpr uint32_t kBigId = 9200;

// An object whose payload stays in the source it was loaded from when it may.
struct Big {
    // Stays first, so that the object's address is also the address of its base, as the casts from
    // void* and the RefCountedObject calls need.
    RefCountedObject base;
    // Points at owned, into the loading source, or at the fixture's payload; it is not freed
    // through this field.
    const uint8_t* bytes;
    uint32_t size;
    // Stays null unless Big_load had to copy the payload.
    uint8_t* owned;
    void* source;  // the mapping, internally referenced
};

// The base is constructed first, then every field is cleared, so an object whose load fails early
// can still go through Big_destroy.
bool Big_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* big = static_cast<Big*>(object);
    big->bytes = big->owned = nullptr;
    big->size = 0;
    big->source = nullptr;
    return true;
}
void Big_destroy(EngineCore* engine, void* object) {
    auto* big = static_cast<Big*>(object);
    CoreServices_free(engine, big->owned);
    // Dropping this reference may end the mapping, so bytes must not be read afterwards. The base
    // goes last.
    if (big->source) RefCountedObject_release(engine, big->source);
    RefCountedObject_destroy(engine, object);
}
// Reads the length, then takes the payload in one of two ways: a pointer into the source when the
// reader allows borrowing and has one, otherwise a copy in engine memory. The length comes first
// because both ways need it.
bool Big_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t) {
    auto* big = static_cast<Big*>(object);
    if (!InputStream_read(engine, reader->currentStream, &big->size, 4, 1)) return false;
    const uint8_t* inPlace = ObjectReader_borrowBytes(engine, reader);
    if (reader->allowBorrow && inPlace) {
        big->bytes = inPlace;
        // Borrowing reads nothing from the stream, so it is moved past the payload to stand where
        // a copying read would have left it.
        return InputStream_skip(engine, reader->currentStream, 1, big->size);
    }
    // The buffer is recorded in owned before it is filled, so a failed read leaves it for
    // Big_destroy to free.
    big->owned = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, big->size));
    big->bytes = big->owned;
    return big->owned && InputStream_read(engine, reader->currentStream, big->owned, 1, big->size);
}
uint16_t Big_storageVersion(EngineCore*, void*) { return 1; }
// Writes what Big_load expects, in the same order: four bytes of length, then the payload. The two
// must change together, along with the storage version.
bool Big_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    auto* big = static_cast<Big*>(object);
    return OutputStream_write(engine, writer->currentStream, &big->size, 4, 1) &&
           OutputStream_write(engine, writer->currentStream, big->bytes, 1, big->size);
}
// The source arrives as an integer holding an object pointer. Retaining it keeps the borrowed
// bytes valid for the life of the object; Big_destroy gives the reference back.
void Big_attachSource(EngineCore* engine, void* object, uint64_t source) {
    auto* big = static_cast<Big*>(object);
    big->source = RefCountedObject_retain(engine, reinterpret_cast<void*>(source));
}
constexpr ISerializable kBigSerializable = {Big_load, Big_storageVersion, Big_store, Big_attachSource};
const void* Big_query(EngineCore*, uint32_t id) { return id == kISerializableTypeId ? &kBigSerializable : nullptr; }
// Declared ahead because the tables form a circle: the method table points to this record, and the
// record points to the class table built from that method table.
extern const TypeRecord kBigRecord;
constexpr MethodTable kBigMethods = {Big_destroy, &kBigRecord};
constexpr ConstructorTable kBigConstructors = {Big_construct, nullptr, nullptr};
const ClassTable kBigClass = ClassKit_table(ClassKit_instanceSize<Big>, &kBigMethods, &kBigConstructors,
                                            {.queryInterface = Big_query});
const TypeRecord kBigRecord = ClassKit_class(kBigId, kRefCountedObjectTypeId, &kBigClass);

struct Fixture {
    EngineCore* engine = nullptr;
    MediaRegistry* registry = nullptr;
    Big* original = nullptr;
    // Backs the bytes of the original, which owns no copy. The destructor body runs before members
    // are destroyed, so the vector outlives the object.
    std::vector<uint8_t> payload = std::vector<uint8_t>(kPayload);
    std::string root, file, out, raw;
    Path* filePath = nullptr;
    Path* outPath = nullptr;

    Fixture() {
        engine = EngineCore_create(nullptr, nullptr, nullptr);
        if (!engine || !Engine_registerModuleTypes(engine) || !TypeRegistry_register(engine, &kBigRecord)) std::abort();
        registry = MediaRegistry_getDefault(engine);
        // mkdtemp replaces the X characters in place, hence a writable array rather than a string
        // literal.
        char pattern[] = "/tmp/qu-media-bench-XXXXXX";
        if (!registry || !mkdtemp(pattern)) std::abort();
        root = pattern;
        file = root + "/big.res";
        out = root + "/out.res";
        raw = root + "/raw";
        // 31 is odd, so the low byte runs through all 256 values before repeating; index 9 gives
        // 279, stored as 23.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<uint8_t>(i * 31);
        original = static_cast<Big*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kBigId)));
        // Only bytes is set and owned stays null, so destroying the original does not free the
        // vector's memory.
        original->bytes = payload.data();
        original->size = kPayload;
        filePath = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, file.c_str());
        outPath = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, out.c_str());
        // This store also creates the file that BM_LoadMapped and BM_MmapAlone read.
        if (!MediaRegistry_store(engine, registry, original, filePath, nullptr, nullptr)) std::abort();
    }
    ~Fixture() {
        std::string command = "rm -rf '" + root + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
        // The object and the paths go before the engine, which their release calls still take.
        TypeRegistry_destroyObject(engine, original);
        Path_free(engine, filePath);
        Path_free(engine, outPath);
        EngineCore_destroy(engine);
    }
};

Fixture& fixture() {
    // Built on the first call, before a benchmark enters its timed loop, and shared by all four
    // benchmarks.
    static Fixture f;
    return f;
}

void BM_LoadMapped(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        auto* big = static_cast<Big*>(MediaRegistry_load(f.engine, f.registry, f.filePath, nullptr, nullptr, nullptr));
        // A null source would mean that the payload was not borrowed, and the timing would then
        // compare a copy with a bare mapping.
        if (!big || big->size != kPayload || !big->source) std::abort();
        // Reads the last byte, so at least one page of the payload is really touched; BM_MmapAlone
        // does the same.
        benchmark::DoNotOptimize(big->bytes[kPayload - 1]);
        // Destroying the object is timed too, as the peer's munmap is.
        TypeRegistry_destroyObject(f.engine, big);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}

// The whole file mapped for reading, as a peer would map it.
const uint8_t* mapFile(const std::string& name, size_t* size) {
    int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    fstat(fd, &st);
    void* p = mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
    // A mapping stays valid after its descriptor is closed; the caller ends it with munmap and the
    // returned size.
    close(fd);
    *size = static_cast<size_t>(st.st_size);
    return static_cast<const uint8_t*>(p);
}

void BM_MmapAlone(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        size_t size;
        const uint8_t* p = mapFile(f.file, &size);
        benchmark::DoNotOptimize(p[size - 1]);
        munmap(const_cast<uint8_t*>(p), size);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}

void BM_Store(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state)
        if (!MediaRegistry_store(f.engine, f.registry, f.original, f.outPath, nullptr, nullptr)) std::abort();
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}

void BM_Write(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Truncating makes each pass write the file from empty.
        int fd = open(f.raw.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // write may accept fewer bytes than asked, so the loop goes on from the count done so far.
        // Nothing is synced, so the time is that of handing the bytes to the kernel.
        for (size_t done = 0; done < kPayload;) {
            ssize_t n = write(fd, f.payload.data() + done, kPayload - done);
            if (n <= 0) std::abort();
            done += static_cast<size_t>(n);
        }
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kPayload);
}

}  // namespace

BENCHMARK(BM_LoadMapped)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MmapAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
