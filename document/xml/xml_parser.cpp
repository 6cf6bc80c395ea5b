// The XML reader's parser: the generated tables, the shared LALR(1) driver
// and one reduce action per rule with the events it sends.
#include "document/xml/xml_parser.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"
#include "document/xml/xml_sax_handler.h"

namespace qu {
namespace xml_grammar {
#include "document/xml/xml_parser_tables.inc"
}  // namespace xml_grammar

namespace {

// Turns lexer tokens into the event calls of an XmlSaxHandler by table-driven bottom-up parsing.
// XmlParser_pushToken takes one token and hands it to XmlParser_drive, which reduces rules until
// the token can be shifted. A reduction calls XmlParser_events before its right side is popped,
// because the events read tokens still held on the stack. The driver steps through kDense,
// unpacked at compile time, while the query functions read the packed tables. The stack, textOpen
// and depth are reset together by XmlParser_clearStack on completion, on a failed step and on
// destruction. The target has to be set before the first token if it is to see the whole document.
constexpr LrParserTables kXmlTables = {
    xml_grammar::kSymbolNames,  xml_grammar::kRules,         xml_grammar::kRuleSymbols, xml_grammar::kItems,
    xml_grammar::kItemStart,    xml_grammar::kActionOffset,  xml_grammar::kDefaultAction,
    xml_grammar::kPackedAction, xml_grammar::kPackedCheck,   xml_grammar::kSymbolCount, xml_grammar::kRuleCount,
    xml_grammar::kStateCount,   xml_grammar::kPackedLength,  xml_grammar::kNoOffset,    0,
    0,
};

}  // namespace

const LrParserTables& XmlParser_tables() { return kXmlTables; }

namespace {

// The constructor puts this in resultSymbol, and no reduction here writes that field again.
constexpr uint8_t kNoResult = 46;

// Relies on base being the first member of XmlParser, so that both pointers hold the same address.
XmlParser* As(LrParser* parser) { return reinterpret_cast<XmlParser*>(parser); }

uint32_t XmlParser_symbolCount(EngineCore*, LrParser*) { return XmlParser_tables().symbolCount; }
const char* XmlParser_symbolName(EngineCore*, LrParser*, uint32_t symbol) {
    const LrParserTables& t = XmlParser_tables();
    return symbol < t.symbolCount ? t.symbolNames[symbol] : nullptr;
}
uint32_t XmlParser_ruleCount(EngineCore*, LrParser*) { return XmlParser_tables().ruleCount; }
// Out of range, the numeric queries answer 0, which is also a valid symbol or rule number, so a
// caller compares with the counts first.
uint32_t XmlParser_ruleLhs(EngineCore*, LrParser*, uint32_t rule) {
    const LrParserTables& t = XmlParser_tables();
    return rule < t.ruleCount ? t.rules[rule].lhs : 0;
}
uint32_t XmlParser_ruleLength(EngineCore*, LrParser*, uint32_t rule) {
    const LrParserTables& t = XmlParser_tables();
    return rule < t.ruleCount ? t.rules[rule].length : 0;
}
// The right sides share one array: with offset 10 and length 3, i from 0 to 2 reads entries 10 to
// 12. The check on i keeps a query from running into the next rule's symbols.
uint32_t XmlParser_ruleSymbol(EngineCore*, LrParser*, uint32_t rule, uint32_t i) {
    const LrParserTables& t = XmlParser_tables();
    if (rule >= t.ruleCount || i >= t.rules[rule].length) return 0;
    return t.ruleSymbols[t.rules[rule].offset + i];
}
uint32_t XmlParser_stateCount(EngineCore*, LrParser*) { return XmlParser_tables().stateCount; }
// itemStart holds one entry more than there are states, so that the last state also has an end.
// Starts of 7 and 12 mean five items.
uint32_t XmlParser_stateItemCount(EngineCore*, LrParser*, uint32_t state) {
    const LrParserTables& t = XmlParser_tables();
    return state < t.stateCount ? uint32_t(t.itemStart[state + 1] - t.itemStart[state]) : 0;
}
// The shared bounds check of the two item queries. The items of the next state follow directly in
// the array, so i has to be checked against this state's own range.
const LrItemRecord* Item(uint32_t state, uint32_t i) {
    const LrParserTables& t = XmlParser_tables();
    if (state >= t.stateCount || i >= uint32_t(t.itemStart[state + 1] - t.itemStart[state])) return nullptr;
    return &t.items[t.itemStart[state] + i];
}
uint32_t XmlParser_itemRule(EngineCore*, LrParser*, uint32_t state, uint32_t i) {
    const LrItemRecord* item = Item(state, i);
    return item ? item->rule : 0;
}
uint32_t XmlParser_itemDot(EngineCore*, LrParser*, uint32_t state, uint32_t i) {
    const LrItemRecord* item = Item(state, i);
    return item ? item->dot : 0;
}

// Tokens of a lexer of this library are counted inline; any other owner
// through its own functions.
inline void Token_release(EngineCore* engine, LexerToken* token) {
    // Entries for nonterminals and the bottom entry carry no token.
    if (!token) return;
    TokenOwner* owner = token->owner;
    // The owner having this library's release function is what shows that context is a Lexer, and
    // so what permits the cast.
    if (owner->release == LexerToken_release) LexerToken_drop(static_cast<Lexer*>(owner->context), token);
    else owner->release(engine, owner->context, token);
}

// Needs a token, unlike Token_release. What a foreign owner returns is what goes on the stack and
// is released later, so callers keep the result and not their argument.
LexerToken* Token_retain(EngineCore* engine, LexerToken* token) {
    TokenOwner* owner = token->owner;
    if (owner->retain != LexerToken_retain) return owner->retain(engine, owner->context, token);
    ++token->referenceCount;
    return token;
}

// Releases the token references of the entries from the top down. The driver must have written its
// local top back first, or entries it has already popped would be released a second time. With top
// at -1 the next pushed token starts again from state 0.
void XmlParser_clearStack(EngineCore* engine, LrParser* base) {
    XmlParser* p = As(base);
    for (int32_t i = p->top; i >= 0; --i) Token_release(engine, p->entries[i].token);
    p->top = -1;
    p->textOpen = 0;
    p->depth = 0;
}

// Grows 100 entries to 300, then to 700. On failure entries and capacity stay as they were, so
// that the driver can still clear the stack through them. Pointers into the old array must not be
// used after a success.
bool Stack_grow(EngineCore* engine, XmlParser* p) {
    uint64_t capacity = 2ull * p->capacity + 100;
    auto* grown = static_cast<XmlStackEntry*>(CoreServices_reallocate(engine, p->entries, sizeof(XmlStackEntry), capacity));
    if (!grown) return false;
    p->entries = grown;
    p->capacity = uint32_t(capacity);
    return true;
}

// Stores the token without retaining it. An empty stack has top -1, so the first entry goes to
// index 0.
inline bool Stack_push(EngineCore* engine, XmlParser* p, uint32_t state, uint32_t symbol, LexerToken* token) {
    if (uint32_t(p->top + 1) >= p->capacity && !Stack_grow(engine, p)) return false;
    p->entries[++p->top] = {uint8_t(state), uint8_t(symbol), token};
    return true;
}

// The handler's slots, called through its method table.
const XmlSaxHandlerMethods* Events(XmlParser* p) { return XmlSaxHandler_methods(p->target); }

// textOpen is cleared before the call, so that a run is not ended twice when endText fails.
bool Text_close(EngineCore* engine, XmlParser* p) {
    if (!p->textOpen) return true;
    p->textOpen = 0;
    return Events(p)->endText(engine, p->target);
}

// A run of characters, references and CDATA sections arrives as several reductions. The first one
// opens it and the rest find textOpen set, so the handler gets one beginText for the whole run.
bool Text_open(EngineCore* engine, XmlParser* p) {
    if (p->textOpen) return true;
    p->textOpen = 1;
    return Events(p)->beginText(engine, p->target);
}

const uint8_t* Text(const LexerToken* token) { return token->text; }
uint32_t Length(const LexerToken* token) { return uint32_t(token->textLength); }
// Gives 1 for "a:b" and 0 for "b". The colon itself is not counted.
uint32_t PrefixLength(const LexerToken* token) {
    const void* colon = std::memchr(token->text, ':', token->textLength);
    return colon ? uint32_t(static_cast<const uint8_t*>(colon) - token->text) : 0;
}
// The value field holds an address for string tokens and plain bits for others, so the kind is
// checked before the cast. The token's reference is dropped right after the event, so a handler
// copies what it wants to keep.
const uint8_t* StringValue(const LexerToken* token) {
    return token->valueKind == QU_VALUE_STRING ? reinterpret_cast<const uint8_t*>(token->value) : nullptr;
}

// Splits the token into target and data. For "<?a b?>", 7 bytes long, the scan stops at the blank
// at index 3, data starts at 4 and dataEnd is 5: target "a", data "b". Blanks before the closing
// "?>" stay in the data.
bool Pi_event(EngineCore* engine, XmlParser* p, const LexerToken* token) {
    const uint8_t* text = token->text;
    uint32_t length = Length(token);
    uint32_t blank = 3;  // the target has at least one character
    while (blank < length && text[blank] != ' ' && text[blank] != '\t' && text[blank] != '\r' && text[blank] != '\n')
        ++blank;
    uint32_t data = blank;
    while (data < length && (text[data] == ' ' || text[data] == '\t' || text[data] == '\r' || text[data] == '\n'))
        ++data;
    // Leaves the closing "?>" out of the data. When data already lies beyond that point the result
    // is an empty range, so the unsigned difference below cannot wrap.
    uint32_t dataEnd = length >= 2 && data <= length - 2 ? length - 2 : data;
    const uint8_t* target = text + 2;
    uint32_t targetLength = blank - 2;
    // The length is compared too, so that "xml-stylesheet" is sent as an ordinary instruction.
    if (targetLength == 3 && std::memcmp(target, "xml", 3) == 0)
        return Events(p)->xmlDeclaration(engine, p->target, text + data, dataEnd - data);
    return Events(p)->processingInstruction(engine, p->target, target, targetLength, text + data, dataEnd - data);
}

// A depth of exactly QU_XML_MAX_DEPTH is accepted and the next element fails. The raised count is
// not taken back here: the failed event makes the driver clear the stack, which sets depth to 0.
bool Depth_enter(EngineCore* engine, XmlParser* p) {
    if (++p->depth <= QU_XML_MAX_DEPTH) return true;
    if (p->base.printer)
        TextPrinter_printf(engine, p->base.printer, "error: elements nested deeper than %u\n", QU_XML_MAX_DEPTH);
    return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
}

// A typed attribute value, taken from the token as the value service would.
int64_t Integer_of(const LexerToken* token) { return int64_t(token->value); }
// Copies the bits and does not convert them: 1.5 is stored as 0x3FF8000000000000, which a numeric
// cast would turn into a huge integer value.
double Double_of(const LexerToken* token) {
    double value;
    std::memcpy(&value, &token->value, sizeof value);
    return value;
}

// The events of rule `rule` over its right side `rhs`; out of line, so
// that the steps of the driver stay small.
[[gnu::noinline]] bool XmlParser_events(EngineCore* engine, XmlParser* p, uint32_t rule, XmlStackEntry* rhs) {
    const XmlSaxHandlerMethods* e = Events(p);
    XmlSaxHandler* h = p->target;
    // Index 0 is the leftmost symbol of the rule. Nonterminals have a null token here, so the
    // cases may name positions of terminals only.
    auto token = [&](uint32_t i) { return rhs[i].token; };
    switch (rule) {
        case 0: return e->endDocument(engine, h);
        case 5:
        case 6: return e->startDocument(engine, h);
        // Cuts the "<!--" and "-->" marks, 4 and 3 bytes: "<!--ab-->" has 9 bytes and gives 2
        // bytes from offset 4.
        case 7: return e->startDocument(engine, h) && e->comment(engine, h, Text(token(1)) + 4, Length(token(1)) - 7);
        case 8: return e->startDocument(engine, h) && Pi_event(engine, p, token(1));
        case 9: return e->endDoctype(engine, h);
        case 10: return e->startDocument(engine, h) && e->doctypeName(engine, h, Text(token(0)), Length(token(0)));
        case 12: return e->externalId(engine, h, nullptr, StringValue(token(3)));
        case 13: return e->externalId(engine, h, StringValue(token(3)), StringValue(token(5)));
        case 16: return e->comment(engine, h, Text(token(1)) + 4, Length(token(1)) - 7);
        case 17: return Pi_event(engine, p, token(1));
        case 21:
            // The order matters: pending text is ended first so that it goes to the parent and not
            // to the new element, and the depth is checked before the handler hears of an element
            // that is too deep.
            return Text_close(engine, p) && Depth_enter(engine, p) &&
                   e->startElement(engine, h, Text(token(0)), Length(token(0)), 0);
        case 22:
            return Text_close(engine, p) && Depth_enter(engine, p) &&
                   e->startPrefixedElement(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)));
        // The default namespace is sent with an empty prefix, not a null one, because the handler
        // reads the first byte of the prefix.
        case 23: {
            const LexerToken* value = token(2);
            return e->namespaceDeclaration(engine, h, reinterpret_cast<const uint8_t*>(""), 0, StringValue(value),
                                           value->valueLength);
        }
        case 24: {
            const LexerToken* value = token(2);
            // Skips "xmlns:", 6 bytes, so "xmlns:a" declares the prefix "a" with length 1.
            return e->namespaceDeclaration(engine, h, Text(token(0)) + 6, Length(token(0)) - 6, StringValue(value),
                                           value->valueLength);
        }
        case 25:
        case 26: {
            auto slot = rule == 25 ? e->stringAttribute : e->prefixedStringAttribute;
            const LexerToken* name = token(0);
            const LexerToken* value = token(2);
            return slot(engine, h, Text(name), Length(name), PrefixLength(name), StringValue(value), value->valueLength);
        }
        case 27:
        case 28: {
            auto slot = rule == 27 ? e->boolAttribute : e->prefixedBoolAttribute;
            return slot(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)),
                        uint8_t(token(2)->value != 0));
        }
        case 29:
        case 30:
        case 31:
        case 32: {
            auto slot = rule == 29 ? e->int64Attribute : rule == 30 ? e->prefixedInt64Attribute : nullptr;
            if (slot)
                return slot(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)), Integer_of(token(2)));
            auto unsignedSlot = rule == 31 ? e->uint64Attribute : e->prefixedUInt64Attribute;
            return unsignedSlot(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)), token(2)->value);
        }
        case 33:
        case 34: {
            auto slot = rule == 33 ? e->doubleAttribute : e->prefixedDoubleAttribute;
            return slot(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)), Double_of(token(2)));
        }
        // An empty element gets no end tag event, so its level is given back here. The flag 1
        // tells the handler to end the element as well.
        case 35: --p->depth; return e->endStartTag(engine, h, 1);
        case 36: return e->endStartTag(engine, h, 0);
        // The text run has to end before the element does, while the handler's current element is
        // still the one that contains the text.
        case 37: --p->depth; return Text_close(engine, p) && e->endElement(engine, h, Text(token(0)), Length(token(0)), 0);
        case 38:
            --p->depth;
            return Text_close(engine, p) &&
                   e->endPrefixedElement(engine, h, Text(token(0)), Length(token(0)), PrefixLength(token(0)));
        // An instruction or a comment inside content splits the text: "a<!--x-->b" gives two runs,
        // each with its own beginText and endText.
        case 42: return Text_close(engine, p) && Pi_event(engine, p, token(1));
        case 43: return Text_close(engine, p) && e->comment(engine, h, Text(token(1)) + 4, Length(token(1)) - 7);
        // Cuts "<![CDATA[" and "]]>", 9 and 3 bytes: "<![CDATA[ab]]>" has 14 bytes and gives 2.
        case 44: return Text_open(engine, p) && e->cdata(engine, h, Text(token(1)) + 9, Length(token(1)) - 12);
        case 45: return Text_open(engine, p) && e->characters(engine, h, Text(token(1)), Length(token(1)));
        case 46: return Text_open(engine, p) && e->whitespace(engine, h, Text(token(1)), Length(token(1)));
        case 47:
        // Sends the token's string value, where rule 45 sends its source text.
        case 48: return Text_open(engine, p) && e->characters(engine, h, StringValue(token(1)), token(1)->valueLength);
        // The rules that end here are the bits of kSilentRules. A rule given a case above must
        // lose its bit there, or the driver never calls this function for it.
        default: return true;
    }
}

// Every action of the packed tables unpacked into one row per state, so
// that a step costs one load: the same answers as LrParserTables_action.
// A step holds the action in its low byte and, for a reduction, the
// rule's length in bits 8-11 and its left side in bits 16-23, so that the
// pop does not wait for a second load. Rows are 64 wide: a shift finds one.
constexpr uint32_t kDenseWidth = 64;
static_assert(xml_grammar::kSymbolCount <= kDenseWidth, "a row holds every symbol");

// Shift and error actions pass through unchanged. For a reduction, a rule of length 3 with left
// side 40 adds 0x300 and 0x280000, so the driver gets both back with a shift and a mask.
constexpr uint32_t Dense_step(uint32_t action) {
    if (action < kXmlTables.stateCount || action >= kXmlTables.stateCount + kXmlTables.ruleCount) return action;
    const LrRuleRecord& rule = kXmlTables.rules[action - kXmlTables.stateCount];
    return action | uint32_t(rule.length) << 8 | uint32_t(rule.lhs) << 16;
}

// 64 steps of 4 bytes make 256 bytes per state.
struct DenseActions {
    uint32_t step[xml_grammar::kStateCount][kDenseWidth];
};

// Columns past the last symbol stay 0, which would read as a shift to state 0. XmlParser_pushToken
// keeps the symbol below symbolCount, so they are not reached.
constexpr DenseActions Dense_build() {
    DenseActions d{};
    for (uint32_t state = 0; state < kXmlTables.stateCount; ++state)
        for (uint32_t symbol = 0; symbol < kXmlTables.symbolCount; ++symbol)
            d.step[state][symbol] = Dense_step(LrParserTables_action(kXmlTables, state, symbol));
    return d;
}

constexpr DenseActions kDense = Dense_build();

// The rules for which XmlParser_events sends nothing (its default case).
constexpr uint64_t kSilentRules = 1ull << 1 | 1ull << 2 | 1ull << 3 | 1ull << 4 | 1ull << 11 | 1ull << 14 | 1ull << 15 |
                                  1ull << 18 | 1ull << 19 | 1ull << 20 | 1ull << 39 | 1ull << 40 | 1ull << 41;

// The driver, with the stack's top and storage held in registers and
// written back before anything that may look at the parser. From `state`:
// with a token, act until it is shifted (0) or the document is complete
// (1); without one (Once), make the single reduction `action` names.
// Negative on an error, the stack then cleared.
template <bool Once>
int32_t XmlParser_drive(EngineCore* engine, XmlParser* p, uint32_t state, uint32_t symbol, LexerToken* token,
                        uint32_t action) {
    int32_t top = p->top;
    XmlStackEntry* entries = p->entries;
    // Stores the local top before clearing, so that exactly the entries still on the stack have
    // their tokens released.
    auto fail = [&] {
        p->top = top;
        XmlParser_clearStack(engine, &p->base);
        return -1;
    };
    auto push = [&](uint32_t next, uint32_t pushed, LexerToken* held) {
        if (uint32_t(top + 1) >= p->capacity) {
            p->top = top;
            if (!Stack_grow(engine, p)) return false;
            // Growing may move the array, so the local pointer is read again.
            entries = p->entries;
        }
        entries[++top] = {uint8_t(next), uint8_t(pushed), held};
        return true;
    };
    uint32_t step = Dense_step(action);
    for (;;) {
        // With a token, each round looks up the action for the current state and the same symbol,
        // since a reduction changes the state but does not consume the token. The Once form keeps
        // the single step computed above.
        if (!Once) step = kDense.step[state][symbol];
        action = step & 0xFF;
        if (action < xml_grammar::kStateCount) {
            // The stack holds a reference of its own; the caller's reference is left alone.
            LexerToken* held = Token_retain(engine, token);
            if (!push(action, symbol, held)) {
                // The token did not reach the stack, so clearing the stack would not release this
                // reference.
                Token_release(engine, held);
                return fail();
            }
            p->top = top;
            return 0;
        }
        // Values below kStateCount are shifts, the next kRuleCount values are reductions, and what
        // lies beyond is a syntax error.
        if (action >= xml_grammar::kStateCount + xml_grammar::kRuleCount) {
            p->top = top;
            ++p->errors;
            // Reported before the stack is cleared and with top written back, while the parser
            // still shows where it stopped.
            LrParser_reportSyntaxError(engine, &p->base, state, token);
            return fail();
        }
        // Pop the right side, send the events, push the goto state.
        uint32_t rule = action - xml_grammar::kStateCount;
        uint32_t length = step >> 8 & 0xF, lhs = step >> 16;
        // With top 9 and length 3 the right side is entries 7 to 9. For an empty rule this points
        // just past the top and nothing is read through it.
        XmlStackEntry* rhs = &entries[top + 1 - int32_t(length)];
        bool ok = true;
        // Without a target the reductions still run and the input is still checked against the
        // grammar, but no event function is called.
        if (!(kSilentRules >> rule & 1) && p->target) {
            p->top = top;
            ok = XmlParser_events(engine, p, rule, rhs);
        }
        // The tokens are released only after the events have read them, and also when an event
        // failed. The top is then lowered before fail runs, so that clearing the stack does not
        // release them again.
        for (uint32_t i = 0; i < length; ++i)
            if (rhs[i].token) Token_release(engine, rhs[i].token);
        top -= int32_t(length);
        if (!ok) return fail();
        // Rule 0 completes the document and has no goto. The cleared stack lets the parser take
        // another document.
        if (rule == 0) {
            p->top = top;
            XmlParser_clearStack(engine, &p->base);
            return 1;
        }
        // Popping uncovers the state in which the right side began; its column for the left side
        // names the state to go on from. A nonterminal is pushed without a token.
        uint32_t next = kDense.step[entries[top].state][lhs];
        if (next >= xml_grammar::kStateCount || !push(next, lhs, nullptr)) return fail();
        state = next;
        if (Once) {
            p->top = top;
            return 0;
        }
    }
}

// Returns 0 when the token was taken, 1 when the document is complete and a negative value on
// failure. An empty stack first gets its bottom entry, state 0 with no token.
int32_t XmlParser_pushToken(EngineCore* engine, LrParser* base, LexerToken* token) {
    XmlParser* p = As(base);
    const LrParserTables& t = kXmlTables;
    if (p->top < 0 && !Stack_push(engine, p, 0, 0, nullptr)) return -1;
    uint32_t state = p->entries[p->top].state;
    if (!token) {
        // A null token asks for the one reduction the state makes whatever comes next. If the
        // state has to see a token first, the answer is -1 and the stack is left as it is.
        uint32_t action = t.defaultAction[state];
        if (!LrParserTables_onlyDefault(t, state) || action < t.stateCount || action >= t.stateCount + t.ruleCount)
            return -1;
        return XmlParser_drive<true>(engine, p, state, 0, nullptr, action);
    }
    // A code outside the symbol range is treated as symbol 0, which also keeps the row lookup in
    // bounds.
    uint32_t symbol = token->code >= 0 && uint32_t(token->code) < t.symbolCount ? uint32_t(token->code) : 0;
    return XmlParser_drive<false>(engine, p, state, symbol, token, 0);
}

// Counts the bottom entry too, so after the first shift with no reduction before it the depth is
// 2.
uint32_t XmlParser_stackDepth(EngineCore*, LrParser* base) { return uint32_t(As(base)->top + 1); }

// The comparison is signed and 64 bits wide, so that a top of -1 refuses every index. The token in
// the view is not retained for the caller.
bool XmlParser_stackEntry(EngineCore*, LrParser* base, uint32_t i, LrStackEntryView* out) {
    XmlParser* p = As(base);
    if (int64_t(i) > int64_t(p->top) || !out) return false;
    *out = {p->entries[i].state, p->entries[i].symbol, p->entries[i].token};
    return true;
}

// The target is stored without a reference and is not released by the destructor, so it has to
// outlive the parsing that sends to it.
void XmlParser_setTarget(EngineCore*, LrParser* base, void* target) { As(base)->target = static_cast<XmlSaxHandler*>(target); }
void* XmlParser_getResult(EngineCore*, LrParser*) { return nullptr; }

// The base is created first and destroyed again if the stack cannot be allocated, so a failure
// leaves nothing behind. The bottom entry is not pushed here but with the first token.
bool XmlParser_construct(EngineCore* engine, void* object) {
    auto* p = static_cast<XmlParser*>(object);
    if (!LrParser_create(engine, p)) return false;
    p->entries = static_cast<XmlStackEntry*>(
        CoreServices_allocate(engine, sizeof(XmlStackEntry), kXmlParserInitialStack));
    if (!p->entries) {
        LrParser_destroy(engine, p);
        return false;
    }
    p->capacity = kXmlParserInitialStack;
    p->top = -1;
    p->errors = 0;
    p->resultSymbol = kNoResult;
    p->resultValue = nullptr;
    p->target = nullptr;
    p->textOpen = 0;
    p->depth = 0;
    return true;
}

// The stack is cleared first, since releasing its tokens needs both the entries array and the
// base.
void XmlParser_destroy(EngineCore* engine, void* object) {
    auto* p = static_cast<XmlParser*>(object);
    XmlParser_clearStack(engine, &p->base);
    CoreServices_free(engine, p->entries);
    LrParser_destroy(engine, p);
}

const ConstructorTable XmlParser_constructors = {XmlParser_construct, nullptr, nullptr};
const ClassTable XmlParser_classTable =
    ClassKit_table(ClassKit_instanceSize<XmlParser>, &XmlParser_methods.header, &XmlParser_constructors);

}  // namespace

// Callers reach these functions by position, so the order must stay that of LrParserMethods.
const LrParserMethods XmlParser_methods = {
    {XmlParser_destroy, &XmlParser_typeRecord},
    XmlParser_symbolCount,
    XmlParser_symbolName,
    XmlParser_ruleCount,
    XmlParser_ruleLhs,
    XmlParser_ruleLength,
    XmlParser_ruleSymbol,
    XmlParser_stateCount,
    XmlParser_stateItemCount,
    XmlParser_itemRule,
    XmlParser_itemDot,
    XmlParser_clearStack,
    XmlParser_pushToken,
    XmlParser_stackDepth,
    XmlParser_stackEntry,
    XmlParser_setTarget,
    XmlParser_getResult,
};

const TypeRecord XmlParser_typeRecord = ClassKit_class(kXmlParserTypeId, kLrParserTypeId, &XmlParser_classTable);

}  // namespace qu
