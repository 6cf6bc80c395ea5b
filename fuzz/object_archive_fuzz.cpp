// Object archives over fuzzed storage bytes: the first byte picks repair
// and the base position, the rest is the storage. What opens answers every
// counted entry with a view or a refusal that says why, removes and adds
// entries and commits; a storage only grows where the archive writes; an
// archive that committed opens again without repair with the count it had;
// nothing is lost.
#include <cstdio>
#include <vector>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/stream/memory_storage.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "ink/view/ink_view.h"
#include "io/archive/object_archive.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

constexpr uint64_t kMostEntriesRead = 64;

void* create(EngineCore* engine, uint32_t id) { return TypeRegistry_createDefault(engine, TypeRegistry_find(engine, id)); }

ObjectArchive* open(EngineCore* engine, Storage* storage, bool repair) {
    ObjectArchiveParams params = {1, storage, uint8_t(repair)};
    CoreServices_setError(engine, 0, nullptr);
    auto* archive = static_cast<ObjectArchive*>(TypeRegistry_createWithParams(
        engine, TypeRegistry_find(engine, kObjectArchiveTypeId), &params, sizeof params));
    if (!archive) FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
    return archive;
}

// A view of an empty flat ink with a few bytes, as callers add them.
void* newView(EngineCore* engine) {
    void* ink = create(engine, QU_TYPE_FLAT_INK_FLOAT);
    FUZZ_CHECK(ink != nullptr);
    const uint8_t bytes[] = {1, 2, 3};
    void* view = InkView_create(engine, ink, {bytes, sizeof bytes}, 1);
    FUZZ_CHECK(view != nullptr);
    RefCountedObject_addRef(engine, view);
    return view;
}

void exercise(EngineCore* engine, ObjectArchive* archive) {
    uint64_t count = ObjectArchive_getCount(engine, archive);
    for (uint64_t i = 0; i < count && i < kMostEntriesRead; ++i) {
        CoreServices_setError(engine, 0, nullptr);
        void* view = ObjectArchive_get(engine, archive, int64_t(i));
        if (view)
            TypeRegistry_destroyObject(engine, view);
        else
            FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
    }
    if (count && ObjectArchive_remove(engine, archive, 0)) FUZZ_CHECK(ObjectArchive_getCount(engine, archive) == count - 1);
    void* view = newView(engine);
    uint64_t before = ObjectArchive_getCount(engine, archive);
    bool added = ObjectArchive_add(engine, archive, view);
    FUZZ_CHECK(ObjectArchive_getCount(engine, archive) == before + (added ? 1 : 0));
    if (added) {
        void* back = ObjectArchive_get(engine, archive, int64_t(before));
        FUZZ_CHECK(back != nullptr);
        TypeRegistry_destroyObject(engine, back);
    }
    RefCountedObject_releaseRef(engine, view, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    if (size == 0) return 0;
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    const bool repair = data[0] & 1;
    const uint64_t base = (data[0] >> 1) & 7;
    std::vector<uint8_t> bytes(base, 0xA5);
    bytes.insert(bytes.end(), data + 1, data + size);

    MemoryStorage storage;
    FUZZ_CHECK(MemoryStorage_init(engine, &storage));
    if (!bytes.empty()) FUZZ_CHECK(Storage_write(engine, &storage.base, bytes.data(), bytes.size()) == bytes.size());
    FUZZ_CHECK(Storage_seek(engine, &storage.base, int64_t(base), kSeekFromStart));
    ObjectArchive* archive = open(engine, &storage.base, repair);
    if (!archive) {
        FUZZ_CHECK(uint64_t(storage.size) == bytes.size());  // a refused open writes nothing
    } else {
        RefCountedObject_addRef(engine, archive);
        exercise(engine, archive);
        bool committed = ObjectArchive_commit(engine, archive);
        uint64_t count = ObjectArchive_getCount(engine, archive);
        RefCountedObject_releaseRef(engine, archive, true);
        if (committed) {
            FUZZ_CHECK(Storage_seek(engine, &storage.base, int64_t(base), kSeekFromStart));
            ObjectArchive* again = open(engine, &storage.base, false);
            FUZZ_CHECK(again != nullptr);
            FUZZ_CHECK(ObjectArchive_getCount(engine, again) == count);
            TypeRegistry_destroyObject(engine, again);
        }
    }
    InPlace_destroy(engine, &storage);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
