// The XPath parser: the generated tables, the shared LALR(1) lookups and
// one reduce action per rule building the compiled query.
#include "document/xpath/xpath_parser.h"

#include <algorithm>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "document/lexer/lexer.h"
#include "document/xpath/xpath_evaluator.h"
#include "document/xpath/xpath_lexer.h"

namespace qu {
namespace xpath_grammar {
#include "document/xpath/xpath_parser_tables.inc"
}  // namespace xpath_grammar

namespace {

using namespace xpath_grammar;

// The nonterminals, by symbol number.
enum Symbol : uint8_t {
    // Symbols below this one are the terminals, 0 to kXPathAxisSelf (50). Value_release,
    // P_pushToken and P_stackEntry take `symbol < kError` to mean that the entry's value is a
    // token, and the numbers must agree with the generated tables.
    kError = 51,
    kQuery = 52,
    kPathExpr,
    kAbsoluteFirstStep,
    kRelativeFirstStep,
    kNextStepList,
    kStepPtr,
    kNextStep,
    kNodetestPredicates,
    kAxis,
    kPredicateList,
    kPredicate,
    kCompositionPtr,
    kComposition,
    kParenthesized,
    kPredicatePtr,
    kLiteralPredicate,
    kRightOperand,
    kLeftOperand,
    kMutableLeftOperand,
    kFirstLastOperand,
    kComparisonOperator,
    kNodetest,
    kQName,
    kName,
    kFunctionOnString,
    kFunctionParams,
    kFunctionParamsMutableElement,
    kFunctionParamsMutableValue,
    kFunctionParamsMutableBoth,
    kNumericExpression,
    kNumericValue,
    kArithmeticOperator,
    kFunctionDeclaration,
};
// One past the last symbol number, so it can mark an empty result. Zero would not do, as it is the
// end token.
constexpr uint8_t kNoResult = kSymbolCount;

XPathParser* As(LrParser* parser) { return reinterpret_cast<XPathParser*>(parser); }

// Looks up shifts for tokens and gotos for nonterminals in one packed table. Rows overlap there,
// so kPackedCheck must confirm that the slot belongs to `symbol`; otherwise the state's default
// applies. A negative offset works through unsigned wrapping: -3 with symbol 5 gives index 2,
// while -3 with symbol 2 wraps to a huge index and fails the length test.
uint32_t Action(uint32_t state, uint32_t symbol) {
    int32_t offset = kActionOffset[state];
    if (offset != kNoOffset) {
        uint32_t index = uint32_t(offset) + symbol;
        if (index < kPackedLength && kPackedCheck[index] == symbol) return kPackedAction[index];
    }
    return kDefaultAction[state];
}

uint32_t P_symbolCount(EngineCore*, LrParser*) { return kSymbolCount; }
const char* P_symbolName(EngineCore*, LrParser*, uint32_t symbol) {
    return symbol < kSymbolCount ? kSymbolNames[symbol] : nullptr;
}
uint32_t P_ruleCount(EngineCore*, LrParser*) { return kRuleCount; }
// An unknown rule yields 0, which is a symbol number as well, so callers have to compare against
// P_ruleCount to tell the two apart. The item functions below answer in the same way.
uint32_t P_ruleLhs(EngineCore*, LrParser*, uint32_t rule) { return rule < kRuleCount ? kRules[rule].lhs : 0; }
uint32_t P_ruleLength(EngineCore*, LrParser*, uint32_t rule) { return rule < kRuleCount ? kRules[rule].length : 0; }
uint32_t P_ruleSymbol(EngineCore*, LrParser*, uint32_t rule, uint32_t i) {
    if (rule >= kRuleCount || i >= kRules[rule].length) return 0;
    return kRuleSymbols[kRules[rule].offset + i];
}
uint32_t P_stateCount(EngineCore*, LrParser*) { return kStateCount; }
uint32_t P_stateItemCount(EngineCore*, LrParser*, uint32_t state) {
    return state < kStateCount ? uint32_t(kItemStart[state + 1] - kItemStart[state]) : 0;
}
const LrItemRecord* Item(uint32_t state, uint32_t i) {
    // The items of a state end where those of the next begin, so kItemStart needs one entry more
    // than there are states.
    if (state >= kStateCount || i >= uint32_t(kItemStart[state + 1] - kItemStart[state])) return nullptr;
    return &kItems[kItemStart[state] + i];
}
uint32_t P_itemRule(EngineCore*, LrParser*, uint32_t state, uint32_t i) {
    const LrItemRecord* item = Item(state, i);
    return item ? item->rule : 0;
}
uint32_t P_itemDot(EngineCore*, LrParser*, uint32_t state, uint32_t i) {
    const LrItemRecord* item = Item(state, i);
    return item ? item->dot : 0;
}

void Text_free(EngineCore* engine, uint8_t* text) { CoreServices_free(engine, text); }

// Makes a terminated copy. An empty text still gets its one byte, so NULL means that the
// allocation failed. The length is widened before 1 is added, which keeps the largest 32-bit
// length from wrapping to 0.
uint8_t* Text_copy(EngineCore* engine, const uint8_t* text, uint32_t length) {
    auto* copy = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, uint64_t(length) + 1));
    if (!copy) return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Gives back what a stack entry's value owns, by its symbol.
void Value_release(EngineCore* engine, uint8_t symbol, XPathValue& v) {
    // The symbol is the sole record of which member of the value is in use, so an entry must carry
    // the symbol its value was built for.
    switch (symbol) {
        case kQuery: XPathEvaluator_freeQuery(engine, v.query, 0); break;
        case kPathExpr:
        case kAbsoluteFirstStep:
        case kRelativeFirstStep:
        case kNextStep:
        case kNodetestPredicates: XPathEvaluator_freeNode(engine, v.step, 0); break;
        // Freeing from `first` is enough, because `last` points into the same chain.
        case kNextStepList: XPathEvaluator_freeNode(engine, v.list.first, 0); break;
        case kPredicateList:
        case kPredicate:
        case kPredicatePtr:
        case kLiteralPredicate:
        case kFunctionParams:
        case kFunctionParamsMutableElement:
        case kFunctionParamsMutableValue:
        case kFunctionParamsMutableBoth: XPathEvaluator_freeFilter(engine, v.filter, 0); break;
        case kRightOperand:
            // Just strings own memory here; for the other kinds `value` holds the number itself.
            if (v.right.kind == QU_VALUE_STRING) Text_free(engine, reinterpret_cast<uint8_t*>(v.right.value));
            break;
        case kLeftOperand:
        case kMutableLeftOperand:
        case kFirstLastOperand: Text_free(engine, v.operand.name); break;
        case kNodetest:
        case kQName:
        case kName: Text_free(engine, v.text); break;
        default:
            // Gives back the reference that P_pushToken retained. The start entry at the bottom of
            // the stack has symbol 0 and no token, hence the test.
            if (symbol < kError && v.token) v.token->owner->release(engine, v.token->owner->context, v.token);
            break;
    }
    // Leaves nothing behind that a second release of the same entry could find.
    std::memset(&v, 0, sizeof v);
}

// Ends a parse, whether it failed or completed. Pending bindings are dropped along with the stack,
// because they point into steps and filters that were just freed or already belong to a finished
// query. A stored result is left alone.
void P_clearStack(EngineCore* engine, LrParser* base) {
    XPathParser* p = As(base);
    for (int32_t i = p->top; i >= 0; --i) Value_release(engine, p->stack[i].symbol, p->stack[i].value);
    p->top = -1;
    p->bindingCount = 0;
}

uint64_t Key_of(const LexerToken* token) { return uint64_t(token->startLine) << 32 | token->startColumn; }

// The reductions of one rule over its right side.
class Reduction {
public:
    // Actions move what they need out of the right side with `take`. P_reduce releases what
    // remains there, and on failure also releases `out` by the rule's left symbol, so `out` must
    // hold nothing or a value of that symbol's kind.
    Reduction(EngineCore* engine, XPathParser* parser, XPathStackEntry* rhs) : engine(engine), p(parser), rhs(rhs) {}

    XPathValue out{};

    // Builds `out` for `rule`; false fails the parse (the right side is released by the caller).
    bool run(uint32_t rule);

private:
    EngineCore* engine;
    XPathParser* p;
    XPathStackEntry* rhs;

    XPathValue& at(uint32_t i) { return rhs[i].value; }
    LexerToken* token(uint32_t i) { return rhs[i].value.token; }
    template <class T>
    T take(T& field) {
        // Emptying the field is what transfers ownership: the release of the right side in
        // P_reduce then no longer finds the value that has moved into `out`.
        T value = field;
        field = T{};
        return value;
    }

    // The name stays NULL, which stands for any name, until an action or a binding sets it.
    DomQueryNode* newStep(uint32_t kind) {
        auto* step = static_cast<DomQueryNode*>(CoreServices_allocateZeroed(engine, sizeof(DomQueryNode), 1));
        if (!step) {
            print("XPathParser_allocateDomQueryNode error;");
            return nullptr;
        }
        step->kind = kind;
        step->nameKind = QU_VALUE_STRING;
        return step;
    }
    DomQueryFilter* newFilter(uint8_t kind) {
        auto* filter = static_cast<DomQueryFilter*>(CoreServices_allocateZeroed(engine, sizeof(DomQueryFilter), 1));
        if (!filter) {
            print("XPathParser_allocateDomQueryFilter error when parsing predicate;");
            return nullptr;
        }
        filter->kind = kind;
        filter->u.name.kind = QU_VALUE_STRING;
        return filter;
    }
    void print(const char* message) {
        if (p->base.printer) TextPrinter_printf(engine, p->base.printer, "%s", message);
    }
    // Remembers the address a placeholder's value will be written to later. The slot lies inside a
    // heap step or filter that is passed on by pointer, so it stays valid while the tree is put
    // together; growing the bindings array moves the entries, not the slots.
    bool bind(uint32_t kind, void* slot, uint32_t* slotKind, uint64_t key) {
        if (!GrowthRule_reserve(engine, p->bindings, p->bindingCapacity, uint64_t(p->bindingCount) + 1)) return false;
        p->bindings[p->bindingCount++] = {{kind, 0, slot, slotKind}, key};
        return true;
    }

    // The step `ntp` with `kind`, behind a descendant step of any name when `throughDescendants`.
    bool step(uint32_t kind, uint32_t ntpIndex, bool throughDescendants = false) {
        // `ntpIndex` is the place of the node test in the right side. Its step was built with the
        // kind QU_XPATH_STEP_UNSET and receives its axis here.
        DomQueryNode* s = take(at(ntpIndex).step);
        s->kind = kind;
        if (throughDescendants) {
            DomQueryNode* any = newStep(QU_XPATH_STEP_DESCENDANT);
            if (!any) {
                XPathEvaluator_freeNode(engine, s, 0);
                return false;
            }
            // The chain now has two steps and `out` holds its head, which is why rules that append
            // behind a step go through `tail` first.
            any->next = s;
            s = any;
        }
        out.step = s;
        return true;
    }
    static DomQueryNode* tail(DomQueryNode* s) {
        while (s->next) s = s->next;
        return s;
    }
    // A literal filter from an operand, its name placeholder bound.
    DomQueryFilter* literal(XPathOperand& operand) {
        DomQueryFilter* f = newFilter(QU_XPATH_FILTER_LITERAL);
        if (!f) return nullptr;
        f->axis = operand.axis;
        f->operandKind = operand.kind;
        f->u.name.text = take(operand.name);
        // If the filter is freed after a successful bind, the entry for it is still pending. The
        // failed reduction makes P_pushToken call P_clearStack, which discards it.
        if (operand.placeholder && !bind(QU_VALUE_STRING, &f->u.name.text, &f->u.name.kind, operand.key)) {
            XPathEvaluator_freeFilter(engine, f, 0);
            return nullptr;
        }
        return f;
    }
    bool setRight(DomQueryFilter* f, XPathRightValue& right) {
        f->valueKind = right.kind;
        // The value moves into the filter before the bind is tried, so a caller that frees the
        // filter after a failure frees the string as well.
        f->value = take(right.value);
        if (right.placeholder && !bind(right.kind, &f->value, &f->valueKind, right.key)) return false;
        return true;
    }
    XPathOperand operand(uint32_t axis, uint8_t* name = nullptr, uint8_t kind = QU_XPATH_OPERAND_VALUE) {
        XPathOperand o{};
        o.axis = axis;
        o.kind = kind;
        o.name = name;
        return o;
    }
    // Leaves the name NULL and keeps the token's position instead, since the token is released
    // with the right side before the bindings are sorted.
    XPathOperand placeholderOperand(uint32_t axis, const LexerToken* t) {
        XPathOperand o = operand(axis);
        o.placeholder = 1;
        o.key = Key_of(t);
        return o;
    }
    // Treats NULL as a failed allocation. The empty predicate list of rule 25, where NULL is a
    // regular value, therefore does not pass through here.
    bool filter(DomQueryFilter* f) {
        out.filter = f;
        return f != nullptr;
    }
    // Takes over both sides in either outcome: they end up in the new filter or are freed, so
    // callers must have moved them out of the right side.
    bool composition(uint8_t op, DomQueryFilter* left, DomQueryFilter* right) {
        DomQueryFilter* f = newFilter(QU_XPATH_FILTER_COMPOSITION);
        if (!f) {
            XPathEvaluator_freeFilter(engine, left, 0);
            XPathEvaluator_freeFilter(engine, right, 0);
            return false;
        }
        f->op = op;
        f->u.composition.left = left;
        f->u.composition.right = right;
        out.filter = f;
        return true;
    }
    // A function's operand and its string: a literal or a "%s".
    bool functionParams(XPathOperand o, uint32_t stringIndex, bool placeholderString) {
        // Leaves `op` unset; rules 34 to 37 fill in which function it is once the whole call is
        // reduced.
        DomQueryFilter* f = literal(o);
        if (!f) return false;
        XPathRightValue right{};
        right.kind = QU_VALUE_STRING;
        if (placeholderString) {
            right.placeholder = 1;
            right.key = Key_of(token(stringIndex));
        } else {
            right.value = reinterpret_cast<uint64_t>(take(at(stringIndex).text));
        }
        if (!setRight(f, right)) {
            XPathEvaluator_freeFilter(engine, f, 0);
            return false;
        }
        return filter(f);
    }
    bool comparison(XPathOperand& left, uint32_t op, XPathRightValue& right) {
        // Covers string placeholders too, as they carry the same kind. Comparing a text with <
        // fails the parse, and the operands are still in the right side at that point, so P_reduce
        // releases them.
        if (right.kind == QU_VALUE_STRING) {
            // Texts compare for equality or inequality only.
            if (op == QU_XPATH_EQ) op = QU_XPATH_STRING_EQUAL;
            else if (op != QU_XPATH_NE) return false;
        }
        DomQueryFilter* f = literal(left);
        if (!f) return false;
        f->op = uint8_t(op);
        if (!setRight(f, right)) {
            XPathEvaluator_freeFilter(engine, f, 0);
            return false;
        }
        return filter(f);
    }
    // 64-bit folding; results a 32-bit integer cannot hold are refused.
    bool fold(XPathNumber a, uint32_t op, XPathNumber b) {
        // Kinds are not converted: 1 + 2.5 is refused. Remainders of floats are refused as well,
        // by the default case below.
        if (a.kind != b.kind) return false;
        XPathNumber r = a;
        if (a.kind == QU_VALUE_FLOAT) {
            switch (op) {
                case QU_XPATH_PLUS: r.real = a.real + b.real; break;
                case QU_XPATH_MINUS: r.real = a.real - b.real; break;
                case QU_XPATH_TIMES: r.real = a.real * b.real; break;
                default: return false;
            }
        } else {
            // With both operands within 32 bits, the largest product is 2^62 in size, so the
            // 64-bit arithmetic below cannot overflow.
            if (!fitsInt32(a.integer) || !fitsInt32(b.integer)) return false;
            switch (op) {
                case QU_XPATH_PLUS: r.integer = a.integer + b.integer; break;
                case QU_XPATH_MINUS: r.integer = a.integer - b.integer; break;
                case QU_XPATH_TIMES: r.integer = a.integer * b.integer; break;
                default:
                    // The 32-bit remainder of INT32_MIN by -1 overflows where 64 bits do not.
                    if (b.integer == 0 || (a.integer == INT32_MIN && b.integer == -1)) return false;
                    r.integer = a.integer % b.integer;
                    break;
            }
            // 2147483647 + 1 is computed correctly as 2147483648 and then refused here. This also
            // keeps each intermediate result of a longer expression within 32 bits.
            if (!fitsInt32(r.integer)) return false;
        }
        out.number = r;
        return true;
    }
    static bool fitsInt32(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
    bool numberToRight(XPathNumber n, XPathRightValue* right) {
        *right = {};
        right->kind = n.kind;
        if (n.kind == QU_VALUE_FLOAT) {
            // Copies the bits of the float, not its numeric value; the bytes of `value` beyond
            // them are zero from the reset above.
            std::memcpy(&right->value, &n.real, sizeof n.real);
            return true;
        }
        if (!fitsInt32(n.integer)) return false;
        // Stores the 32-bit pattern with a zero upper half: -1 becomes 0x00000000FFFFFFFF. Readers
        // have to go by `kind` to get the sign back.
        right->value = uint64_t(uint32_t(int32_t(n.integer)));
        return true;
    }
    bool query();
};

bool Reduction::query() {
    auto* q = static_cast<DomMutableQuery*>(CoreServices_allocateZeroed(engine, sizeof(DomMutableQuery), 1));
    if (!q) {
        print("XPathParser_allocateDomMutableQuery error;");
        return false;
    }
    // Bindings arise in the order of reductions, which is not the order of the text. In a step
    // with a placeholder for its name and another in its predicate, the predicate is reduced first
    // although it stands second. Sorting by position restores the written order.
    std::stable_sort(p->bindings, p->bindings + p->bindingCount,
                     [](const XPathPendingBinding& a, const XPathPendingBinding& b) { return a.key < b.key; });
    if (p->bindingCount) {
        q->bindings =
            static_cast<DomQueryBinding*>(CoreServices_allocate(engine, sizeof(DomQueryBinding), p->bindingCount));
        if (!q->bindings) {
            // The first step has not been taken out of the right side yet, so freeing the bare
            // query is enough; P_reduce releases the step.
            CoreServices_free(engine, q);
            return false;
        }
        for (uint32_t i = 0; i < p->bindingCount; ++i) q->bindings[i] = p->bindings[i].binding;
        q->count = q->capacity = p->bindingCount;
    }
    // The entries have been copied into the query, which now owns the steps they point into.
    p->bindingCount = 0;
    q->first = take(at(0).step);
    out.query = q;
    return true;
}

// Axis codes of rules 96 to 108.
constexpr uint8_t kNamedAxes[13] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
// Indexed by the distance from the first rule of each group, so the order must follow the grammar:
// rule 70 picks entry 1, QU_XPATH_GE.
constexpr uint8_t kComparisons[6] = {QU_XPATH_LE, QU_XPATH_GE, QU_XPATH_NE, QU_XPATH_EQ, QU_XPATH_LT, QU_XPATH_GT};
constexpr uint8_t kFunctions[3] = {QU_XPATH_CONTAINS, QU_XPATH_STARTS_WITH, QU_XPATH_ENDS_WITH};
constexpr uint8_t kArithmetic[4] = {QU_XPATH_MOD, QU_XPATH_PLUS, QU_XPATH_MINUS, QU_XPATH_TIMES};

bool Reduction::run(uint32_t rule) {
    // The case labels are the rule numbers of the generated tables, and `at(i)` is symbol i of
    // that rule's right side. A change to the grammar that renumbers rules or moves symbols has to
    // be carried over here.
    switch (rule) {
        case 0: return query();
        case 1:
        case 2: {
            DomQueryNode* first = take(at(0).step);
            XPathStepList list = take(at(1).list);
            // Joins the first step to the list, which may be empty. If the first step is D then S
            // and the list is A then B, rule 1 gives D, S, A, B, and rule 2 puts a root step in
            // front. Once joined, freeing `first` frees the list too.
            tail(first)->next = list.first;
            if (rule == 2) {
                DomQueryNode* root = newStep(QU_XPATH_STEP_ROOT);
                if (!root) {
                    XPathEvaluator_freeNode(engine, first, 0);
                    return false;
                }
                root->next = first;
                first = root;
            }
            out.step = first;
            return true;
        }
        case 3: {
            DomQueryNode* self = newStep(QU_XPATH_STEP_SELF);
            if (!self) return false;
            self->predicate = take(at(1).filter);
            out.step = self;
            return true;
        }
        // The rules for single steps differ in where the axis code and the node test stand: here
        // the axis is symbol 1 and the node test symbol 2. Rules without a written axis pass a
        // fixed one.
        case 4: return step(at(1).code, 2);
        case 5: return step(QU_XPATH_STEP_CHILD, 1);
        case 6: return step(QU_XPATH_STEP_DESCENDANT, 1);
        case 7: return step(at(1).code, 2, true);
        case 8: return step(QU_XPATH_STEP_NUMBER_SIGN, 1);
        case 9: return step(at(0).code, 1);
        case 10: return step(QU_XPATH_STEP_CHILD, 2);
        case 11: return step(at(2).code, 3);
        case 12: return step(QU_XPATH_STEP_DESCENDANT, 2);
        // The node test is the first symbol here, with no separator or axis before it, and the
        // step walks the descendants, not just the children.
        case 13: return step(QU_XPATH_STEP_DESCENDANT, 0);
        case 14: return (out.step = newStep(QU_XPATH_STEP_PARENT)) != nullptr;
        case 15: return step(at(2).code, 3, true);
        case 16: out.list = {}; return true;
        case 17: {
            XPathStepList list = take(at(0).list);
            DomQueryNode* next = take(at(1).step);
            if (list.last) list.last->next = next;
            else list.first = next;
            // The added step may itself be a chain of two, so the end is searched for instead of
            // taking `next`.
            list.last = tail(next);
            out.list = list;
            return true;
        }
        case 18: return step(at(1).code, 2);
        case 19: return step(QU_XPATH_STEP_CHILD, 1);
        case 20: return step(QU_XPATH_STEP_DESCENDANT, 1);
        case 21: return (out.step = newStep(at(1).code)) != nullptr;
        case 22: return step(at(1).code, 2, true);
        case 23:
        case 24: {
            DomQueryNode* s = newStep(QU_XPATH_STEP_UNSET);
            if (!s) return false;
            // A written name is moved in from the node test. For rule 23 symbol 0 is a placeholder
            // token, so the name's slot is bound instead.
            if (rule == 24) s->name = take(at(0).text);
            else if (!bind(QU_VALUE_STRING, &s->name, &s->nameKind, Key_of(token(0)))) {
                XPathEvaluator_freeNode(engine, s, 0);
                return false;
            }
            s->predicate = take(at(1).filter);
            out.step = s;
            return true;
        }
        // A step without predicates has a NULL filter, and this counts as success.
        case 25: out.filter = nullptr; return true;
        case 26: {
            DomQueryFilter* left = take(at(0).filter);
            DomQueryFilter* right = take(at(1).filter);
            // The first predicate is used as it is, and later ones nest to the left: [a][b][c]
            // becomes (a then b) then c, in the order written.
            if (!left) return filter(right);
            return composition(QU_XPATH_AND_THEN, left, right);
        }
        case 27:
        case 28: out.filter = take(at(1).filter); return true;
        case 29:
        case 30:
            return composition(rule == 29 ? QU_XPATH_OR : QU_XPATH_AND, take(at(0).filter), take(at(2).filter));
        case 31: out.filter = take(at(0).filter); return true;
        case 32:
        case 33: {
            // A bare number is short for a test of the position: [3] turns into position = 3.
            // Positions count from 1, so [0], negative numbers and floats fail the parse.
            XPathOperand o = operand(0, nullptr, QU_XPATH_OPERAND_POSITION);
            XPathRightValue right{};
            if (rule == 32) {
                right.kind = QU_VALUE_UINT32;
                right.placeholder = 1;
                right.key = Key_of(token(0));
            } else {
                XPathNumber n = at(0).number;
                if (n.kind != QU_VALUE_INT32 || n.integer < 1 || !numberToRight(n, &right)) return false;
            }
            return comparison(o, QU_XPATH_EQ, right);
        }
        case 34:
        case 35:
        case 36:
        case 37:
            out.filter = take(at(3).filter);
            // The filter cannot be NULL, because functionParams fails its rule instead of
            // delivering one. The function's code was produced by the reduction of symbol 1.
            out.filter->op = uint8_t(at(1).code);
            return true;
        // Rules 38 to 47 combine the forms of the operand (the node itself, a child name, an axis
        // with a name) with a literal or placeholder string. The string is symbol 2, or 3 when an
        // axis takes up a place of its own.
        case 38: return functionParams(operand(QU_XPATH_STEP_SELF), 2, false);
        case 39: return functionParams(operand(QU_XPATH_STEP_CHILD, take(at(0).text)), 2, false);
        case 40: return functionParams(operand(at(0).code, take(at(1).text)), 3, false);
        case 41: return functionParams(operand(QU_XPATH_STEP_SELF), 2, true);
        case 42: return functionParams(placeholderOperand(QU_XPATH_STEP_CHILD, token(0)), 2, false);
        case 43: return functionParams(placeholderOperand(at(0).code, token(1)), 3, false);
        case 44: return functionParams(operand(QU_XPATH_STEP_CHILD, take(at(0).text)), 2, true);
        case 45: return functionParams(operand(at(0).code, take(at(1).text)), 3, true);
        case 46: return functionParams(placeholderOperand(QU_XPATH_STEP_CHILD, token(0)), 2, true);
        case 47: return functionParams(placeholderOperand(at(0).code, token(1)), 3, true);
        case 48:
        case 49: return filter(literal(at(0).operand));
        case 50: {
            DomQueryFilter* f = literal(at(0).operand);
            if (!f) return false;
            // The arithmetic travels in the operand until here. For last() - 1, rule 66 records
            // QU_XPATH_MINUS and the offset 1, and this rule stores them as the filter's operator
            // and its unsigned value.
            f->op = at(0).operand.arithmetic;
            f->valueKind = QU_VALUE_UINT32;
            f->value = at(0).operand.offset;
            return filter(f);
        }
        case 51:
        case 52: return comparison(at(0).operand, at(1).code, at(2).right);
        case 53: out.operand = operand(QU_XPATH_STEP_SELF); return true;
        case 54: out.operand = operand(QU_XPATH_STEP_CHILD, take(at(0).text)); return true;
        case 55: out.operand = operand(at(0).code, take(at(1).text)); return true;
        case 56: out.operand = operand(0, nullptr, QU_XPATH_OPERAND_POSITION); return true;
        case 57: out.operand = placeholderOperand(QU_XPATH_STEP_CHILD, token(0)); return true;
        case 58: out.operand = placeholderOperand(at(0).code, token(1)); return true;
        case 59:
        case 60:
        case 62:
            out.right = {};
            // The kind is known from the sort of placeholder; the value stays 0 until it is bound.
            // The key keeps its place in the text after the token is gone.
            out.right.kind = rule == 59 ? QU_VALUE_UINT32 : rule == 60 ? QU_VALUE_INT64 : QU_VALUE_STRING;
            out.right.placeholder = 1;
            out.right.key = Key_of(token(0));
            return true;
        case 61:
            out.right = {};
            out.right.kind = QU_VALUE_STRING;
            out.right.value = reinterpret_cast<uint64_t>(take(at(0).text));
            return true;
        case 63: return numberToRight(at(0).number, &out.right);
        case 64: return false;  // first() and last() are no values to compare with
        case 65:
        case 66:
            out.operand = operand(0, nullptr, rule == 65 ? QU_XPATH_OPERAND_FIRST : QU_XPATH_OPERAND_LAST);
            out.operand.arithmetic = uint8_t(at(1).code);
            out.operand.offset = uint32_t(token(2)->value);
            return true;
        case 67:
        case 68:
            out.operand = operand(0, nullptr, rule == 67 ? QU_XPATH_OPERAND_FIRST : QU_XPATH_OPERAND_LAST);
            return true;
        case 75: out.text = nullptr; return true;
        case 76: out.text = take(at(0).text); return true;
        // The text is copied because the token goes back to its owner as soon as this reduction
        // ends, while the query lives on. Rule 78 copies the unescaped value of a string, not its
        // source text.
        case 77: return (out.text = Text_copy(engine, token(0)->text, uint32_t(token(0)->textLength))) != nullptr;
        case 78:
            return (out.text = Text_copy(engine, reinterpret_cast<const uint8_t*>(token(0)->value),
                                         token(0)->valueLength)) != nullptr;
        case 82: out.number = at(0).number; return true;
        case 83: return fold(at(0).number, at(1).code, at(2).number);
        case 84:
        case 85:
            // The number is symbol 0 in rule 84 and follows the sign as symbol 1 in rule 85, hence
            // `rule - 84`. Holding it in 64 bits lets 2147483648 be negated to INT32_MIN; without
            // the sign it is refused later by fitsInt32.
            out.number = {QU_VALUE_INT32, 0, int64_t(uint32_t(token(rule - 84)->value)), 0.0f};
            if (rule == 85) out.number.integer = -out.number.integer;
            return true;
        case 86: {
            double value;
            std::memcpy(&value, &token(0)->value, sizeof value);
            // Narrowing to a float can round: 16777217.0 becomes 16777216.
            out.number = {QU_VALUE_FLOAT, 0, 0, float(value)};
            return true;
        }
        case 91: out.code = 0; return true;
        case 92: out.code = 1; return true;
        case 93: out.code = QU_XPATH_STEP_SELF; return true;
        case 94: out.code = QU_XPATH_STEP_PARENT; return true;
        case 95: out.code = QU_XPATH_STEP_ATTRIBUTE; return true;
        default:
            // These rules deliver just a code, found by the distance from the start of their
            // range: rule 96 gives axis 8 and rule 108 gives 20. A rule number outside the handled
            // ones fails the parse.
            if (rule >= 69 && rule <= 74) out.code = kComparisons[rule - 69];
            else if (rule >= 79 && rule <= 81) out.code = kFunctions[rule - 79];
            else if (rule >= 87 && rule <= 90) out.code = kArithmetic[rule - 87];
            else if (rule >= 96 && rule <= 108) out.code = kNamedAxes[rule - 96];
            else return false;
            return true;
    }
}

// Takes over `value` on success only; after a false the caller still has to release it. `at`
// serves nothing but the position in the message.
bool Stack_push(EngineCore* engine, XPathParser* p, uint32_t state, uint8_t symbol, const XPathValue& value,
                const LexerToken* at) {
    if (p->top + 1 >= int32_t(kXPathParserStack)) {
        if (p->base.printer)
            TextPrinter_printf(engine, p->base.printer, "%s:%d:%d: error: expression nested too deeply\n",
                               p->base.sourceName ? p->base.sourceName : "", int(at ? at->startLine : 0),
                               int(at ? at->startColumn : 0));
        return false;
    }
    XPathStackEntry& e = p->stack[++p->top];
    e.value = value;
    e.state = uint16_t(state);
    e.symbol = symbol;
    return true;
}

// Pops the right side, builds the left side's value and pushes the goto
// state: 0 to go on, 1 when the query is complete, -1 on a failure.
int32_t P_reduce(EngineCore* engine, XPathParser* p, uint32_t rule, const LexerToken* at) {
    uint32_t length = kRules[rule].length;
    // For a rule with an empty right side this points just above the top entry, and neither the
    // action nor the release loop reads it.
    XPathStackEntry* rhs = &p->stack[p->top + 1 - int32_t(length)];
    Reduction reduction(engine, p, rhs);
    bool ok = reduction.run(rule);
    // Releases the tokens and whatever the action did not take. It has to come after the action,
    // which still reads names and positions from these entries.
    for (uint32_t i = 0; i < length; ++i) Value_release(engine, rhs[i].symbol, rhs[i].value);
    p->top -= int32_t(length);
    uint8_t lhs = uint8_t(kRules[rule].lhs);
    if (!ok) {
        Value_release(engine, lhs, reduction.out);
        return -1;
    }
    if (rule == 0) {
        // The finished query is kept apart from the stack, so the P_clearStack that follows does
        // not free it. The slot is empty at this point because P_pushToken released any older
        // result when the parse began.
        p->resultSymbol = lhs;
        p->result = reduction.out;
        return 1;
    }
    // Popping has uncovered the state in which the rule began, and the goto is looked up from
    // there.
    uint32_t next = Action(p->stack[p->top].state, lhs);
    if (next >= kStateCount || !Stack_push(engine, p, next, lhs, reduction.out, at)) {
        Value_release(engine, lhs, reduction.out);
        return -1;
    }
    return 0;
}

void Result_release(EngineCore* engine, XPathParser* p) {
    if (p->resultSymbol != kNoResult) Value_release(engine, p->resultSymbol, p->result);
    p->resultSymbol = kNoResult;
}

// Returns 0 when the token was shifted and more are expected, 1 when the query is complete and -1
// on failure. After 1 and after a failed parse the stack is empty, so the next token begins a new
// parse.
int32_t P_pushToken(EngineCore* engine, LrParser* base, LexerToken* token) {
    XPathParser* p = As(base);
    if (!token) return -1;
    if (p->top < 0) {
        // A new parse discards a result that nobody took, so XPathParser_takeQuery has to be
        // called before the next token is pushed.
        Result_release(engine, p);
        if (!Stack_push(engine, p, 0, 0, XPathValue{}, token)) return -1;
    }
    // Keeps the symbol within the terminals: any code outside 0 to 50 is handled as the end
    // symbol.
    uint32_t symbol = token->code >= 0 && uint32_t(token->code) < kError ? uint32_t(token->code) : 0;
    for (;;) {
        uint32_t state = p->stack[p->top].state;
        uint32_t action = Action(state, symbol);
        // Actions are numbered in three bands: below kStateCount is a shift to that state, the
        // next kRuleCount values are reductions, and anything higher is a syntax error. A
        // reduction does not use up the token, so the loop tries it again in the new state.
        if (action < kStateCount) {
            XPathValue value{};
            // The stack holds a reference of its own, because the caller may give up the token
            // once this returns.
            value.token = token->owner->retain(engine, token->owner->context, token);
            if (!Stack_push(engine, p, action, uint8_t(symbol), value, token)) {
                Value_release(engine, uint8_t(symbol), value);
                P_clearStack(engine, base);
                return -1;
            }
            return 0;
        }
        if (action < kStateCount + kRuleCount) {
            int32_t result = P_reduce(engine, p, action - kStateCount, token);
            if (result < 0) {
                P_clearStack(engine, base);
                return -1;
            }
            if (result == 1) {
                P_clearStack(engine, base);
                return 1;
            }
            continue;
        }
        // Counts syntax errors; a failed reduction returns -1 without adding to it.
        ++p->errors;
        LrParser_reportSyntaxError(engine, base, state, token);
        P_clearStack(engine, base);
        return -1;
    }
}

uint32_t P_stackDepth(EngineCore*, LrParser* base) { return uint32_t(As(base)->top + 1); }

bool P_stackEntry(EngineCore*, LrParser* base, uint32_t i, LrStackEntryView* out) {
    XPathParser* p = As(base);
    // Compared as signed 64-bit values because `top` is -1 on an empty stack, which would turn
    // into a huge index if taken as unsigned. Entry 0 is the start entry, whose token is NULL.
    if (int64_t(i) > int64_t(p->top) || !out) return false;
    const XPathStackEntry& e = p->stack[i];
    *out = {e.state, e.symbol, e.symbol < kError ? e.value.token : nullptr};
    return true;
}

void P_setTarget(EngineCore*, LrParser* base, void* target) { As(base)->target = target; }
// The pointer leads into the parser, which still owns the result; it stops being meaningful once
// the query is taken or another parse begins.
void* P_getResult(EngineCore*, LrParser* base) {
    XPathParser* p = As(base);
    return p->resultSymbol == kNoResult ? nullptr : &p->result;
}

bool P_construct(EngineCore* engine, void* object) {
    auto* p = static_cast<XPathParser*>(object);
    if (!LrParser_create(engine, p)) return false;
    // An empty stack is -1 and an empty result is kNoResult. Both must be in place before a token
    // is pushed or the parser is destroyed, as both paths release whatever these fields announce.
    p->top = -1;
    p->errors = 0;
    p->resultSymbol = kNoResult;
    std::memset(&p->result, 0, sizeof p->result);
    p->target = nullptr;
    p->bindings = nullptr;
    p->bindingCount = p->bindingCapacity = 0;
    return true;
}

void P_destroy(EngineCore* engine, void* object) {
    auto* p = static_cast<XPathParser*>(object);
    // Stack and result are released while the base is still intact, and LrParser_destroy comes
    // last.
    P_clearStack(engine, &p->base);
    Result_release(engine, p);
    CoreServices_free(engine, p->bindings);
    LrParser_destroy(engine, p);
}

const ConstructorTable XPathParser_constructors = {P_construct, nullptr, nullptr};
const ClassTable XPathParser_classTable =
    ClassKit_table(ClassKit_instanceSize<XPathParser>, &XPathParser_methods.header, &XPathParser_constructors);

}  // namespace

DomMutableQuery* XPathParser_takeQuery(XPathParser* p) {
    // Hands the query to the caller, who must free it. The slot is marked empty, so neither the
    // next parse nor P_destroy frees it as well, and a second call returns NULL.
    if (p->resultSymbol != kQuery) return nullptr;
    DomMutableQuery* query = p->result.query;
    p->resultSymbol = kNoResult;
    std::memset(&p->result, 0, sizeof p->result);
    return query;
}

const LrParserMethods XPathParser_methods = {
    {P_destroy, &XPathParser_typeRecord},
    P_symbolCount,
    P_symbolName,
    P_ruleCount,
    P_ruleLhs,
    P_ruleLength,
    P_ruleSymbol,
    P_stateCount,
    P_stateItemCount,
    P_itemRule,
    P_itemDot,
    P_clearStack,
    P_pushToken,
    P_stackDepth,
    P_stackEntry,
    P_setTarget,
    P_getResult,
};

const TypeRecord XPathParser_typeRecord = ClassKit_class(kXPathParserTypeId, kLrParserTypeId, &XPathParser_classTable);

}  // namespace qu
