// Configuration scripts of property lines through IConfigurationContext's
// runScript on a fixture recognizer, against the same calls made by a Lua
// 5.4 chunk that calls two registered C functions (a new state, load and
// call each time). Both sides check their arguments and set the same
// properties on the same target through the engine.
#include <benchmark/benchmark.h>

extern "C" {
#include <lua5.4/lauxlib.h>
#include <lua5.4/lua.h>
#include <lua5.4/lualib.h>
}

#include <string>

#include "core/engine/default_engine.h"
#include "core/engine/engine_handle.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "library/engine_create.h"
#include "tests/lang/configuration/command_fixture.h"

namespace {

using namespace qu;

// Two benchmarks set the same two properties on one target object, kLines times per iteration. One
// passes a text script to the configuration context, and the other runs an equivalent Lua chunk
// whose functions call Object_setProperty. Bench() builds the engine, the target, the context and
// both texts on first use and hands out the same Setup from then on. The benchmarks fetch it
// before their loops, so the setup stays untimed.
constexpr int kLines = 10000;

struct Setup {
    ObjectReference* handle;
    EngineCore* engine;
    fixture::FixtureObject* target;
    ObjectReference* manager;
    ObjectReference* context;
    const IConfigurationContextFunctions* contexts;
    // Both texts hold the same commands in the same order, in the syntax of each side.
    std::string script, chunk;
};

Setup& Bench() {
    static Setup setup = [] {
        Setup s{};
        s.handle = Engine_create(QU_ENGINE_VERSION, nullptr, 0, nullptr);
        // The public handle is resolved to the engine core behind it. Interface calls below take
        // the handle, while the fixture and the property setters take the core.
        s.engine = EngineHandleObject_cast(ReferenceTable_resolve(DefaultEngine_core(), s.handle))->core;
        // Switched off before any script runs, so that recording commands does not become part of
        // the measured time.
        fixture::commandLog().logging = false;
        fixture::CommandFixture_register(s.engine);
        s.target = fixture::CommandFixture_create(s.engine, QU_TYPE_TEXT_RECOGNIZER);
        // The reference serves to pass the target to createContext and is released right after it.
        // The Lua functions reach the object through s.target instead.
        ObjectReference* target = ReferenceTable_makeReference(s.engine, s.target, kReferenceExternal);
        s.manager = quCreateObject(s.handle, QU_TYPE_CONFIGURATION_MANAGER);
        const auto* managers =
            static_cast<const IConfigurationManagerFunctions*>(quGetInterface(s.handle, QU_TYPE_ICONFIGURATION_MANAGER));
        s.contexts =
            static_cast<const IConfigurationContextFunctions*>(quGetInterface(s.handle, QU_TYPE_ICONFIGURATION_CONTEXT));
        s.context = managers->createContext(s.handle, s.manager, target);
        quReleaseObject(s.handle, target);
        // Each pass adds two lines, hence the step of 2: 5,000 passes make 10,000 lines.
        for (int i = 0; i < kLines; i += 2) {
            s.script += "DiscardCaseVariations true\nSetCharListSize 5\n";
            s.chunk += "DiscardCaseVariations(true)\nSetCharListSize(5)\n";
        }
        return s;
    }();
    return setup;
}

void BM_ScriptThroughContext(benchmark::State& state) {
    Setup& s = Bench();
    // Points into the script held by the static Setup, so the text stays valid for the whole loop.
    MemoryStreamParams text = {reinterpret_cast<const uint8_t*>(s.script.c_str()), ~uint64_t(0)};
    for (auto _ : state) {
        bool ok = s.contexts->runScript(s.handle, s.context, nullptr, &text);
        benchmark::DoNotOptimize(ok);
        if (!ok) state.SkipWithError("the script failed");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

int Lua_discardCaseVariations(lua_State* lua) {
    // Lua counts nil and false as false and any other value as true, so a missing argument becomes
    // 0. The property is set from a single byte.
    uint8_t value = lua_toboolean(lua, 1) ? 1 : 0;
    // A lua_CFunction receives just the state, so the engine and target are reached through the
    // shared Setup.
    Setup& s = Bench();
    if (!Object_setProperty(s.engine, s.target, QU_PROP_TEXT_DISCARD_CASE_VARIATIONS, &value, 1))
        return luaL_error(lua, "failed");
    return 0;
}

int Lua_setCharListSize(lua_State* lua) {
    lua_Integer n = luaL_checkinteger(lua, 1);
    // The range is checked on the signed Lua integer before narrowing. A script value of -1 is
    // rejected here, whereas the cast alone would turn it into 4294967295. A failed check raises a
    // Lua error and does not return.
    luaL_argcheck(lua, n >= 1 && n <= 20, 1, "between 1 and 20");
    uint32_t value = uint32_t(n);
    Setup& s = Bench();
    if (!Object_setProperty(s.engine, s.target, QU_PROP_TEXT_CHAR_LIST_SIZE, &value, 4))
        return luaL_error(lua, "failed");
    return 0;
}

// State creation, registration, compilation, the run and closing are all timed. The standard
// libraries are not opened, because the chunk calls nothing but the two registered functions.
void BM_LuaChunk(benchmark::State& state) {
    Setup& s = Bench();
    for (auto _ : state) {
        lua_State* lua = luaL_newstate();
        lua_register(lua, "DiscardCaseVariations", Lua_discardCaseVariations);
        lua_register(lua, "SetCharListSize", Lua_setCharListSize);
        // If loading fails, the call is skipped, since the stack then holds an error message and
        // not a function.
        bool ok = luaL_loadbuffer(lua, s.chunk.data(), s.chunk.size(), "script") == LUA_OK &&
                  lua_pcall(lua, 0, 0, 0) == LUA_OK;
        // Closed before the result is tested, so the state is freed on failure as well.
        lua_close(lua);
        if (!ok) state.SkipWithError("the chunk failed");
    }
    state.SetItemsProcessed(state.iterations() * kLines);
}

BENCHMARK(BM_ScriptThroughContext)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LuaChunk)->Unit(benchmark::kMicrosecond);

}  // namespace
