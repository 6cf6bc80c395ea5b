// XPath tests: compiled queries shown as text (steps, predicates, bindings),
// and evaluations over XML documents shown as the paths of the selected
// nodes in delivery order.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "document/xpath/xpath_evaluator.h"
#include "tests/document/xml/xml_test_support.h"

namespace qu::test {

// Renders compiled queries and evaluation results as short strings that tests can compare.
// compiled prints a query through Query_label, which uses Filter_label and Value_label for
// predicates. count and select take a query through compile, string binding, preparation and
// evaluation in that order, then free it. select also gathers a Node_path for each match as it is
// delivered.
inline std::string Value_label(uint32_t kind, uint64_t value) {
    switch (kind) {
        case QU_VALUE_NULL: return "";
        case QU_VALUE_STRING:
        case QU_VALUE_STRING_REF:
            // A string value of zero has no text to show and prints as the placeholder %s.
            return value ? "'" + std::string(reinterpret_cast<const char*>(value)) + "'" : "%s";
        // Only the low 32 bits count: 4294967289 prints as -7.
        case QU_VALUE_INT32: return std::to_string(int32_t(uint32_t(value)));
        case QU_VALUE_UINT32: return std::to_string(uint32_t(value)) + "u";
        case QU_VALUE_INT64: return std::to_string(int64_t(value)) + "L";
        case QU_VALUE_FLOAT: {
            float f;
            uint32_t bits = uint32_t(value);
            // The float is stored as its bit pattern, so it is copied and not converted. 2.5
            // becomes "2.500000" and is cut to "2.50f".
            std::memcpy(&f, &bits, sizeof f);
            return std::to_string(f).substr(0, 4) + "f";
        }
        default: return "?";
    }
}

inline std::string Name_label(const uint8_t* name) { return name ? reinterpret_cast<const char*>(name) : "*"; }

// "{op left right}" or "(axis name operandKind op value)".
inline std::string Filter_label(const DomQueryFilter* f) {
    if (!f) return "";
    // Both sides recurse, so nested conditions print as nested braces and keep their grouping
    // visible.
    if (f->kind == QU_XPATH_FILTER_COMPOSITION)
        return "{" + std::to_string(f->op) + " " + Filter_label(f->u.composition.left) + " " +
               Filter_label(f->u.composition.right) + "}";
    std::string s = "(" + std::to_string(f->axis) + " " + Name_label(f->u.name.text) + " " +
                    std::to_string(f->operandKind) + " " + std::to_string(f->op);
    // A null value gives an empty label, and the blank before it is then left out too.
    std::string v = Value_label(f->valueKind, f->value);
    return s + (v.empty() ? "" : " " + v) + ")";
}

// "kind:name[predicate] kind:name ..." then "| binding kinds".
inline std::string Query_label(const DomMutableQuery* q) {
    if (!q) return "null";
    std::string s;
    for (const DomQueryNode* n = q->first; n; n = n->next) {
        if (!s.empty()) s += " ";
        s += std::to_string(n->kind) + ":" + Name_label(n->name);
        if (n->predicate) s += "[" + Filter_label(n->predicate) + "]";
    }
    if (q->count) {
        s += " |";
        // Any kind other than string and uint32 prints as lld, so a new binding kind needs its own
        // branch to be told apart.
        for (uint32_t i = 0; i < q->count; ++i)
            s += q->bindings[i].kind == QU_VALUE_STRING ? " s" : q->bindings[i].kind == QU_VALUE_UINT32 ? " u" : " lld";
    }
    return s;
}

// A node's path: element names with their 1-based place among same-named siblings when not alone.
inline std::string Node_path(const DomNodeRecord* n) {
    if (!n || n->kind == QU_DOM_DOCUMENT) return "/";
    std::string self;
    if (n->kind == QU_DOM_ATTRIBUTE) {
        self = Dom_label(n);
    } else if (n->kind == QU_DOM_ELEMENT) {
        auto name = reinterpret_cast<const DomElementRecord*>(n)->name;
        uint32_t index = 0, count = 0;
        // Names are compared by address, not by text, so the index is right only while equal names
        // in a tree share one pointer. For the root element the parent is the document, whose
        // first child is read through the element layout.
        for (const DomNodeRecord* c = reinterpret_cast<const DomElementRecord*>(n->parent)->firstChild; c; c = c->next)
            if (c->kind == QU_DOM_ELEMENT && reinterpret_cast<const DomElementRecord*>(c)->name == name) {
                ++count;
                if (c == n) index = count;
            }
        self = reinterpret_cast<const char*>(name);
        if (count > 1) self += "[" + std::to_string(index) + "]";
    } else {
        self = Dom_label(n);
    }
    // The climb stops below the document, which makes the root "/r" and not "//r".
    std::string parent = n->parent && n->parent->kind != QU_DOM_DOCUMENT ? Node_path(n->parent) : "";
    return parent + "/" + self;
}

class XPathTest : public XmlTest {
public:
    std::string compiled(const char* expression) {
        StringPrinter_clear(engine, printer);
        DomMutableQuery* q = XPathEvaluator_compile(engine, expression, diagnostics());
        TextPrinter_flush(engine, diagnostics());
        // The label walks the query's nodes, so it has to be built before the query is freed.
        std::string label = Query_label(q);
        XPathEvaluator_freeQuery(engine, q, 0);
        return label;
    }

    // The number of matches without a visitor; -2 when the compile fails.
    int32_t count(DomTree* t, const char* expression) {
        DomMutableQuery* q = XPathEvaluator_compile(engine, expression, nullptr);
        // -2 keeps a failed compile apart from any result of the evaluation itself.
        if (!q) return -2;
        EXPECT_TRUE(XPathQuery_bindStrings(engine, t, q));
        XPathEvaluator_prepare(engine, q->first);
        XPathQueryState state{t, nullptr, q->first, nullptr};
        int32_t n = XPathEvaluator_count(engine, &state);
        XPathEvaluator_freeQuery(engine, q, 0);
        return n;
    }

    struct Collect {
        std::vector<std::string> paths;
        // Zero sets no limit.
        uint32_t stopAfter = 0;
    };
    static bool Collect_visit(EngineCore*, const XPathMatch* m, void* user, uint8_t* stop, uint64_t*) {
        auto* c = static_cast<Collect*>(user);
        c->paths.push_back(Node_path(m->node));
        // The match that raises the stop flag is already recorded. With stopAfter 2 the list ends
        // with two paths.
        if (c->stopAfter && c->paths.size() >= c->stopAfter) *stop = 1;
        return true;
    }

    // The selected paths joined by spaces, "!" when the compile fails and "!eval" when the evaluation does.
    std::string select(DomTree* t, const char* expression, DomNodeRecord* context = nullptr, uint32_t stopAfter = 0,
                       int32_t* count = nullptr) {
        DomMutableQuery* q = XPathEvaluator_compile(engine, expression, nullptr);
        if (!q) return "!";
        EXPECT_TRUE(XPathQuery_bindStrings(engine, t, q));
        XPathEvaluator_prepare(engine, q->first);
        Collect c;
        c.stopAfter = stopAfter;
        XPathEvaluationOptions options{};
        options.visitor = Collect_visit;
        options.user = &c;
        XPathQueryState state{t, context, q->first, &options};
        int32_t n = XPathEvaluator_count(engine, &state);
        XPathEvaluator_freeQuery(engine, q, 0);
        // Written before the error check, so the caller gets the negative result together with
        // "!eval".
        if (count) *count = n;
        if (n < 0) return "!eval";
        // The returned count must include a match that stopped the evaluation, or it would fall
        // one short of the collected paths.
        EXPECT_EQ(uint32_t(n), c.paths.size());
        std::string s;
        for (auto& p : c.paths) s += (s.empty() ? "" : " ") + p;
        return s;
    }
};

}  // namespace qu::test
