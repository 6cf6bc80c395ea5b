// The trie dictionary: AVL insertion and deletion within one level, walks
// that follow parent links instead of recursing (a key may be megabytes
// long), and the longest-prefix search.
#include "base/collections/trie_dictionary.h"

#include <cstring>

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/collections/avl_tree.h"
#include "base/heap/small_block_heap.h"
#include "base/string/engine_string.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// Stores byte-string keys as paths through a trie. The siblings at one position form an AVL tree
// ordered by byte, and a node with byte 0 ends a key and carries its value where other nodes keep
// the pointer to their next level. Because of that shared field, keys may not contain a zero byte,
// and code tests the byte before it follows the child. All nodes come from a heap that belongs to
// the dictionary. The string methods convert to UTF-8 and join the byte methods, which check the
// key and then search or insert level by level.
static_assert(offsetof(TrieNode, left) == offsetof(AvlNode, left) &&
                  offsetof(TrieNode, right) == offsetof(AvlNode, right) &&
                  offsetof(TrieNode, balance) == offsetof(AvlNode, balance),
              "a trie node begins as an AVL node");

// A level holds at most 256 siblings: its AVL height stays far below this.
constexpr int kMaxLevelDepth = 64;

TrieDictionary* Trie_of(Dictionary* dictionary) { return reinterpret_cast<TrieDictionary*>(dictionary); }
TrieNode* Node_of(DictionaryEntry* entry) { return reinterpret_cast<TrieNode*>(entry); }
DictionaryEntry* Entry_of(TrieNode* node) { return reinterpret_cast<DictionaryEntry*>(node); }

// Gives the place where the root of a level's tree hangs; a null parent means the top level. The
// parent must not be a terminal node, whose field holds a value and not a child.
TrieNode* const* Level_slot(const TrieDictionary* trie, const TrieNode* parent) {
    return parent ? &parent->next.child : &trie->root;
}
TrieNode** Level_slot(TrieDictionary* trie, TrieNode* parent) { return parent ? &parent->next.child : &trie->root; }

TrieNode* Level_find(TrieNode* node, uint8_t byte) {
    while (node && node->byte != byte) node = byte < node->byte ? node->left : node->right;
    return node;
}

// Byte 0 is the smallest, so if a key ends in this level, its terminal node comes first.
TrieNode* Level_first(TrieNode* node) {
    while (node && node->left) node = node->left;
    return node;
}

// The sibling with the smallest byte above `byte`, or NULL.
TrieNode* Level_after(TrieNode* node, uint8_t byte) {
    // The byte itself need not be present in the level, so the search also works for a node that
    // has just been removed.
    TrieNode* found = nullptr;
    while (node) {
        if (node->byte > byte) {
            found = node;
            node = node->left;
        } else {
            node = node->right;
        }
    }
    return found;
}

// Returns the new top of the subtree, which the caller must hang where the old one was.
TrieNode* AvlTree_rotate(TrieNode* node) { return static_cast<TrieNode*>(AvlTree_rotateDouble(nullptr, nullptr, node)); }

TrieNode* Trie_newNode(EngineCore* engine, TrieDictionary* trie, uint8_t byte, TrieNode* parent) {
    auto* node = static_cast<TrieNode*>(TrieNodeHeap_allocNode(engine, &trie->nodes));
    if (!node) return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, nullptr);
    // Zeroing gives the node no siblings, balance 0 and no next level; for a terminal node it also
    // means a first value of 0.
    std::memset(node, 0, sizeof *node);
    node->byte = byte;
    node->parent = parent;
    return node;
}

// Finds the sibling with the byte or inserts it with AVL rebalancing.
TrieNode* Level_findOrInsert(EngineCore* engine, TrieDictionary* trie, TrieNode** slot, uint8_t byte,
                             TrieNode* parent, bool* inserted) {
    *inserted = false;
    // The first byte of a level becomes the root of its tree, and nothing needs balancing.
    if (!*slot) {
        TrieNode* node = Trie_newNode(engine, trie, byte, parent);
        if (!node) return nullptr;
        *slot = node;
        *inserted = true;
        return node;
    }
    // The deepest node of non-zero balance on the path, and where it hangs.
    TrieNode** pivotSlot = slot;
    // Only the pivot can get out of balance. The nodes below it on the path are even, so one more
    // node just makes them lean, and above it nothing changes, because the pivot's subtree ends
    // with its old height.
    TrieNode* at = *slot;
    TrieNode** link;
    for (;;) {
        if (byte == at->byte) return at;
        link = byte < at->byte ? &at->left : &at->right;
        if (!*link) break;
        if ((*link)->balance != 0) pivotSlot = link;
        at = *link;
    }
    // Allocated before any link or balance changes, so a failure leaves the level as it was.
    TrieNode* node = Trie_newNode(engine, trie, byte, parent);
    if (!node) return nullptr;
    *link = node;
    *inserted = true;
    TrieNode* pivot = *pivotSlot;
    // Every node between the pivot and the new one had balance 0 and now leans towards the new
    // one.
    for (TrieNode* q = byte < pivot->byte ? pivot->left : pivot->right; q != node;
         q = byte < q->byte ? q->left : q->right)
        q->balance = byte < q->byte ? -1 : 1;
    // Take a with right child b, and insert c: the pivot is a with balance 1, b becomes 1, and a
    // would reach 2, so the rotation puts b on top. Inserting on the lighter side brings the pivot
    // to 0 instead.
    int balance = pivot->balance + (byte < pivot->byte ? -1 : 1);
    if (balance == 2 || balance == -2) *pivotSlot = AvlTree_rotate(pivot);
    else pivot->balance = int8_t(balance);
    return node;
}

// Deletes the node from its level's tree; false when the tree does not
// hold that very node.
bool Level_remove(TrieNode** rootSlot, TrieNode* target) {
    // The path is kept because siblings have no link to the node above them in their tree. An AVL
    // tree of 256 nodes is at most 11 high, so the arrays have ample room.
    TrieNode** slots[kMaxLevelDepth];
    int8_t turns[kMaxLevelDepth];  // -1 left, +1 right
    int depth = 0;
    const uint8_t byte = target->byte;
    TrieNode** slot = rootSlot;
    while (*slot && (*slot)->byte != byte) {
        if (depth == kMaxLevelDepth) return false;
        TrieNode* at = *slot;
        slots[depth] = slot;
        turns[depth++] = byte < at->byte ? -1 : 1;
        slot = byte < at->byte ? &at->left : &at->right;
    }
    // An entry removed earlier keeps its byte and parent, and another node may have taken its
    // position since. Comparing addresses catches both cases before anything is changed.
    if (*slot != target) return false;
    if (!target->left && !target->right) {
        *slot = nullptr;
    } else {
        // The in-order neighbour on the heavier side takes the node's place.
        const bool fromLeft = target->balance < 0;
        const int targetDepth = depth;
        slots[depth] = slot;
        turns[depth++] = fromLeft ? -1 : 1;
        // The chosen side can't be empty: a leaning node has a child on its heavier side, and an
        // even node that is not a leaf has both.
        TrieNode** neighbourSlot = fromLeft ? &target->left : &target->right;
        // One step to the chosen side, then as far as possible the other way: this finds the
        // greatest smaller byte or the smallest greater one.
        while (fromLeft ? (*neighbourSlot)->right : (*neighbourSlot)->left) {
            if (depth == kMaxLevelDepth) return false;
            slots[depth] = neighbourSlot;
            turns[depth++] = fromLeft ? 1 : -1;
            neighbourSlot = fromLeft ? &(*neighbourSlot)->right : &(*neighbourSlot)->left;
        }
        // The neighbour is unhooked first, and its one possible child moves up. If it hangs
        // directly under the target, this writes into the target's own link, so the copies below
        // pick up that child and not the neighbour itself, which would make it its own child.
        TrieNode* neighbour = *neighbourSlot;
        *neighbourSlot = fromLeft ? neighbour->left : neighbour->right;
        neighbour->left = target->left;
        neighbour->right = target->right;
        // It takes the target's old balance; the loop below then corrects it for the side that
        // lost a node.
        neighbour->balance = target->balance;
        *slot = neighbour;
        // The path's next slot lay inside the deleted node.
        if (depth > targetDepth + 1) slots[targetDepth + 1] = fromLeft ? &neighbour->left : &neighbour->right;
    }
    // Climbs towards the root as long as subtrees have become lower.
    for (int i = depth - 1; i >= 0; --i) {
        TrieNode* at = *slots[i];
        // Losing a node on the left (-1) raises the balance by 1, and on the right lowers it. From
        // 0 the result is 1 or -1 and the height is unchanged; from a lean towards the removed
        // side it is 0, and the subtree is one lower.
        int balance = at->balance - turns[i];
        at->balance = int8_t(balance);
        if (balance == 1 || balance == -1) break;  // the subtree kept its height
        if (balance == 0) continue;
        TrieNode* top = AvlTree_rotate(at);
        *slots[i] = top;
        // A rotated subtree whose top still leans has its old height, so the nodes above need no
        // change.
        if (top->balance != 0) break;
    }
    return true;
}

// The key's bytes, refusing a zero byte (it would walk into a terminal node
// and read its value as a child pointer). -1: zero-terminated.
bool Key_bytes(EngineCore* engine, const uint8_t* key, int32_t length, uint32_t* size) {
    // A null key is accepted only together with length 0, as the empty key; -1 would have to read
    // it.
    if (!key && length != 0) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (length < -1) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (length == -1) {
        *size = uint32_t(std::strlen(reinterpret_cast<const char*>(key)));
        return true;
    }
    // An explicit length could hide a zero byte inside the key, so the bytes are searched.
    if (length > 0 && std::memchr(key, 0, size_t(length))) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    *size = uint32_t(length);
    return true;
}

TrieNode* Trie_insert(EngineCore* engine, TrieDictionary* trie, const uint8_t* key, uint32_t length,
                      uint8_t* created) {
    // The key "ab" makes a in the top level, b in the level below a, and a terminal node below b.
    // The empty key has its terminal node in the top level.
    TrieNode* parent = nullptr;
    bool inserted = false;
    for (uint32_t i = 0; i < length; ++i) {
        parent = Level_findOrInsert(engine, trie, Level_slot(trie, parent), key[i], parent, &inserted);
        // Nodes made so far stay in the trie. They have no terminal node for this key, so lookups
        // don't see it, and a later attempt uses them again.
        if (!parent) return nullptr;
    }
    TrieNode* terminal = Level_findOrInsert(engine, trie, Level_slot(trie, parent), 0, parent, &inserted);
    // Only the last step counts: a new key may share its whole path with a longer one, and then
    // just the terminal node is new. Its value is left alone if it existed.
    if (terminal && created) *created = inserted ? 1 : 0;
    return terminal;
}

TrieNode* Trie_find(const TrieDictionary* trie, const uint8_t* key, uint32_t length) {
    TrieNode* level = trie->root;
    for (uint32_t i = 0; i < length; ++i) {
        // The key's bytes must not be 0, or this would find a terminal node and take its value for
        // a child pointer.
        TrieNode* node = Level_find(level, key[i]);
        if (!node) return nullptr;
        level = node->next.child;
    }
    return Level_find(level, 0);
}

TrieNode* Trie_findLongestPrefix(const TrieDictionary* trie, const uint8_t* key, uint32_t length) {
    TrieNode* matched = nullptr;
    TrieNode* level = trie->root;
    for (uint32_t i = 0; i < length; ++i) {
        TrieNode* node = Level_find(level, key[i]);
        if (!node) break;
        matched = node;
        level = node->next.child;
    }
    // Matching bytes are not enough, a key must end there. With entries "a" and "abc", the key
    // "abd" matches as far as b, finds no terminal below it, and climbs back to a, which gives the
    // entry "a". The last place tried is the top level, for the empty key.
    for (TrieNode* at = matched;; at = at->parent) {
        if (TrieNode* terminal = Level_find(*Level_slot(trie, at), 0)) return terminal;
        if (!at) return nullptr;
    }
}

// Every terminal node in order, stepping from node to node through the
// parent links, so that neither deep keys nor the callbacks' changes to
// the dictionary disturb the walk.
uint32_t Trie_walk(EngineCore* engine, TrieDictionary* trie, DictionaryCallback callback, void* context, bool until,
                   uint32_t stop) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK, 0u);
    uint32_t sum = 0;
    TrieNode* node = Level_first(trie->root);
    while (node) {
        // The byte is tested first because a terminal node has no child to follow.
        if (node->byte == 0) {
            uint32_t result = callback(engine, context, Entry_of(node));
            if (until && result == stop) return stop;
            sum += result;
        } else if (node->next.child) {
            // A node with byte other than 0 may have an empty level below it once its entries are
            // removed; it then falls through to the climb.
            node = Level_first(node->next.child);
            continue;
        }
        while (node) {
            // The next sibling is searched afresh from the level's root, by byte. Rotations made
            // by the callback therefore do no harm, and neither does removing the current entry,
            // as its memory, byte and parent remain.
            if (TrieNode* next = Level_after(*Level_slot(trie, node->parent), node->byte)) {
                node = next;
                break;
            }
            // This level is finished, so the walk goes on after the parent in the level above.
            // Leaving the top level ends it.
            node = node->parent;
        }
    }
    return sum;
}

bool Trie_isEntry(const TrieDictionary* trie, const TrieNode* node) {
    // The heap is asked before the node is read, so a pointer from elsewhere is not dereferenced.
    // An entry that has been removed still passes this test.
    return node && TrieNodeHeap_holds(&trie->nodes, node) && node->byte == 0;
}

const ConstructorTable TrieDictionary_constructors = {TrieDictionary_construct, nullptr, nullptr};
const ClassTable TrieDictionary_classTable = ClassKit_table(
    ClassKit_instanceSize<TrieDictionary>, &TrieDictionary_methods.dictionary.header, &TrieDictionary_constructors);

}  // namespace

bool TrieDictionary_construct(EngineCore* engine, void* dictionary) {
    if (!Object_construct(engine, dictionary)) return false;
    auto* trie = static_cast<TrieDictionary*>(dictionary);
    trie->root = nullptr;
    trie->nodes = SmallBlockHeap{};
    return true;
}

void TrieDictionary_destroy(EngineCore* engine, void* dictionary) {
    auto* trie = static_cast<TrieDictionary*>(dictionary);
    // All nodes go with their heap, without a walk over the tree, and every entry pointer dies
    // with them.
    TrieNodeHeap_freeAll(engine, &trie->nodes);
    trie->root = nullptr;
    Object_destroy(engine, dictionary);
}

bool TrieDictionary_isEmpty(EngineCore*, Dictionary* dictionary) { return Trie_of(dictionary)->root == nullptr; }

DictionaryEntry* TrieDictionary_insertBytes(EngineCore* engine, Dictionary* dictionary, const uint8_t* key,
                                            int32_t length, uint8_t* created) {
    // Failures further down don't write this flag, so it gets its value for them here.
    if (created) *created = 0;
    uint32_t size;
    if (!Key_bytes(engine, key, length, &size)) return nullptr;
    return Entry_of(Trie_insert(engine, Trie_of(dictionary), key, size, created));
}

DictionaryEntry* TrieDictionary_findBytes(EngineCore* engine, Dictionary* dictionary, const uint8_t* key,
                                          int32_t length) {
    uint32_t size;
    if (!Key_bytes(engine, key, length, &size)) return nullptr;
    // A null node stays null through the cast. The result is null for an absent key and also for a
    // refused one, which records an error.
    return Entry_of(Trie_find(Trie_of(dictionary), key, size));
}

DictionaryEntry* TrieDictionary_findLongestPrefixBytes(EngineCore* engine, Dictionary* dictionary,
                                                       const uint8_t* key, int32_t length) {
    uint32_t size;
    if (!Key_bytes(engine, key, length, &size)) return nullptr;
    return Entry_of(Trie_findLongestPrefix(Trie_of(dictionary), key, size));
}

// Only the terminal node is unlinked. Nodes of its path stay, and no memory is returned before the
// dictionary is destroyed. False is returned, without an error recorded here, for a pointer that
// is not an entry or was already removed.
bool TrieDictionary_removeEntry(EngineCore*, Dictionary* dictionary, DictionaryEntry* entry) {
    TrieDictionary* trie = Trie_of(dictionary);
    TrieNode* node = Node_of(entry);
    if (!Trie_isEntry(trie, node)) return false;
    return Level_remove(Level_slot(trie, node->parent), node);
}

// The string forms convert the key to UTF-8 and take the byte paths.
DictionaryEntry* TrieDictionary_insert(EngineCore* engine, Dictionary* dictionary, const EngineString* key,
                                       uint8_t* created) {
    if (created) *created = 0;
    DictionaryKey bytes(engine);
    if (!bytes.convert(key, CharsetRegistry_byId(engine, kCharsetUtf8))) return nullptr;
    // Past this limit the cast below would turn negative, and 0xFFFFFFFF would become -1, the mark
    // for a zero-terminated key.
    if (bytes.length() > 0x7FFFFFFFu) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    return TrieDictionary_insertBytes(engine, dictionary, bytes.bytes(), int32_t(bytes.length()), created);
}

DictionaryEntry* TrieDictionary_find(EngineCore* engine, Dictionary* dictionary, const EngineString* key) {
    DictionaryKey bytes(engine);
    if (!bytes.convert(key, CharsetRegistry_byId(engine, kCharsetUtf8))) return nullptr;
    // The same limit as for insertion, for the same cast.
    if (bytes.length() > 0x7FFFFFFFu) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    return TrieDictionary_findBytes(engine, dictionary, bytes.bytes(), int32_t(bytes.length()));
}

bool TrieDictionary_remove(EngineCore* engine, Dictionary* dictionary, const EngineString* key, uint8_t* removed) {
    if (removed) *removed = 0;
    DictionaryEntry* entry = TrieDictionary_find(engine, dictionary, key);
    if (entry && TrieDictionary_removeEntry(engine, dictionary, entry) && removed) *removed = 1;
    // The result is true even if the key was absent or could not be converted; only removed tells
    // whether an entry went.
    return true;
}

EngineString* TrieDictionary_keyOf(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry) {
    TrieNode* node = Node_of(entry);
    if (!Trie_isEntry(Trie_of(dictionary), node)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    uint64_t length = 0;
    // The key is not stored as one piece, so its length is counted along the parent links. The
    // terminal node stands for the end and is not counted.
    for (TrieNode* at = node->parent; at; at = at->parent) ++length;
    // Checked before the count is narrowed to 32 bits for the buffer.
    if (length > 0xFFFFFFF0u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, nullptr);
    auto* string = static_cast<EngineString*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kEngineStringTypeId)));
    if (!string) return nullptr;
    if (!ByteBuffer_reserve(engine, 1, &string->buffer, uint32_t(length))) {
        TypeRegistry_destroyObject(engine, string);
        return nullptr;
    }
    // The climb meets the last byte first, so the buffer is filled from its end: for "ab", b goes
    // to index 1 and a to index 0.
    uint32_t i = uint32_t(length);
    for (TrieNode* at = node->parent; at; at = at->parent) string->buffer.bytes[--i] = at->byte;
    string->buffer.length = uint32_t(length);
    return string;
}

void TrieDictionary_setValue(EngineCore* engine, Dictionary*, DictionaryEntry* entry, uint64_t value) {
    if (!entry) {
        Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        return;
    }
    // The entry must be a terminal node. In any other node this write would replace the pointer to
    // its next level.
    Node_of(entry)->next.value = value;
}

uint64_t TrieDictionary_getValue(EngineCore* engine, Dictionary*, DictionaryEntry* entry) {
    if (!entry) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, uint64_t(0));
    return Node_of(entry)->next.value;
}

uint32_t TrieDictionary_forEach(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback,
                                void* context) {
    // Entries come in byte order, a key before its extensions: "a", "ab", "b". The callback's
    // results are added up in 32 bits.
    return Trie_walk(engine, Trie_of(dictionary), callback, context, false, 0);
}

uint32_t TrieDictionary_forEachUntil(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback,
                                     void* context, uint32_t stop) {
    // The walk ends at the first callback result equal to stop and returns it; if none matches,
    // the sum comes back as in the plain walk.
    return Trie_walk(engine, Trie_of(dictionary), callback, context, true, stop);
}

// The byte-key functions have no slot in the common dictionary methods, so this table offers them;
// both the method table and the type record give access to it.
const TrieDictionaryFunctions TrieDictionary_functions = {
    TrieDictionary_insertBytes,
    TrieDictionary_findBytes,
    TrieDictionary_findLongestPrefixBytes,
    TrieDictionary_removeEntry,
};

// Begins with the complete common dictionary methods, so code that knows only those can use a
// trie; the walks and the byte-key functions follow.
const TrieDictionaryMethods TrieDictionary_methods = {
    {
        {TrieDictionary_destroy, &TrieDictionary_typeRecord},
        TrieDictionary_isEmpty,
        TrieDictionary_insert,
        TrieDictionary_remove,
        TrieDictionary_find,
        TrieDictionary_keyOf,
        TrieDictionary_setValue,
        TrieDictionary_getValue,
    },
    TrieDictionary_forEach,
    TrieDictionary_forEachUntil,
    TrieDictionary_functions,
};

const TypeRecord TrieDictionary_typeRecord =
    ClassKit_class(kTrieDictionaryTypeId, kDictionaryTypeId, &TrieDictionary_classTable,
                   {.publicTable = &TrieDictionary_functions});

}  // namespace qu
