// Compiling and freeing queries: the lexer and parser run over the text,
// then steps whose predicates use last() are turned into reversed walks
// that count with first(). Also the preparation of bound queries and the
// interning of their texts.
#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/type_registry.h"
#include "document/lexer/lexer.h"
#include "document/tree/dom_tree.h"
#include "document/xpath/xpath_evaluator.h"
#include "document/xpath/xpath_lexer.h"
#include "document/xpath/xpath_parser.h"

namespace qu {
namespace {

// Builds a query from expression text and manages the texts it holds. XPathEvaluator_compile feeds
// tokens to the parser, takes the finished query and rewrites last() into a backward walk. After
// that XPathQuery_bindStrings interns the texts for one tree, and XPathEvaluator_prepare picks
// cheaper child and self tests once the arguments are bound. The kind stored beside a text says
// whether the query owns it, so freeing works at any point in this sequence.
void Owned_free(EngineCore* engine, uint32_t kind, const void* text) {
    if (kind == QU_VALUE_STRING) CoreServices_free(engine, const_cast<void*>(text));
}

// The first last() operand of a predicate tree, left side before right; *count gets how many there are.
DomQueryFilter* Last_find(DomQueryFilter* f, uint32_t* count) {
    if (!f) return nullptr;
    if (f->kind == QU_XPATH_FILTER_COMPOSITION) {
        // Both sides are searched even when the left one has a hit, because the caller needs the
        // full count to refuse a predicate with two last() operands.
        DomQueryFilter* left = Last_find(f->u.composition.left, count);
        DomQueryFilter* right = Last_find(f->u.composition.right, count);
        return left ? left : right;
    }
    if (f->operandKind != QU_XPATH_OPERAND_LAST) return nullptr;
    ++*count;
    return f;
}

// Gives the walk that visits the same nodes from the far end. An axis without one becomes
// unsupported: the expression still compiles, but its evaluation fails.
uint32_t Step_reversed(uint32_t kind) {
    switch (kind) {
        case QU_XPATH_STEP_CHILD_NAMED:
        case QU_XPATH_STEP_CHILD_ANY:
        case QU_XPATH_STEP_CHILD: return QU_XPATH_STEP_CHILD_REVERSE;
        case QU_XPATH_STEP_DESCENDANT: return QU_XPATH_STEP_DESCENDANT_REVERSE;
        case QU_XPATH_STEP_DESCENDANT_OR_SELF: return QU_XPATH_STEP_DESCENDANT_OR_SELF_REVERSE;
        // The sibling axes run toward the context from its far end: the opposite
        // axis would start at the context and walk away from the nodes wanted.
        case QU_XPATH_STEP_FOLLOWING_SIBLING: return QU_XPATH_STEP_FOLLOWING_SIBLING_REVERSE;
        case QU_XPATH_STEP_PRECEDING_SIBLING: return QU_XPATH_STEP_PRECEDING_SIBLING_REVERSE;
        default: return QU_XPATH_STEP_UNSUPPORTED;
    }
}

// last() counts from the end: the step walks backwards and counts with first().
bool Query_rewriteLast(DomQueryNode* step) {
    for (; step; step = step->next) {
        uint32_t count = 0;
        DomQueryFilter* last = Last_find(step->predicate, &count);
        if (!last) continue;
        if (count > 1) return false;  // one walk cannot run both ways
        // On a backward walk the offset counts up from the end. With five children, last() - 1
        // becomes first() + 1, which holds at position 2 of the reversed walk, and that is child
        // 4. A bare last() has no operator and holds at position 1.
        last->operandKind = QU_XPATH_OPERAND_FIRST;
        if (last->op) last->op = QU_XPATH_PLUS;
        step->kind = Step_reversed(step->kind);
    }
    return true;
}

void Filter_prepare(DomQueryFilter* f) {
    if (!f) return;
    if (f->kind == QU_XPATH_FILTER_COMPOSITION) {
        Filter_prepare(f->u.composition.left);
        Filter_prepare(f->u.composition.right);
        return;
    }
    // Positional operands have no axis to prepare.
    if (f->operandKind != QU_XPATH_OPERAND_VALUE) return;
    // The self test and the two child kinds are evaluated directly, whereas a plain child axis
    // would start a nested evaluation for each candidate. A second run finds nothing left to
    // change.
    if (f->axis == QU_XPATH_STEP_SELF) f->kind = QU_XPATH_FILTER_SELF_TEST;
    else if (f->axis == QU_XPATH_STEP_CHILD)
        f->axis = f->u.name.text ? QU_XPATH_STEP_CHILD_NAMED : QU_XPATH_STEP_CHILD_ANY;
}

bool Text_intern(EngineCore* engine, DomTree* tree, const uint8_t** slot, uint32_t* kind) {
    // Borrowed handles are left alone, so interning twice does no harm. A NULL text is left as it
    // is too, since it stands for any name.
    if (*kind != QU_VALUE_STRING || !*slot) return true;
    const uint8_t* handle = DomTree_intern(engine, tree, *slot, *slot + std::strlen(reinterpret_cast<const char*>(*slot)));
    if (!handle) return false;
    // The owned text is freed only after the tree has returned a handle. On failure the slot still
    // holds its text and the matching kind.
    CoreServices_free(engine, const_cast<uint8_t*>(*slot));
    *slot = handle;
    *kind = QU_VALUE_STRING_REF;
    return true;
}

bool Filter_intern(EngineCore* engine, DomTree* tree, DomQueryFilter* f) {
    if (!f) return true;
    if (f->kind == QU_XPATH_FILTER_COMPOSITION)
        return Filter_intern(engine, tree, f->u.composition.left) &&
               Filter_intern(engine, tree, f->u.composition.right);
    if (!Text_intern(engine, tree, &f->u.name.text, &f->u.name.kind)) return false;
    // Numbers share the `value` field with text addresses, so the kind has to be checked before
    // the field is read as a pointer.
    if (f->valueKind != QU_VALUE_STRING || !f->value) return true;
    auto* text = reinterpret_cast<const uint8_t*>(f->value);
    // The value is kept as an integer, hence the detour through a local pointer that is written
    // back only on success.
    if (!Text_intern(engine, tree, &text, &f->valueKind)) return false;
    f->value = reinterpret_cast<uint64_t>(text);
    return true;
}

}  // namespace

void XPathEvaluator_freeFilter(EngineCore* engine, DomQueryFilter* filter, uint8_t unused) {
    if (!filter) return;
    // The union holds either two subtrees or a name, and `kind` decides which may be read. A
    // composition owns its two sides; a leaf owns the texts marked QU_VALUE_STRING.
    if (filter->kind == QU_XPATH_FILTER_COMPOSITION) {
        XPathEvaluator_freeFilter(engine, filter->u.composition.left, unused);
        XPathEvaluator_freeFilter(engine, filter->u.composition.right, unused);
    } else {
        Owned_free(engine, filter->u.name.kind, filter->u.name.text);
        Owned_free(engine, filter->valueKind, reinterpret_cast<const void*>(filter->value));
    }
    CoreServices_free(engine, filter);
}

void XPathEvaluator_freeNode(EngineCore* engine, DomQueryNode* step, uint8_t unused) {
    while (step) {  // iterative: long paths do not recurse
        DomQueryNode* next = step->next;
        // Frees the given step and those after it, so a caller must not hold on to later steps of
        // the path.
        XPathEvaluator_freeFilter(engine, step->predicate, unused);
        Owned_free(engine, step->nameKind, step->name);
        CoreServices_free(engine, step);
        step = next;
    }
}

void XPathEvaluator_freeQuery(EngineCore* engine, DomMutableQuery* query, uint8_t unused) {
    if (!query) return;
    XPathEvaluator_freeNode(engine, query->first, unused);
    // The bindings hold addresses of slots inside the steps and filters just freed, so they are of
    // no use on their own.
    CoreServices_free(engine, query->bindings);
    CoreServices_free(engine, query);
}

DomMutableQuery* XPathEvaluator_compile(EngineCore* engine, const char* expression, TextPrinter* printer) {
    if (!expression) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    auto* lexer = static_cast<Lexer*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kXPathLexerTypeId)));
    auto* parser = static_cast<XPathParser*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kXPathParserTypeId)));
    DomMutableQuery* query = nullptr;
    // Creating either object may fail. In that case nothing is parsed, the result is NULL, and
    // both pointers still go through the destruction below.
    if (lexer && parser) {
        lexer->printer = printer;
        lexer->sourceName = "<>";
        parser->base.printer = printer;
        parser->base.sourceName = "<>";
        const LrParserMethods* m = LrParser_methods(&parser->base);
        m->clearStack(engine, &parser->base);
        if (Lexer_scanString(engine, lexer, reinterpret_cast<const uint8_t*>(expression))) {
            for (;;) {
                // A negative code ends the loop before anything is pushed. Code 0 is still pushed,
                // as the last token, and any nonzero answer from the parser also ends the loop.
                int32_t code = XPathLexer_nextToken(engine, lexer);
                if (code < 0) break;
                int32_t result = m->pushToken(engine, &parser->base, lexer->current);
                if (result != 0 || code == 0) break;
            }
            // Taken before the parser is destroyed, because the query has to outlive it.
            query = XPathParser_takeQuery(parser);
        }
    }
    TypeRegistry_destroyObject(engine, parser);
    TypeRegistry_destroyObject(engine, lexer);
    // Two last() operands in one step make the whole expression fail to compile.
    if (query && !Query_rewriteLast(query->first)) {
        XPathEvaluator_freeQuery(engine, query, 0);
        query = nullptr;
    }
    return query;
}

void XPathEvaluator_prepare(EngineCore*, DomQueryNode* first) {
    for (DomQueryNode* step = first; step; step = step->next) {
        Filter_prepare(step->predicate);
        // Only a step without a predicate may switch, because the walk behind the two new kinds
        // tests names and nothing else. A reversed child step has another kind and is left alone.
        if (step->kind == QU_XPATH_STEP_CHILD && !step->predicate)
            step->kind = step->name || step->nameKind != QU_VALUE_STRING ? QU_XPATH_STEP_CHILD_NAMED
                                                                         : QU_XPATH_STEP_CHILD_ANY;
    }
}

bool XPathQuery_bindStrings(EngineCore* engine, DomTree* tree, DomMutableQuery* query) {
    // Stops at the first failure. Texts interned up to then are marked as borrowed and the rest as
    // owned, so the query can still be freed correctly.
    for (DomQueryNode* step = query->first; step; step = step->next)
        if (!Text_intern(engine, tree, &step->name, &step->nameKind) || !Filter_intern(engine, tree, step->predicate))
            return false;
    return true;
}

}  // namespace qu
