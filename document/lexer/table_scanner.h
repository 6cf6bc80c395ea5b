// The scanner engine of table-driven lexers: a byte-class map, a transition
// table of 8- or 16-bit entries (a positive entry is the next state and consumes the byte, an entry
// <= 0 stops the run and names the state whose rule applies), an accept
// table and a rule-action function; longest match with back-up. Also the
// method-slot bodies every table-driven lexer shares (LexerSubclass_*).
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

struct ScannerTables {
    const uint8_t* byteClass;  // 256 entries; class 0 is the end of the buffer
    const int8_t* transition;  // stateCount rows of classCount entries
    const uint8_t* accept;     // rule of each state, 0 = not accepting
    uint32_t classCount;
    // Optional: per accepting state, the 256 bytes that lead back to that
    // state (a 0 byte never does); NULL rows for the others. Long runs
    // (string bodies, digits, blanks) then cost one load a byte.
    const uint8_t* const* loops;
    // Set instead of `transition` by scanners with more states than 8 bits hold.
    const int16_t* transition16 = nullptr;
    // Optional: the class map for input that ends at a length, where a 0
    // byte is an ordinary byte (class 1); spares the loop a test a byte.
    const uint8_t* byteClassInRange = nullptr;
};

// Fills `rows` (stateCount entries) and `bytes` (stateCount x 256) for tables.
void ScannerTables_buildLoops(const ScannerTables& tables, uint32_t stateCount, const uint8_t** rows, uint8_t* bytes);

// What the engine hands the action besides a rule number.
constexpr int32_t kScannerEndOfInput = -2;  // the input ended in the start condition of the lexeme

struct TableScanner {
    const uint8_t* start;
    const uint8_t* end;  // NULL: the text ends at its 0 byte
    const uint8_t* cursor;
    int32_t state;
    uint32_t startCondition;
    const uint8_t* lexemeStart;
    const uint8_t* tokenTextStart;
    uint32_t multiLexeme;  // a token that spans several lexemes is under way
    uint32_t line;
    uint32_t column;
    int32_t lineState;  // the class of the last byte counted: 0 none, 1 CR, 2 other
};

// The lexer layout every table-driven lexer shares: the base, then the scanner.
struct LexerSubclass {
    Lexer base;
    TableScanner scanner;
};

// The "more" flag an action sets.
enum ScannerMore : uint32_t {
    kScannerTokenComplete = 0,
    kScannerNextLexeme = 1,
};

// The action of a rule over [lexemeStart, cursor): a token code (>= 0) or -1,
// and the more flag. `rule` is kScannerEndOfInput at the end of the input.
using ScannerAction = int32_t (*)(EngineCore* engine, LexerSubclass* lexer, LexerToken* token, int32_t rule,
                                  uint32_t* more);

// Advances the scanner's line and column over [from, to); *lastLine and
// *lastColumn get the position of the last byte (unchanged when empty).
void TableScanner_count(TableScanner& s, const uint8_t* from, const uint8_t* to, uint32_t* lastLine,
                        uint32_t* lastColumn);

// The nextToken loop of every table-driven lexer.
int32_t TableScanner_nextToken(EngineCore* engine, LexerSubclass* lexer, const ScannerTables& tables,
                               ScannerAction action);

bool LexerSubclass_create(EngineCore* engine, void* object);
void LexerSubclass_destroy(EngineCore* engine, void* object);
bool LexerSubclass_resetAt(EngineCore* engine, Lexer* lexer, const uint8_t* text);
bool LexerSubclass_resetToSource(EngineCore* engine, Lexer* lexer);
bool LexerSubclass_resetToRange(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length);
bool LexerSubclass_position(EngineCore* engine, Lexer* lexer, uint32_t* line, uint32_t* column);

// Prints "%s:%d:%d: " and the message (one %c or none) for the token's start.
void LexerSubclass_error(EngineCore* engine, LexerSubclass* lexer, LexerToken* token, const char* message, int c = 0);

}  // namespace qu
