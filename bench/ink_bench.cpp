// Speed of ink conversion and of stored ink. Conversion: points a second of
// the f32 -> i16 kernel feeding a structured i16 ink and a flat target that
// only counts, beside a plain loop doing the same scale, offset and
// truncation into a buffer of every point. Stored ink: store and load of a 1M-point ink
// beside memcpy of the same numbers.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "ink/kernels/ink_convert.h"
#include "ink/structured/structured_ink.h"
#include "library/engine_create.h"

using namespace qu;

namespace {

constexpr uint32_t kStrokes = 1000, kPointsPerStroke = 1000;
// Widened before multiplying, so larger constants would not overflow 32 bits.
constexpr uint64_t kPoints = uint64_t(kStrokes) * kPointsPerStroke;

EngineCore* engine() {
    static EngineCore* core = [] {
        EngineCore* e = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
        Engine_registerModuleTypes(e);
        return e;
    }();
    return core;
}

void* create(uint32_t id) { return TypeRegistry_createDefault(engine(), TypeRegistry_find(engine(), id)); }

// A structured f32 ink of 1000 strokes of 1000 points, fitted to 16000 units.
StructuredInkFloat* source() {
    // Built once, on first use. Each benchmark calls source() before its loop, so the building is
    // not timed, and all of them work on the same ink.
    static StructuredInkFloat* ink = [] {
        auto* s = static_cast<StructuredInkFloat*>(create(QU_TYPE_STRUCTURED_INK_FLOAT));
        auto* t = static_cast<const IStructuredInkFloat*>(Object_queryInterface(engine(), s, QU_TYPE_ISTRUCTURED_INK_FLOAT));
        std::vector<float> xy(2 * kPointsPerStroke);
        for (uint32_t k = 0; k < kStrokes; ++k) {
            for (uint32_t i = 0; i < kPointsPerStroke; ++i) {
                // Stroke 2, point 100 gives x = 6.5 + 50 = 56.5 and y = 3 * 1.75 - 2 = 3.25, as
                // 100 % 97 is 3.
                xy[2 * i] = float(k) * 3.25f + float(i) * 0.5f;
                xy[2 * i + 1] = float(i % 97) * 1.75f - float(k);
            }
            // x and y are interleaved in one buffer: y starts one float after x, and each steps 8
            // bytes, two floats, to the next point.
            t->addStroke(engine(), s, xy.data(), 8, xy.data() + 1, 8, kPointsPerStroke);
        }
        // Comes after the last stroke, so the fit takes in the whole ink. The conversions and the
        // plain loop read the resulting geometry.
        InkInput_computeTransform(engine(), s, true, true);
        return s;
    }();
    return ink;
}

uint64_t gCounted = 0;
// Ignores the object pointer, which is null in the counting benchmark, and never reads the points,
// so the cost left is that of the conversion and the call.
bool countStroke(EngineCore*, void*, const int16_t*, int64_t, const int16_t*, int64_t, uint32_t count) {
    gCounted += count;
    return true;
}

void BM_ConvertToStructuredInt16(benchmark::State& state) {
    StructuredInkFloat* s = source();
    void* target = create(QU_TYPE_STRUCTURED_INK_INT16);
    auto* table = static_cast<const IStructuredInkInt16*>(Object_queryInterface(engine(), target, QU_TYPE_ISTRUCTURED_INK_INT16));
    for (auto _ : state) {
        // Without this, every pass would append another million points to the target. Clearing is
        // part of the measured time.
        table->clear(engine(), target, true);
        InkConvertFloat_toStructuredInt16(engine(), &s->units[0].content, target, table, &s->base.input.geometry, 0, -1);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPoints));
    TypeRegistry_destroyObject(engine(), target);
}

void BM_ConvertToCountingFlatInt16(benchmark::State& state) {
    StructuredInkFloat* s = source();
    // Every entry but addStroke stays null, so this table serves only a conversion that calls
    // nothing else on its target.
    IFlatInkInt16 table{};
    table.addStroke = countStroke;
    for (auto _ : state)
        InkConvertFloat_toFlatInt16(engine(), &s->units[0].content, nullptr, &table, &s->base.input.geometry, 0, -1);
    benchmark::DoNotOptimize(gCounted);
    state.SetItemsProcessed(int64_t(state.iterations() * kPoints));
}

// The memory-bound floor: the same arithmetic, every point written into
// one buffer of all of them, as the conversion writes the target's points.
void BM_PlainScaleLoop(benchmark::State& state) {
    StructuredInkFloat* s = source();
    const InkGeometry& g = s->base.input.geometry;
    // Allocated once outside the loop: two numbers a point, 2,000,000 int16 values or 4 MB, so
    // allocation is not timed.
    std::vector<int16_t> out(2 * kPoints);
    for (auto _ : state) {
        const InkContent& c = s->units[0].content;
        int16_t* at = out.data();
        for (uint32_t k = 0; k < c.count; ++k) {
            const float* p = static_cast<const float*>(c.items[k].data);
            for (uint32_t i = 0; i < c.items[k].count; ++i) {
                // The scaling runs in double, and the cast truncates toward zero: 12.9 becomes 12
                // and -12.9 becomes -12. Going through int32 first keeps the conversion from
                // floating point defined for results that lie outside the int16 range.
                at[2 * i] = int16_t(int32_t(double(p[2 * i]) * g.scale + g.offsetX));
                at[2 * i + 1] = int16_t(int32_t(double(p[2 * i + 1]) * g.scale + g.offsetY));
            }
            // Moves past this stroke's x and y values, so strokes lie end to end in the buffer.
            at += 2 * c.items[k].count;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * kPoints));
}

void BM_Store1MPoints(benchmark::State& state) {
    StructuredInkFloat* s = source();
    // The points take 8 bytes each as two floats; 16 a point leaves as much again for whatever
    // else the stored form holds.
    std::vector<uint8_t> buffer(16 * kPoints);
    for (auto _ : state) {
        MemoryOutputStream out;
        MemoryOutputStream_init(engine(), &out, buffer.data(), buffer.size());
        benchmark::DoNotOptimize(ObjectWriter_storeObject(engine(), &out.base, s, 0));
        // The stream is a local variable, so it is destroyed in place rather than through the
        // registry, and a new one is set up over the same buffer on each pass.
        InPlace_destroy(engine(), &out);
    }
    // Counts the 8 bytes of raw floats a point, not the stored size. Load and memcpy count the
    // same way, so the three rates compare directly.
    state.SetBytesProcessed(int64_t(state.iterations() * kPoints * 8));
}

void BM_Load1MPoints(benchmark::State& state) {
    StructuredInkFloat* s = source();
    std::vector<uint8_t> buffer(16 * kPoints);
    MemoryOutputStream out;
    MemoryOutputStream_init(engine(), &out, buffer.data(), buffer.size());
    ObjectWriter_storeObject(engine(), &out.base, s, 0);
    // Read before the stream is destroyed; it tells the input streams where the stored data ends
    // within the larger buffer.
    const uint64_t size = out.position;
    InPlace_destroy(engine(), &out);
    for (auto _ : state) {
        MemoryInputStream in;
        MemoryInputStream_init(engine(), &in, buffer.data(), size);
        void* loaded = ObjectReader_loadObject(engine(), &in.base, 0);
        InPlace_destroy(engine(), &in);
        // Each pass builds a whole new ink, so its release belongs to the load time and memory
        // does not grow with the iterations.
        TypeRegistry_destroyObject(engine(), loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPoints * 8));
}

void BM_MemcpyPoints(benchmark::State& state) {
    StructuredInkFloat* s = source();
    std::vector<uint8_t> buffer(16 * kPoints);
    for (auto _ : state) {
        const InkContent& c = s->units[0].content;
        uint8_t* at = buffer.data();
        for (uint32_t k = 0; k < c.count; ++k) {
            // Copies stroke by stroke, since each has its own data pointer: 1000 copies of 8000
            // bytes, 8 MB a pass.
            std::memcpy(at, c.items[k].data, c.items[k].count * 8u);
            at += c.items[k].count * 8u;
        }
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * kPoints * 8));
}

}  // namespace

BENCHMARK(BM_ConvertToStructuredInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertToCountingFlatInt16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainScaleLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Store1MPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Load1MPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyPoints)->Unit(benchmark::kMillisecond);
