// The configuration-script interpreter's frame: lines, placeholders, the
// command lookup, the split into at most 32 argument words, AddResDir and
// the resource commands, and the end of a script with its counts and
// codes. A script judges only its own failures: a code pending from before
// neither fails it nor survives a script that succeeds.
#include <cstring>

#include "base/collections/string_set.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "io/path/path.h"
#include "lang/configuration/configuration_manager.h"
#include "core/engine/error_scope.h"
#include "lang/configuration/resource_cache.h"
#include "lang/configuration/script_line.h"
#include "lang/configuration/text_lines.h"

namespace qu {
namespace {

// Codes 9 to 13 take in tab, line feed, vertical tab, form feed and carriage return, so a carriage
// return left at the end of a line counts as a separator, not as part of the last argument.
bool isBlank(uint8_t c) { return c == ' ' || (c >= 9 && c <= 13); }

// A run without a printer stays silent but fails in the same way. Formats without %s ignore the
// extra argument.
void say(EngineCore* engine, TextPrinter* printer, const char* format, const char* text = "") {
    if (printer) TextPrinter_printf(engine, printer, format, text ? text : "");
}

// Prints the line buffer from its first byte, so the text must end in a NUL. The result tells
// runScript that a specific code is already raised and must not be replaced by
// QU_ERR_CONFIGURATION_FAILED.
LineResult commandFailed(EngineCore* engine, RunContext* run, ScriptLine& line) {
    say(engine, run->printer, "error: %s failed\n", reinterpret_cast<const char*>(line.bytes));
    Error_fail(engine, QU_ERR_CONFIGURATION_COMMAND_FAILED);
    return LineResult::kFailedWithCode;
}

// AddResDir: a relative directory of a bundle's script lies beside the
// bundle; inside an archive it may not climb above the archive's root.
LineResult addResourceDirectory(EngineCore* engine, RunContext* run, ScriptLine& line, Path* source) {
    const char* directory = line.rest();
    Path* path = Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, directory);
    if (!path) return commandFailed(engine, run, line);
    bool ok = true;
    if (source && !Path_isAbsolute(engine, path)) {
        ByteBuffer scratch{};
        const char* base = Path_getDirectory(engine, source, &scratch);
        // The path is overwritten by the base, then the argument is appended again from the line's
        // own text: a source in data/ui and the argument icons give data/ui/icons.
        ok = base && Path_setUtf8(engine, path, base, uint32_t(std::strlen(base))) &&
             Path_appendText(engine, path, directory, nullptr);
        // base may lie in scratch, so the buffer is freed only after its last use, on failure too.
        CoreServices_free(engine, scratch.bytes);
    }
    ok = ok && ArchivePath_resolveDots(engine, path);
    ByteBuffer text{};
    const char* utf8 = ok ? Path_utf8(engine, path, &text) : nullptr;
    // The directory joins the run's own list, not the manager's resourceDirectories. The list
    // takes a copy, so text and path can both go afterwards.
    ok = utf8 && TextArray_appendCopy(engine, &run->runDirectories, utf8);
    CoreServices_free(engine, text.bytes);
    TypeRegistry_destroyObject(engine, path);
    return ok ? LineResult::kOk : commandFailed(engine, run, line);
}

// Compares addresses, not characters, which works because both sides are interned pointers. The
// position found doubles as the ScriptCommand value and the index into kScriptCommandNames.
uint32_t commandIndex(ConfigurationManager* manager, const uint8_t* interned) {
    for (uint32_t i = 0; i < kScriptCommandCount; ++i)
        if (manager->commandNames[i] == interned) return i;
    return kScriptCommandCount;
}

// Splits the expanded line in place and keeps words as byte offsets, ends excluded. In `AddResDir
// my dir`, with two blanks after the command, wordEnd is 9 and the arguments span 11 to 13 and 14
// to 17.
LineResult runLine(EngineCore* engine, ConfigurationManager* manager, RunContext* run, Path* source,
                   ScriptState& state) {
    ScriptLine line{run->lineBuffer.bytes, run->lineBuffer.length};
    uint32_t at = 0;
    while (at < line.length && isBlank(line.bytes[at])) ++at;
    // A blank line is no error, even when it became blank through expansion.
    if (at == line.length) return LineResult::kOk;
    uint32_t wordEnd = at;
    while (wordEnd < line.length && !isBlank(line.bytes[wordEnd])) ++wordEnd;
    const uint8_t* interned = StringSet_find(engine, manager->commands, line.bytes + at, line.bytes + wordEnd);
    if (!interned) {
        // The word is closed with a NUL just for the message. When it ends the line, wordEnd
        // equals length and the byte swapped is the closing NUL itself.
        uint8_t saved = line.bytes[wordEnd];
        line.bytes[wordEnd] = 0;
        say(engine, run->printer, "error: invalid command `%s`\n", reinterpret_cast<const char*>(line.bytes + at));
        line.bytes[wordEnd] = saved;
        return LineResult::kFailed;
    }
    uint32_t command = commandIndex(manager, interned);
    const char* name = kScriptCommandNames[command];
    for (at = wordEnd;;) {
        while (at < line.length && isBlank(line.bytes[at])) ++at;
        if (at == line.length) break;
        // Tested before storing, so a 32nd argument still fits and a 33rd fails the line before
        // its command runs.
        if (line.argumentCount == kMaxScriptArguments) {
            say(engine, run->printer, "error: %s expects at most 32 arguments\n", name);
            return LineResult::kFailed;
        }
        line.begins[line.argumentCount] = at;
        while (at < line.length && !isBlank(line.bytes[at])) ++at;
        line.ends[line.argumentCount++] = at;
    }
    // Commands from 5 up leave here, and they alone receive the state that lives across the
    // script's lines.
    if (command > kRemoveMutableResource) return ScriptCommands_run(engine, manager, run, line, command, state);
    if (line.argumentCount == 0) {
        say(engine, run->printer,
            command == kAddResDir ? "error: %s expects a DIRECTORY argument\n" : "error: %s expects a FILE argument\n",
            name);
        return LineResult::kFailed;
    }
    if (command == kAddResDir) return addResourceDirectory(engine, run, line, source);
    ResourceRequest request{command, line.rest(), reinterpret_cast<const char*>(line.bytes), source};
    if (ResourceCache_runCommand(engine, manager, run, request)) return LineResult::kOk;
    // Keeps a command code that is already current; with any other outcome runScript raises the
    // general one.
    return Error_current(engine) == QU_ERR_CONFIGURATION_COMMAND_FAILED ? LineResult::kFailedWithCode
                                                                        : LineResult::kFailed;
}

}  // namespace

bool ConfigurationManager_runScript(EngineCore* engine, ConfigurationManager* manager, RunContext* run,
                                    const char* script, Path* source) {
    // source may be null: relative directories are then not joined to a base.
    if (!run || !script) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    ErrorScope scope(engine);
    auto* text = reinterpret_cast<const uint8_t*>(script);
    TextLines lines{text, text + std::strlen(script)};
    uint32_t errors = 0;
    bool commandRecorded = false, readerFailed = false;
    ScriptState state;
    const uint8_t *begin, *end;
    while (lines.next(&begin, &end)) {
        run->lineBuffer.length = 0;
        // The line is copied because expansion rewrites it while the script is const; resetting
        // only the length lets the buffer be reused.
        if (!ByteBuffer_append(engine, 1, &run->lineBuffer, begin, uint32_t(end - begin))) {
            readerFailed = true;
            break;
        }
        run->lineBuffer.bytes[run->lineBuffer.length] = 0;
        // Expansion comes before the split, so a value containing blanks yields several arguments,
        // and a value can even supply the command word.
        if (!ConfigurationManager_expandVariables(engine, manager, &run->lineBuffer)) {
            say(engine, run->printer, "error: failed to expand environment variables in placeholders ${}\n");
            ++errors;
            break;
        }
        LineResult result = runLine(engine, manager, run, source, state);
        // Only this result counts an error and still moves on to the next line; other failures end
        // the script.
        if (result == LineResult::kCountedAndGoOn) {
            ++errors;
            continue;
        }
        if (result != LineResult::kOk) {
            ++errors;
            commandRecorded = result == LineResult::kFailedWithCode;
            break;
        }
    }
    // The run's lexicon, built by this script or an earlier one of the run.
    errors += ScriptCommands_finishLexicon(engine, run);
    // The reader stopped before the end: a failing line ended the script,
    // or the line could not be held.
    if (readerFailed || lines.at < lines.end) {
        say(engine, run->printer, "error: failed to read configuration script\n");
        ++errors;
    }
    // The target keeps its own reference to the predictor through the attach.
    if (state.predictor) RefCountedObject_release(engine, state.predictor);
    if (errors == 0) return scope.succeed(true);
    if (run->printer) {
        if (errors == 1) TextPrinter_printf(engine, run->printer, "script exits with 1 error\n");
        else TextPrinter_printf(engine, run->printer, "script exits with %d errors\n", int(errors));
    }
    // The general code is left out when a command raised its own, or when copying the line failed
    // and already raised one.
    if (!commandRecorded && !(readerFailed && scope.raised())) Error_fail(engine, QU_ERR_CONFIGURATION_FAILED);
    return false;
}

}  // namespace qu
