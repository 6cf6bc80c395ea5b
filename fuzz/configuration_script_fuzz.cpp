// Bytes as a configuration script run on a logging fixture target of each
// kind, with variables set, and as a settings script of each kind. A
// script fails exactly when it says so and its error count matches the
// errors it printed; runs of no kind and Gesture runs fill no setting;
// no error code survives a script that succeeded.
#include <cstdint>
#include <cstring>
#include <string>

#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "lang/configuration/configuration_manager.h"
#include "lang/configuration/well_formed_utf8.h"
#include "tests/lang/configuration/command_fixture.h"

namespace qu::fuzz {
namespace {

constexpr uint32_t kTargets[] = {QU_TYPE_TEXT_RECOGNIZER, QU_TYPE_TEXT_SEGMENTER, QU_TYPE_SHAPE_RECOGNIZER,
                                 QU_TYPE_SHAPE_BEAUTIFIER, QU_TYPE_MATH_RECOGNIZER, QU_TYPE_MUSIC_RECOGNIZER,
                                 QU_TYPE_ANALYZER, QU_TYPE_GESTURE_RECOGNIZER};

ConfigurationManager* manager(EngineCore* engine) {
    static ConfigurationManager* made = [engine] {
        fixture::commandLog().logging = false;
        fixture::commandLog().models = {"Left Arrow", "Circle"};
        FUZZ_CHECK(fixture::CommandFixture_register(engine));
        auto* m = static_cast<ConfigurationManager*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kConfigurationManagerTypeId)));
        FUZZ_CHECK(m && RefCountedObject_retain(engine, m));
        FUZZ_CHECK(ConfigurationManager_setVariable(engine, m, "N", "5"));
        FUZZ_CHECK(ConfigurationManager_setVariable(engine, m, "YES", "true"));
        FUZZ_CHECK(ConfigurationManager_setVariable(engine, m, "LINE", "SetCharListSize ${N}"));
        return m;
    }();
    return made;
}

uint32_t occurrences(const std::string& text, const char* what) {
    uint32_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Runs the text in a run begun on the target (NULL: a settings run of the
// kind) and checks what it printed against its result.
// The printer stops at malformed UTF-8 in a message's word (an unknown
// command's), so the count is read only from well-formed texts.
void checkRun(EngineCore* engine, const char* text, bool wellFormed, fixture::FixtureObject* target, int32_t kind) {
    ConfigurationManager* m = manager(engine);
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
    FUZZ_CHECK(printer != nullptr);
    ConfigurationSettings settings{};
    RunContext run;
    if (target) FUZZ_CHECK(ConfigurationManager_beginRun(engine, m, &run, target, nullptr, &printer->base));
    else ConfigurationManager_initRunContext(engine, m, &run, kind, &settings, &printer->base);
    bool ok = ConfigurationManager_runScript(engine, m, &run, text, nullptr);
    FUZZ_CHECK(!ok || Error_current(engine) == QU_ERR_NONE);
    ConfigurationManager_endRun(engine, m, &run);
    TextPrinter_flush(engine, &printer->base);
    std::string said = reinterpret_cast<const char*>(StringPrinter_getText(engine, printer));
    TypeRegistry_destroyObject(engine, printer);
    FUZZ_CHECK(ok || said.find("script exits with") != std::string::npos || !wellFormed);
    FUZZ_CHECK(!ok || said.find("script exits with") == std::string::npos);
    if (!ok && wellFormed) {
        // Every counted error printed a line that starts "error:"; a bundle
        // named by a nested configuration may print more of its own.
        uint32_t errors = 0;
        size_t at = said.rfind("script exits with ");
        FUZZ_CHECK(std::sscanf(said.c_str() + at, "script exits with %u", &errors) == 1);
        FUZZ_CHECK(errors >= 1 && errors <= occurrences(said, "error:"));
    }
    // Runs of no kind and Gesture runs take no setting.
    if (!target && (kind == QU_TARGET_KIND_ANY || kind == QU_TARGET_KIND_GESTURE)) {
        static const ConfigurationSettings untouched{};
        FUZZ_CHECK(std::memcmp(&settings, &untouched, sizeof settings) == 0);
    }
    CoreServices_setError(engine, 0, nullptr);
}

}  // namespace
}  // namespace qu::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    using namespace qu::fuzz;
    if (size > 4096) return 0;
    EngineCore* engine = Fuzz_engine();
    manager(engine);  // registers the fixture's classes on first use
    // The text ends at its first NUL as a caller's text does: NULs become line ends.
    Bytes text(data, data + size);
    for (uint8_t& c : text)
        if (c == 0) c = '\n';
    text.push_back(0);
    const char* script = reinterpret_cast<const char*>(text.data());
    bool wellFormed = Utf8_isWellFormed(text.data(), text.data() + text.size() - 1);
    for (uint32_t type : kTargets) {
        fixture::FixtureObject* target = fixture::CommandFixture_create(engine, type);
        FUZZ_CHECK(target != nullptr);
        if (type == QU_TYPE_SHAPE_RECOGNIZER || type == QU_TYPE_SHAPE_BEAUTIFIER) {
            fixture::FixtureObject* knowledge = fixture::CommandFixture_create(engine, QU_TYPE_SHAPE_KNOWLEDGE);
            FUZZ_CHECK(knowledge && fixture::Fixture_attach(engine, target, knowledge));
            fixture::CommandFixture_release(engine, knowledge);
        }
        checkRun(engine, script, wellFormed, target, 0);
        fixture::CommandFixture_release(engine, target);
    }
    for (int32_t kind = QU_TARGET_KIND_ANY; kind <= QU_TARGET_KIND_GESTURE; ++kind)
        checkRun(engine, script, wellFormed, nullptr, kind);
    return 0;
}
