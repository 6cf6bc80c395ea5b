/* Quillora engine: small-block heaps, the string hash table, string sets
 * and string-keyed dictionaries. The layouts here are fixed: components (the
 * document string pool, the media registry) read and derive from them. */
#ifndef QUILLORA_COLLECTIONS_H
#define QUILLORA_COLLECTIONS_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Small-block heap ---------------------------------------------------------
 * Blocks of units handed out from pages: 4-byte units, 1024 to a 4096-byte
 * page (the string heap); 40-byte units, 409 to a 16,360-byte page (the trie
 * node heap). A zeroed heap is empty. A free unit u holds two u16 words:
 * next (the unit listed after u, 0xFFFF at the end) and length (listed units
 * from u to the end of its run). */
#define QU_SMALL_BLOCK_UNIT_BYTES 4u
#define QU_SMALL_BLOCK_UNITS_PER_PAGE 1024u
#define QU_SMALL_BLOCK_PAGE_BYTES 4096u
#define QU_TRIE_NODE_UNIT_BYTES 40u
#define QU_TRIE_NODE_UNITS_PER_PAGE 409u
#define QU_TRIE_NODE_PAGE_BYTES 16360u
#define QU_SMALL_BLOCK_LIST_END 0xFFFFu

typedef struct SmallBlockPage {
    uint8_t* page;
    int16_t top;         /* units 0 to top - 1 were handed out at least once */
    int16_t freeRunHead; /* first listed free unit, -1 for none */
    int16_t freeUnits;   /* listed free units of this page */
    int16_t spare;       /* 0 */
} SmallBlockPage;
QU_STATIC_ASSERT(sizeof(SmallBlockPage) == 16, "one 16-byte directory entry");
QU_STATIC_ASSERT(offsetof(SmallBlockPage, top) == 8 && offsetof(SmallBlockPage, freeRunHead) == 10 &&
                     offsetof(SmallBlockPage, freeUnits) == 12 && offsetof(SmallBlockPage, spare) == 14,
                 "SmallBlockPage layout");

typedef struct SmallBlockHeap {
    SmallBlockPage* pages; /* sorted by page address */
    uint32_t pageCount;
    uint32_t pageCapacity;
    uint32_t currentPage; /* the page that served the last allocation */
    uint32_t freeUnits;   /* listed free units of all pages */
} SmallBlockHeap;
QU_STATIC_ASSERT(sizeof(SmallBlockHeap) == 24, "SmallBlockHeap is 24 bytes");
QU_STATIC_ASSERT(offsetof(SmallBlockHeap, pageCount) == 8 && offsetof(SmallBlockHeap, pageCapacity) == 12 &&
                     offsetof(SmallBlockHeap, currentPage) == 16 && offsetof(SmallBlockHeap, freeUnits) == 20,
                 "SmallBlockHeap layout");

/* ---- String hash table ----------------------------------------------------------- */

/* The directory of a pool of 24-byte slots in 4080-byte pages. */
typedef struct BlockPoolRecord {
    void* pages;
    uint32_t pageCount;
    uint32_t pageCapacity;
    uint32_t currentPage;
    uint32_t freeSlots;
} BlockPoolRecord;
QU_STATIC_ASSERT(sizeof(BlockPoolRecord) == 24, "BlockPoolRecord is 24 bytes");

/* One 24-byte slot of the entry pool. */
typedef struct StringHashEntry {
    struct StringHashEntry* next; /* the next entry of the bucket */
    uint8_t* key;                 /* the key bytes followed by one zero byte */
    uint32_t length;              /* bytes, without the zero */
    uint32_t hash;                /* the key's hash, so that growth and lookups need not read the key */
} StringHashEntry;
QU_STATIC_ASSERT(sizeof(StringHashEntry) == 24, "StringHashEntry fills a 24-byte slot");
QU_STATIC_ASSERT(offsetof(StringHashEntry, key) == 8 && offsetof(StringHashEntry, length) == 16 &&
                     offsetof(StringHashEntry, hash) == 20,
                 "StringHashEntry layout");

/* Keys of at most this many bytes are copied into the table's heap. */
#define QU_STRING_HASH_SHORT_KEY_MAX 500u
#define QU_STRING_HASH_FIRST_BUCKETS 64u

/* An all-zero record is an empty table. */
typedef struct StringHashTable {
    StringHashEntry** buckets;
    uint32_t bucketCount;   /* 0 before the first insertion, then 64, doubling */
    uint32_t count;
    uint32_t growThreshold; /* 3/4 of bucketCount */
    uint32_t reserved;
    BlockPoolRecord entries; /* 24-byte slots */
    SmallBlockHeap keys;     /* key copies of at most 500 bytes */
} StringHashTable;
QU_STATIC_ASSERT(offsetof(StringHashTable, bucketCount) == 8 && offsetof(StringHashTable, count) == 12 &&
                     offsetof(StringHashTable, growThreshold) == 16 && offsetof(StringHashTable, entries) == 24 &&
                     offsetof(StringHashTable, keys) == 48 && sizeof(StringHashTable) == 72,
                 "StringHashTable layout");

/* ---- String set (type QU_TYPE_STRING_SET) ------------------------------------------
 * A reference-counted set of interned byte strings. Derived classes (the
 * document string pool) put their own StringSetMethods in word 0 and may add
 * fields after `table`; the inherited slots keep their meaning. */
typedef struct StringSet {
    RefCountedObject base;
    StringHashTable* table; /* allocated zeroed with the object */
} StringSet;
QU_STATIC_ASSERT(sizeof(StringSet) == 24 && offsetof(StringSet, table) == 16, "StringSet layout");

typedef uint32_t (*StringSetCallback)(EngineCore* engine, void* context, const uint8_t* key);

typedef struct StringSetMethods {
    MethodTable header; /* destroy, type record */
    /* Slot 2: the stored zero-terminated copy of [begin, end) (end NULL: begin
     * is zero-terminated); created receives 1 for a new key. NULL on failure. */
    const uint8_t* (*intern)(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end,
                             uint8_t* created);
    /* Slot 3: the stored copy or NULL. */
    const uint8_t* (*find)(EngineCore* engine, StringSet* set, const uint8_t* begin, const uint8_t* end);
    /* Slot 4: visits every key; the wrapping sum of the callback results. */
    uint32_t (*forEach)(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context);
    /* Slot 5: as forEach, but answers stop at once when a callback returns it. */
    uint32_t (*forEachUntil)(EngineCore* engine, StringSet* set, StringSetCallback callback, void* context,
                             uint32_t stop);
} StringSetMethods;
QU_STATIC_ASSERT(offsetof(StringSetMethods, intern) == 2 * sizeof(void*) &&
                     sizeof(StringSetMethods) == 6 * sizeof(void*),
                 "StringSet slots 2 to 5");

/* ---- Dictionaries (QU_TYPE_DICTIONARY and its kinds) --------------------------------- */

/* Entries are opaque handles: a TrieNode or a HashEntry. */
typedef struct DictionaryEntry DictionaryEntry;

typedef struct Dictionary {
    const MethodTable* methods;
} Dictionary;

typedef struct DictionaryMethods {
    MethodTable header;
    bool (*isEmpty)(EngineCore* engine, Dictionary* dictionary);                                        /* 2 */
    DictionaryEntry* (*insert)(EngineCore* engine, Dictionary* dictionary, const EngineString* key,
                               uint8_t* created);                                                      /* 3 */
    bool (*remove)(EngineCore* engine, Dictionary* dictionary, const EngineString* key, uint8_t* removed); /* 4 */
    DictionaryEntry* (*find)(EngineCore* engine, Dictionary* dictionary, const EngineString* key);     /* 5 */
    EngineString* (*keyOf)(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);        /* 6 */
    void (*setValue)(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry, uint64_t value); /* 7 */
    uint64_t (*getValue)(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);          /* 8 */
} DictionaryMethods;
QU_STATIC_ASSERT(sizeof(DictionaryMethods) == 9 * sizeof(void*), "Dictionary slots 2 to 8");

typedef uint32_t (*DictionaryCallback)(EngineCore* engine, void* context, DictionaryEntry* entry);

/* Slots 11 to 14 of the trie's method table, and the public table of
 * QU_TYPE_TRIE_DICTIONARY. Byte keys are lengths of -1 for zero-terminated
 * text; a key containing a zero byte is refused. */
typedef struct TrieDictionaryFunctions {
    DictionaryEntry* (*insertBytes)(EngineCore* engine, Dictionary* dictionary, const uint8_t* key, int32_t length,
                                    uint8_t* created);
    DictionaryEntry* (*findBytes)(EngineCore* engine, Dictionary* dictionary, const uint8_t* key, int32_t length);
    DictionaryEntry* (*findLongestPrefixBytes)(EngineCore* engine, Dictionary* dictionary, const uint8_t* key,
                                               int32_t length);
    bool (*removeEntry)(EngineCore* engine, Dictionary* dictionary, DictionaryEntry* entry);
} TrieDictionaryFunctions;

typedef struct TrieDictionaryMethods {
    DictionaryMethods dictionary;
    uint32_t (*forEach)(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback,
                        void* context); /* 9 */
    uint32_t (*forEachUntil)(EngineCore* engine, Dictionary* dictionary, DictionaryCallback callback, void* context,
                             uint32_t stop); /* 10 */
    TrieDictionaryFunctions bytes;           /* 11 to 14 */
} TrieDictionaryMethods;
QU_STATIC_ASSERT(offsetof(TrieDictionaryMethods, forEach) == 9 * sizeof(void*) &&
                     offsetof(TrieDictionaryMethods, bytes) == 11 * sizeof(void*) &&
                     sizeof(TrieDictionaryMethods) == 15 * sizeof(void*),
                 "TrieDictionary slots 9 to 14");

/* Any AVL node begins like this (AvlTree_rotateDouble works on them). */
typedef struct AvlNode {
    struct AvlNode* left;
    struct AvlNode* right;
    int8_t balance; /* height of the right subtree minus that of the left */
} AvlNode;

/* One 40-byte unit of the trie's node heap. */
typedef struct TrieNode {
    struct TrieNode* left;
    struct TrieNode* right;
    int8_t balance;
    uint8_t byte; /* 0: a terminal node, the entry of a key */
    union {
        struct TrieNode* child; /* the tree of the next level */
        uint64_t value;         /* in a terminal node */
    } next;
    struct TrieNode* parent; /* the node of the previous key byte, NULL at the first level */
} TrieNode;
QU_STATIC_ASSERT(sizeof(TrieNode) == 40, "TrieNode is one 40-byte unit");
QU_STATIC_ASSERT(offsetof(TrieNode, balance) == 16 && offsetof(TrieNode, byte) == 17 &&
                     offsetof(TrieNode, next) == 24 && offsetof(TrieNode, parent) == 32,
                 "TrieNode layout");

typedef struct TrieDictionary {
    const MethodTable* methods;
    TrieNode* root;
    SmallBlockHeap nodes; /* 40-byte units */
} TrieDictionary;
QU_STATIC_ASSERT(offsetof(TrieDictionary, root) == 8 && offsetof(TrieDictionary, nodes) == 16,
                 "TrieDictionary layout");

/* 16 x 32 x 64 tables indexed by a 20-bit hash, allocated when first needed. */
#define QU_HASH_DICTIONARY_TOP 16u
#define QU_HASH_DICTIONARY_MIDDLE 32u
#define QU_HASH_DICTIONARY_LEAF 64u

/* One block: the fields, then the key bytes in the dictionary's codec. */
typedef struct HashEntry {
    struct HashEntry* next; /* chains are sorted ascending by key bytes */
    uint64_t value;
    uint32_t length;
    uint8_t key[1];
} HashEntry;
QU_STATIC_ASSERT(offsetof(HashEntry, next) == 0 && offsetof(HashEntry, value) == 8 &&
                     offsetof(HashEntry, length) == 16 && offsetof(HashEntry, key) == 20,
                 "HashEntry layout");

typedef struct HashDictionary {
    const MethodTable* methods;
    HashEntry**** top; /* [16][32][64], NULL until the first insertion */
    const CharsetCodec* codec;
} HashDictionary;
QU_STATIC_ASSERT(offsetof(HashDictionary, top) == 8 && offsetof(HashDictionary, codec) == 16,
                 "HashDictionary layout");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_COLLECTIONS_H */
