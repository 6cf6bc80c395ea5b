// A memory storage driven by a script of seeks, reads, writes, skips, fills
// and alignments through its own slots and its two stream views, against a
// byte vector with a position: after every step the storage's answers, its
// position, its size and its bytes are the model's. Seeks past the end
// extend the storage with 0xFF bytes, as the model does.
#include <cstring>

#include "core/stream/memory_storage.h"
#include "core/stream/storage.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

// Kept small so that the storage stays a few pages and the run fast.
constexpr int64_t kMaxExtent = 3 * int64_t(kMemoryStoragePageSize) + 100;

struct Model {
    Bytes bytes;
    int64_t position = 0;

    void extendTo(int64_t end) {
        if (end > int64_t(bytes.size())) bytes.resize(size_t(end), 0xFF);
    }
};

// Whether n bytes of the model from `at` are those given (none are, trivially).
bool sameBytes(const uint8_t* got, const Model& model, int64_t at, uint64_t n) {
    return n == 0 || std::memcmp(got, model.bytes.data() + at, n) == 0;
}

// n bytes into the model at its position, which moves behind them.
void writeModel(Model& model, const Bytes& bytes) {
    model.extendTo(model.position + int64_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(model.bytes.data() + model.position, bytes.data(), bytes.size());
    model.position += int64_t(bytes.size());
}

int64_t signedOffset(Choices& choices) {
    int64_t magnitude = int64_t(choices.u32() % uint32_t(kMaxExtent + 50));
    return choices.byte() & 1 ? -magnitude : magnitude;
}

void checkSame(EngineCore* engine, Storage* storage, const Model& model) {
    FUZZ_CHECK(Storage_tell(engine, storage) == model.position);
    const auto* memory = reinterpret_cast<const MemoryStorage*>(storage);
    FUZZ_CHECK(uint64_t(memory->size) == model.bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    auto* storage = static_cast<Storage*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kMemoryStorageTypeId)));
    FUZZ_CHECK(storage != nullptr);
    Model model;
    Choices choices(data, size);
    for (int step = 0; step < 64 && !choices.empty(); ++step) {
        CoreServices_setError(engine, 0, nullptr);
        switch (choices.below(8)) {
            case 0: {  // seek
                uint32_t whence = choices.below(4);
                int64_t offset = signedOffset(choices);
                int64_t target = whence == kSeekFromStart     ? offset
                                 : whence == kSeekFromCurrent ? model.position + offset
                                                              : int64_t(model.bytes.size()) - offset;
                bool valid = whence <= kSeekBackFromEnd && target >= 0 && target <= kMaxExtent;
                if (whence <= kSeekBackFromEnd && target > kMaxExtent) break;  // keep the model small
                FUZZ_CHECK(Storage_seek(engine, storage, offset, whence) == valid);
                if (valid) {
                    model.extendTo(target);
                    model.position = target;
                } else {
                    FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
                }
                break;
            }
            case 1: {  // read through the slot: fewer bytes at the end
                uint64_t n = choices.u32() % 5000;
                Bytes got(n + 1, 0);
                uint64_t available = model.bytes.size() - size_t(model.position);
                uint64_t expected = n < available ? n : available;
                FUZZ_CHECK(Storage_read(engine, storage, got.data(), n) == expected);
                FUZZ_CHECK(sameBytes(got.data(), model, model.position, expected));
                model.position += int64_t(expected);
                break;
            }
            case 2: {  // write through the slot
                Bytes bytes = choices.take(choices.u32() % 5000);
                if (model.position + int64_t(bytes.size()) > kMaxExtent) break;
                FUZZ_CHECK(Storage_write(engine, storage, bytes.data(), bytes.size()) == bytes.size());
                writeModel(model, bytes);
                break;
            }
            case 3: {  // read through the reader view: all or nothing
                uint64_t elemSize = 1 + choices.below(8), count = choices.u32() % 700;
                uint64_t n = elemSize * count;
                Bytes got(n + 1, 0);
                uint64_t available = model.bytes.size() - size_t(model.position);
                bool whole = n <= available;
                FUZZ_CHECK(InputStream_read(engine, Storage_reader(storage), got.data(), elemSize, count) == whole);
                uint64_t taken = whole ? n : available;
                FUZZ_CHECK(sameBytes(got.data(), model, model.position, taken));
                model.position += int64_t(taken);
                if (!whole) FUZZ_CHECK(CoreServices_getError(engine, nullptr) == QU_ERR_END_OF_DATA);
                break;
            }
            case 4: {  // skip through the reader view: a seek that may extend
                uint64_t n = choices.u32() % 3000;
                if (model.position + int64_t(n) > kMaxExtent) break;
                FUZZ_CHECK(InputStream_skip(engine, Storage_reader(storage), 1, n));
                model.extendTo(model.position + int64_t(n));
                model.position += int64_t(n);
                break;
            }
            case 5: {  // write and fill through the writer view
                Bytes bytes = choices.take(choices.u32() % 300);
                uint64_t fill = choices.u32() % 40;
                if (model.position + int64_t(bytes.size() + fill) > kMaxExtent) break;
                FUZZ_CHECK(OutputStream_write(engine, Storage_writer(storage), bytes.data(), 1, bytes.size()));
                FUZZ_CHECK(OutputStream_fill(engine, Storage_writer(storage), 1, fill));
                bytes.insert(bytes.end(), size_t(fill), 0xFF);
                writeModel(model, bytes);
                FUZZ_CHECK(OutputStream_position(engine, Storage_writer(storage)) == uint64_t(model.position));
                break;
            }
            case 6: {  // alignment from the position, either view
                uint64_t alignment = uint64_t(1) << choices.below(7);
                uint64_t expected = (alignment - uint64_t(model.position) % alignment) % alignment;
                FUZZ_CHECK(InputStream_alignPadding(engine, Storage_reader(storage), alignment) == expected);
                FUZZ_CHECK(OutputStream_alignPadding(engine, Storage_writer(storage), alignment) == expected);
                break;
            }
            case 7: {  // byte by byte
                uint8_t b = 0;
                bool more = size_t(model.position) < model.bytes.size();
                FUZZ_CHECK(InputStream_readByte(engine, Storage_reader(storage), &b) == more);
                if (more) FUZZ_CHECK(b == model.bytes[size_t(model.position++)]);
                break;
            }
        }
        checkSame(engine, storage, model);
    }
    // The whole content, read from the start.
    FUZZ_CHECK(Storage_seek(engine, storage, 0, kSeekFromStart));
    Bytes all(model.bytes.size() + 1, 0);
    FUZZ_CHECK(Storage_read(engine, storage, all.data(), all.size()) == model.bytes.size());
    FUZZ_CHECK(sameBytes(all.data(), model, 0, model.bytes.size()));
    TypeRegistry_destroyObject(engine, storage);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
