// Zip archive reading: the input is an archive in memory; every entry is
// listed and read to its end. Entries that read whole are copied into a new
// archive, which must read back with the same names and contents; entries
// that fail must fail without reading past the input. Nothing stays held.
#include <string>

#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "io/stream/file_stream.h"
#include "io/zip/zip_archive.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// Makes a round trip through archives held in byte buffers: the input archive is read, its
// readable entries are copied to a second archive, and that one is reopened and compared. The
// archive code reaches the buffers through a callback stream, whose function table works on a
// handle of buffer pointer and position. Failures in the input archive are expected and skipped,
// while a failure in the rewritten one breaks a check. Live engine memory must end where it began.
constexpr uint64_t kReadCap = uint64_t(64) << 20;

// The close callback deletes the handle but not the buffer it points to, so the buffer must
// outlive the stream over it.
struct MemoryHandle {
    Bytes* bytes;
    uint64_t position;
};

const StreamFunctions kMemoryFunctions = {
    1,
    [](void* h) {
        delete static_cast<MemoryHandle*>(h);
        return 0;
    },
    [](void* buffer, uint64_t size, uint64_t count, void* h) -> uint64_t {
        auto* m = static_cast<MemoryHandle*>(h);
        // Read and write answer bytes, not items as fread does: size 4 and count 10 with 25 bytes
        // left gives 25.
        uint64_t n = size * count;
        // A seek may leave the position beyond the end; without this test the subtraction below
        // would wrap to a huge length.
        if (m->position >= m->bytes->size()) return 0;
        n = std::min<uint64_t>(n, m->bytes->size() - m->position);
        std::memcpy(buffer, m->bytes->data() + m->position, n);
        m->position += n;
        return n;
    },
    [](const void* bytes, uint64_t size, uint64_t count, void* h) -> uint64_t {
        auto* m = static_cast<MemoryHandle*>(h);
        uint64_t n = size * count;
        // Grows the buffer only when the write passes its end: with 10 bytes, position 8 and n 5
        // it becomes 13, the last two old bytes being overwritten.
        if (m->bytes->size() < m->position + n) m->bytes->resize(m->position + n);
        std::memcpy(m->bytes->data() + m->position, bytes, n);
        m->position += n;
        return n;
    },
    [](void*) { return 0; },
    [](void* h) -> int64_t { return int64_t(static_cast<MemoryHandle*>(h)->position); },
    [](void* h, int64_t offset, int origin) {
        auto* m = static_cast<MemoryHandle*>(h);
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(m->position) : int64_t(m->bytes->size());
        // A target before the start is refused and leaves the position unchanged.
        if (base + offset < 0) return 1;
        m->position = uint64_t(base + offset);
        return 0;
    },
};

ZipArchive* archiveOver(EngineCore* engine, Bytes* bytes, uint32_t mode) {
    CallbackStreamParams params{nullptr, mode, new MemoryHandle{bytes, 0}, &kMemoryFunctions};
    auto* stream = static_cast<CallbackStream*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kCallbackStreamTypeId), &params, sizeof params));
    FUZZ_CHECK(stream != nullptr);
    ZipArchive* archive = ZipArchive_new(engine, stream);
    CoreServices_setError(engine, 0, nullptr);
    return archive;
}

// The whole entry, or false when it fails.
bool readEntry(EngineCore* engine, ZipArchive* a, uint32_t index, std::string* out) {
    ZipEntryReader* r = ZipArchive_createEntryReader(engine, a);
    FUZZ_CHECK(r != nullptr);
    const StreamFunctions* f = nullptr;
    bool ok = ZipArchive_openEntry(engine, a, index, nullptr, r, &f);
    char block[8192];
    while (ok) {
        uint64_t n = f->read(block, 1, sizeof block, r);
        if (n == 0) break;
        // The failure value must be sorted out before the size check below, which it would break.
        if (n == ~uint64_t(0)) ok = false;
        else {
            FUZZ_CHECK(n <= sizeof block);
            out->append(block, n);
            // An entry over 64 MiB counts as failed, which bounds the work on input that expands
            // enormously. The test follows the append, so out can exceed the cap by up to one
            // block.
            if (out->size() > kReadCap) ok = false;
        }
    }
    ZipArchive_destroyEntryReader(engine, a, r);
    CoreServices_setError(engine, 0, nullptr);
    return ok;
}

std::string nameOf(EngineCore* engine, ZipArchive* a, uint32_t i) {
    // The first call, without a buffer, only asks for the length. The second gets one byte more
    // for a terminator, which the final resize drops.
    uint32_t n = ZipArchive_getEntryName(engine, a, i, nullptr, 0);
    std::string name(n + 1, '\0');
    ZipArchive_getEntryName(engine, a, i, name.data(), n + 1);
    name.resize(n);
    return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    // Taken once the engine exists, so its own standing memory is in both figures.
    uint64_t before = Fuzz_liveBytes(engine);
    {
        Bytes input(data, data + size);
        ZipArchive* a = archiveOver(engine, &input, QU_OPEN_READ);
        if (a) {
            Bytes rewritten;
            ZipArchive* copy = archiveOver(engine, &rewritten, QU_OPEN_WRITE);
            FUZZ_CHECK(copy != nullptr);
            std::vector<std::pair<std::string, std::string>> kept;
            uint32_t count = ZipArchive_getEntryCount(engine, a);
            for (uint32_t i = 0; i < count; ++i) {
                std::string content;
                std::string name = nameOf(engine, a, i);
                if (!readEntry(engine, a, i, &content)) continue;
                // a whole entry is a safe name: unsafe ones never open
                FUZZ_CHECK(ZipArchive_isSafeName(name.data(), uint32_t(name.size())));
                // Only entries the copy accepted are recorded, so positions in kept match the new
                // archive: if entry 1 of 0, 1, 2 fails, old entry 2 is compared as new entry 1.
                if (ZipArchive_copyEntryFrom(engine, copy, a, i)) kept.emplace_back(name, content);
                CoreServices_setError(engine, 0, nullptr);
            }
            // Finalized even when nothing was kept: the result must still open, with an entry
            // count of 0.
            FUZZ_CHECK(ZipArchive_finalize(engine, copy));
            RefCountedObject_release(engine, copy);
            RefCountedObject_release(engine, a);
            ZipArchive* back = archiveOver(engine, &rewritten, QU_OPEN_READ);
            FUZZ_CHECK(back != nullptr);
            FUZZ_CHECK(ZipArchive_getEntryCount(engine, back) == kept.size());
            for (uint32_t i = 0; i < kept.size(); ++i) {
                std::string content;
                FUZZ_CHECK(nameOf(engine, back, i) == kept[i].first);
                FUZZ_CHECK(readEntry(engine, back, i, &content));
                FUZZ_CHECK(content == kept[i].second);
            }
            RefCountedObject_release(engine, back);
        }
    }
    CoreServices_setError(engine, 0, nullptr);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == before);
    return 0;
}
