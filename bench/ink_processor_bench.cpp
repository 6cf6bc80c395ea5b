// InkProcessor_update after the newest 10 strokes, on structured inks of 1k,
// 10k and 30k word units (one 8-point stroke each): the time must stay flat
// as the ink grows, since only the units after the processor's cursor are
// fed. Beside it, a full refeed of the same ink from the start, the cost an
// update would have if it walked the whole ink.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "ink/input/ink_input.h"
#include "ink/processor/ink_processor.h"
#include "ink/structured/structured_ink.h"
#include "library/engine_create.h"

using namespace qu;

namespace {

constexpr uint32_t kProcessorId = 3900, kConsumerId = 3901;
constexpr int16_t kNewStrokes = 10;

// A consumer that only counts what it receives.
uint64_t gReceived = 0;
struct Consumer {
    RefCountedObject base;
};
bool count(EngineCore*, void*) { return ++gReceived, true; }
IStructuredInkFloat consumerTable() {
    IStructuredInkFloat t{};
    t.beginUnit = [](EngineCore* e, void* o, uint32_t, int32_t) { return count(e, o); };
    t.endUnit = [](EngineCore* e, void* o, uint32_t) { return count(e, o); };
    t.addStroke = [](EngineCore* e, void* o, const float*, int64_t, const float*, int64_t, uint32_t) {
        return count(e, o);
    };
    return t;
}
const IStructuredInkFloat kConsumerTable = consumerTable();
extern const TypeRecord kConsumerRecord;
const MethodTable kConsumerMethods = {RefCountedObject_destroy, &kConsumerRecord};
constexpr ConstructorTable kConsumerConstructors = {RefCountedObject_construct, nullptr, nullptr};
const ClassTable kConsumerClass =
    ClassKit_table(ClassKit_instanceSize<Consumer>, &kConsumerMethods, &kConsumerConstructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_ISTRUCTURED_INK_FLOAT, &kConsumerTable>});
const TypeRecord kConsumerRecord = ClassKit_class(kConsumerId, QU_TYPE_REF_COUNTED_OBJECT, &kConsumerClass);

extern const TypeRecord kProcessorRecord;
const InkProcessorMethods kProcessorMethods = {
    {InkProcessor_destroy, &kProcessorRecord},
    [](EngineCore*, void*, void*) { return true; },
    [](EngineCore* e, void*) { return TypeRegistry_find(e, kProcessorId); },
    InkProcessor_clear};
constexpr ConstructorTable kProcessorConstructors = {InkProcessor_construct, nullptr, nullptr};
const ClassTable kProcessorClass = ClassKit_table(ClassKit_instanceSize<InkProcessor>, &kProcessorMethods.header,
                                                  &kProcessorConstructors, {.queryInterface = InkProcessor_query});
const TypeRecord kProcessorRecord = ClassKit_class(kProcessorId, kInkProcessorTypeId, &kProcessorClass);

EngineCore* engine() {
    static EngineCore* core = [] {
        EngineCore* e = EngineCore_create(&EngineCore_defaultMemoryFunctions, nullptr, nullptr);
        Engine_registerModuleTypes(e);
        TypeRegistry_register(e, &kConsumerRecord);
        TypeRegistry_register(e, &kProcessorRecord);
        return e;
    }();
    return core;
}

void* create(uint32_t id) { return TypeRegistry_createDefault(engine(), TypeRegistry_find(engine(), id)); }

struct Setup {
    InkProcessor* processor;
    uint32_t units;
};

// A processor attached to an ink of `units` closed words, caught up.
Setup attached(uint32_t units) {
    EngineCore* e = engine();
    auto* ink = static_cast<StructuredInkFloat*>(create(QU_TYPE_STRUCTURED_INK_FLOAT));
    const auto* t = static_cast<const IStructuredInkFloat*>(Object_queryInterface(e, ink, QU_TYPE_ISTRUCTURED_INK_FLOAT));
    float xy[16];
    for (uint32_t u = 0; u < units; ++u) {
        for (int i = 0; i < 16; ++i) xy[i] = float(u % 1000) + float(i);
        t->beginUnit(e, ink, QU_INK_UNIT_WORD, -1);
        t->addStroke(e, ink, xy, 8, xy + 1, 8, 8);
        t->endUnit(e, ink, QU_INK_UNIT_WORD);
    }
    auto* processor = static_cast<InkProcessor*>(create(kProcessorId));
    processor->transformMode = 0;
    InkProcessor_attachSource(e, processor, ink);
    InkProcessor_setTarget(e, processor, create(kConsumerId));
    InkProcessor_update(e, processor, false);
    return {processor, units};
}

Setup& setupFor(uint32_t units) {
    static std::vector<std::pair<uint32_t, Setup>> made;
    for (auto& entry : made)
        if (entry.first == units) return entry.second;
    made.emplace_back(units, attached(units));
    return made.back().second;
}

// The cursor goes back before the newest ten units: the update feeds them
// as it would feed ten strokes just added.
void BM_UpdateAfterTenNewStrokes(benchmark::State& state) {
    Setup& s = setupFor(uint32_t(state.range(0)));
    gReceived = 0;
    for (auto _ : state) {
        s.processor->position = InkPosition{int16_t(s.units - kNewStrokes), 0, 1};
        benchmark::DoNotOptimize(InkProcessor_update(engine(), s.processor, false));
    }
    state.counters["calls/update"] = double(gReceived) / double(state.iterations());
}

void BM_FullRefeed(benchmark::State& state) {
    Setup& s = setupFor(uint32_t(state.range(0)));
    gReceived = 0;
    for (auto _ : state) {
        s.processor->position = InkPosition{0, 0, 1};
        benchmark::DoNotOptimize(InkProcessor_update(engine(), s.processor, false));
    }
    state.counters["calls/update"] = double(gReceived) / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_UpdateAfterTenNewStrokes)->Arg(1000)->Arg(10000)->Arg(30000);
BENCHMARK(BM_FullRefeed)->Arg(1000)->Arg(10000)->Arg(30000);
