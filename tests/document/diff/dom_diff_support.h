// Shared by the diff and patch tests: small builders, a canonical form of a
// subtree (attributes as a sorted set, values as text: what a diff promises)
// and random documents of a few names, attributes and texts.
#pragma once

#include <algorithm>
#include <random>

#include "tests/document/tree/dom_test_support.h"

namespace qu::test {

// Gives tests builders that take the tree as an argument, so one test can fill several trees, and
// a canonical string for comparing the results. canonical walks a subtree in document order and
// keeps the order of children but not that of attributes. The random builder goes through the same
// helpers and draws from small sets of names and values, so separately built trees have much in
// common.
class DomDiffFixture : public DomTest {
public:
    DomNodeRecord* El(DomTree* t, DomNodeRecord* parent, const char* name) {
        DomNodeRecord* e = DomTree_createElement(engine, t, u8(name), nullptr);
        DomTree_appendChild(engine, t, parent, e);
        return e;
    }
    void Tx(DomTree* t, DomNodeRecord* parent, const char* text) {
        DomTree_appendChild(engine, t, parent, DomTree_createText(engine, t, u8(text), nullptr));
    }
    // A failed assertion returns from this helper but not from its caller, which carries on with
    // the next step.
    void At(DomTree* t, DomNodeRecord* element, const char* name, const char* value) {
        ASSERT_TRUE(DomTree_setAttributeString(engine, t, element, u8(name), nullptr, u8(value), nullptr));
    }
    static DomNodeRecord* root(DomTree* t) { return &t->document->node; }

    // Attributes as a sorted set, every value as text: what a diff promises.
    static std::string canonical(DomNodeRecord* node) {
        // An element a with p=1 and the text x becomes <a p=1>['x']/. The slash closes each
        // element and document, so siblings and children cannot be confused.
        if (node->kind == QU_DOM_TEXT) return "[" + Dom_label(node) + "]";
        std::string out = node->kind == QU_DOM_DOCUMENT ? "#doc" : "<" + Dom_label(node);
        if (node->kind == QU_DOM_ELEMENT) {
            std::vector<std::string> attributes;
            for (DomAttributeRecord* a = Dom_element(node)->firstAttribute; a; a = a->next) {
                // The text may lie in this buffer, so it is copied into a string before the next
                // attribute. Comparing text makes the number 1 and the string "1" equal.
                char buffer[kDocTextBuffer];
                uint32_t length = 0;
                auto* n = reinterpret_cast<DomNodeRecord*>(a);
                auto* text = TypedValue_toText(nullptr, &a->value, n->valueType, &length, buffer);
                attributes.push_back(Dom_label(n) + "=" + std::string(reinterpret_cast<const char*>(text), length));
            }
            std::sort(attributes.begin(), attributes.end());
            for (const std::string& a : attributes) out += " " + a;
            out += ">";
        }
        for (DomNodeRecord* c = Dom_firstChild(node); c; c = c->next) out += canonical(c);
        return out + "/";
    }
};

inline void DomDiff_randomBuild(DomDiffFixture& t, DomTree* d, DomNodeRecord* parent, std::mt19937& rng, int depth) {
    static const char* names[] = {"a", "b", "c"};
    static const char* values[] = {"1", "2", "1.5", "true", "x", "yy"};
    // A parent at depth 3 is the last to get children, so starting at 0 elements nest at most four
    // levels deep, with up to four children each.
    uint32_t children = depth > 3 ? 0 : rng() % 5;
    for (uint32_t i = 0; i < children; ++i) {
        if (rng() % 3 == 0) {
            std::string text = "t" + std::to_string(rng() % 3);
            t.Tx(d, parent, text.c_str());
            continue;
        }
        DomNodeRecord* e = t.El(d, parent, names[rng() % 3]);
        // Each attribute is present about half the time. The generator is passed by reference, so
        // the recursion and later calls continue the same sequence.
        for (const char* name : {"p", "q", "r"})
            if (rng() % 2) t.At(d, e, name, values[rng() % 6]);
        DomDiff_randomBuild(t, d, e, rng, depth + 1);
    }
}

}  // namespace qu::test
