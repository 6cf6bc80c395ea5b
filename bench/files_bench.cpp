// Reading a 100 MB file through the file system as a storage and as a
// mapping, against read(2) and mmap in the same run; listing a directory of
// 100,000 files against readdir. Ratios: peer time / our time.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "io/filesystem/file_system.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Times whole-file reads and a directory listing over a temporary tree that is made once and
// shared by all the benchmarks. The first call to fixture() writes the files before any timed
// loop, and the static's destructor removes them at exit. Each pair does the same work inside its
// loop, opening and closing included, and passes the bytes through sum() or adds up path lengths
// so that the results are used. Nothing drops the page cache between iterations, so these figures
// are not those of a cold disk.
constexpr size_t kFileSize = 100u << 20;
constexpr size_t kBlock = 1u << 20;
constexpr int kEntries = 100000;

struct Fixture {
    EngineCore* engine = nullptr;
    FileSystem* fs = nullptr;
    std::string root, file, directory;
    // One buffer for both read benchmarks, so neither has an allocation in its loop and both copy
    // to the same memory.
    std::vector<char> block = std::vector<char>(kBlock);

    Fixture() {
        engine = EngineCore_create(nullptr, nullptr, nullptr);
        if (!engine || !Engine_registerModuleTypes(engine)) std::abort();
        fs = FileSystem_new(engine);
        // A writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/qu-files-bench-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        root = pattern;
        file = root + "/big";
        directory = root + "/many";
        FILE* f = fopen(file.c_str(), "wb");
        std::vector<char> bytes(kBlock, 'q');
        // 100 writes of 1 MiB give exactly kFileSize. The size has to stay a multiple of kBlock,
        // or the division drops the remainder and the check in BM_StorageRead fails.
        for (size_t i = 0; i < kFileSize / kBlock; ++i) fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
        mkdir(directory.c_str(), 0777);
        // The files are empty; only their names matter to the listing.
        for (int i = 0; i < kEntries; ++i) {
            int fd = open((directory + "/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
            close(fd);
        }
    }
    ~Fixture() {
        std::string command = "rm -rf '" + root + "'";
        if (system(command.c_str()) != 0) fprintf(stderr, "could not remove %s\n", root.c_str());
        // The file system was made by the engine, so it is released before the engine is
        // destroyed.
        RefCountedObject_release(engine, fs);
        EngineCore_destroy(engine);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Reads one byte in every 4096, enough to fault in each 4 KiB page of a mapping without the
// addition dominating the time. A 1 MiB block takes 256 reads and the whole file 25,600. The read
// benchmarks use it too, so both sides carry the same cost.
uint64_t sum(const char* p, size_t n) {
    uint64_t s = 0;
    for (size_t i = 0; i < n; i += 4096) s += static_cast<unsigned char>(p[i]);
    return s;
}

void BM_StorageRead(benchmark::State& state) {
    Fixture& f = fixture();
    Path* path = Path_newFromUtf8(f.engine, 0, f.file.c_str());
    for (auto _ : state) {
        CallbackStream* s = FileSystem_open(f.engine, f.fs, path, QU_OPEN_READ);
        uint64_t total = 0, n;
        // Zero ends the file and all ones is the error value. The latter is also greater than
        // zero, so without the second test it would be taken as a length.
        while ((n = Storage_read(f.engine, &s->base, f.block.data(), kBlock)) > 0 && n != ~uint64_t(0)) {
            total += n;
            benchmark::DoNotOptimize(sum(f.block.data(), n));
        }
        // Catches a loop that ended early, by error or otherwise; the stream is still destroyed
        // below.
        if (total != kFileSize) state.SkipWithError("short read");
        TypeRegistry_destroyObject(f.engine, s);
    }
    Path_free(f.engine, path);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_PosixRead(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        int fd = open(f.file.c_str(), O_RDONLY);
        ssize_t n;
        while ((n = read(fd, f.block.data(), kBlock)) > 0) benchmark::DoNotOptimize(sum(f.block.data(), size_t(n)));
        close(fd);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_MappedRead(benchmark::State& state) {
    Fixture& f = fixture();
    Path* path = Path_newFromUtf8(f.engine, 0, f.file.c_str());
    for (auto _ : state) {
        // Mapping, touching the pages and unmapping are all timed, as in BM_PosixMmap. The view is
        // valid only until the object is destroyed.
        MappedFile* m = FileSystem_map(f.engine, f.fs, path, QU_OPEN_READ);
        benchmark::DoNotOptimize(sum(static_cast<const char*>(m->view.data), m->view.size));
        TypeRegistry_destroyObject(f.engine, m);
    }
    Path_free(f.engine, path);
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_PosixMmap(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        int fd = open(f.file.c_str(), O_RDONLY);
        struct stat st;
        // The size is asked for on every pass, because a mapping call given only a path has to
        // find it too.
        fstat(fd, &st);
        void* p = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_SHARED, fd, 0);
        // A mapping stays valid after its descriptor is closed, so the close can come before the
        // reads.
        close(fd);
        benchmark::DoNotOptimize(sum(static_cast<const char*>(p), size_t(st.st_size)));
        munmap(p, size_t(st.st_size));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFileSize);
}

void BM_List(benchmark::State& state) {
    Fixture& f = fixture();
    Path* path = Path_newFromUtf8(f.engine, 0, f.directory.c_str());
    ListOptions options{0, 1, 0xFF, 1, 0, 0, 0};
    for (auto _ : state) {
        uint64_t count = 0;
        // The callback gets count through the user pointer and adds the length of each path, so
        // the result is a total of characters and not of entries.
        FileSystem_list(
            f.engine, f.fs, path, &options,
            [](EngineCore*, Path* entry, void* user) {
                *static_cast<uint64_t*>(user) += entry->string.buffer.length;
                return true;
            },
            &count);
        benchmark::DoNotOptimize(count);
    }
    Path_free(f.engine, path);
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}

void BM_Readdir(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        uint64_t count = 0;
        DIR* d = opendir(f.directory.c_str());
        std::string entry;
        // readdir also returns the . and .. entries, so the loop runs 100,002 times, while the
        // item rate is worked out from kEntries.
        while (struct dirent* e = readdir(d)) {
            // the full path, as the file system reports it
            entry = f.directory + "/" + e->d_name;
            count += entry.size();
        }
        closedir(d);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEntries);
}

BENCHMARK(BM_StorageRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MappedRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PosixMmap)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_List)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Readdir)->Unit(benchmark::kMillisecond);

}  // namespace
