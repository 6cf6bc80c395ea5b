// Trees for tests: a fixture with a tree, a listener class that logs every
// callback, and a snapshot of the tree read from the node records, every
// link checked, as the oracle of edits.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/object/ref_counted_object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "library/engine_create.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {

// Identifies the listener class in the registry, where SetUp registers it and recorder looks it
// up. It must differ from the ids of the module types registered beside it.
constexpr uint32_t kRecorderTypeId = 9700;

// A listener that appends "<tag>.<callback>(<nodes>)" to a log; a hook may
// act inside any callback.
struct Recorder {
    // Must stay the first member, as the same pointer is used as a RefCountedObject and as a
    // Recorder.
    RefCountedObject base;
    char tag;
    // Log and hook belong to the fixture and are only pointed to, so destroying a recorder has no
    // strings or functions to clean up.
    std::vector<std::string>* log;
    std::function<void(const std::string&)>* hook;
};

// Short name of a node for logs and snapshots: "#" for the document, the bare name of an element,
// "@x" for an attribute, "{ns}" for a namespace and the quoted value for the rest. Null gives
// "null", so callbacks can pass on a missing node.
inline std::string Dom_label(const DomNodeRecord* node) {
    if (!node) return "null";
    switch (node->kind) {
        case QU_DOM_DOCUMENT: return "#";
        case QU_DOM_ELEMENT: return reinterpret_cast<const char*>(reinterpret_cast<const DomElementRecord*>(node)->name);
        case QU_DOM_ATTRIBUTE: return std::string("@") + reinterpret_cast<const char*>(reinterpret_cast<const DomAttributeRecord*>(node)->name);
        case QU_DOM_NAMESPACE: return "{ns}";
        default: {
            char buffer[kDocTextBuffer];
            uint32_t length;
            auto* text = TypedValue_toText(nullptr, &reinterpret_cast<const DomTextRecord*>(node)->value, node->valueType,
                                           &length, buffer);
            // Copied by length while the buffer is still in scope, since the text may lie in it.
            return "'" + std::string(reinterpret_cast<const char*>(text), length) + "'";
        }
    }
}

// Logs first and calls the hook second, so lines caused by edits inside the hook come after the
// line that set it off. The hook gets the local string and not the log entry, which it may move or
// clear. An empty hook is skipped, as calling one would throw.
inline void Recorder_note(void* listener, const std::string& text) {
    auto* r = static_cast<Recorder*>(listener);
    std::string line = std::string(1, r->tag) + "." + text;
    if (r->log) r->log->push_back(line);
    if (r->hook && *r->hook) (*r->hook)(line);
}

// Defines the two callbacks around one kind of edit. Both log their own name and the two nodes;
// the second puts the result in front, as in "didInsertChild(1,r,d)".
#define QU_RECORDER_PAIR(will, did)                                                                               \
    inline void Recorder_##will(EngineCore*, void* l, DomTree*, DomNodeRecord* a, DomNodeRecord* b) {            \
        Recorder_note(l, #will "(" + Dom_label(a) + "," + Dom_label(b) + ")");                                    \
    }                                                                                                             \
    inline void Recorder_##did(EngineCore*, void* l, DomTree*, uint8_t ok, DomNodeRecord* a, DomNodeRecord* b) { \
        Recorder_note(l, #did "(" + std::to_string(ok) + "," + Dom_label(a) + "," + Dom_label(b) + ")");         \
    }
QU_RECORDER_PAIR(willInsertChild, didInsertChild)
QU_RECORDER_PAIR(willRemoveChild, didRemoveChild)
QU_RECORDER_PAIR(willSetAttribute, didSetAttribute)
QU_RECORDER_PAIR(willRemoveAttribute, didRemoveAttribute)
#undef QU_RECORDER_PAIR

inline void Recorder_attached(EngineCore*, void* l, DomTree*) { Recorder_note(l, "attached"); }
inline void Recorder_detached(EngineCore*, void* l, DomTree*) { Recorder_note(l, "detached"); }
inline void Recorder_willChangeValue(EngineCore*, void* l, DomTree*, DomNodeRecord* n) {
    Recorder_note(l, "willChangeValue(" + Dom_label(n) + ")");
}
// The result is 16 bits wide here and in didDestroyNode but 8 bits in the other callbacks; each
// signature has to match its slot in the table.
inline void Recorder_didChangeValue(EngineCore*, void* l, DomTree*, uint16_t ok, DomNodeRecord* n) {
    Recorder_note(l, "didChangeValue(" + std::to_string(ok) + "," + Dom_label(n) + ")");
}
inline void Recorder_beginChanges(EngineCore*, void* l, DomTree*) { Recorder_note(l, "beginChanges"); }
inline void Recorder_endChanges(EngineCore*, void* l, DomTree*, uint8_t ok) {
    Recorder_note(l, "endChanges(" + std::to_string(ok) + ")");
}
// The label is read from the node, so this relies on the record still being readable during the
// callback.
inline void Recorder_nodeDestroyed(EngineCore*, void* l, DomTree*, DomNodeRecord* n) {
    Recorder_note(l, "nodeDestroyed(" + Dom_label(n) + ")");
}
inline void Recorder_didDestroyNode(EngineCore*, void* l, DomTree*, uint16_t ok, uint8_t freed) {
    Recorder_note(l, "didDestroyNode(" + std::to_string(ok) + "," + std::to_string(freed) + ")");
}

// Filled by position, so the order must follow the interface. Several slots share a signature,
// such as willInsertChild and willRemoveChild, and swapping them would still compile.
inline const IDomTreeListenerFunctions Recorder_functions = {
    Recorder_attached,          Recorder_detached,        Recorder_willInsertChild,    Recorder_didInsertChild,
    Recorder_willRemoveChild,   Recorder_didRemoveChild,  Recorder_willSetAttribute,   Recorder_didSetAttribute,
    Recorder_willRemoveAttribute, Recorder_didRemoveAttribute, Recorder_willChangeValue, Recorder_didChangeValue,
    Recorder_beginChanges,      Recorder_endChanges,      Recorder_nodeDestroyed,      Recorder_didDestroyNode,
};
// Counts over the whole test program and is not reset by the fixture, so a test should compare it
// with an earlier reading.
inline std::atomic<int> gRecordersDestroyed{0};
inline void Recorder_destroy(EngineCore* engine, void* object) {
    ++gRecordersDestroyed;
    RefCountedObject_destroy(engine, object);
}
// Declared ahead because the tables form a ring: the methods point to the type record, the record
// to the class table and that back to the methods.
extern const TypeRecord Recorder_typeRecord;
inline const MethodTable Recorder_methods = {Recorder_destroy, &Recorder_typeRecord};
// Construction is that of the base class alone; the tag, log and hook are filled in by recorder
// after creation.
inline const ConstructorTable Recorder_constructors = {RefCountedObject_construct, nullptr, nullptr};
// The only interface added here is the tree listener, answered with the function table above.
inline const ClassTable Recorder_classTable =
    ClassKit_table(ClassKit_instanceSize<Recorder>, &Recorder_methods, &Recorder_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IDOM_TREE_LISTENER, &Recorder_functions>});
inline const TypeRecord Recorder_typeRecord =
    ClassKit_class(kRecorderTypeId, QU_TYPE_REF_COUNTED_OBJECT, &Recorder_classTable);

// Fixture with an engine, one plain tree and helpers that build nodes in it. It keeps one
// reference to each tree and recorder it creates and releases them in TearDown. Members are public
// so that code outside the class, such as edit functions in a table, can work on the fixture.
class DomTest : public EngineTest {
public:
    using EngineTest::engine;
    using EngineTest::lastError;
    // The tree the helpers work on. A derived fixture may point it at another tree, but must then
    // set doc as well.
    DomTree* tree = nullptr;
    DomNodeRecord* doc = nullptr;
    std::vector<std::string> log;
    // Recorders hold its address, so a test may set or change it after creating them.
    std::function<void(const std::string&)> hook;

    void SetUp() override {
        EngineTest::SetUp();
        // The tree type has to be registered before newTree can look it up.
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
        ASSERT_TRUE(TypeRegistry_register(engine, &Recorder_typeRecord));
        tree = newTree(0);
        ASSERT_NE(tree, nullptr);
        doc = &tree->document->node;
    }
    void TearDown() override {
        // Trees go first, then recorders, and the recorder type is unregistered once the fixture
        // holds no instance of it; the engine is last. Both lists are emptied, so a test may call
        // SetUp again.
        for (DomTree* t : trees) RefCountedObject_release(engine, t);
        trees.clear();
        for (Recorder* r : recorders) RefCountedObject_release(engine, r);
        recorders.clear();
        TypeRegistry_unregister(engine, &Recorder_typeRecord);
        EngineTest::TearDown();
    }
    DomTree* newTree(uint64_t flags, StringPool* pool = nullptr) {
        DomTreeParams params{flags, pool};
        auto* t = static_cast<DomTree*>(
            TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params));
        // The fixture's own reference keeps the tree until TearDown. A failed creation is not
        // stored and comes back as null.
        if (t) trees.push_back(static_cast<DomTree*>(RefCountedObject_retain(engine, t)));
        return t;
    }
    Recorder* recorder(char tag) {
        auto* r = static_cast<Recorder*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kRecorderTypeId)));
        // These fields must be set before the recorder is added to a tree, as each callback reads
        // them.
        r->tag = tag;
        r->log = &log;
        r->hook = &hook;
        recorders.push_back(static_cast<Recorder*>(RefCountedObject_retain(engine, r)));
        return r;
    }
    static const uint8_t* u8(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
    DomNodeRecord* E(const char* name) { return DomTree_createElement(engine, tree, u8(name), nullptr); }
    DomNodeRecord* T(const char* text) { return DomTree_createText(engine, tree, u8(text), nullptr); }
    DomNodeRecord* A(const char* name, const char* value) {
        DomNodeRecord* a = DomTree_createAttribute(engine, tree, u8(name), nullptr, nullptr, 0);
        EXPECT_TRUE(DomTree_setValue(engine, tree, a, u8(value), nullptr));
        return a;
    }
    void append(DomNodeRecord* parent, DomNodeRecord* child) { DomTree_appendChild(engine, tree, parent, child); }
    bool setAttr(DomNodeRecord* element, const char* name, const char* value) {
        return DomTree_setAttributeString(engine, tree, element, u8(name), nullptr, u8(value), nullptr);
    }
    // <a x="1" n=7:5>'text'<b/></a>: typed shows each attribute's type code
    // beside a non-text value.
    static std::string snapshot(DomTree* t, bool typed = true) {
        // Walks the tree through its own links and writes a mark such as "!parent" or "!owner"
        // where one disagrees. A damaged tree thus differs from any expected text even if its
        // contents look right.
        std::string out;
        DomNodeRecord* document = &t->document->node;
        // Iterative: trees of any depth.
        struct Frame {
            DomNodeRecord* node;
            // The child to visit next; last is the one visited before it, kept to check prev and,
            // at the end, lastChild.
            DomNodeRecord* child;
            DomNodeRecord* last;
        };
        std::vector<Frame> stack{{document, Dom_firstChild(document), nullptr}};
        while (!stack.empty()) {
            Frame& f = stack.back();
            if (!f.child) {
                // For a node without children both are null and agree.
                if (Dom_element(f.node)->lastChild != f.last) out += "!lastChild";
                if (f.node != document) out += "</" + Dom_label(f.node) + ">";
                stack.pop_back();
                continue;
            }
            DomNodeRecord* c = f.child;
            if (c->parent != f.node) out += "!parent";
            // last starts as null, so the first child must have no prev.
            if (c->prev != f.last) out += "!prev";
            f.last = c;
            // Advanced before the child's frame is pushed: the push may move the vector's storage,
            // after which f must not be used.
            f.child = c->next;
            if (c->kind == QU_DOM_ELEMENT) {
                out += "<" + Dom_label(c);
                for (DomAttributeRecord* a = Dom_element(c)->firstAttribute; a; a = a->next) {
                    auto* node = reinterpret_cast<DomNodeRecord*>(a);
                    if (a->owner != c) out += "!owner";
                    // Drops the leading "@" of the label.
                    std::string value = Dom_label(node).substr(1);
                    char buffer[kDocTextBuffer];
                    uint32_t length = 0;
                    auto* text = TypedValue_toText(nullptr, &a->value, node->valueType, &length, buffer);
                    std::string shown = text ? std::string(reinterpret_cast<const char*>(text), length) : "?";
                    out += " " + value + "=";
                    // An integer 5 of type 7 is written 7:5, which tells it from the string "5".
                    // With typed off both are written "5" in quotes.
                    if (typed && !DocType_isString(node->valueType)) out += std::to_string(node->valueType) + ":" + shown;
                    else out += "\"" + shown + "\"";
                }
                out += ">";
                stack.push_back({c, Dom_firstChild(c), nullptr});
            } else {
                out += Dom_label(c);
            }
        }
        return out;
    }
    std::string snap() { return snapshot(tree); }
    // <r x="1" y="2"><a/><b/><c/></r> in the document.
    DomNodeRecord *r = nullptr, *a = nullptr, *b = nullptr, *c = nullptr;
    // Builds the sample with the fixture's current tree and keeps its elements in the members.
    // Attributes are set in the order x, y, which tests rely on; the result tells whether both
    // could be set.
    bool buildSample() {
        r = E("r");
        a = E("a");
        b = E("b");
        c = E("c");
        append(doc, r);
        for (DomNodeRecord* n : {a, b, c}) append(r, n);
        return setAttr(r, "x", "1") && setAttr(r, "y", "2");
    }
    // Joins the lines with single spaces and empties the log, so the next call returns only what
    // happened since.
    std::string takeLog() {
        std::string joined;
        for (const std::string& line : log) joined += (joined.empty() ? "" : " ") + line;
        log.clear();
        return joined;
    }

private:
    // One reference is held for each entry, released in TearDown.
    std::vector<DomTree*> trees;
    std::vector<Recorder*> recorders;
};

}  // namespace qu::test
