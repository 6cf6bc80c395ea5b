// Building a one-million-node document through the tree's edit slots and
// walking it once, against pugixml's DOM doing the same (append_child,
// append_attribute().set_value and a walk: the fair peer, a linked tree in
// pooled memory that interns nothing) and libxml2's tree API (xmlNewChild,
// xmlNewProp, for information); the same build with the change history;
// removing 100,000 children and undoing that. Single thread.
#include <benchmark/benchmark.h>
#include <libxml/tree.h>

#include <cstdio>
#include <pugixml.hpp>
#include <random>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "ink/history/history.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Replays one pre-generated list of elements into three document trees and reads each tree back
// into a sum. Shape_get and Engine_get do their work on the first call, ahead of the timed loops.
// Every builder keeps a path of open parents, cuts it to the element's depth, appends there and
// pushes the new element. The walkers share one stack scheme, so they visit nodes in the same
// order. Freeing a tree happens with the clock paused, and the last pair of benchmarks times one
// history operation on a tree prepared off the clock.
constexpr uint32_t kElements = 500000;  // each with a text: a million nodes

// Where each element goes: the depth of its parent on the open path (a
// document of records, sections and items, at most 16 deep), its name and
// its values, from a fixed seed.
struct Shape {
    // Five parallel arrays with one slot per element. A depth of 0 means the parent is the top of
    // the path: the document node, or for libxml2 the extra root element.
    std::vector<uint32_t> depth;
    std::vector<uint8_t> name;
    std::vector<int32_t> count;
    std::vector<double> weight;
    std::vector<std::string> text;
};

// The static is filled once and then only read, so every benchmark builds the same document. The
// draws sit in separate statements, which fixes their order; reordering them or adding one changes
// every later element.
const Shape& Shape_get() {
    static const Shape shape = [] {
        Shape s;
        std::mt19937 random(1000000);
        uint32_t depth = 0;
        for (uint32_t i = 0; i < kElements; ++i) {
            s.depth.push_back(depth);
            s.name.push_back(uint8_t(random() % 6));
            // Gives -50000 to 49999, so negative numbers are written and converted as well.
            s.count.push_back(int32_t(random() % 100000) - 50000);
            s.weight.push_back(double(random() % 1000000) / 1000.0);
            s.text.push_back("text " + std::to_string(random() % 100000));
            // Of eight outcomes, 0 to 2 go one level down, 3 to 5 stay, and 6 or 7 go up. At depth
            // 15 a downward move is dropped, and at depth 0 an upward one is, so the next element
            // becomes a sibling. Going up subtracts 1 to depth levels: from 5, a remainder of 0
            // leaves 4 and a remainder of 4 leaves 0, so the unsigned depth cannot wrap.
            uint32_t move = random() % 8;
            if (move < 3 && depth < 15) ++depth;                           // the new element opens
            else if (move >= 6 && depth > 0) depth -= 1 + random() % depth;  // close some levels
        }
        return s;
    }();
    return shape;
}

// The length must match the remainder by 6 taken in Shape_get, since the name bytes index this
// array unchecked.
const char* const kNames[6] = {"record", "section", "item", "stroke", "point", "label"};

EngineCore* Engine_get() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        Engine_registerModuleTypes(e);
        return e;
    }();
    return engine;
}

// Hands the caller a reference, taken by the retain, which each benchmark gives back with
// RefCountedObject_release. The flags are 0 for the plain tree and 1 where the history is wanted.
DomTree* Tree_new(EngineCore* engine, uint64_t flags) {
    DomTreeParams params{flags, nullptr};
    auto* tree = static_cast<DomTree*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params));
    return static_cast<DomTree*>(RefCountedObject_retain(engine, tree));
}

const uint8_t* U8(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

void Ours_build(EngineCore* engine, DomTree* tree, const Shape& s) {
    // Entry 0 is the document node and entry d the open element d levels below it.
    std::vector<DomNodeRecord*> path{&tree->document->node};
    for (uint32_t i = 0; i < kElements; ++i) {
        // This only ever shrinks the path or leaves it alone. After an element at depth d the path
        // holds d + 2 entries, and the next depth is at most d + 1, so no null parent is added.
        // For example, depths 2 then 0 cut four entries to one, the document.
        path.resize(s.depth[i] + 1);
        DomNodeRecord* e = DomTree_createElement(engine, tree, U8(kNames[s.name[i]]), nullptr);
        // The element joins the tree before it gets its attributes and text, so with the history
        // on, those edits are made to an attached node.
        DomTree_appendChild(engine, tree, path.back(), e);
        DomTree_setInt32Attribute(engine, tree, e, U8("count"), nullptr, s.count[i]);
        DomTree_setDoubleAttribute(engine, tree, e, U8("weight"), nullptr, s.weight[i]);
        DomNodeRecord* t = DomTree_createText(engine, tree, U8(s.text[i].c_str()), nullptr);
        // The text is appended before any nested element can be, so it is the first child of its
        // element.
        DomTree_appendChild(engine, tree, e, t);
        path.push_back(e);
    }
}

// Sums what a reader of the document would take out of it.
double Ours_walk(DomTree* tree) {
    double sum = 0;
    // An explicit stack replaces recursion. The last child pushed is the first popped, so subtrees
    // are not visited in document order; the peers do the same, which keeps the memory access
    // pattern comparable.
    std::vector<DomNodeRecord*> stack{&tree->document->node};
    while (!stack.empty()) {
        DomNodeRecord* node = stack.back();
        stack.pop_back();
        for (DomNodeRecord* c = Dom_firstChild(node); c; c = c->next) {
            if (c->kind == QU_DOM_ELEMENT) {
                // The type tag is passed beside the value because the two attributes are stored
                // differently: count was set as an int32 and weight as a double.
                for (DomAttributeRecord* a = Dom_element(c)->firstAttribute; a; a = a->next)
                    sum += TypedValue_toDouble(&a->value, a->valueType);
                stack.push_back(c);
            } else if (c->kind == QU_DOM_TEXT) {
                // A text value is held either inline or by reference, and each form keeps its
                // length elsewhere; reading ref.length from an inline value would read the wrong
                // bytes.
                sum += c->valueType == kDocStringInline ? TypedValue_inlineLength(Dom_value(c)) : Dom_value(c)->ref.length;
            }
        }
    }
    return sum;
}

void BM_Tree_BuildAndWalk(benchmark::State& state, uint64_t flags) {
    const Shape& s = Shape_get();
    EngineCore* engine = Engine_get();
    for (auto _ : state) {
        DomTree* tree = Tree_new(engine, flags);
        Ours_build(engine, tree, s);
        benchmark::DoNotOptimize(Ours_walk(tree));
        state.PauseTiming();
        RefCountedObject_release(engine, tree);
        state.ResumeTiming();
    }
    // Two nodes per element, the element and its text, make 1,000,000 items per iteration;
    // attributes are not counted.
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements * 2);
}
// BENCHMARK needs a function taking just the state, so these overloads fix the flags and the
// registration picks them by signature.
void BM_Tree_BuildAndWalk(benchmark::State& state) { BM_Tree_BuildAndWalk(state, 0); }
void BM_TreeWithHistory_BuildAndWalk(benchmark::State& state) { BM_Tree_BuildAndWalk(state, 1); }

void BM_Pugixml_BuildAndWalk(benchmark::State& state) {
    const Shape& s = Shape_get();
    for (auto _ : state) {
        auto* document = new pugi::xml_document;
        // An xml_node is a small handle, so the path copies handles and the document keeps owning
        // the nodes.
        std::vector<pugi::xml_node> path{*document};
        for (uint32_t i = 0; i < kElements; ++i) {
            path.resize(s.depth[i] + 1);
            pugi::xml_node e = path.back().append_child(kNames[s.name[i]]);
            e.append_attribute("count").set_value(s.count[i]);
            e.append_attribute("weight").set_value(s.weight[i]);
            e.append_child(pugi::node_pcdata).set_value(s.text[i].c_str());
            path.push_back(e);
        }
        double sum = 0;
        std::vector<pugi::xml_node> stack{*document};
        while (!stack.empty()) {
            pugi::xml_node node = stack.back();
            stack.pop_back();
            for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
                if (c.type() == pugi::node_element) {
                    // pugixml keeps attribute values as text, so as_double parses each one here,
                    // after set_value has formatted it during the build.
                    for (pugi::xml_attribute a = c.first_attribute(); a; a = a.next_attribute()) sum += a.as_double();
                    stack.push_back(c);
                } else {
                    sum += double(std::char_traits<char>::length(c.value()));
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        delete document;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements * 2);
}

void BM_Libxml2_BuildAndWalk(benchmark::State& state) {
    const Shape& s = Shape_get();
    char number[32];
    for (auto _ : state) {
        xmlDocPtr document = xmlNewDoc(BAD_CAST "1.0");
        // Takes the place of the document as parent of the depth 0 elements. It is one node more
        // than the other trees have and is left out of the item count.
        xmlNodePtr root = xmlNewNode(nullptr, BAD_CAST "root");
        xmlDocSetRootElement(document, root);
        std::vector<xmlNodePtr> path{root};
        for (uint32_t i = 0; i < kElements; ++i) {
            path.resize(s.depth[i] + 1);
            xmlNodePtr e = xmlNewChild(path.back(), nullptr, BAD_CAST kNames[s.name[i]], nullptr);
            // One buffer serves both attributes because xmlNewProp copies the string it is given.
            std::snprintf(number, sizeof number, "%d", s.count[i]);
            xmlNewProp(e, BAD_CAST "count", BAD_CAST number);
            // The weights are thousandths below 1000, six significant digits at most, so ten
            // digits lose nothing: 999.999 is written as such.
            std::snprintf(number, sizeof number, "%.10g", s.weight[i]);
            xmlNewProp(e, BAD_CAST "weight", BAD_CAST number);
            // The new text node passes to the tree. The element has no children yet, so
            // xmlAddChild has no neighbouring text to merge it with.
            xmlAddChild(e, xmlNewText(BAD_CAST s.text[i].c_str()));
            path.push_back(e);
        }
        double sum = 0;
        std::vector<xmlNodePtr> stack{root};
        while (!stack.empty()) {
            xmlNodePtr node = stack.back();
            stack.pop_back();
            for (xmlNodePtr c = node->children; c; c = c->next) {
                if (c->type == XML_ELEMENT_NODE) {
                    // libxml2 stores an attribute's value in a text node below the attribute,
                    // hence the step through children. Both values are non-empty, so that node
                    // exists.
                    for (xmlAttrPtr a = c->properties; a; a = a->next)
                        sum += std::atof(reinterpret_cast<const char*>(a->children->content));
                    stack.push_back(c);
                } else if (c->content) {
                    sum += double(xmlStrlen(c->content));
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        xmlFreeDoc(document);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kElements * 2);
}

// 100,000 children of one element removed with the history attached, and
// that removal undone.
void BM_TreeWithHistory_RemoveChildren(benchmark::State& state, bool undo) {
    // Each pass needs a fresh tree, as the operation uses up its children. The clock stops during
    // setup and starts either before the removal or, for undo, after it, so just one of the two is
    // measured.
    EngineCore* engine = Engine_get();
    for (auto _ : state) {
        state.PauseTiming();
        DomTree* tree = Tree_new(engine, 1);
        auto* history = static_cast<History*>(DomTree_findHistory(engine, tree));
        DomNodeRecord* parent = DomTree_createElement(engine, tree, U8("list"), nullptr);
        for (int i = 0; i < 100000; ++i)
            DomTree_appendChild(engine, tree, parent, DomTree_createElement(engine, tree, U8("entry"), nullptr));
        // The list is filled while detached and joins the document only once it is complete.
        DomTree_appendChild(engine, tree, &tree->document->node, parent);
        if (!undo) state.ResumeTiming();
        DomTree_removeChildren(engine, tree, parent);
        if (undo) {
            state.ResumeTiming();
            History_undo(engine, history);
        }
        state.PauseTiming();
        RefCountedObject_release(engine, tree);
        // The clock has to be running again here, because the next pass begins by pausing it.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
void BM_TreeWithHistory_RemoveChildren(benchmark::State& state) { BM_TreeWithHistory_RemoveChildren(state, false); }
void BM_TreeWithHistory_UndoRemoveChildren(benchmark::State& state) { BM_TreeWithHistory_RemoveChildren(state, true); }

BENCHMARK(BM_Tree_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWithHistory_BuildAndWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWithHistory_RemoveChildren)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeWithHistory_UndoRemoveChildren)->Unit(benchmark::kMillisecond);

}  // namespace
