// Trees as applications hold them: an engine made for callers, a tree
// created by reference, its record reached behind the reference to build
// content with the tree's own slots, and the IXPath table.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "library/engine_create.h"

namespace qu::test {

class DomHandleTest : public ::testing::Test {
public:
    ObjectReference* handle = nullptr;
    EngineCore* core = nullptr;
    ObjectReference* treeRef = nullptr;
    DomTree* tree = nullptr;
    const IXPathFunctions* xpath = nullptr;

    void SetUp() override {
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        core = QuilloraEngine->resolveEngine(handle, false);
        treeRef = newTree();
        ASSERT_NE(treeRef, nullptr) << quGetErrorMessage(handle);
        tree = treeOf(treeRef);
        xpath = static_cast<const IXPathFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH));
        ASSERT_NE(xpath, nullptr);
    }
    void TearDown() override {
        if (treeRef) quReleaseObject(handle, treeRef);
        EXPECT_TRUE(Engine_destroy(handle));
    }

    // A tree with a change history (the default constructor's).
    ObjectReference* newTree() { return quCreateObject(handle, QU_TYPE_DOM_TREE); }
    DomTree* treeOf(ObjectReference* reference) {
        return static_cast<DomTree*>(ReferenceTable_resolve(core, reference));
    }
    static const uint8_t* u8(const char* text) { return reinterpret_cast<const uint8_t*>(text); }
    const DomTreeMethods* slots(DomTree* t) { return DomTree_methods(t); }

    // The fragment parsed into the tree and appended to its document.
    DomNodeRecord* append(DomTree* t, const char* xml) {
        DomNodeRecord* node = slots(t)->parse(core, t, u8(xml), nullptr);
        EXPECT_NE(node, nullptr) << quGetErrorMessage(handle);
        if (node) slots(t)->appendChild(core, t, &t->document->node, node);
        return node;
    }
};

}  // namespace qu::test
