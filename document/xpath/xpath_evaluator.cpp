// The frame machine of XPath evaluation: one init and one next function per
// step kind, predicates evaluated inside the candidate's frame (positions
// count per frame), value comparisons and the visitors.
#include "document/xpath/xpath_evaluator.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/type/class_kit.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {

// Evaluates a compiled path with an explicit stack of frames instead of recursion along the tree.
// XPathEvaluator_pushFrame starts it with the first step; XPathEvaluator_count and
// XPathEvaluator_advance then keep calling the walk of the top frame through the kWalks table. A
// walk finds a candidate, tests it with Candidate_matches and hands a match to Found, which pushes
// a frame for the next step or delivers the node to the visitor. Exhausted frames pop themselves,
// and an empty stack ends the evaluation. Pushing may move the frame array, so a walk updates its
// frame before it calls Found or Frame_push and does not touch it afterwards.
struct XPathFrame {
    DomNodeRecord* current;  // the next candidate
    // Where the step started. Sibling and ancestor walks also compare against it to know when to
    // end.
    DomNodeRecord* context;
    // Borrowed from the query, which must therefore outlive the evaluation.
    const DomQueryNode* step;
    uint32_t position;  // evaluations of the step's predicates in this frame
    uint8_t kind;       // the walk: the step's kind, or a sibling-list walk of a descendant step
    uint8_t state;      // descendant walks: the current node's children were visited
    uint8_t reserved[2];
};

namespace {

// ---- Node navigation ----------------------------------------------------------------------

bool Is_element(const DomNodeRecord* n) { return n && n->kind == QU_DOM_ELEMENT; }
// A document's children are read through Dom_element just like an element's, so both kinds pass
// and others have to be kept out.
bool Has_children(const DomNodeRecord* n) { return n && (n->kind == QU_DOM_ELEMENT || n->kind == QU_DOM_DOCUMENT); }

// The node passed in counts as a candidate itself; callers pass `n->next` to move on.
DomNodeRecord* Element_forward(DomNodeRecord* n) {
    while (n && n->kind != QU_DOM_ELEMENT) n = n->next;
    return n;
}
DomNodeRecord* Element_backward(DomNodeRecord* n) {
    while (n && n->kind != QU_DOM_ELEMENT) n = n->prev;
    return n;
}
DomNodeRecord* First_element(DomNodeRecord* n) {
    return Has_children(n) ? Element_forward(Dom_element(n)->firstChild) : nullptr;
}
DomNodeRecord* Last_element(DomNodeRecord* n) {
    return Has_children(n) ? Element_backward(Dom_element(n)->lastChild) : nullptr;
}

// The value an element or attribute is compared by; false when it has none.
bool Node_value(DomNodeRecord* n, uint32_t* type, const TypedValue** value) {
    if (n->kind == QU_DOM_ATTRIBUTE) {
        *type = n->valueType;
        *value = &Dom_attribute(n)->value;
        return true;
    }
    if (n->kind != QU_DOM_ELEMENT) return false;
    // An element has a value only when a single text node is its content: 5 for <a>5</a>, but none
    // for <a/> or <a>5<b/></a>.
    DomNodeRecord* only = nullptr;
    for (DomNodeRecord* c = Dom_element(n)->firstChild; c; c = c->next) {
        if (c->kind == QU_DOM_NAMESPACE) continue;  // declarations are no content
        if (only) return false;
        only = c;
    }
    // The range test relies on the value kinds from QU_DOC_VALUE_STRING_REF to QU_DOC_VALUE_EMPTY
    // being numbered without a gap.
    if (!only || only->kind != QU_DOM_TEXT || only->valueType < QU_DOC_VALUE_STRING_REF ||
        only->valueType > QU_DOC_VALUE_EMPTY)
        return false;
    *type = only->valueType;
    *value = &Dom_text(only)->value;
    return true;
}

DomName Node_name(const DomNodeRecord* n) {
    if (n->kind == QU_DOM_ELEMENT) return reinterpret_cast<const DomElementRecord*>(n)->name;
    if (n->kind == QU_DOM_ATTRIBUTE) return reinterpret_cast<const DomAttributeRecord*>(n)->name;
    return nullptr;
}

// ---- Comparisons --------------------------------------------------------------------------

bool Order_holds(uint32_t op, int order) {
    // `order` is below, equal to or above zero as the left operand is smaller than, equal to or
    // larger than the right one.
    switch (op) {
        case QU_XPATH_EQ: return order == 0;
        case QU_XPATH_NE: return order != 0;
        case QU_XPATH_LT: return order < 0;
        case QU_XPATH_GT: return order > 0;
        case QU_XPATH_LE: return order <= 0;
        case QU_XPATH_GE: return order >= 0;
        default: return false;
    }
}

bool Text_toInteger(const uint8_t* text, uint32_t length, int64_t* out) {
    auto* b = reinterpret_cast<const char*>(text);
    // The whole text has to be the number: "12" and "-5" pass, while "12a", "+12", " 12" and a
    // number too large for int64_t do not.
    auto [ptr, ec] = std::from_chars(b, b + length, *out);
    return ec == std::errc() && ptr == b + length && length > 0;
}

bool Text_toReal(const uint8_t* text, uint32_t length, double* out) {
    // strtod needs a terminator and the text comes with a length, so it is copied, which limits it
    // to 63 characters. The empty text must be refused here, since the check of the end position
    // would accept it as 0.
    if (length == 0 || length >= 64) return false;
    char copy[64];
    std::memcpy(copy, text, length);
    copy[length] = 0;
    char* end = nullptr;
    *out = std::strtod(copy, &end);
    return end == copy + length;
}

bool Value_toInteger(EngineCore* engine, uint32_t type, const TypedValue* v, int64_t* out) {
    if (DocType_isString(type) || type == QU_DOC_VALUE_EMPTY) {
        uint32_t length = 0;
        char buffer[QU_DOC_TEXT_BUFFER];
        const uint8_t* text = TypedValue_toText(engine, v, type, &length, buffer);
        return text && Text_toInteger(text, length, out);
    }
    switch (type) {
        case QU_DOC_VALUE_INT64: *out = v->i64; return true;
        case QU_DOC_VALUE_UINT64:
            // A value above INT64_MAX would turn negative in the cast, so it has no integer value
            // and its comparison fails.
            if (v->u64 > uint64_t(INT64_MAX)) return false;
            *out = int64_t(v->u64);
            return true;
        case QU_DOC_VALUE_INT32: *out = v->i32; return true;
        case QU_DOC_VALUE_UINT32: *out = v->u32; return true;
        case QU_DOC_VALUE_BOOL: *out = v->b != 0; return true;
        case QU_DOC_VALUE_DOUBLE: return Real_truncate(v->f64, out);
        case QU_DOC_VALUE_FLOAT: return Real_truncate(v->f32, out);
        default: CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr); return false;
    }
}

bool Value_toReal(EngineCore* engine, uint32_t type, const TypedValue* v, double* out) {
    if (DocType_isString(type) || type == QU_DOC_VALUE_EMPTY) {
        uint32_t length = 0;
        char buffer[QU_DOC_TEXT_BUFFER];
        const uint8_t* text = TypedValue_toText(engine, v, type, &length, buffer);
        return text && Text_toReal(text, length, out);
    }
    if (!DocType_isValid(type)) {
        CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr);
        return false;
    }
    *out = TypedValue_toDouble(v, type);
    return true;
}

bool Compare_strings(uint32_t op, const uint8_t* text, uint32_t length, const uint8_t* right) {
    size_t r = std::strlen(reinterpret_cast<const char*>(right));
    bool same = r == length && std::memcmp(text, right, r) == 0;
    // Inequality is settled before the length check, because a longer right operand is simply a
    // different text: "ab" != "abc" holds.
    if (op == QU_XPATH_NE) return !same;
    // Keeps the comparisons below inside the text and stops `length - r` from wrapping.
    if (r > length) return false;
    switch (op) {
        case QU_XPATH_STRING_EQUAL: return same;
        case QU_XPATH_STARTS_WITH: return std::memcmp(text, right, r) == 0;
        case QU_XPATH_ENDS_WITH: return std::memcmp(text + length - r, right, r) == 0;
        case QU_XPATH_CONTAINS:
            // The empty text is contained in every text. It needs its own answer because the loop
            // looks for the first character of `right`.
            if (r == 0) return true;
            // The last start that leaves room is length - r. For "nan" in "banana" that is 3, and
            // the match is found at 2.
            for (uint32_t i = 0; i + r <= length; ++i)
                if (text[i] == right[0] && std::memcmp(text + i, right, r) == 0) return true;
            return false;
        default: return false;
    }
}

bool XPath_compare(EngineCore* engine, DomNodeRecord* node, const DomQueryFilter* f) {
    uint32_t type;
    const TypedValue* value;
    // A node without a value, or with one that does not convert, fails the test whatever the
    // operator, so != is false for it as well.
    if (!Node_value(node, &type, &value)) return false;
    // The right operand's type decides how the node is read: as text, as a 64-bit integer or as a
    // float.
    switch (f->valueKind) {
        case QU_VALUE_STRING:
        case QU_VALUE_STRING_REF: {
            auto* right = reinterpret_cast<const uint8_t*>(f->value);
            if (!right) return false;
            uint32_t length = 0;
            char buffer[QU_DOC_TEXT_BUFFER];
            const uint8_t* text = TypedValue_toText(engine, value, type, &length, buffer);
            return text && Compare_strings(f->op, text, length, right);
        }
        case QU_VALUE_INT32:
        case QU_VALUE_UINT32:
        case QU_VALUE_INT64: {
            int64_t a;
            if (!Value_toInteger(engine, type, value, &a)) return false;
            // The slot is 64 bits wide, and the kind says how to read it. A low half of 0xFFFFFFFF
            // is -1 as QU_VALUE_INT32 and 4294967295 as QU_VALUE_UINT32.
            int64_t b = f->valueKind == QU_VALUE_INT32    ? int64_t(int32_t(uint32_t(f->value)))
                        : f->valueKind == QU_VALUE_UINT32 ? int64_t(uint32_t(f->value))
                                                          : int64_t(f->value);
            // Gives -1, 0 or 1 without the overflow that a - b could have.
            return Order_holds(f->op, (a > b) - (a < b));
        }
        case QU_VALUE_FLOAT: {
            double a;
            if (!Value_toReal(engine, type, value, &a)) return false;
            // The node's value is narrowed to the operand's precision. A text "0.1" read as a
            // double would otherwise differ from the float 0.1.
            float x = float(a), y;
            uint32_t bits = uint32_t(f->value);
            std::memcpy(&y, &bits, sizeof y);
            // With a NaN both comparisons below are false, which would look like equality. Only !=
            // holds for it.
            if (std::isnan(x) || std::isnan(y)) return f->op == QU_XPATH_NE;
            return Order_holds(f->op, (x > y) - (x < y));
        }
        default: return false;
    }
}

bool Position_holds(const DomQueryFilter* f, uint32_t position) {
    int64_t b = f->valueKind == QU_VALUE_INT32    ? int64_t(int32_t(uint32_t(f->value)))
                : f->valueKind == QU_VALUE_UINT32 ? int64_t(uint32_t(f->value))
                                                  : int64_t(f->value);
    // Positions start at 1, because the counter is raised before it is tested.
    int64_t a = position;
    return Order_holds(f->op, (a > b) - (a < b));
}

bool Name_matches(uint32_t kind, DomName want, const DomNodeRecord* node) {
    if (!want) return kind == QU_VALUE_STRING;  // any name; an unbound borrowed slot matches nothing
    // Compares addresses, which works because node names and bound handles come from the same
    // tree's strings. A name that the query still owns is one the tree did not hold, so it matches
    // nothing.
    return kind == QU_VALUE_STRING_REF && Node_name(node) == want;
}

}  // namespace

bool XPathEvaluator_evalPredicate(EngineCore* engine, DomTree* tree, const DomQueryFilter* f, DomNodeRecord* node,
                                  uint32_t* position);

namespace {

// What a nested evaluation of an operand looks for.
struct OperandSearch {
    const DomQueryFilter* filter;
    bool found;
};

bool Operand_visit(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop, uint64_t*) {
    auto* search = static_cast<OperandSearch*>(user);
    // A plain existence test needs no value, so the first node reached is enough.
    if (search->filter->op == QU_XPATH_EXISTS || XPath_compare(engine, match->node, search->filter)) {
        search->found = true;
        *stop = 1;
    }
    // A node that does not fit is no failure; returning false would abort the nested evaluation.
    return true;
}

bool Operand_test(EngineCore* engine, const DomQueryFilter* f, DomNodeRecord* n) {
    return f->op == QU_XPATH_EXISTS || XPath_compare(engine, n, f);
}

bool Operand_holds(EngineCore* engine, DomTree* tree, const DomQueryFilter* f, DomNodeRecord* node) {
    uint32_t nameKind = f->u.name.kind;
    DomName name = f->u.name.text;
    switch (f->axis) {
        case QU_XPATH_STEP_CHILD_NAMED:
        case QU_XPATH_STEP_CHILD_ANY:
            // Children and attributes are tested in place without frames, and the first node that
            // fits settles the operand.
            for (DomNodeRecord* c = First_element(node); c; c = Element_forward(c->next))
                if (Name_matches(nameKind, name, c) && Operand_test(engine, f, c)) return true;
            return false;
        case QU_XPATH_STEP_ATTRIBUTE:
            if (node->kind != QU_DOM_ELEMENT) return false;
            for (DomAttributeRecord* a = Dom_element(node)->firstAttribute; a; a = a->next) {
                auto* n = reinterpret_cast<DomNodeRecord*>(a);
                if (!Name_matches(nameKind, name, n)) continue;
                if (Operand_test(engine, f, n)) return true;
                // The attribute of that name was found and its value did not fit, so the others
                // need no look.
                if (name) return false;  // one attribute of a name
            }
            return false;
        default: {
            // Other axes run as a path of one step from this node, with a stack of their own, so
            // the outer evaluation's frames do not move. The step, options and search live on this
            // call's stack until the count returns.
            DomQueryNode step{};
            step.kind = f->axis;
            step.nameKind = nameKind;
            step.name = name;
            OperandSearch search{f, false};
            XPathEvaluationOptions options{};
            options.visitor = Operand_visit;
            options.user = &search;
            XPathQueryState state{tree, node, &step, &options};
            // A nested failure, for instance on an unsupported axis, makes the operand false and
            // does not fail the outer evaluation.
            return XPathEvaluator_count(engine, &state) >= 0 && search.found;
        }
    }
}

// ---- Frames -------------------------------------------------------------------------------

// The sibling-list walks of descendant steps, kept apart from the kinds the parser makes.
constexpr uint8_t kSiblingsForward = QU_XPATH_STEP_KIND_COUNT;
constexpr uint8_t kSiblingsBackward = QU_XPATH_STEP_KIND_COUNT + 1;
// Covers the two sibling-list walks and the two reversed sibling axes that follow them in kWalks.
// The order of the table rows must agree with these numbers.
constexpr uint8_t kWalkCount = QU_XPATH_STEP_KIND_COUNT + 4;

XPathEvaluationOptions* Options(XPathEvaluation* e) { return e->options; }

bool Frame_push(EngineCore* engine, XPathEvaluation* e, uint8_t kind, const DomQueryNode* step,
                DomNodeRecord* context);

bool Candidate_matches(EngineCore* engine, XPathEvaluation* e, XPathFrame& f, DomNodeRecord* n) {
    const DomQueryNode* step = f.step;
    if (step->name) {
        // Only elements and attributes carry a name; the kind decides where it is.
        if (step->nameKind != QU_VALUE_STRING_REF || Node_name(n) != step->name) return false;
    } else if (n->kind != QU_DOM_ELEMENT && n->kind != QU_DOM_ATTRIBUTE) {
        return false;
    } else if (step->nameKind != QU_VALUE_STRING) {
        return false;
    }
    // The predicate comes last, so a positional operand counts only nodes that passed the name
    // test. For a[position() = 2] over the children a, b, a, the second a gets position 2.
    return !step->predicate || XPathEvaluator_evalPredicate(engine, e->tree, step->predicate, n, &f.position);
}

int32_t Deliver(EngineCore* engine, XPathEvaluation* e, DomNodeRecord* node) {
    XPathEvaluationOptions* o = Options(e);
    // Counted before the visitor runs, so the first match it sees carries number 1.
    ++o->matchCount;
    // Without a visitor there is nothing to hand over, and the evaluation goes on counting until
    // the stack is empty.
    if (!o->visitor) return kXPathGoOn;
    XPathMatch match{e, node, o->matchCount, 0};
    if (!o->visitor(engine, &match, o->user, &o->stop, &o->result)) return kXPathFailed;
    // The difference between delivered and go on matters to XPathEvaluator_advance, which returns
    // after a delivery, while XPathEvaluator_count continues.
    return o->stop ? kXPathStopped : kXPathDelivered;
}

// A match of the frame's step: the next step starts there, or the node is a result.
int32_t Found(EngineCore* engine, XPathEvaluation* e, const DomQueryNode* step, DomNodeRecord* node) {
    // The path is walked depth first: the new frame runs to its end before the current step looks
    // for its next candidate.
    if (step->next)
        return Frame_push(engine, e, uint8_t(step->next->kind), step->next, node) ? kXPathGoOn : kXPathFailed;
    return Deliver(engine, e, node);
}

// Needs a frame on the stack. The reference is good only until the next push, which may move the
// array.
XPathFrame& Top(XPathEvaluation* e) { return e->stack.frames[e->stack.count - 1]; }
int32_t Pop(XPathEvaluation* e) {
    --e->stack.count;
    return kXPathGoOn;
}

int32_t Next_unsupported(EngineCore*, XPathEvaluation*) { return kXPathFailed; }

int32_t Next_root(EngineCore* engine, XPathEvaluation* e) {
    XPathFrame& f = Top(e);
    if (f.state) return Pop(e);
    f.state = 1;
    const DomQueryNode* step = f.step;
    auto* document = reinterpret_cast<DomNodeRecord*>(e->tree->document);
    // A root step with nothing after it yields no match.
    if (!step->next) return kXPathGoOn;
    return Frame_push(engine, e, uint8_t(step->next->kind), step->next, document) ? kXPathGoOn : kXPathFailed;
}

int32_t Next_self(EngineCore* engine, XPathEvaluation* e) {
    XPathFrame& f = Top(e);
    if (f.state) return Pop(e);
    f.state = 1;
    DomNodeRecord* n = f.context;
    // Candidate_matches accepts only elements and attributes, so a plain self step on the document
    // needs this way through. Without it a path starting with "." would find nothing from the
    // document.
    if (n->kind == QU_DOM_DOCUMENT && !f.step->name && !f.step->predicate) return Found(engine, e, f.step, n);
    return Candidate_matches(engine, e, f, n) ? Found(engine, e, f.step, n) : kXPathGoOn;
}

// Child and sibling walks: `forward` moves to the next candidate.
template <DomNodeRecord* (*Move)(DomNodeRecord*)>
int32_t Next_list(EngineCore* engine, XPathEvaluation* e) {
    for (;;) {
        XPathFrame& f = Top(e);
        DomNodeRecord* c = f.current;
        if (!c) return Pop(e);
        // The frame moves on before the test and the delivery, since Found may push a frame, which
        // can leave `f` dangling, or run a visitor that changes the delivered node.
        f.current = Move(c);
        if (Candidate_matches(engine, e, f, c)) return Found(engine, e, f.step, c);
    }
}
DomNodeRecord* Move_next(DomNodeRecord* n) { return Element_forward(n->next); }
DomNodeRecord* Move_prev(DomNodeRecord* n) { return Element_backward(n->prev); }

// The reversed sibling walks: from the farthest sibling toward the context, which ends them.
template <DomNodeRecord* (*Move)(DomNodeRecord*)>
int32_t Next_toward(EngineCore* engine, XPathEvaluation* e) {
    for (;;) {
        XPathFrame& f = Top(e);
        DomNodeRecord* c = f.current;
        // Among the siblings a, b, c, d with context b, the reversed following-sibling walk visits
        // d, then c, and ends at b. Counting from there, d is position 1, as last() requires.
        if (!c || c == f.context) return Pop(e);
        f.current = Move(c);
        if (Candidate_matches(engine, e, f, c)) return Found(engine, e, f.step, c);
    }
}

// Prepared child steps: a name test alone.
int32_t Next_childNamed(EngineCore* engine, XPathEvaluation* e) {
    for (;;) {
        XPathFrame& f = Top(e);
        DomNodeRecord* c = f.current;
        if (!c) return Pop(e);
        f.current = Element_forward(c->next);
        // No predicate is looked at, so only XPathEvaluator_prepare may choose this walk, and it
        // does so for steps without one.
        if (Name_matches(f.step->nameKind, f.step->name, c)) return Found(engine, e, f.step, c);
    }
}

int32_t Next_attribute(EngineCore* engine, XPathEvaluation* e) {
    for (;;) {
        XPathFrame& f = Top(e);
        DomNodeRecord* a = f.current;
        if (!a) return Pop(e);
        f.current = reinterpret_cast<DomNodeRecord*>(Dom_attribute(a)->next);
        if (!Name_matches(f.step->nameKind, f.step->name, a)) continue;
        bool named = f.step->name != nullptr;
        if (Candidate_matches(engine, e, f, a)) {
            // The next call then pops the frame. It also keeps the walk from following the
            // attribute's link after a visitor has removed it.
            if (named) f.current = nullptr;  // one attribute of a name
            return Found(engine, e, f.step, a);
        }
        // The attribute of that name failed the predicate, so the search on this element is over.
        if (named) return Pop(e);
    }
}

// One list of siblings of a descendant walk, each child's descendants before the child.
template <bool Forward>
int32_t Next_siblings(EngineCore* engine, XPathEvaluation* e) {
    for (;;) {
        XPathFrame& f = Top(e);
        DomNodeRecord* c = f.current;
        if (!c) return Pop(e);
        // `state` tells the two visits of a node apart: the first descends, the second tests the
        // node. For <r><a><b/></a><c/></r> from r the forward order is b, a, c.
        if (!f.state) {
            f.state = 1;
            DomNodeRecord* inner = Forward ? First_element(c) : Last_element(c);
            // The inner list gets its own frame with the same step. Positions therefore start
            // again for each parent, and a position of 1 can hold once in every sibling list.
            if (inner)
                return Frame_push(engine, e, Forward ? kSiblingsForward : kSiblingsBackward, f.step, c) ? kXPathGoOn
                                                                                                       : kXPathFailed;
        }
        // Reset for the next sibling, which has to be entered before it is tested.
        f.state = 0;
        f.current = Forward ? Move_next(c) : Move_prev(c);
        if (Candidate_matches(engine, e, f, c)) return Found(engine, e, f.step, c);
    }
}

// Descendant steps: the sibling walk of the context's children, then (or-self) the context.
template <bool Forward, bool OrSelf>
int32_t Next_descendants(EngineCore* engine, XPathEvaluation* e) {
    XPathFrame& f = Top(e);
    switch (f.state) {
        case 0:
            // Set before the push, so that the walk continues with the context once the inner list
            // has popped itself.
            f.state = 1;
            if (Forward ? First_element(f.context) : Last_element(f.context))
                return Frame_push(engine, e, Forward ? kSiblingsForward : kSiblingsBackward, f.step, f.context)
                           ? kXPathGoOn
                           : kXPathFailed;
            [[fallthrough]];
        case 1:
            f.state = 2;
            // The context is tested after its descendants, with this frame's own position counter.
            if (OrSelf && Candidate_matches(engine, e, f, f.context)) return Found(engine, e, f.step, f.context);
            return kXPathGoOn;
        default: return Pop(e);
    }
}

// Ancestors from the outermost; each is tested as if alone in its frame.
template <bool OrSelf>
int32_t Next_ancestors(EngineCore* engine, XPathEvaluation* e) {
    XPathFrame& f = Top(e);
    DomNodeRecord* c = f.current;
    if (!c) {
        // `state` marks that the context itself has been tested, which happens once and after the
        // ancestors.
        if (!OrSelf || f.state) return Pop(e);
        f.state = 1;
        f.position = 0;
        return Candidate_matches(engine, e, f, f.context) ? Found(engine, e, f.step, f.context) : kXPathGoOn;
    }
    DomNodeRecord* inner = f.context;
    while (inner->parent != c) inner = inner->parent;
    f.current = inner == f.context ? nullptr : inner;
    f.position = 0;
    return Candidate_matches(engine, e, f, c) ? Found(engine, e, f.step, c) : kXPathGoOn;
}

int32_t Next_parent(EngineCore* engine, XPathEvaluation* e) {
    XPathFrame& f = Top(e);
    if (f.state) return Pop(e);
    f.state = 1;
    DomNodeRecord* n = f.context;
    // Asking for the parent of an attribute or of a node without one fails the whole evaluation,
    // whereas a parent that is the document just gives no match.
    if (n->kind == QU_DOM_ATTRIBUTE || !n->parent) return kXPathFailed;
    DomNodeRecord* parent = n->parent;
    if (parent->kind != QU_DOM_ELEMENT) return kXPathGoOn;
    return Candidate_matches(engine, e, f, parent) ? Found(engine, e, f.step, parent) : kXPathGoOn;
}

using NextFunction = int32_t (*)(EngineCore*, XPathEvaluation*);
using InitFunction = DomNodeRecord* (*)(DomNodeRecord* context);

// For walks that keep their progress in `state` and start from the context.
DomNodeRecord* Init_none(DomNodeRecord*) { return nullptr; }
DomNodeRecord* Init_children(DomNodeRecord* c) { return First_element(c); }
DomNodeRecord* Init_childrenBackward(DomNodeRecord* c) { return Last_element(c); }
DomNodeRecord* Init_attributes(DomNodeRecord* c) {
    // Attributes travel through the frame as plain node records and are cast back by
    // Next_attribute.
    return c->kind == QU_DOM_ELEMENT ? reinterpret_cast<DomNodeRecord*>(Dom_element(c)->firstAttribute) : nullptr;
}
DomNodeRecord* Init_outermost(DomNodeRecord* c) {
    DomNodeRecord* outer = nullptr;
    // Ends below the document, which is not an element and so is no ancestor candidate.
    for (DomNodeRecord* p = c->parent; Is_element(p); p = p->parent) outer = p;
    return outer;
}
DomNodeRecord* Init_following(DomNodeRecord* c) {
    // An attribute has no siblings on this axis; its `next` leads to the element's other
    // attributes.
    return c->kind == QU_DOM_ATTRIBUTE ? nullptr : Element_forward(c->next);
}
DomNodeRecord* Init_preceding(DomNodeRecord* c) {
    return c->kind == QU_DOM_ATTRIBUTE ? nullptr : Element_backward(c->prev);
}

DomNodeRecord* Init_firstSibling(DomNodeRecord* c) {
    // The first element sibling may be the context itself, in which case Next_toward ends at once.
    return c->kind == QU_DOM_ATTRIBUTE || !c->parent ? nullptr : First_element(c->parent);
}
DomNodeRecord* Init_lastSibling(DomNodeRecord* c) {
    return c->kind == QU_DOM_ATTRIBUTE || !c->parent ? nullptr : Last_element(c->parent);
}

struct StepWalk {
    // Gives the frame's first candidate when the frame is pushed, NULL when there is none.
    InitFunction init;
    // Advances the top frame by one candidate, push or pop and returns one of the kXPath codes.
    NextFunction next;
};

// By step kind, then the two sibling-list walks.
constexpr StepWalk kWalks[kWalkCount] = {
    {Init_none, Next_unsupported},                          // 0 not set
    {Init_none, Next_root},                                 // 1 root
    {Init_childrenBackward, Next_list<Move_prev>},          // 2 child, reverse
    {Init_none, Next_descendants<false, false>},            // 3 descendant, reverse
    {Init_none, Next_descendants<false, true>},             // 4 descendant-or-self, reverse
    {Init_none, Next_unsupported},                          // 5 unsupported
    {Init_children, Next_childNamed},                       // 6 child by name
    {Init_children, Next_childNamed},                       // 7 any child
    {Init_outermost, Next_ancestors<false>},                // 8 ancestor
    {Init_outermost, Next_ancestors<true>},                 // 9 ancestor-or-self
    {Init_attributes, Next_attribute},                      // 10 attribute
    {Init_children, Next_list<Move_next>},                  // 11 child
    {Init_none, Next_descendants<true, false>},             // 12 descendant
    {Init_none, Next_descendants<true, true>},              // 13 descendant-or-self
    {Init_none, Next_unsupported},                          // 14 following
    {Init_following, Next_list<Move_next>},                 // 15 following-sibling
    {Init_none, Next_unsupported},                          // 16 namespace
    {Init_none, Next_parent},                               // 17 parent
    {Init_none, Next_unsupported},                          // 18 preceding
    {Init_preceding, Next_list<Move_prev>},                 // 19 preceding-sibling
    {Init_none, Next_self},                                 // 20 self
    {Init_none, Next_unsupported},                          // 21 number sign
    {Init_children, Next_siblings<true>},                   // sibling list, forward
    {Init_childrenBackward, Next_siblings<false>},          // sibling list, backward
    {Init_firstSibling, Next_toward<Move_next>},            // preceding-sibling, reversed
    {Init_lastSibling, Next_toward<Move_prev>},             // following-sibling, reversed
};

bool Frame_push(EngineCore* engine, XPathEvaluation* e, uint8_t kind, const DomQueryNode* step,
                DomNodeRecord* context) {
    XPathFrameStack& s = e->stack;
    // The array may move when it grows. Adding in 64 bits keeps a full 32-bit count from wrapping
    // to zero.
    if (s.count == s.capacity && !GrowthRule_reserve(engine, s.frames, s.capacity, uint64_t(s.count) + 1))
        return false;
    // An out-of-range kind must not index the table. It becomes the unsupported walk, which fails
    // when it is run.
    if (kind >= kWalkCount) kind = QU_XPATH_STEP_UNSUPPORTED;
    // Slots are reused after a pop and hold old data, so each field that a walk reads is set again
    // here.
    XPathFrame& f = s.frames[s.count++];
    f.context = context;
    f.current = kWalks[kind].init(context);
    f.step = step;
    f.position = 0;
    f.kind = kind;
    f.state = 0;
    return true;
}

int32_t Frame_next(EngineCore* engine, XPathEvaluation* e) { return kWalks[Top(e).kind].next(engine, e); }

uint32_t Stack_room(const DomQueryNode* first) {
    // A first guess to save reallocations, not a limit. Three steps, one of them a descendant
    // step, give 5 + 3 + 20 = 28 frames; deeper trees grow the stack in Frame_push.
    uint32_t room = 5;
    for (const DomQueryNode* s = first; s; s = s->next) {
        room += 1;
        if (s->kind == QU_XPATH_STEP_DESCENDANT || s->kind == QU_XPATH_STEP_DESCENDANT_OR_SELF) room += 20;
    }
    return room;
}

const char* Match_text(EngineCore* engine, DomNodeRecord* node, char* buffer) {
    uint32_t type;
    const TypedValue* value;
    // A text node carries its value itself, and Node_value would refuse it.
    if (node->kind == QU_DOM_TEXT) {
        type = node->valueType;
        value = &Dom_text(node)->value;
    } else if (!Node_value(node, &type, &value)) {
        return nullptr;
    }
    uint32_t length = 0;
    return reinterpret_cast<const char*>(TypedValue_toText(engine, value, type, &length, buffer));
}

}  // namespace

bool XPathEvaluator_evalPredicate(EngineCore* engine, DomTree* tree, const DomQueryFilter* f, DomNodeRecord* node,
                                  uint32_t* position) {
    if (!f) return true;
    if (f->kind == QU_XPATH_FILTER_COMPOSITION) {
        const DomQueryFilter* l = f->u.composition.left;
        const DomQueryFilter* r = f->u.composition.right;
        switch (f->op) {
            // The _ELSE and _THEN forms skip the right side once the left has decided. The plain
            // forms run both, so that a positional operand on the right counts each candidate.
            case QU_XPATH_OR_ELSE:
                return XPathEvaluator_evalPredicate(engine, tree, l, node, position) ||
                       XPathEvaluator_evalPredicate(engine, tree, r, node, position);
            case QU_XPATH_OR: {
                bool a = XPathEvaluator_evalPredicate(engine, tree, l, node, position);
                bool b = XPathEvaluator_evalPredicate(engine, tree, r, node, position);
                return a || b;
            }
            // A position on the right counts only candidates that passed the left. If the first
            // and third of three children have @x, the third gets position 2 in a test of @x
            // followed by position().
            case QU_XPATH_AND_THEN:
                return XPathEvaluator_evalPredicate(engine, tree, l, node, position) &&
                       XPathEvaluator_evalPredicate(engine, tree, r, node, position);
            case QU_XPATH_AND: {
                bool a = XPathEvaluator_evalPredicate(engine, tree, l, node, position);
                bool b = XPathEvaluator_evalPredicate(engine, tree, r, node, position);
                return a && b;
            }
            default: return false;
        }
    }
    switch (f->operandKind) {
        case QU_XPATH_OPERAND_FIRST: {
            ++*position;
            // first() alone holds at position 1 and first() + 2 at position 3. The sum is made in
            // 64 bits, so the largest offset cannot wrap round to position 0.
            uint32_t n = f->op ? uint32_t(f->value) : 0;
            return uint64_t(*position) == uint64_t(n) + 1;
        }
        case QU_XPATH_OPERAND_POSITION: ++*position; return f->op == QU_XPATH_EXISTS || Position_holds(f, *position);
        case QU_XPATH_OPERAND_VALUE: break;
        // Also covers last(), which compilation has already turned into first().
        default: return false;
    }
    if (f->kind == QU_XPATH_FILTER_SELF_TEST || f->axis == QU_XPATH_STEP_SELF) {
        if (f->op != QU_XPATH_EXISTS) return XPath_compare(engine, node, f);
        if (!f->u.name.text) return true;
        DomName name = Node_name(node);
        // Names are compared by their bytes here, so this test also works with a name that is not
        // one of the tree's handles.
        return name && std::strcmp(reinterpret_cast<const char*>(name),
                                   reinterpret_cast<const char*>(f->u.name.text)) == 0;
    }
    return Operand_holds(engine, tree, f, node);
}

bool XPathEvaluator_pushFrame(EngineCore* engine, XPathEvaluation* e, const XPathQueryState* state) {
    // Options are not checked, but Deliver writes its count through them, so a state given to this
    // function directly must have them. XPathEvaluator_count supplies its own when they are
    // missing.
    if (!e || !state || !state->tree || !state->first) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    e->tree = state->tree;
    e->options = state->options;
    // Points into the evaluation itself, so the structure must stay at its address once it has
    // been started.
    e->frames = &e->stack;
    // A reused evaluation keeps its array and only starts again from the bottom. The caller
    // releases it at the end.
    e->stack.count = 0;
    if (!GrowthRule_reserve(engine, e->stack.frames, e->stack.capacity, Stack_room(state->first))) return false;
    DomNodeRecord* context =
        state->context ? state->context : reinterpret_cast<DomNodeRecord*>(state->tree->document);
    return Frame_push(engine, e, uint8_t(state->first->kind), state->first, context);
}

bool XPathEvaluator_advance(EngineCore* engine, XPathEvaluation* e) {
    int32_t result = kXPathGoOn;
    while (e->stack.count && result == kXPathGoOn) result = Frame_next(engine, e);
    // Emptying the stack makes later calls return at once instead of resuming a stopped or failed
    // walk.
    if (result == kXPathStopped || result == kXPathFailed) e->stack.count = 0;
    return result != kXPathFailed;
}

void XPathEvaluation_release(EngineCore* engine, XPathEvaluation* e) {
    CoreServices_free(engine, e->stack.frames);
    // Clears the pointer and the capacity too, so that the evaluation can be started again.
    e->stack = {};
}

int32_t XPathEvaluator_count(EngineCore* engine, const XPathQueryState* state) {
    XPathEvaluationOptions local{};
    // Works on a copy, so that supplying options does not change the caller's state.
    XPathQueryState s = *state;
    if (!s.options) s.options = &local;
    XPathEvaluation e{};
    int32_t result = kXPathGoOn;
    if (!XPathEvaluator_pushFrame(engine, &e, &s)) result = kXPathFailed;
    while (result <= kXPathDelivered && e.stack.count) result = Frame_next(engine, &e);
    XPathEvaluation_release(engine, &e);
    // matchCount is not reset here, so options used for a second run keep adding up: 3 matches and
    // then 2 return 5. After a failure the result is -1 even if the visitor has already seen
    // matches.
    return result == kXPathFailed ? -1 : int32_t(s.options->matchCount);
}

bool XPathEvaluator_stateEquals(EngineCore*, const XPathEvaluation* a, const XPathEvaluation* b) {
    if (a->tree != b->tree || a->stack.count != b->stack.count) return false;
    for (uint32_t i = 0; i < a->stack.count; ++i) {
        const XPathFrame& x = a->stack.frames[i];
        const XPathFrame& y = b->stack.frames[i];
        // Compares where the walks stand. The position counters, context nodes and options are
        // left out.
        if (x.current != y.current || x.step != y.step || x.state != y.state) return false;
    }
    return true;
}

bool XPathEvaluator_takeFirstNode(EngineCore*, const XPathMatch* match, void*, uint8_t* stop, uint64_t* result) {
    *result = reinterpret_cast<uint64_t>(match->node);
    *stop = 1;
    return true;
}

// Does not ask to stop, so with XPathEvaluator_advance each call leaves the next node in
// `*result`. In a full count the last node remains.
bool XPathEvaluator_takeEachNode(EngineCore*, const XPathMatch* match, void*, uint8_t*, uint64_t* result) {
    *result = reinterpret_cast<uint64_t>(match->node);
    return true;
}

// `user`, when not NULL, is a buffer of QU_DOC_TEXT_BUFFER bytes for the text of a number;
// without one, numbers give no text (the evaluation's own buffer would not outlive the call).
bool XPathEvaluator_takeFirstText(EngineCore* engine, const XPathMatch* match, void* user, uint8_t* stop,
                                  uint64_t* result) {
    char scratch[QU_DOC_TEXT_BUFFER];
    char* buffer = user ? static_cast<char*>(user) : scratch;
    const char* text = Match_text(engine, match->node, buffer);
    // The text lies in this function's own array, which is gone after the return, so it is given
    // up.
    if (text == scratch) text = nullptr;
    *result = reinterpret_cast<uint64_t>(text);
    *stop = 1;
    // False makes the evaluation fail, so a first match without a text gives -1 and not a count of
    // 1.
    return text != nullptr;
}

const XPathEvaluatorFunctions XPathEvaluator_functions = {
    XPathEvaluator_freeFilter,   XPathEvaluator_freeNode,     XPathEvaluator_freeQuery,
    XPathEvaluator_count,        XPathEvaluator_compile,      XPathEvaluator_prepare,
    XPathEvaluator_pushFrame,    XPathEvaluator_stateEquals,  XPathEvaluator_advance,
    XPathEvaluator_takeFirstNode, XPathEvaluator_takeEachNode, XPathEvaluator_takeFirstText,
};

const TypeRecord XPathEvaluator_typeRecord = ClassKit_service(kXPathEvaluatorTypeId, &XPathEvaluator_functions);

}  // namespace qu
