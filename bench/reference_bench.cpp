// Object references through the exported functions against GObject's
// reference counts (libgobject-2.0), one thread: quAcquireObject and
// quReleaseObject of a string printer against g_object_ref and
// g_object_unref of a plain GObject. Ratios are peer time / our time.
#include <benchmark/benchmark.h>
#include <glib-object.h>
#include <quillora/quillora.h>

namespace {

void BM_AcquireRelease_Ours(benchmark::State& state) {
    ObjectReference* engine = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
    ObjectReference* object = quCreateObject(engine, QU_TYPE_STRING_PRINTER);
    for (auto _ : state) {
        ObjectReference* second = quAcquireObject(engine, object);
        benchmark::DoNotOptimize(second);
        quReleaseObject(engine, second);
    }
    quReleaseObject(engine, object);
    quDestroyEngine(engine);
}
BENCHMARK(BM_AcquireRelease_Ours);

void BM_AcquireRelease_GObject(benchmark::State& state) {
    gpointer object = g_object_new(G_TYPE_OBJECT, nullptr);
    for (auto _ : state) {
        gpointer second = g_object_ref(object);
        benchmark::DoNotOptimize(second);
        g_object_unref(second);
    }
    g_object_unref(object);
}
BENCHMARK(BM_AcquireRelease_GObject);

}  // namespace
