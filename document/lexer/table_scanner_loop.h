// The scanner engine's inner loops as templates, so that a lexer can have
// its rule action inlined into the token loop and drop the line and column
// count it never reports. TableScanner_nextToken instantiates them for the
// lexers that pass their action by pointer.
#pragma once

#include <cstring>

#include "document/lexer/lexer.h"
#include "document/lexer/table_scanner.h"

namespace qu {

constexpr int32_t kScannerRefill = -3;  // the lexeme reached the end of an incomplete input

// Moves the token's bytes to the front of the buffer and reads more behind
// them; false when the read fails. *added tells whether bytes came.
bool TableScanner_refill(EngineCore* engine, LexerSubclass* lexer, bool* added);

namespace scanner_loop {

// Runs the tables from p while entries are positive; *stop is where the
// run ended (the buffer end or the byte that stopped it), the result the
// state it ended in. Ended: the buffer ends at `end`, else at its 0 byte.
template <bool Ended, typename Entry>
inline int32_t Run(const ScannerTables& t, const Entry* transition, const uint8_t* p, const uint8_t* end,
                   int32_t state, const uint8_t** stop, int32_t* lastState, const uint8_t** lastEnd, bool* atEnd) {
    // In a range an embedded 0 byte is an ordinary byte (class 1).
    const uint8_t* const byteClass = Ended && t.byteClassInRange ? t.byteClassInRange : t.byteClass;
    const bool zeroIsByte = Ended && !t.byteClassInRange;
    const uint8_t* const accept = t.accept;
    const uint8_t* const* const loops = t.loops;
    const uint32_t classCount = t.classCount;
    int32_t accepted = 0;
    const uint8_t* acceptedEnd = nullptr;
    for (;;) {
        if (Ended ? p == end : *p == 0) {
            *atEnd = true;
            break;
        }
        uint8_t byte = *p;
        uint32_t cls = zeroIsByte && byte == 0 ? 1 : byteClass[byte];
        int32_t next = transition[uint32_t(state) * classCount + cls];
        if (next <= 0) {
            state = -next;
            *atEnd = false;
            break;
        }
        state = next;
        ++p;
        if (accept[state]) {
            if (const uint8_t* stay = loops ? loops[state] : nullptr) {
                if (Ended) {
                    while (p != end && stay[*p]) ++p;
                } else {
                    while (stay[*p]) ++p;  // stay[0] is 0
                }
            }
            accepted = state;
            acceptedEnd = p;
        }
    }
    *stop = p;
    *lastState = accepted;
    *lastEnd = acceptedEnd;
    return state;
}

// Runs the tables from the cursor; the rule that applies (cursor behind the
// lexeme), kScannerEndOfInput, or kScannerRefill (cursor unchanged).
inline int32_t Match(TableScanner& s, const ScannerTables& t, uint32_t condition, bool complete) {
    const uint8_t* p;
    int32_t lastState;
    const uint8_t* lastEnd;
    bool atEnd;
    int32_t start = int32_t(2 * condition + 1);
    int32_t state;
    if (t.transition16)
        state = s.end ? Run<true>(t, t.transition16, s.cursor, s.end, start, &p, &lastState, &lastEnd, &atEnd)
                      : Run<false>(t, t.transition16, s.cursor, nullptr, start, &p, &lastState, &lastEnd, &atEnd);
    else
        state = s.end ? Run<true>(t, t.transition, s.cursor, s.end, start, &p, &lastState, &lastEnd, &atEnd)
                      : Run<false>(t, t.transition, s.cursor, nullptr, start, &p, &lastState, &lastEnd, &atEnd);
    if (atEnd) {
        if (!complete) return kScannerRefill;
        if (p == s.cursor) return kScannerEndOfInput;
    }
    if (t.accept[state] && p != s.cursor) {
        s.cursor = p;
        return t.accept[state];
    }
    if (!lastEnd) {  // cannot happen with tables whose every start state accepts one byte
        s.cursor = p == s.cursor ? p + 1 : p;
        return kScannerEndOfInput;
    }
    s.cursor = lastEnd;
    return t.accept[lastState];
}

}  // namespace scanner_loop

// The nextToken loop of every table-driven lexer. CountPositions: keep the
// scanner's line and column and the token's positions (a lexer that reports
// none skips the count).
template <typename Action, bool CountPositions>
inline int32_t TableScanner_nextTokenWith(EngineCore* engine, LexerSubclass* lexer, const ScannerTables& tables,
                                          Action action) {
    Lexer* base = &lexer->base;
    TableScanner& s = lexer->scanner;
    s.multiLexeme = 0;
    bool complete = base->reader == nullptr;
    LexerToken* token = Lexer_takeToken(engine, base);
    if (!token) return -1;
    s.tokenTextStart = s.cursor;
    for (;;) {
        s.lexemeStart = s.cursor;
        s.startCondition = Lexer_topState(base);
        if (!s.multiLexeme) {
            if (CountPositions) {
                token->startLine = s.line;
                token->startColumn = s.column;
            }
            s.tokenTextStart = s.cursor;
        }
        int32_t rule = scanner_loop::Match(s, tables, s.startCondition, complete);
        if (rule == kScannerRefill) {
            bool added = false;
            if (!TableScanner_refill(engine, lexer, &added)) {
                LexerToken_release(engine, base, token);
                return -1;
            }
            if (!added) complete = true;
            continue;
        }
        uint32_t more = kScannerTokenComplete;
        int32_t code = action(engine, lexer, token, rule, &more);
        if (CountPositions) {
            uint32_t line = s.line, column = s.column;
            TableScanner_count(s, s.lexemeStart, s.cursor, &line, &column);
            token->endLine = line;
            token->endColumn = column;
        }
        if (more == kScannerNextLexeme && code < 0) {
            if (!s.multiLexeme) s.tokenTextStart = s.cursor;
            continue;
        }
        if (code < 0) {
            LexerToken_release(engine, base, token);
            return -1;
        }
        token->code = code;
        if (!LexerToken_copyText(engine, token, s.tokenTextStart, uint32_t(s.cursor - s.tokenTextStart))) {
            LexerToken_release(engine, base, token);
            return -1;
        }
        if (base->current) LexerToken_drop(base, base->current);
        base->current = token;
        return code;
    }
}

}  // namespace qu
