// Dictionaries for tests: made through the registry, keys as UTF-8 engine
// strings, and an AVL checker for the trie's levels.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/collections/hash_dictionary.h"
#include "base/collections/trie_dictionary.h"
#include "tests/base/string_test_support.h"

namespace qu::test {

class DictionaryTest : public StringTest {
protected:
    Dictionary* create(uint32_t id) {
        return static_cast<Dictionary*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, id)));
    }
    EngineString* key(const std::string& text, uint32_t charset = kCharsetUtf8) {
        return fromBytes(charset, Bytes(text.begin(), text.end()));
    }
    static const DictionaryMethods* methods(Dictionary* d) { return Dictionary_methods(d); }
    DictionaryEntry* insert(Dictionary* d, const std::string& text, uint8_t* created = nullptr) {
        return methods(d)->insert(engine, d, key(text), created);
    }
    DictionaryEntry* find(Dictionary* d, const std::string& text) { return methods(d)->find(engine, d, key(text)); }
    bool remove(Dictionary* d, const std::string& text, uint8_t* removed) {
        return methods(d)->remove(engine, d, key(text), removed);
    }
    std::string keyOf(Dictionary* d, DictionaryEntry* entry) {
        EngineString* s = adopt(methods(d)->keyOf(engine, d, entry));
        return s ? std::string(s->buffer.bytes, s->buffer.bytes + s->buffer.length) : "<null>";
    }
};

// One dictionary of the type, made for each test.
template <uint32_t TypeId>
class OneDictionaryTest : public DictionaryTest {
protected:
    Dictionary* dict = nullptr;
    void SetUp() override {
        DictionaryTest::SetUp();
        dict = create(TypeId);
        ASSERT_NE(dict, nullptr);
    }
    void TearDown() override {
        if (dict) TypeRegistry_destroyObject(engine, dict);
        DictionaryTest::TearDown();
    }
};

// Height of one level's tree; checks order, balances and parent links of
// the level and, through `child`, of the levels below (keys in tests are
// short, so recursing over levels is fine here).
inline int TrieCheck_level(const TrieNode* node, const TrieNode* parent, int low, int high, size_t* nodes) {
    if (!node) return 0;
    ++*nodes;
    EXPECT_GT(int(node->byte), low);
    EXPECT_LT(int(node->byte), high);
    EXPECT_EQ(node->parent, parent);
    int left = TrieCheck_level(node->left, parent, low, node->byte, nodes);
    int right = TrieCheck_level(node->right, parent, node->byte, high, nodes);
    EXPECT_EQ(node->balance, right - left) << "byte " << int(node->byte);
    EXPECT_LE(std::abs(right - left), 1);
    if (node->byte != 0) TrieCheck_level(node->next.child, node, -1, 256, nodes);
    return 1 + (left > right ? left : right);
}

inline size_t TrieCheck_all(const TrieDictionary* trie) {
    size_t nodes = 0;
    TrieCheck_level(trie->root, nullptr, -1, 256, &nodes);
    return nodes;
}

}  // namespace qu::test
