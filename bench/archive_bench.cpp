// The object archive against SQLite blobs (one table, rowids, one
// transaction) and against one file per view in a temporary directory, for
// information: 10,000 adds of small ink views and one commit, 10,000 gets,
// and alternating add and get at growing sizes. Every side stores the same
// view bytes: SQLite and the files get the view's stored record, the
// archive stores the view itself; gets load the view back on every side.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_memory.h"
#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/callback_stream.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "ink/view/ink_view.h"
#include "io/archive/object_archive.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Measures how fast ten thousand small ink views go into an archive, an in-memory SQLite database
// and single files, and how fast they load back. A fixture built on first use holds the engine,
// one view and that view's stored record, and every benchmark works with this same view. The
// archive takes the view object directly, while the other sides go through the fixture's storeView
// and loadView to turn it into bytes and back. Each benchmark sets up its own store, tears it down
// after use and reports items per second.
constexpr int kViews = 10000;

struct Fixture {
    EngineCore* engine;
    void* view;
    // Filled once, as the last step of the constructor. The select benchmark binds it without a
    // copy and the file benchmark sizes its read buffer from it, so it has to stay unchanged
    // afterwards.
    std::vector<uint8_t> record;  // the view as an object record
    Fixture() {
        engine = EngineCore_create(&bench::kBenchMemory, nullptr, nullptr);
        // Registration comes before everything below, because the ink type here and the archive
        // type in open are looked up by id in this engine's registry.
        if (!engine || !Engine_registerModuleTypes(engine)) std::abort();
        void* ink = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_FLAT_INK_FLOAT));
        const auto* t = static_cast<const IFlatInkFloat*>(Object_queryInterface(engine, ink, QU_TYPE_IFLAT_INK_FLOAT));
        float xy[32];
        // The floats are x and y in turn: i * 3 % 17 gives 0, 3, 6, 9, so the first points are (0,
        // 3) and (6, 9). The call below reads 16 points from them, stepping 8 bytes, or two
        // floats, within each coordinate.
        for (int i = 0; i < 32; ++i) xy[i] = float(i * 3 % 17);
        t->addStroke(engine, ink, xy, 8, xy + 1, 8, 16);
        const uint8_t selection[] = {1, 2, 3, 4, 5, 6, 7, 8};
        view = InkView_create(engine, ink, {selection, sizeof selection}, 1);
        // The fixture's own reference keeps the view alive across all the archives that are
        // created and destroyed around it.
        RefCountedObject_addRef(engine, view);
        record = storeView(view);
    }
    // Sink for storeView: context is the vector that receives the bytes. It grows as needed, so
    // the count returned is the full n.
    static uint64_t append(const void* bytes, uint64_t n, void* context) {
        auto* out = static_cast<std::vector<uint8_t>*>(context);
        out->insert(out->end(), static_cast<const uint8_t*>(bytes), static_cast<const uint8_t*>(bytes) + n);
        return n;
    }
    std::vector<uint8_t> storeView(void* object) {
        std::vector<uint8_t> out;
        // The callback travels as a plain pointer, so the compiler can't check it: append must
        // keep the signature the stream calls. The params also carry the address of out, which
        // therefore has to outlive the stream.
        StreamCallbackParams params = {reinterpret_cast<void*>(&append), &out};
        CallbackOutputStream stream;
        InPlace_constructWith(engine, &stream, sizeof stream, &CallbackOutputStream_classTable, &params, sizeof params);
        if (!ObjectWriter_storeObject(engine, &stream.base, object, 0)) std::abort();
        InPlace_destroy(engine, &stream);
        return out;
    }
    // Loads one view from its record bytes and hands it to the caller, who destroys it. The input
    // stream is ended before the null test, so that happens whether or not the load worked.
    void* loadView(const void* bytes, uint64_t size) {
        MemoryInputStream in;
        MemoryInputStream_init(engine, &in, bytes, size);
        void* object = ObjectReader_loadObject(engine, &in.base, 0);
        InPlace_destroy(engine, &in);
        if (!object) std::abort();
        return object;
    }
    // The archive works on the caller's storage and doesn't take it over here: the benchmarks
    // destroy the archive first and the storage after it.
    ObjectArchive* open(Storage* storage) {
        ObjectArchiveParams params = {1, storage, 0};
        auto* a = static_cast<ObjectArchive*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, QU_TYPE_OBJECT_ARCHIVE), &params, sizeof params));
        if (!a) std::abort();
        return a;
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void BM_ArchiveAddAndCommit(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // A new storage and archive per iteration make each one start empty; their setup and
        // teardown are part of the measured time.
        MemoryStorage storage;
        MemoryStorage_init(f.engine, &storage);
        ObjectArchive* a = f.open(&storage.base);
        for (int i = 0; i < kViews; ++i) ObjectArchive_add(f.engine, a, f.view);
        benchmark::DoNotOptimize(ObjectArchive_commit(f.engine, a));
        TypeRegistry_destroyObject(f.engine, a);
        InPlace_destroy(f.engine, &storage);
    }
    state.SetItemsProcessed(state.iterations() * kViews);
}

void BM_SqliteInsertInOneTransaction(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        sqlite3* db;
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE views(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
        // Without this, SQLite would run each insert as a transaction of its own, and the loop
        // would measure ten thousand commits.
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert;
        sqlite3_prepare_v2(db, "INSERT INTO views(data) VALUES(?)", -1, &insert, nullptr);
        for (int i = 0; i < kViews; ++i) {
            // The view is stored anew for each row, so the time includes turning the object into
            // bytes and not just the insert.
            std::vector<uint8_t> bytes = f.storeView(f.view);
            // SQLITE_TRANSIENT makes SQLite take its own copy, needed because bytes is gone at the
            // end of this pass.
            sqlite3_bind_blob(insert, 1, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            // A stepped statement has to be reset before the next pass can bind to it again.
            sqlite3_reset(insert);
        }
        // The statement is finalized before the close, since sqlite3_close refuses to close a
        // connection that still has statements.
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(state.iterations() * kViews);
}

void BM_ArchiveGet(benchmark::State& state) {
    Fixture& f = fixture();
    MemoryStorage storage;
    MemoryStorage_init(f.engine, &storage);
    ObjectArchive* a = f.open(&storage.base);
    // Filling and committing happen before the loop, so the timing covers only loading and
    // destroying the views.
    for (int i = 0; i < kViews; ++i) ObjectArchive_add(f.engine, a, f.view);
    ObjectArchive_commit(f.engine, a);
    for (auto _ : state)
        for (int i = 0; i < kViews; ++i) TypeRegistry_destroyObject(f.engine, ObjectArchive_get(f.engine, a, i));
    TypeRegistry_destroyObject(f.engine, a);
    InPlace_destroy(f.engine, &storage);
    state.SetItemsProcessed(state.iterations() * kViews);
}

void BM_SqliteSelectByRowid(benchmark::State& state) {
    Fixture& f = fixture();
    sqlite3* db;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE views(id INTEGER PRIMARY KEY, data BLOB)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert;
    sqlite3_prepare_v2(db, "INSERT INTO views(id, data) VALUES(?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kViews; ++i) {
        sqlite3_bind_int(insert, 1, i + 1);
        // SQLITE_STATIC lets SQLite use the bytes in place, which works because the fixture's
        // record outlives the statement.
        sqlite3_bind_blob(insert, 2, f.record.data(), int(f.record.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select;
    sqlite3_prepare_v2(db, "SELECT data FROM views WHERE id = ?", -1, &select, nullptr);
    for (auto _ : state)
        for (int i = 0; i < kViews; ++i) {
            sqlite3_bind_int(select, 1, i + 1);
            sqlite3_step(select);
            // The blob pointer holds only until the statement is stepped, reset or finalized, so
            // the view is loaded straight from it and the reset comes last. Ids start at 1, hence
            // i + 1 here and in the inserts.
            void* view = f.loadView(sqlite3_column_blob(select, 0), uint64_t(sqlite3_column_bytes(select, 0)));
            TypeRegistry_destroyObject(f.engine, view);
            sqlite3_reset(select);
        }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kViews);
}

// For information: one file per view, written and read back.
void BM_FilePerView(benchmark::State& state) {
    Fixture& f = fixture();
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char pattern[] = "/tmp/qu-archive-bench-XXXXXX";
    std::string root = mkdtemp(pattern);
    std::vector<uint8_t> buffer(f.record.size());
    for (auto _ : state) {
        for (int i = 0; i < kViews; ++i) {
            std::vector<uint8_t> bytes = f.storeView(f.view);
            // The first iteration creates the files; later ones open the same names, and "wb" cuts
            // them to zero length before writing.
            FILE* out = std::fopen((root + "/" + std::to_string(i)).c_str(), "wb");
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
        for (int i = 0; i < kViews; ++i) {
            FILE* in = std::fopen((root + "/" + std::to_string(i)).c_str(), "rb");
            size_t n = std::fread(buffer.data(), 1, buffer.size(), in);
            std::fclose(in);
            TypeRegistry_destroyObject(f.engine, f.loadView(buffer.data(), n));
        }
    }
    std::string command = "rm -rf '" + root + "'";
    if (system(command.c_str()) != 0) std::abort();
    state.SetItemsProcessed(state.iterations() * kViews);
}

// Each get after an add commits first: the index is written from the
// offsets in memory, without walking the records again.
void BM_ArchiveAlternatingAddAndGet(benchmark::State& state) {
    Fixture& f = fixture();
    const int n = int(state.range(0));
    for (auto _ : state) {
        MemoryStorage storage;
        MemoryStorage_init(f.engine, &storage);
        ObjectArchive* a = f.open(&storage.base);
        for (int i = 0; i < n; ++i) {
            ObjectArchive_add(f.engine, a, f.view);
            // i / 2 picks an item already added: rounds 0, 1, 2 and 999 ask for 0, 0, 1 and 499.
            TypeRegistry_destroyObject(f.engine, ObjectArchive_get(f.engine, a, i / 2));
        }
        TypeRegistry_destroyObject(f.engine, a);
        InPlace_destroy(f.engine, &storage);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_ArchiveAddAndCommit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsertInOneTransaction)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveGet)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSelectByRowid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilePerView)->Unit(benchmark::kMillisecond);
// The size doubles from step to step. If a pair of add and get costs the same at any size, the
// time doubles too and items per second stay level; a cost that grows with the archive shows as a
// falling rate.
BENCHMARK(BM_ArchiveAlternatingAddAndGet)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Unit(benchmark::kMillisecond);

}  // namespace
