// The public headers compile as C++ together (header_alone compiles each on
// its own), and a component written in C++ reaches the dispatch through the
// core's public head.
#include <quillora/quillora_ids.h>
#include <quillora/quillora_types.h>
#include <quillora/quillora_records.h>
#include <quillora/quillora_streams.h>
#include <quillora/quillora_codec.h>
#include <quillora/quillora_services.h>
#include <quillora/quillora_api.h>
#include <quillora/quillora.h>

#include <cstdio>
#include <initializer_list>

namespace {

// The head of a core as the engine fills it: the services word tagged.
struct FakeCore {
    EngineCoreHead head;
};

int Check(bool ok, const char* what) {
    if (!ok) std::fprintf(stderr, "failed: %s\n", what);
    return ok ? 0 : 1;
}

}  // namespace

int main() {
    static const CoreServicesFunctions core = {};
    ServiceDispatch dispatch = {};
    dispatch.tables[QU_SLOT_CORE_SERVICES] = &core;
    int failures = 0;
    for (uintptr_t tag : {uintptr_t(0), uintptr_t(1)}) {
        FakeCore fake = {{nullptr, reinterpret_cast<uintptr_t>(&dispatch) | tag}};
        const auto* engine = reinterpret_cast<const EngineCore*>(&fake);
        failures += Check(quEngineDispatch(engine) == &dispatch, "the dispatch with the tag bit cleared");
        failures += Check(quEngineService(engine, QU_SLOT_CORE_SERVICES) == &core, "the table in its slot");
        failures += Check(quEngineService(engine, QU_SLOT_MATH_FUNCTIONS) == nullptr, "an empty slot");
    }
    return failures;
}
