// Zip archives against Info-ZIP and Python's zipfile (zlib itself), each
// peer run as a process in the same run: listing 100k entries (zipinfo -1,
// Python namelist), inflating a 100 MB entry (Python's zipfile read), and
// rewriting an archive without one entry (zip -d). Peers time their own
// work where they can, so process start-up counts only for Info-ZIP.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "io/filesystem/file_system.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Prepares three archives in a temporary directory with Python, then lets every benchmark work on
// them through one shared instance. In-process work is timed by the benchmark library, while peers
// run as commands and report their time by hand: seconds() measures a whole command, and
// reported() reads the figure a script prints about itself. The many.zip and big.zip archives are
// only read. Removal changes its archive, so it works on work.zip, a copy of rw.zip renewed on
// every pass.
struct Fixture {
    EngineCore* engine = nullptr;
    FileSystem* fs = nullptr;
    std::string root;
    Fixture() {
        engine = EngineCore_create(nullptr, nullptr, nullptr);
        // Nothing below can run without an engine and its module types, so failure ends the
        // process.
        if (!engine || !Engine_registerModuleTypes(engine)) std::abort();
        fs = FileSystem_new(engine);
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/qu-zip-bench-XXXXXX";
        root = mkdtemp(pattern);
        // many.zip holds 100000 one-byte entries, stored uncompressed by zipfile's default.
        // big.zip gets 3200 chunks of 4096 eight-byte words, which is 104,857,600 bytes. In rw.zip
        // the text is formatted first and then repeated 50 times, so r05000 has 13 * 50 = 650
        // bytes. The script sits inside shell double quotes, so its own strings use single quotes.
        run("python3 -c \"import zipfile,sys\n"
            "z=zipfile.ZipFile('" + root + "/many.zip','w')\n"
            "for i in range(100000): z.writestr('e%06d'%i, b'x')\n"
            "z.close()\n"
            "z=zipfile.ZipFile('" + root + "/big.zip','w',zipfile.ZIP_DEFLATED)\n"
            "import random\nrandom.seed(1)\nw=[bytes(random.choice(b'abcdefgh ') for _ in range(8)) for _ in range(4096)]\n"
            "with z.open('big','w') as e:\n"
            "  for k in range(100*1024*1024//(8*4096)): e.write(b''.join(random.choice(w) for _ in range(4096)))\n"
            "z.close()\n"
            "z=zipfile.ZipFile('" + root + "/rw.zip','w',zipfile.ZIP_DEFLATED)\n"
            "for i in range(10000): z.writestr('r%05d'%i, b'content %d '%i*50)\n"
            "z.close()\"");
    }
    // Runs at normal program exit, because fixture() keeps the instance in a static.
    ~Fixture() { run("rm -rf '" + root + "'"); }
    // A failing command is only reported on stderr; the caller carries on.
    static void run(const std::string& command) {
        if (system(command.c_str()) != 0) fprintf(stderr, "failed: %s\n", command.c_str());
    }
    // The caller owns the path and releases it with Path_free.
    Path* path(const std::string& text) { return Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, text.c_str()); }
};

Fixture& fixture() {
    // Built by the first benchmark that asks, before its timing loop, so creating the archives
    // isn't measured.
    static Fixture f;
    return f;
}

// Includes starting the shell and the program. The steady clock is unaffected by changes to the
// system time.
double seconds(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    Fixture::run(command);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A peer that prints the seconds of its own work.
double reported(const std::string& command) {
    FILE* p = popen(command.c_str(), "r");
    double s = 0;
    // Output that isn't a number counts as 0 seconds, as does a command that could not be started.
    if (p && fscanf(p, "%lf", &s) != 1) s = 0;
    if (p) pclose(p);
    return s;
}

void BM_ListOurs(benchmark::State& state) {
    Fixture& f = fixture();
    Path* dir = f.path("zip://" + f.root + "/many.zip!/");
    ListOptions options{0, 1, 255, 1, 0, 0, 0};
    uint64_t n = 0;
    for (auto _ : state) {
        // Reset for each pass, so the check after the loop sees the count of the last listing
        // alone.
        n = 0;
        FileSystem_list(
            f.engine, f.fs, dir, &options,
            [](EngineCore*, Path*, void* user) {
                // The lambda captures nothing, so it can serve as a plain function pointer; the
                // counter reaches it through the user argument.
                ++*static_cast<uint64_t*>(user);
                return true;
            },
            &n);
    }
    if (n != 100000) state.SkipWithError("wrong count");
    Path_free(f.engine, dir);
}

void BM_ListZipinfo(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) state.SetIterationTime(seconds("zipinfo -1 '" + f.root + "/many.zip' > /dev/null"));
}

void BM_ListPython(benchmark::State& state) {
    Fixture& f = fixture();
    // The script's clock covers opening the archive and reading the names, but not starting the
    // interpreter.
    for (auto _ : state)
        state.SetIterationTime(reported("python3 -c \"import zipfile,time\nt=time.perf_counter()\n"
                                        "n=zipfile.ZipFile('" + f.root + "/many.zip').namelist()\n"
                                        "print(time.perf_counter()-t)\""));
}

void BM_InflateOurs(benchmark::State& state) {
    Fixture& f = fixture();
    Path* entry = f.path("zip://" + f.root + "/big.zip!/big");
    // 64 KB, the same block size as the Python peer's read(65536).
    std::string block(1 << 16, 0);
    for (auto _ : state) {
        CallbackStream* s = FileSystem_open(f.engine, f.fs, entry, QU_OPEN_READ);
        uint64_t total = 0, n;
        // A read returns 0 at the end and all ones on failure. Both stop the loop before being
        // added to the total, and n afterwards tells which one it was.
        while ((n = CallbackStream_read(f.engine, &s->base, block.data(), block.size())) != 0 && n != ~uint64_t(0))
            total += n;
        TypeRegistry_destroyObject(f.engine, s);
        if (n != 0) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(total);
    }
    Path_free(f.engine, entry);
}

void BM_InflatePython(benchmark::State& state) {
    Fixture& f = fixture();
    // The clock starts after the archive is opened, so it covers opening the entry and reading it.
    for (auto _ : state)
        state.SetIterationTime(reported("python3 -c \"import zipfile,time\nz=zipfile.ZipFile('" + f.root +
                                        "/big.zip')\nt=time.perf_counter()\ne=z.open('big')\n"
                                        "while e.read(65536): pass\nprint(time.perf_counter()-t)\""));
}

void BM_RemoveOneOurs(benchmark::State& state) {
    Fixture& f = fixture();
    Path* entry = f.path("zip://" + f.root + "/work.zip!/r05000");
    for (auto _ : state) {
        // Removal takes r05000 out of work.zip, so each pass needs a fresh copy; the clock is
        // paused so that copying isn't counted.
        state.PauseTiming();
        Fixture::run("cp '" + f.root + "/rw.zip' '" + f.root + "/work.zip'");
        state.ResumeTiming();
        if (!FileSystem_remove(f.engine, f.fs, entry)) state.SkipWithError("remove failed");
    }
    Path_free(f.engine, entry);
}

void BM_RemoveOneZip(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // No pause is needed here: only the value given to SetIterationTime counts, and the copy
        // is made before it.
        Fixture::run("cp '" + f.root + "/rw.zip' '" + f.root + "/work.zip'");
        state.SetIterationTime(seconds("zip -q -d '" + f.root + "/work.zip' r05000"));
    }
}

}  // namespace

BENCHMARK(BM_ListOurs)->Unit(benchmark::kMillisecond);
// UseManualTime belongs to the benchmarks that call SetIterationTime; without it the library would
// use its own clock instead.
BENCHMARK(BM_ListZipinfo)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListPython)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflatePython)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveOneOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RemoveOneZip)->UseManualTime()->Unit(benchmark::kMillisecond);
