// Script runs on the logging fixture component: a target of any fixture
// type held as an application holds it, the messages, the component calls
// in order and the error code a run leaves.
#pragma once

#include <gtest/gtest.h>

#include "lang/configuration/command_fixture.h"
#include "lang/configuration/configuration_test_support.h"

namespace qu::test {

struct Outcome {
    bool ok;
    std::string messages;
    std::string calls;
    uint32_t code;
};

class CommandTest : public ConfigurationTest {
protected:
    bool registerTargets() override {
        fixture::commandLog().reset();
        return fixture::CommandFixture_register(engine);
    }
    void TearDown() override {
        fixture::commandLog().reset();
        ConfigurationTest::TearDown();
    }
    fixture::CommandLog& log() { return fixture::commandLog(); }

public:
    // Objects attached to the target before the script runs.
    std::vector<uint32_t> preattached;

    // Runs the scripts in one run: on a new target of the type (0: none,
    // a run of `kind`), with the settings record when one is given.
    Outcome runScripts(const std::vector<std::string>& scripts, uint32_t typeId, int32_t kind = QU_TARGET_KIND_TEXT,
                       ConfigurationSettings* settings = nullptr) {
        fixture::FixtureObject* on = typeId ? fixture::CommandFixture_create(engine, typeId) : nullptr;
        EXPECT_TRUE(typeId == 0 || on);
        RunContext context;
        if (on) EXPECT_TRUE(m()->beginRun(engine, manager, &context, on, settings, out()));
        else m()->initRunContext(engine, manager, &context, kind, settings, out());
        for (uint32_t object : preattached) {
            fixture::FixtureObject* part = fixture::CommandFixture_create(engine, object);
            log().logging = false;
            EXPECT_TRUE(on && fixture::Fixture_attach(engine, on, part));
            log().logging = true;
            fixture::CommandFixture_release(engine, part);
        }
        log().calls.clear();
        CoreServices_setError(engine, 0, nullptr);
        bool ok = true;
        for (const std::string& script : scripts)
            ok = m()->runScript(engine, manager, &context, script.c_str(), nullptr) && ok;
        uint32_t code = lastError();
        m()->endRun(engine, manager, &context);
        fixture::CommandFixture_release(engine, on);
        Outcome outcome{ok, said(), log().joined(), code};
        log().calls.clear();
        return outcome;
    }
    Outcome runOne(const std::string& script, uint32_t typeId = QU_TYPE_TEXT_RECOGNIZER) {
        return runScripts({script}, typeId, typeId ? QU_TARGET_KIND_UNKNOWN : QU_TARGET_KIND_TEXT);
    }
};

}  // namespace qu::test
