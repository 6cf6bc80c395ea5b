// The ordered dictionary: an AVL tree by key comparison with an insertion
// list through the entries.
#include "document/json/ordered_dictionary.h"

#include <cstring>

#include "base/collections/avl_tree.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"

namespace qu {
namespace {

// Keeps each entry in two structures at once: an AVL tree that finds it by key and a doubly linked
// list that holds insertion order. Set and remove find the entry through the tree and then keep
// both structures in step; iteration, printing, copying and clearing walk the list, while the
// digest walks the tree. Key handling goes through the table picked at construction, so compare,
// copy and release match. For object values set takes a reference, which is later released or
// handed out through `old`.
constexpr uint32_t kMaxTreeHeight = 64;
// IJson is answered with the address of this byte: a non-null result with no function table behind
// it.
const uint8_t kIJsonServed = 1;

// ---- Key kinds ------------------------------------------------------------------

int Text_compare(const void* a, const void* b) {
    int c = std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));  // compares as unsigned char
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}
void* Text_copy(EngineCore* engine, const void* key) {
    // Counts the terminator, so the copy is a complete C string; a null result is reported by set
    // as out of memory.
    size_t n = std::strlen(static_cast<const char*>(key)) + 1;
    void* copy = CoreServices_allocate(engine, n, 1);
    if (copy) std::memcpy(copy, key, n);
    return copy;
}
void Text_release(EngineCore* engine, void* key) { CoreServices_free(engine, key); }

// Compares addresses, not text: two equal strings at different addresses are two keys.
int Pointer_compare(const void* a, const void* b) {
    auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y ? -1 : x > y ? 1 : 0;
}
// The key stays the caller's and must outlive its entry. Set refuses null keys, so a null result
// from a key copy can only mean failure.
void* Pointer_copy(EngineCore*, const void* key) { return const_cast<void*>(key); }
void Pointer_release(EngineCore*, void*) {}

const OrderedDictionaryKeyOps kTextKeys = {Text_compare, Text_copy, Text_release};
const OrderedDictionaryKeyOps kPointerKeys = {Pointer_compare, Pointer_copy, Pointer_release};

// ---- Tree -----------------------------------------------------------------------

using Entry = OrderedDictionaryEntry;

// Tree_rotate hands entries to the shared AVL code, which sees them as AvlNode; these three fields
// must stay at the same offsets.
static_assert(offsetof(Entry, left) == offsetof(AvlNode, left) && offsetof(Entry, right) == offsetof(AvlNode, right) &&
                  offsetof(Entry, balance) == offsetof(AvlNode, balance),
              "entries are AVL nodes");

// Answers the new top of the subtree, which the caller must store in the link that led to `node`.
Entry* Tree_rotate(Entry* node) { return static_cast<Entry*>(AvlTree_rotateDouble(nullptr, nullptr, node)); }

Entry* Tree_find(const OrderedDictionary* d, const void* key) {
    Entry* node = d->root;
    while (node) {
        int c = d->keyOps->compare(key, node->key);
        if (c == 0) return node;
        node = c < 0 ? node->left : node->right;
    }
    return nullptr;
}

// Inserts `fresh` (its key compared); answers whether the subtree grew.
bool Tree_insert(const OrderedDictionary* d, Entry** link, Entry* fresh) {
    Entry* node = *link;
    if (!node) {
        *link = fresh;
        return true;
    }
    // An equal key would go right, but set inserts only after Tree_find found nothing, so the tree
    // holds no duplicates.
    bool left = d->keyOps->compare(fresh->key, node->key) < 0;
    if (!Tree_insert(d, left ? &node->left : &node->right, fresh)) return false;
    // Balance is right height minus left height: a left-leaning node (-1) whose left side grows
    // reaches -2 and is rotated below.
    node->balance = int8_t(node->balance + (left ? -1 : 1));
    // Zero means the shorter side caught up, so the height is unchanged and the ancestors need no
    // update.
    if (node->balance == 0) return false;
    // The node was even before and is now one level taller, so the parent must adjust its balance
    // too.
    if (node->balance == 1 || node->balance == -1) return true;
    *link = Tree_rotate(node);
    return false;
}

// Rebalances the node at `link` after one side lost a level and answers whether this whole subtree
// lost one too. Callers chain it with &&, so the walk upwards stops at the first subtree that kept
// its height.
bool Tree_shrunk(Entry** link, bool leftSide) {
    Entry* node = *link;
    node->balance = int8_t(node->balance + (leftSide ? 1 : -1));
    // The node was even; the other side still holds the full height.
    if (node->balance == 1 || node->balance == -1) return false;
    // The taller side was the one that shrank, so the subtree is one level lower.
    if (node->balance == 0) return true;
    Entry* top = Tree_rotate(node);
    *link = top;
    // If the taller child was itself even, rotation leaves the new top leaning and the height as
    // before; only an even top means a lost level.
    return top->balance == 0;
}

// Detaches the smallest entry under `link`, puts its right child in its place and rebalances on
// the way back up.
bool Tree_takeLeftmost(Entry** link, Entry** out) {
    Entry* node = *link;
    if (!node->left) {
        *out = node;
        *link = node->right;
        return true;
    }
    return Tree_takeLeftmost(&node->left, out) && Tree_shrunk(link, true);
}

// Unlinks the entry `target` (found by its key); answers whether the subtree shrank.
bool Tree_remove(const OrderedDictionary* d, Entry** link, Entry* target) {
    Entry* node = *link;
    if (!node) return false;
    // Compares identity; the key only steers the descent, so the target's key must still be intact
    // here.
    if (node != target) {
        bool left = d->keyOps->compare(target->key, node->key) < 0;
        return Tree_remove(d, left ? &node->left : &node->right, target) && Tree_shrunk(link, left);
    }
    // With at most one child, that child (or null) moves up and the subtree is one level lower.
    if (!node->left || !node->right) {
        *link = node->left ? node->left : node->right;
        return true;
    }
    Entry* successor;
    // The next larger entry takes the removed place. Entries are relinked rather than having their
    // contents swapped, so list links and entry pointers held elsewhere stay valid.
    bool shrank = Tree_takeLeftmost(&node->right, &successor);
    successor->left = node->left;
    // Read only after Tree_takeLeftmost, which may have changed node->right. If the right child
    // was itself the successor, this is now its former right child, not the successor.
    successor->right = node->right;
    // Takes the old balance first; Tree_shrunk then corrects it for the level lost on the right.
    successor->balance = node->balance;
    *link = successor;
    return shrank && Tree_shrunk(link, false);
}

// ---- Values ---------------------------------------------------------------------

bool Dictionary_holdsObjects(const OrderedDictionary* d) { return d->valueKind == QU_VALUE_OBJECT_REF; }

// Gives up the reference that set took. Null and raw values are left alone.
void Value_release(EngineCore* engine, const OrderedDictionary* d, void* value) {
    if (value && Dictionary_holdsObjects(d)) RefCountedObject_release(engine, value);
}

// For values set failed to store: it holds no reference on them at that point, so there is none to
// release.
void Value_destroy(EngineCore* engine, const OrderedDictionary* d, void* value) {
    if (value && Dictionary_holdsObjects(d)) TypeRegistry_destroyObject(engine, value);
}

bool Dictionary_init(EngineCore* engine, OrderedDictionary* d, uint32_t keyKind, uint32_t valueKind) {
    if (!RefCountedObject_construct(engine, d)) return false;
    d->keyKind = keyKind;
    // QU_VALUE_STRING_REF keys are compared by address and not copied; text keys are compared by
    // content and owned.
    d->keyOps = keyKind == QU_VALUE_STRING_REF ? &kPointerKeys : &kTextKeys;
    d->valueKind = valueKind;
    d->root = d->first = d->last = nullptr;
    return true;
}

void Dictionary_clear(EngineCore* engine, OrderedDictionary* d) {
    for (Entry* e = d->first; e;) {
        // Read before the entry is freed.
        Entry* next = e->next;
        d->keyOps->release(engine, e->key);
        Value_release(engine, d, e->value);
        CoreServices_free(engine, e);
        e = next;
    }
    d->root = d->first = d->last = nullptr;
}

bool OrderedDictionary_create(EngineCore* engine, void* object) {
    return Dictionary_init(engine, static_cast<OrderedDictionary*>(object), QU_VALUE_STRING, QU_VALUE_OBJECT_REF);
}

bool OrderedDictionary_createWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    // The size must match exactly; a shorter or longer block is refused before any field is read.
    if (size != sizeof(OrderedDictionaryParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const auto* p = static_cast<const OrderedDictionaryParams*>(params);
    if ((p->keyKind != QU_VALUE_STRING && p->keyKind != QU_VALUE_STRING_REF) ||
        (p->valueKind != QU_VALUE_OBJECT_REF && p->valueKind != QU_VALUE_RAW))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return Dictionary_init(engine, static_cast<OrderedDictionary*>(object), p->keyKind, p->valueKind);
}

void OrderedDictionary_destroy(EngineCore* engine, void* object) {
    // The entries go first, while the key table and value kind needed to release them are still in
    // place.
    Dictionary_clear(engine, static_cast<OrderedDictionary*>(object));
    RefCountedObject_destroy(engine, object);
}

// Raw values are copied as the pointers they are: the dictionary cannot
// know what they point at; object values are cloned.
bool OrderedDictionary_copy(EngineCore* engine, void* object, const void* source) {
    const auto* from = static_cast<const OrderedDictionary*>(source);
    auto* d = static_cast<OrderedDictionary*>(object);
    if (!Dictionary_init(engine, d, from->keyKind, from->valueKind)) return false;
    // Walking the list rather than the tree gives the copy the same insertion order.
    for (const Entry* e = from->first; e; e = e->next) {
        void* value = e->value;
        if (value && Dictionary_holdsObjects(from) && !(value = Object_clone(engine, value))) break;
        // The flag makes set destroy the clone if it can't store it, so the loop has nothing to
        // clean up itself. The key is copied, since QU_DICTIONARY_KEEP_KEY is not given.
        if (!OrderedDictionary_set(engine, d, e->key, value, QU_DICTIONARY_DESTROY_VALUE, nullptr)) break;
        // Success leaves from inside the loop, so code after it is reached only for an empty
        // source or after a break.
        if (!e->next) return true;
    }
    if (!from->first) return true;
    // Undoes the partly filled copy, entries before the base.
    Dictionary_clear(engine, d);
    RefCountedObject_destroy(engine, d);
    return false;
}

const IPrintableImplementation OrderedDictionary_printable = {OrderedDictionary_print};

const void* OrderedDictionary_query(EngineCore*, uint32_t id) {
    if (id == QU_TYPE_IPRINTABLE) return &OrderedDictionary_printable;
    if (id == QU_TYPE_IJSON) return &kIJsonServed;
    return nullptr;
}

uint32_t OrderedDictionary_dynamicTypeId(EngineCore*, const void*) { return kJsonValueTypeId; }

const ConstructorTable OrderedDictionary_constructors = {OrderedDictionary_create, OrderedDictionary_copy,
                                                         OrderedDictionary_createWithParams};
const ClassTable OrderedDictionary_classTable = {
    .instanceSize = ClassKit_instanceSize<OrderedDictionary>,
    .methodTable = &OrderedDictionary_methods.header,
    .constructorTable = &OrderedDictionary_constructors,
    .queryInterface = OrderedDictionary_query,
    .findProperty = nullptr,
    .dynamicTypeId = OrderedDictionary_dynamicTypeId,
};

}  // namespace

// Feeds the key bytes, not the values, to the sink. The order is that of the tree, so with text
// keys the same set of keys gives the same bytes whatever order they were inserted in.
void OrderedDictionary_writeDigest(EngineCore* engine, OrderedDictionary* d, const HashAlgorithm* sink, void* target) {
    if (!sink || !sink->update) return;
    // In key order with a stack as deep as the tree can be.
    Entry* stack[kMaxTreeHeight];
    uint32_t depth = 0;
    Entry* node = d->root;
    while (node || depth) {
        // The bound is ample: an AVL tree 64 levels high needs more than 10^13 entries.
        while (node && depth < kMaxTreeHeight) {
            stack[depth++] = node;
            node = node->left;
        }
        node = stack[--depth];
        const void* bytes = node->key;
        // Reads the key as zero-terminated text for both key kinds.
        auto n = uint32_t(std::strlen(static_cast<const char*>(bytes)));
        if (n) sink->update(engine, target, bytes, n);
        node = node->right;
    }
}

// Adds an entry or replaces the value of an existing one, which keeps its place in the insertion
// order. With QU_DICTIONARY_KEEP_KEY the dictionary takes over `key` itself instead of a copy;
// with QU_DICTIONARY_DESTROY_VALUE an object value is destroyed on failure. A caller passing these
// flags must not clean up the same key or value again.
bool OrderedDictionary_set(EngineCore* engine, OrderedDictionary* d, void* key, void* value, uint32_t flags,
                           void** old) {
    if (old) *old = nullptr;
    auto fail = [&](uint32_t code) {
        if (flags & QU_DICTIONARY_KEEP_KEY) d->keyOps->release(engine, key);
        if (flags & QU_DICTIONARY_DESTROY_VALUE) Value_destroy(engine, d, value);
        return Error_failUnlessHeld(engine, code);
    };
    if (!key) return fail(QU_ERR_INVALID_POINTER);
    // Taken before the previous value is released, so storing the same object again can't drop its
    // last reference in between.
    if (value && Dictionary_holdsObjects(d) && !RefCountedObject_addRef(engine, value)) return fail(QU_ERR_LIMIT_EXCEEDED);
    Entry* entry = Tree_find(d, key);
    if (!entry) {
        // Zeroed memory makes a proper new leaf: no children, balance 0 and a null value, which
        // later reads as the previous one.
        entry = static_cast<Entry*>(CoreServices_allocateZeroed(engine, sizeof(Entry), 1));
        void* stored = entry ? (flags & QU_DICTIONARY_KEEP_KEY ? key : d->keyOps->copy(engine, key)) : nullptr;
        if (!stored) {
            CoreServices_free(engine, entry);
            // Returns the reference taken above before `fail` applies the caller's flags to the
            // value.
            if (value && Dictionary_holdsObjects(d)) RefCountedObject_releaseRef(engine, value, false);
            return fail(QU_ERR_OUT_OF_MEMORY);
        }
        // The key must be set before Tree_insert, which compares it.
        entry->key = stored;
        Tree_insert(d, &d->root, entry);
        entry->previous = d->last;
        (d->last ? d->last->next : d->first) = entry;
        d->last = entry;
    } else if (flags & QU_DICTIONARY_KEEP_KEY) {
        d->keyOps->release(engine, key);  // the entry keeps the key it has
    }
    void* previous = entry->value;
    entry->value = value;
    // The reference on the old value passes to the caller here; without `old` it is released.
    if (old) *old = previous;
    else Value_release(engine, d, previous);
    return true;
}

// A missing key and a stored null value both give null.
void* OrderedDictionary_get(EngineCore*, OrderedDictionary* d, const void* key) {
    Entry* entry = key ? Tree_find(d, key) : nullptr;
    return entry ? entry->value : nullptr;
}

bool OrderedDictionary_remove(EngineCore* engine, OrderedDictionary* d, const void* key, void** old) {
    if (old) *old = nullptr;
    Entry* entry = key ? Tree_find(d, key) : nullptr;
    if (!entry) return false;
    // Must run while entry->key is alive, as the descent compares it.
    Tree_remove(d, &d->root, entry);
    (entry->previous ? entry->previous->next : d->first) = entry->next;
    (entry->next ? entry->next->previous : d->last) = entry->previous;
    if (old) *old = entry->value;
    else Value_release(engine, d, entry->value);
    // Released after its last use, so `key` may be the entry's own key.
    d->keyOps->release(engine, entry->key);
    CoreServices_free(engine, entry);
    return true;
}

// The state is simply the current entry; without one the first entry is still returned.
OrderedDictionaryEntry* OrderedDictionary_first(EngineCore*, OrderedDictionary* d, void** state) {
    if (state) *state = d->first;
    return d->first;
}

OrderedDictionaryEntry* OrderedDictionary_next(EngineCore*, OrderedDictionary*, void** state) {
    if (!state || !*state) return nullptr;
    // Reads the link from the entry returned last, so that entry must not be removed before this
    // call. At the end the state becomes null and further calls keep answering null.
    Entry* next = static_cast<Entry*>(*state)->next;
    *state = next;
    return next;
}

void* OrderedDictionary_entryKey(EngineCore*, OrderedDictionary*, OrderedDictionaryEntry* entry) {
    return entry ? entry->key : nullptr;
}

void* OrderedDictionary_entryValue(EngineCore*, OrderedDictionary*, OrderedDictionaryEntry* entry) {
    return entry ? entry->value : nullptr;
}

bool OrderedDictionary_forEach(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryCallback callback, void* arg) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    for (Entry* e = d->first; e;) {
        // Fetched before the callback, which may therefore remove the entry it is given, but not
        // the one after it. An entry appended during the last callback is not visited.
        Entry* next = e->next;
        // A callback answering false ends the walk, and the caller sees the same false as for a
        // missing callback.
        if (!callback(engine, e->key, e->value, arg)) return false;
        e = next;
    }
    return true;
}

bool OrderedDictionary_print(EngineCore* engine, void* object, TextPrinter* printer) {
    auto* d = static_cast<OrderedDictionary*>(object);
    if (!d->first) {
        TextPrinter_write(engine, printer, "{ }", 3);
        return TextPrinter_isOk(engine, printer);
    }
    TextPrinter_write(engine, printer, "{", 1);
    // The level changes before the line break that opens the indented lines, and drops again
    // before the one ahead of the closing brace.
    TextPrinter_indent(engine, printer);
    TextPrinter_write(engine, printer, "\n", 1);
    // A comma and line break follow an entry only if another comes after it, so of two entries
    // just the first gets them.
    for (Entry* e = d->first; e; e = e->next)
        TextPrinter_printf(engine, printer, e->next ? "%jq: %p,\n" : "%jq: %p", static_cast<const char*>(e->key),
                           e->value);
    TextPrinter_unindent(engine, printer);
    TextPrinter_write(engine, printer, "\n}", 2);
    return TextPrinter_isOk(engine, printer);
}

// Filled by position, so the order must follow the struct. The compiler would not notice entryKey
// and entryValue swapped, as their signatures are the same.
const OrderedDictionaryMethods OrderedDictionary_methods = {
    {OrderedDictionary_destroy, &OrderedDictionary_typeRecord},
    OrderedDictionary_writeDigest,
    OrderedDictionary_set,
    OrderedDictionary_get,
    OrderedDictionary_remove,
    {OrderedDictionary_first, OrderedDictionary_next, OrderedDictionary_entryKey, OrderedDictionary_entryValue,
     OrderedDictionary_forEach},
};

const TypeRecord OrderedDictionary_typeRecord =
    ClassKit_class(kOrderedDictionaryTypeId, kRefCountedObjectTypeId, &OrderedDictionary_classTable,
                   {.publicTable = &OrderedDictionary_methods.functions});

}  // namespace qu
