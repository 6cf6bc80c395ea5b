// One line of a configuration script as the interpreter splits it, what a
// line did, and what lives for one script: the word predictor it enabled.
#pragma once

#include <cstdint>

#include "lang/configuration/configuration_manager.h"

namespace qu {

constexpr uint32_t kMaxScriptArguments = 32;

// What a line did: nothing wrong; a failure that ends the script, with or
// without a code of the command's own; or one counted error after which
// the script goes on.
enum class LineResult { kOk, kFailed, kFailedWithCode, kCountedAndGoOn };

struct ScriptLine {
    uint8_t* bytes;  // NUL-terminated at `length`
    uint32_t length;
    uint32_t argumentCount = 0;
    uint32_t begins[kMaxScriptArguments] = {};
    uint32_t ends[kMaxScriptArguments] = {};

    // The rest of the line, NUL-terminated at the end of its last word.
    char* rest() {
        bytes[ends[argumentCount - 1]] = 0;
        return reinterpret_cast<char*>(bytes + begins[0]);
    }
    const uint8_t* word(uint32_t i) const { return bytes + begins[i]; }
    uint32_t wordLength(uint32_t i) const { return ends[i] - begins[i]; }
};

struct ScriptState {
    void* predictor = nullptr;  // one reference, enabled by this script
};

// Runs a command that configures a target or fills a settings record
// (every command but AddResDir and the resource commands) in the run's
// kind, with the target checks first.
LineResult ScriptCommands_run(EngineCore* engine, ConfigurationManager* manager, RunContext* run, ScriptLine& line,
                              uint32_t command, ScriptState& state);

// The end of a script: the run's lexicon is compiled and attached; answers
// the errors counted.
uint32_t ScriptCommands_finishLexicon(EngineCore* engine, RunContext* run);

}  // namespace qu
