/*
 * Keeps the scanner's place in the input held by the base lexer and supplies the steps around
 * table-driven matching. The reset methods aim the scanner at a text, a filled buffer or a range,
 * and restart the position and the state stack. When data runs out, TableScanner_refill brings
 * more in through Lexer_fill and rebases the scanner's pointers, while TableScanner_count turns
 * consumed bytes into line and column. ScannerTables_buildLoops prepares rows that tell which
 * bytes leave a state unchanged.
 */
#include "document/lexer/lexer.h"
#include "document/lexer/table_scanner.h"
#include "document/lexer/table_scanner_loop.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/text/text_printer.h"

namespace qu {
namespace {

// Kept between calls, so a CR that ends one range and an LF that starts the next count as one line
// break.
enum LineState : int32_t { kLineNone = 0, kLineAfterCr = 1, kLineOther = 2 };

void Scanner_reset(LexerSubclass* lexer, const uint8_t* start, const uint8_t* end) {
    TableScanner& s = lexer->scanner;
    s.start = s.cursor = s.lexemeStart = s.tokenTextStart = start;
    s.end = end;
    s.state = 0;
    s.startCondition = 0;
    s.multiLexeme = 0;
    s.line = s.column = 1;
    s.lineState = kLineNone;
}

}  // namespace

// Advances line and column over [from, to); *line and *column get the
// position of the last byte.
void TableScanner_count(TableScanner& s, const uint8_t* from, const uint8_t* to, uint32_t* lastLine, uint32_t* lastColumn) {
    const uint8_t* q = from;
    while (q < to && *q > '\r') ++q;  // most bytes only move the column
    if (q == to) {
        if (from == to) return;
        *lastLine = s.line;
        *lastColumn = s.column + uint32_t(to - from) - 1;
        s.column += uint32_t(to - from);
        s.lineState = kLineOther;
        return;
    }
    // Starts again at `from`, as the quick pass above changed nothing in the scanner.
    uint32_t line = s.line, column = s.column;
    int32_t state = s.lineState;
    uint8_t previous = 0;
    for (const uint8_t* p = from; p < to; ++p) {
        *lastLine = line;
        *lastColumn = column;
        uint8_t byte = *p;
        if (byte == 0) byte = state == kLineNone ? '\n' : previous;
        previous = byte;
        if (byte == '\n') {
            // After a CR the line has already advanced, so in "a\r\nb" from 1:1 the b stands at
            // 2:1.
            if (state != kLineAfterCr) {
                ++line;
                column = 1;
            }
            state = kLineOther;
        } else if (byte == '\r') {
            ++line;
            column = 1;
            state = kLineAfterCr;
        } else {
            // A tab moves to the next column of the form 8n + 1: from 1 or 5 to 9, from 9 to 17.
            column = byte == '\t' ? ((column - 1) / 8 + 1) * 8 + 1 : column + 1;
            state = kLineOther;
        }
    }
    s.line = line;
    s.column = column;
    s.lineState = state;
}

bool TableScanner_refill(EngineCore* engine, LexerSubclass* lexer, bool* added) {
    Lexer* base = &lexer->base;
    TableScanner& s = lexer->scanner;
    uint8_t* bytes = base->buffer.bytes;
    const uint8_t* dataEnd = s.end;
    // Everything from tokenTextStart on is kept. With that at offset 500, the cursor at 505 and
    // the end at 512, 12 bytes move to the front and the cursor offset is 5.
    uint32_t keep = uint32_t(dataEnd - s.tokenTextStart);
    uint32_t shift = uint32_t(s.tokenTextStart - bytes);
    if (shift) std::memmove(bytes, s.tokenTextStart, keep);
    uint32_t lexemeOffset = uint32_t(s.lexemeStart - s.tokenTextStart);
    uint32_t cursorOffset = uint32_t(s.cursor - s.tokenTextStart);
    base->buffer.length = keep;
    if (!Lexer_fill(engine, base, keep)) return false;
    bytes = base->buffer.bytes;
    *added = base->buffer.length > keep;
    // Rebuilt from offsets because Lexer_fill may have moved the buffer.
    s.start = bytes;
    s.tokenTextStart = bytes;
    s.lexemeStart = bytes + lexemeOffset;
    s.cursor = bytes + cursorOffset;
    s.end = bytes + base->buffer.length;
    return true;
}

void ScannerTables_buildLoops(const ScannerTables& t, uint32_t stateCount, const uint8_t** rows, uint8_t* bytes) {
    for (uint32_t state = 0; state < stateCount; ++state) {
        rows[state] = nullptr;
        // Only accepting states get a row; rows[state] stays null for the others and for states
        // that never lead back to themselves.
        if (!t.accept[state]) continue;
        uint8_t* row = bytes + uint64_t(state) * 256;
        bool any = false;
        for (uint32_t b = 1; b < 256; ++b) {
            uint32_t index = state * t.classCount + t.byteClass[b];
            int32_t next = t.transition16 ? t.transition16[index] : t.transition[index];
            row[b] = next == int32_t(state);
            any |= row[b] != 0;
        }
        // A 0 never counts as a loop byte, since Lexer_fill also writes one behind the data.
        row[0] = 0;
        if (any) rows[state] = row;
    }
}

int32_t TableScanner_nextToken(EngineCore* engine, LexerSubclass* lexer, const ScannerTables& tables,
                               ScannerAction action) {
    return TableScanner_nextTokenWith<ScannerAction, true>(engine, lexer, tables, action);
}

bool LexerSubclass_create(EngineCore* engine, void* object) {
    auto* lexer = static_cast<LexerSubclass*>(object);
    if (!Lexer_create(engine, object)) return false;
    Scanner_reset(lexer, reinterpret_cast<const uint8_t*>(""), nullptr);
    return true;
}

void LexerSubclass_destroy(EngineCore* engine, void* object) { Lexer_destroy(engine, object); }

bool LexerSubclass_resetAt(EngineCore* engine, Lexer* lexer, const uint8_t* text) {
    // The cast relies on the base lexer being the first member of LexerSubclass. The null end goes
    // with text given without a length.
    Scanner_reset(reinterpret_cast<LexerSubclass*>(lexer), text, nullptr);
    Lexer_resetStates(engine, lexer, 0);
    return true;
}

bool LexerSubclass_resetToSource(EngineCore* engine, Lexer* lexer) {
    Scanner_reset(reinterpret_cast<LexerSubclass*>(lexer), lexer->buffer.bytes, lexer->buffer.bytes + lexer->buffer.length);
    Lexer_resetStates(engine, lexer, 0);
    return true;
}

bool LexerSubclass_resetToRange(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length) {
    Scanner_reset(reinterpret_cast<LexerSubclass*>(lexer), bytes, bytes + length);
    Lexer_resetStates(engine, lexer, 0);
    return true;
}

bool LexerSubclass_position(EngineCore*, Lexer* lexer, uint32_t* line, uint32_t* column) {
    auto* subclass = reinterpret_cast<LexerSubclass*>(lexer);
    if (line) *line = subclass->scanner.line;
    if (column) *column = subclass->scanner.column;
    return true;
}

// `message` is itself a printf format and may consume only `c`.
void LexerSubclass_error(EngineCore* engine, LexerSubclass* lexer, LexerToken* token, const char* message, int c) {
    TextPrinter* printer = lexer->base.printer;
    if (!printer) return;
    const char* name = lexer->base.sourceName ? lexer->base.sourceName : "";
    TextPrinter_printf(engine, printer, "%s:%d:%d: ", name, int(token->startLine), int(token->startColumn));
    TextPrinter_printf(engine, printer, message, c);
}

}  // namespace qu
