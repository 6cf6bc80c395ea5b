// Stored ink views into the view loader: the first byte picks the byte
// order, the rest is the payload of a view record (version 256), the nested
// ink record included. A view that loads wraps an ink input; it must store,
// load back and store to the same bytes, and its sample slots must agree
// with one another (every counted stroke copies all its points, nothing past
// the last stroke or outside a stroke copies).
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "ink/input/ink_input.h"
#include "ink/view/ink_view.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

using Bytes = std::vector<uint8_t>;

void putWord(Bytes& out, uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> 8 * (big ? bytes - 1 - i : i)));
}

void checkSamples(EngineCore* e, void* view) {
    const auto* samples = static_cast<const IInkViewSamples*>(Object_queryInterface(e, view, kIInkViewSamplesTypeId));
    FUZZ_CHECK(samples);
    const uint32_t strokes = samples->countStrokes(e, view);
    std::vector<float> out;
    for (uint32_t i = 0; i < strokes && i < 64; ++i) {
        const uint32_t points = samples->strokePointCount(e, view, i);
        out.assign(points + 1, 0.0f);
        FUZZ_CHECK(samples->copyStrokeX(e, view, int32_t(i), 0, int32_t(points), out.data()));
        FUZZ_CHECK(samples->copyStrokeY(e, view, int32_t(i), 0, int32_t(points), out.data()));
        FUZZ_CHECK(!samples->copyStrokeX(e, view, int32_t(i), 1, int32_t(points), out.data()));
    }
    FUZZ_CHECK(samples->strokePointCount(e, view, strokes) == 0);
    FUZZ_CHECK(!samples->copyStrokeY(e, view, int32_t(strokes), 0, 0, out.data()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    EngineCore* e = Fuzz_engine();
    CoreServices_setError(e, 0, nullptr);
    const bool big = data[0] & 1;
    Bytes record;
    putWord(record, 0xFE90, 2, big);
    putWord(record, 0x0101, 2, big);
    putWord(record, uint32_t(8 + size - 1), 4, big);
    putWord(record, kInkViewTypeId, 4, big);
    putWord(record, 0, 2, big);
    putWord(record, kInkViewStorageVersion, 2, big);
    record.insert(record.end(), data + 1, data + size);

    void* view = Fuzz_loadObject(e, record);
    if (!view) {
        FUZZ_CHECK(CoreServices_getError(e, nullptr) != QU_ERR_NONE);
        return 0;
    }
    auto* loaded = static_cast<InkView*>(view);
    FUZZ_CHECK(loaded->ink && Object_isInstanceOf(e, loaded->ink, TypeRegistry_find(e, kInkInputTypeId)));
    checkSamples(e, view);
    const Bytes first = Fuzz_storeObject(e, view, big ? kObjectWriterBigEndian : 0);
    void* again = Fuzz_loadObject(e, first);
    FUZZ_CHECK(again);
    FUZZ_CHECK(Fuzz_storeObject(e, again, big ? kObjectWriterBigEndian : 0) == first);
    TypeRegistry_destroyObject(e, again);
    TypeRegistry_destroyObject(e, view);
    return 0;
}
