/* Quillora engine: the lexer base, the string pool and JSON (value store,
 * lexer, parser events, builder). The records are fixed: component
 * libraries derive lexers from the base, feed the parser's events and read
 * store cells. */
#ifndef QUILLORA_JSON_H
#define QUILLORA_JSON_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"
#include "quillora_collections.h"
#include "quillora_values.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Growable array of 32-bit values ---------------------------------------------------- */
typedef struct U32Array {
    /* The owner must zero the record before first use, since a stale count or pointer would be
       taken for stored values. Entries 0 to count - 1 hold data, and the room up to capacity is
       not meaningful. */
    uint32_t* items;
    uint32_t count;
    uint32_t capacity;
} U32Array;
/* With 8-byte pointers the sum is 8 + 4 + 4 = 16. A target with 4-byte pointers gives 12 and stops
   the build here, so the fixed records of this header presume a 64-bit platform. */
QU_STATIC_ASSERT(sizeof(U32Array) == 16, "U32Array is 16 bytes");

/* ---- Lexer base (QU_TYPE_LEXER) ----------------------------------------------------------- */
typedef struct LexerToken LexerToken;

/* Lets a token be retained and released without knowing who made it: the two functions come with
   the context they need. The function retain answers a token, so callers go on with that result
   and not with the pointer they passed in. */
typedef struct TokenOwner {
    void* context;
    LexerToken* (*retain)(EngineCore* engine, void* context, LexerToken* token);
    void (*release)(EngineCore* engine, void* context, LexerToken* token);
} TokenOwner;

struct LexerToken {
    /* The lexer embeds its TokenOwner by value, so a token that points at that record can use it
       only while the lexer's memory stays in place. */
    TokenOwner* owner;
    /* The starting value equals QU_JSON_TOKEN_ERROR, so a JSON token whose code was never stored
       reads as an error and not as QU_JSON_TOKEN_END, which is 0. */
    int32_t code; /* -1 until the scanner stores it */
    uint32_t startLine, startColumn, endLine, endColumn;
    const uint8_t* text; /* the whole lexeme, zero-terminated */
    uint64_t textLength;
    uint32_t valueKind;
    /* One 64-bit slot serves several types, so valueKind must be read first. A double is kept as
       its bits: 1.0 is stored as 0x3FF0000000000000, and a plain integer conversion to double
       would give a huge number instead of 1.0. */
    uint64_t value; /* integer, double bits, bool byte or text pointer */
    /* This length is 32 bits wide while textLength has 64, so a value is limited to 4294967295
       bytes even where the lexeme's length could be stated as more. */
    uint32_t valueLength;
    int32_t referenceCount;
    ByteBuffer textBuffer;
    ByteBuffer valueBuffer;
    uint16_t pendingHighSurrogate;
    /* The links run both ways so that a token can leave the middle of a list without a walk from
       its head. A token moved between lists must have both links rewritten, or the old neighbours
       still reach it. */
    LexerToken* next;
    LexerToken* previous;
};

typedef struct Lexer Lexer;
/* A reader that refills or enlarges the buffer has to put the 0 byte after the new data again,
   because Lexer.buffer promises it. Enlarging may also move the bytes, so pointers into the buffer
   taken before the call must not be used after it. */
typedef bool (*LexerReader)(EngineCore* engine, void* source, ByteBuffer* buffer, uint32_t keep);

/* The method table pointer comes first so that code knowing just the base can call through a
   derived lexer. Derived lexers begin with these fields, so a change of their order or size breaks
   component libraries built against them. */
struct Lexer {
    const MethodTable* methods;
    const struct LexerFunctions* functions;
    const CharsetCodec* utf8;
    /* Used as a stack through pushState, popState and currentState. The top is items[count - 1],
       so a count of 0 has no top and that index would wrap round to 4294967295. */
    U32Array states;
    LexerToken* current;
    void* source;
    /* The closing 0 lets a scanner look at the next byte without a length test first. The data may
       contain 0 bytes itself, so meeting one means the end only when its position equals the data
       length. */
    ByteBuffer buffer; /* the byte after the data is always 0 */
    uint8_t skipBom;
    uint8_t ownsBuffer;
    LexerReader reader;
    TextPrinter* printer;
    const char* sourceName;
    TokenOwner owner;
    LexerToken* active;
    LexerToken* freeTokens;
};

/* Slots are found by position, not by name. A derived lexer fills the same eight places, so a new
   function cannot be put in the middle without shifting the later ones for components already
   built. */
typedef struct LexerMethods {
    MethodTable header;                                                                          /* 0, 1 */
    bool (*resetAt)(EngineCore* engine, Lexer* lexer, const uint8_t* text);                      /* 2 */
    bool (*resetToSource)(EngineCore* engine, Lexer* lexer);                                     /* 3 */
    bool (*resetToRange)(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length); /* 4 */
    /* When the answer is false, line and column carry no position and must not be used in a
       message. */
    bool (*getPosition)(EngineCore* engine, Lexer* lexer, uint32_t* line, uint32_t* column);     /* 5: false without positions */
    int32_t (*nextToken)(EngineCore* engine, Lexer* lexer);                                      /* 6 */
    void* reserved;                                                                              /* 7 */
} LexerMethods;
QU_STATIC_ASSERT(sizeof(LexerMethods) == 8 * sizeof(void*), "Lexer slots 0 to 7");

/* The functions that derived lexers call back into the base, kept apart from the overridable slots
   of LexerMethods. The assertion below counts pointers only: swapping two functions passes it and
   still breaks callers. */
typedef struct LexerFunctions {
    bool (*scanStream)(EngineCore* engine, Lexer* lexer, void* source, const uint8_t* prefix, uint32_t prefixLength);
    bool (*scanString)(EngineCore* engine, Lexer* lexer, const uint8_t* text);
    bool (*scanRange)(EngineCore* engine, Lexer* lexer, const uint8_t* bytes, uint32_t length);
    bool (*fill)(EngineCore* engine, Lexer* lexer, uint32_t keep);
    void (*resetStates)(EngineCore* engine, Lexer* lexer, uint32_t state);
    uint32_t (*currentState)(EngineCore* engine, Lexer* lexer);
    bool (*pushState)(EngineCore* engine, Lexer* lexer, uint32_t state);
    bool (*popState)(EngineCore* engine, Lexer* lexer);
    LexerToken* (*newToken)(EngineCore* engine, Lexer* lexer);
    void (*clearValue)(EngineCore* engine, LexerToken* token);
    bool (*appendBytes)(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
    bool (*appendCodePoint)(EngineCore* engine, LexerToken* token, uint32_t codePoint);
    /* Takes a single unit, so a character above U+FFFF needs two calls in a row on the same token,
       with pendingHighSurrogate carrying the state between them. A caller that already has the
       whole code point uses appendCodePoint. */
    bool (*appendUtf16Unit)(EngineCore* engine, LexerToken* token, uint32_t unit);
    const uint8_t* (*valueText)(EngineCore* engine, LexerToken* token);
    uint32_t (*valueLength)(EngineCore* engine, LexerToken* token);
    bool (*setText)(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
    /* The kind tells which type the untyped pointer leads to. A mismatch would read the wrong
       number of bytes, for example eight for a double where only a bool byte was given. */
    bool (*setValue)(EngineCore* engine, LexerToken* token, uint32_t kind, const void* value);
    bool (*setStringValue)(EngineCore* engine, LexerToken* token, const uint8_t* bytes, uint32_t length);
    bool (*detach)(EngineCore* engine, Lexer* lexer);
} LexerFunctions;
QU_STATIC_ASSERT(sizeof(LexerFunctions) == 19 * sizeof(void*), "the lexer's 19 functions");

/* ---- String pool (QU_TYPE_STRING_POOL, derived from StringSet) -------------------------- */
typedef struct StringPoolEntry {
    /* Chains the entries that share a bucket. Enlarging the bucket array only relinks entries, so
       they keep their addresses and the texts already handed out stay valid. */
    struct StringPoolEntry* next;
    /* Kept so that entries can be regrouped into a larger table without reading their bytes again,
       and so that unequal hashes can rule out a match before the bytes are compared. */
    uint32_t hash;
    uint32_t length;
    /* the bytes and one 0 byte follow; texts handed out point at them */
} StringPoolEntry;
/* The text begins exactly 16 bytes after the entry's address. A 5-byte text needs 16 + 5 + 1 = 22
   bytes before any rounding to units. */
QU_STATIC_ASSERT(sizeof(StringPoolEntry) == 16, "entry header");

/* The record only points at the page's memory. Enlarging the pages array may move these records,
   while the memory, and the texts inside it, stays where it is. */
typedef struct StringPoolPage {
    uint8_t* memory;
    uint32_t usedUnits;
} StringPoolPage;

typedef struct StringPoolTable {
    StringPoolEntry** buckets;
    /* A lookup in a new pool has to deal with 0 buckets before it derives an index from the hash.
       Later counts are 64, 128, 256 and so on, always powers of two. */
    uint32_t bucketCount; /* 0 before the first insertion, then 64, doubling */
    uint32_t count;
    uint32_t growThreshold;
    StringPoolPage* pages;
    uint32_t pageCount;
    uint32_t pageCapacity;
} StringPoolTable;

typedef struct StringPool {
    RefCountedObject base;
    StringPoolTable* table;
} StringPool;

typedef struct StringPoolMethods {
    /* Must stay first: it makes a pool's method table usable where a StringSet's table is
       expected, with the two pool functions added behind it. */
    StringSetMethods set; /* slots 0 to 5 */
    /* Takes a prepared entry, so its hash and length must already be filled in and its bytes must
       follow the header directly. A header alone, with the text stored elsewhere, is not a valid
       argument. */
    const uint8_t* (*internEntry)(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry,
                                  uint8_t* created);                                              /* 6 */
    const uint8_t* (*findEntry)(EngineCore* engine, StringPool* pool, const StringPoolEntry* entry); /* 7 */
} StringPoolMethods;
QU_STATIC_ASSERT(sizeof(StringPoolMethods) == 8 * sizeof(void*), "StringPool slots 0 to 7");

/* ---- JSON value store (QU_TYPE_JSON_STORE) ----------------------------------------------- */
#define QU_JSON_NULL 0u
#define QU_JSON_STRING 1u
#define QU_JSON_NUMBER 2u
#define QU_JSON_BOOL 3u
#define QU_JSON_OBJECT 4u
#define QU_JSON_ARRAY 5u

/* Subtypes: the document value types of strings and numbers. */
#define QU_JSON_STRING_REF 1u
/* The cell itself holds texts of up to 15 bytes. A 16-byte text needs the form with a pointer
   instead, and the empty text has its own subtype, so it needs no bytes at all. */
#define QU_JSON_STRING_INLINE 2u
#define QU_JSON_STRING_EMPTY 3u
#define QU_JSON_INT64 4u
#define QU_JSON_DOUBLE 5u
/* Strings and numbers share one numbering, so a subtype is never ambiguous between them. The
   values skip from 5 to 7; code must not treat them as a dense range or use them as array indexes
   without allowing for the gap. */
#define QU_JSON_INT32 7u
#define QU_JSON_UINT32 8u
#define QU_JSON_UINT64 9u
#define QU_JSON_FLOAT 10u

/* Longest inline string and longest pooled string text. */
#define QU_JSON_INLINE_MAX 15u
/* Counted in the store's 4-byte string units, 500 bytes are 125 units, and a closing 0 byte would
   take one more. A text of 501 bytes is past the limit, so freeing has to apply the same test to
   the length as allocating did. */
#define QU_JSON_POOLED_STRING_MAX 500u

/* The common start of the cells. Code holding a JsonCell pointer reads kind first and only then
   casts to the string, number, object or array cell; a null or bool has no larger record here to
   cast to. */
typedef struct JsonCell {
    /* Sixteen bits hold at most 65535 references to one cell. This count is separate from that of
       a JsonValue object, which itself holds just one reference of its cell. */
    uint16_t referenceCount;
    uint8_t kind;
    uint8_t subtype;
} JsonCell;

typedef struct JsonStringCell {
    JsonCell header;
    uint32_t spare;
    /* Which member is valid depends on the subtype in the header. Reading ref from an inline
       string would take the text's own bytes for a pointer. */
    union {
        struct {
            const uint8_t* text;
            uint32_t length;
        } ref;
        /* Covers the same 16 bytes as the pointer, the length and their padding, so short texts do
           not enlarge the cell. The 15-byte limit leaves one byte for a closing 0, and there is no
           separate length field in this form. */
        uint8_t inlineBytes[16];
    } value;
} JsonStringCell;
QU_STATIC_ASSERT(sizeof(JsonStringCell) == 24, "string cells are 24 bytes");

typedef struct JsonNumberCell {
    JsonCell header;
    uint32_t spare;
    /* The subtype chooses the member. An INT32 of -1 sets only four of the eight bytes, so reading
       i64 without checking the subtype would mix in bytes that were not written for this value. */
    union {
        int64_t i64;
        uint64_t u64;
        double f64;
        int32_t i32;
        uint32_t u32;
        float f32;
    } value;
} JsonNumberCell;
QU_STATIC_ASSERT(sizeof(JsonNumberCell) == 16, "number cells are 16 bytes");

/* Each member sits in two structures at once: the balanced tree through left, right and balance,
   for finding a key, and the list through previous and next, for walking in order. Adding or
   removing a member has to update both, or lookups and iteration disagree. */
typedef struct JsonMember {
    struct JsonMember* left;
    struct JsonMember* right;
    int8_t balance;
    /* Just a pointer, with no length beside it, so the text must be zero-terminated and must live
       at least as long as the member. */
    const uint8_t* key;
    JsonCell* value;
    struct JsonMember* previous;
    struct JsonMember* next;
} JsonMember;

typedef struct JsonObjectCell {
    JsonCell header;
    /* An iterator stores this number along with its member pointer. If it saw 3 and the object now
       says 4, a member has gone since and the saved pointer may lead to freed memory, so a removal
       that fails to count here leaves iterators unwarned. */
    uint32_t removals; /* counts member removals: iterators notice them */
    JsonMember* root;
    JsonMember* first;
    JsonMember* last;
} JsonObjectCell;
QU_STATIC_ASSERT(sizeof(JsonObjectCell) == 32, "object cells are 32 bytes");

typedef struct JsonArrayCell {
    JsonCell header;
    uint32_t spare;
    /* An array of pointers to cells, not of cells. Moving or enlarging it therefore leaves the
       element cells at their addresses, and pointers to them stay good. */
    JsonCell** items;
    uint32_t count;
    uint32_t capacity;
} JsonArrayCell;
QU_STATIC_ASSERT(sizeof(JsonArrayCell) == 24, "array cells are 24 bytes");

/* A page pool of fixed-size units; a zeroed record is empty. Free units
 * hold {u16 link, u16 units left in the run}. */
typedef struct JsonCellPage {
    /* A cell's index is its distance from this address divided by the unit size: in a page of
       32-byte units, a cell 64 bytes in is unit 2. */
    uint8_t* page;
    uint16_t bump;         /* units handed out from the start */
    /* Signed for the sake of -1, and wide enough, since the largest page has 1024 units and its
       last index is 1023. Index 0 is a real run, so emptiness must be tested against -1 and not
       against 0. A run header takes 4 bytes, which just fits the smallest unit. */
    int16_t firstFreeRun;  /* -1: none */
    uint16_t freeUnits;    /* units in runs */
    uint16_t spare;
} JsonCellPage;
QU_STATIC_ASSERT(sizeof(JsonCellPage) == 16, "page record");

typedef struct JsonCellPool {
    /* The order by address allows a binary search for the page that contains a given cell, which
       carries no note of its page. Appending a new page without sorting it in would make that
       search miss cells. */
    JsonCellPage* pages; /* ascending page address */
    uint32_t pageCount;
    uint32_t pageCapacity;
    /* An index into pages, not a pointer. When a page is inserted at or below it, the index has to
       move up by one to keep naming the same page. */
    uint32_t currentPage;
    uint32_t freeUnits;
} JsonCellPool;
QU_STATIC_ASSERT(sizeof(JsonCellPool) == 24, "JsonCellPool is 24 bytes");

typedef struct JsonStore {
    RefCountedObject base;
    StringSet* keys;
    /* The unit sizes match the asserted cell sizes, so objects, arrays and numbers take one unit
       each: 128 x 32 and 256 x 16 make 4096 bytes, and 170 x 24 makes 4080. Changing a cell's size
       means changing its pool too. */
    JsonCellPool objects; /* 32-byte units, 128 a page */
    JsonCellPool arrays;  /* 24-byte units, 170 a page */
    JsonCellPool numbers; /* 16-byte units, 256 a page */
    JsonCellPool strings; /* 4-byte units, 1024 a page */
} JsonStore;

typedef struct JsonStore JsonStore;
typedef bool (*JsonMemberCallback)(EngineCore* engine, const uint8_t* key, JsonCell* value, void* arg);

typedef struct JsonStoreMethods {
    MethodTable header;                                                                         /* 0, 1 */
    uint8_t* (*allocString)(EngineCore* engine, JsonStore* store, uint32_t length);             /* 2 */
    /* The length must be the one given to allocString. The bare buffer does not tell how many
       units it spans, and a different length would release too few units or some that belong to a
       neighbour. */
    void (*freeString)(EngineCore* engine, JsonStore* store, uint8_t* buffer, uint32_t length); /* 3 */
    JsonCell* (*createNull)(EngineCore* engine, JsonStore* store);                              /* 4 */
    JsonCell* (*createBool)(EngineCore* engine, JsonStore* store, uint8_t value);               /* 5 */
    JsonCell* (*createInt32)(EngineCore* engine, JsonStore* store, int32_t value);              /* 6 */
    JsonCell* (*createUInt32)(EngineCore* engine, JsonStore* store, uint32_t value);            /* 7 */
    JsonCell* (*createInt64)(EngineCore* engine, JsonStore* store, int64_t value);              /* 8 */
    JsonCell* (*createUInt64)(EngineCore* engine, JsonStore* store, uint64_t value);            /* 9 */
    JsonCell* (*createFloat)(EngineCore* engine, JsonStore* store, float value);                /* 10 */
    JsonCell* (*createDouble)(EngineCore* engine, JsonStore* store, double value);              /* 11 */
    JsonCell* (*createString)(EngineCore* engine, JsonStore* store, const char* text);          /* 12 */
    JsonCell* (*createStringN)(EngineCore* engine, JsonStore* store, const uint8_t* bytes, uint32_t length); /* 13 */
    uint8_t (*getBool)(EngineCore* engine, JsonStore* store, JsonCell* cell);                   /* 14 */
    int32_t (*getInt32)(EngineCore* engine, JsonStore* store, JsonCell* cell);                  /* 15 */
    uint32_t (*getUInt32)(EngineCore* engine, JsonStore* store, JsonCell* cell);                /* 16 */
    int64_t (*getInt64)(EngineCore* engine, JsonStore* store, JsonCell* cell);                  /* 17 */
    uint64_t (*getUInt64)(EngineCore* engine, JsonStore* store, JsonCell* cell);                /* 18 */
    float (*getFloat)(EngineCore* engine, JsonStore* store, JsonCell* cell);                    /* 19 */
    double (*getDouble)(EngineCore* engine, JsonStore* store, JsonCell* cell);                  /* 20 */
    /* Answers a pointer besides taking a buffer, so callers read the returned pointer and do not
       assume that the text was put into the buffer. */
    const char* (*getText)(EngineCore* engine, JsonStore* store, JsonCell* cell, char* buffer); /* 21 */
    JsonCell* (*createObject)(EngineCore* engine, JsonStore* store);                            /* 22 */
    bool (*objectSet)(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key, JsonCell* value,
                      uint64_t flags, JsonCell** oldValue);                                    /* 23 */
    JsonCell* (*objectGet)(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key); /* 24 */
    bool (*objectRemove)(EngineCore* engine, JsonStore* store, JsonCell* object, const char* key,
                         JsonCell** oldValue);                                                 /* 25 */
    /* The position is kept in the caller's state, which the matching objectNext calls need
       unchanged. Two walks over one object therefore need two state variables. */
    JsonMember* (*objectFirst)(EngineCore* engine, JsonStore* store, JsonCell* object, void** state); /* 26 */
    JsonMember* (*objectNext)(EngineCore* engine, JsonStore* store, JsonCell* object, void** state);  /* 27 */
    bool (*objectForEach)(EngineCore* engine, JsonStore* store, JsonCell* object, JsonMemberCallback callback,
                          void* arg);                                                          /* 28 */
    JsonCell* (*createArray)(EngineCore* engine, JsonStore* store);                             /* 29 */
    bool (*arrayReserve)(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t n);    /* 30 */
    void (*arrayClear)(EngineCore* engine, JsonStore* store, JsonCell* array);                  /* 31 */
    bool (*arrayAssign)(EngineCore* engine, JsonStore* store, JsonCell* array, JsonCell* const* values, uint32_t n); /* 32 */
    bool (*arrayAppend)(EngineCore* engine, JsonStore* store, JsonCell* array, JsonCell* const* values, uint32_t n); /* 33 */
    bool (*arrayInsert)(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index, JsonCell* const* values,
                        uint32_t n);                                                           /* 34 */
    void (*arrayRemove)(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index, uint32_t n); /* 35 */
    bool (*arrayReplace)(EngineCore* engine, JsonStore* store, JsonCell* array, uint32_t index, uint32_t n,
                         JsonCell* const* values, uint32_t m);                                  /* 36 */
    JsonCell* (*cloneValue)(EngineCore* engine, JsonStore* store, JsonCell* cell);              /* 37 */
    void (*freeValue)(EngineCore* engine, JsonStore* store, JsonCell* cell);                    /* 38 */
    JsonCell* (*retainValue)(EngineCore* engine, JsonStore* store, JsonCell* cell);             /* 39 */
    void (*releaseValue)(EngineCore* engine, JsonStore* store, JsonCell* cell);                 /* 40 */
    /* Needs both stores because a cell and its key texts belong to the pools of one store. Linking
       a foreign cell directly would later return it to the wrong pool, and it would dangle once
       its own store is gone. */
    JsonCell* (*copyValueFrom)(EngineCore* engine, JsonStore* store, JsonStore* other, JsonCell* cell); /* 41 */
    /* This slot and the next take no store argument, which gives them the same signatures as the
       two functions of JsonStoreWriters. */
    void (*writeBinary)(EngineCore* engine, JsonCell* cell, const HashAlgorithm* sink, void* target); /* 42 */
    void (*writeText)(EngineCore* engine, JsonCell* cell, TextPrinter* printer);                     /* 43 */
} JsonStoreMethods;
QU_STATIC_ASSERT(sizeof(JsonStoreMethods) == 44 * sizeof(void*), "JsonStore slots 0 to 43");

/* The public table of QU_TYPE_JSON_STORE: the writers, which take no store. */
typedef struct JsonStoreWriters {
    void (*writeBinary)(EngineCore* engine, JsonCell* cell, const HashAlgorithm* sink, void* target);
    void (*writeText)(EngineCore* engine, JsonCell* cell, TextPrinter* printer);
} JsonStoreWriters;
QU_STATIC_ASSERT(sizeof(JsonStoreWriters) == 2 * sizeof(void*), "two writers");

/* ---- JSON lexer tokens and parser events ------------------------------------------------- */
#define QU_JSON_TOKEN_END 0
#define QU_JSON_TOKEN_STRING 1
#define QU_JSON_TOKEN_BOOL 2
#define QU_JSON_TOKEN_INTEGER 3
#define QU_JSON_TOKEN_DOUBLE 4
#define QU_JSON_TOKEN_NULL 5
#define QU_JSON_TOKEN_COLON 6
#define QU_JSON_TOKEN_OBJECT_OPEN 7
#define QU_JSON_TOKEN_OBJECT_CLOSE 8
#define QU_JSON_TOKEN_ARRAY_OPEN 9
#define QU_JSON_TOKEN_ARRAY_CLOSE 10
#define QU_JSON_TOKEN_COMMA 11
#define QU_JSON_TOKEN_ERROR (-1)

/* Deepest nesting of arrays and objects the parser accepts. */
#define QU_JSON_MAX_DEPTH 1024u

/* Carries the length beside the text because a JSON string may contain U+0000 through an escape;
   measuring up to the first 0 byte would cut such a string short. */
typedef struct JsonStringEvent {
    const uint8_t* text;
    uint32_t length;
} JsonStringEvent;

/* The engine passes the same untyped sink to the functions, so an implementation keeps its state
   there. Scalars come with a kind and a pointer to the value: the pointer is to be read by that
   kind. */
typedef struct IJsonEvents {
    bool (*onBool)(EngineCore* engine, void* sink, uint32_t kind, const void* value);
    bool (*onInteger)(EngineCore* engine, void* sink, uint32_t kind, const void* value);
    bool (*onDouble)(EngineCore* engine, void* sink, uint32_t kind, const void* value);
    bool (*onString)(EngineCore* engine, void* sink, uint32_t kind, const JsonStringEvent* value);
    bool (*onNull)(EngineCore* engine, void* sink, LexerToken* token);
    bool (*onStartObject)(EngineCore* engine, void* sink, LexerToken* token);
    /* Unlike onString, this function gets no length, so a receiver can take the key only up to its
       first 0 byte. */
    bool (*onKey)(EngineCore* engine, void* sink, const char* key);
    bool (*onBeginMember)(EngineCore* engine, void* sink);
    bool (*onEndMember)(EngineCore* engine, void* sink);
    bool (*onEndObject)(EngineCore* engine, void* sink);
    bool (*onStartArray)(EngineCore* engine, void* sink, LexerToken* token);
    bool (*onBeginElement)(EngineCore* engine, void* sink);
    bool (*onEndElement)(EngineCore* engine, void* sink);
    bool (*onEndArray)(EngineCore* engine, void* sink);
} IJsonEvents;
QU_STATIC_ASSERT(sizeof(IJsonEvents) == 14 * sizeof(void*), "IJsonEvents has 14 functions");

/* The sink given here is the untyped pointer that the functions of IJsonEvents receive, so it must
   stay valid until parsing is over. */
typedef struct JsonParserParams {
    void* sink;
    Lexer* lexer;
    TextPrinter* printer;
    const char* sourceName;
} JsonParserParams;
QU_STATIC_ASSERT(sizeof(JsonParserParams) == 32, "JsonParserParams is 32 bytes");

/* ---- JSON values (QU_TYPE_JSON_VALUE) and member iterators (QU_TYPE_JSON_ITERATOR) ------ */
typedef struct JsonValue {
    RefCountedObject base;
    /* Has to outlive the cell reference below: releaseValue takes the store as an argument, so the
       cell is released first and the store after it. */
    JsonStore* store; /* held with an internal reference */
    /* NULL differs from a JSON null, which is a cell of kind QU_JSON_NULL, so code must test the
       pointer before it reads the kind. */
    JsonCell* value;  /* holds one reference of the cell; may be NULL */
} JsonValue;
QU_STATIC_ASSERT(sizeof(JsonValue) == 32, "JsonValue is 32 bytes");

typedef struct JsonValueMethods {
    MethodTable header;                                                       /* 0, 1 */
    uint32_t (*getType)(EngineCore* engine, JsonValue* value);                /* 2 */
    uint32_t (*hash)(EngineCore* engine, JsonValue* value);                   /* 3 */
    JsonValue* (*wrap)(EngineCore* engine, JsonStore* store, JsonValue* other); /* 4 */
    JsonValue* (*read)(EngineCore* engine, const char* text, TextPrinter* printer); /* 5 */
} JsonValueMethods;
QU_STATIC_ASSERT(sizeof(JsonValueMethods) == 6 * sizeof(void*), "JsonValue slots 0 to 5");

/* The public table of QU_TYPE_JSON_VALUE. */
typedef struct JsonValueFunctions {
    JsonValue* (*wrap)(EngineCore* engine, JsonStore* store, JsonValue* other);
    JsonValue* (*read)(EngineCore* engine, const char* text, TextPrinter* printer);
} JsonValueFunctions;

typedef struct JsonIterator {
    RefCountedObject base;
    /* The reference keeps the object, and through it the store, alive during the walk. It does not
       stop members from being removed, which is what the removal count is for. */
    JsonValue* object;     /* retained */
    void* state;           /* of JsonStore objectFirst / objectNext */
    /* Not a reference but a plain pointer into the object. Compare removals with the object's
       present count before following it. */
    JsonMember* current;   /* NULL at the end */
    uint32_t removals;     /* the object's removal count when current was taken */
    uint32_t spare;
} JsonIterator;
QU_STATIC_ASSERT(sizeof(JsonIterator) == 48, "JsonIterator is 48 bytes");

typedef struct JsonIteratorMethods {
    MethodTable header;                                                              /* 0, 1 */
    bool (*equals)(EngineCore* engine, JsonIterator* iterator, JsonIterator* other); /* 2 */
    bool (*isAtEnd)(EngineCore* engine, JsonIterator* iterator);                     /* 3 */
    bool (*next)(EngineCore* engine, JsonIterator* iterator);                        /* 4 */
    const char* (*key)(EngineCore* engine, JsonIterator* iterator);                  /* 5 */
    JsonValue* (*value)(EngineCore* engine, JsonIterator* iterator);                 /* 6 */
} JsonIteratorMethods;
QU_STATIC_ASSERT(sizeof(JsonIteratorMethods) == 7 * sizeof(void*), "JsonIterator slots 0 to 6");

/* ---- Ordered dictionary (QU_TYPE_ORDERED_DICTIONARY) ------------------------------------- */
typedef struct OrderedDictionaryEntry {
    struct OrderedDictionaryEntry* left;
    struct OrderedDictionaryEntry* right;
    int8_t balance;
    void* key;
    void* value;
    struct OrderedDictionaryEntry* previous;
    struct OrderedDictionaryEntry* next;
} OrderedDictionaryEntry;

typedef struct OrderedDictionaryKeyOps {
    /* Only the sign and zero of the result matter. The tree relies on one consistent order, so a
       key must not change in a way that affects it while its entry is linked. */
    int (*compare)(const void* a, const void* b);
    void* (*copy)(EngineCore* engine, const void* key);
    void (*release)(EngineCore* engine, void* key);
} OrderedDictionaryKeyOps;

typedef struct OrderedDictionary {
    RefCountedObject base;
    uint32_t keyKind; /* QU_VALUE_STRING or QU_VALUE_STRING_REF */
    const OrderedDictionaryKeyOps* keyOps;
    uint32_t valueKind; /* QU_VALUE_OBJECT_REF or QU_VALUE_RAW */
    OrderedDictionaryEntry* root;
    OrderedDictionaryEntry* first;
    OrderedDictionaryEntry* last;
} OrderedDictionary;

typedef struct OrderedDictionaryParams {
    uint32_t keyKind;
    uint32_t valueKind;
} OrderedDictionaryParams;
QU_STATIC_ASSERT(sizeof(OrderedDictionaryParams) == 8, "OrderedDictionaryParams is 8 bytes");

/* set flags: keep the given key itself; destroy the value when it cannot be set. */
#define QU_DICTIONARY_KEEP_KEY 1u
#define QU_DICTIONARY_DESTROY_VALUE 2u

typedef bool (*OrderedDictionaryCallback)(EngineCore* engine, void* key, void* value, void* arg);

typedef struct OrderedDictionaryFunctions {
    OrderedDictionaryEntry* (*first)(EngineCore* engine, OrderedDictionary* d, void** state);
    OrderedDictionaryEntry* (*next)(EngineCore* engine, OrderedDictionary* d, void** state);
    void* (*entryKey)(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryEntry* entry);
    void* (*entryValue)(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryEntry* entry);
    bool (*forEach)(EngineCore* engine, OrderedDictionary* d, OrderedDictionaryCallback callback, void* arg);
} OrderedDictionaryFunctions;

typedef struct OrderedDictionaryMethods {
    MethodTable header;                                                                          /* 0, 1 */
    void (*writeDigest)(EngineCore* engine, OrderedDictionary* d, const HashAlgorithm* sink, void* target); /* 2 */
    bool (*set)(EngineCore* engine, OrderedDictionary* d, void* key, void* value, uint32_t flags, void** old); /* 3 */
    void* (*get)(EngineCore* engine, OrderedDictionary* d, const void* key);                     /* 4 */
    bool (*remove)(EngineCore* engine, OrderedDictionary* d, const void* key, void** old);       /* 5 */
    /* Embedded by value, so its five functions take up slots 6 to 10 directly: 2 + 4 + 5 = 11
       pointers in all. Adding one to OrderedDictionaryFunctions also changes this table's size. */
    OrderedDictionaryFunctions functions;                                                         /* 6 to 10 */
} OrderedDictionaryMethods;
QU_STATIC_ASSERT(sizeof(OrderedDictionaryMethods) == 11 * sizeof(void*), "OrderedDictionary slots 0 to 10");

/* ---- Public JSON interfaces: IJson (QU_TYPE_IJSON), IJsonIterator (QU_TYPE_IJSON_ITERATOR) */
/* Memory and references of IJson: every value answered (create*, parse,
 * objectGet, arrayGet, iterateObject) is a new reference the caller releases
 * with quReleaseObject. objectGet and arrayGet answer the member itself, not
 * a copy: editing it edits the document, which lives while any reference to
 * one of its values does. objectSet and arrayInsert copy the value given (the
 * caller still releases its own), and texts given are copied; getString:
 * Text results go into the caller's record {data, size}: written in the
 * charset asked for (NULL: the engine's default) with no terminating NUL,
 * size set to the text's full length, and true even when the buffer was too
 * small (what fits is written; compare size with the buffer's). */
typedef struct IJsonFunctions {
    int32_t (*getType)(ObjectReference* engine, ObjectReference* value);
    ObjectReference* (*createNull)(ObjectReference* engine);
    ObjectReference* (*createString)(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* text);
    /* A double holds whole numbers exactly only up to 2^53. The integer 9007199254740993 would
       arrive as 9007199254740992, so large identifiers go through createInteger and getInteger. */
    ObjectReference* (*createNumber)(ObjectReference* engine, double value);
    ObjectReference* (*createBoolean)(ObjectReference* engine, uint8_t value);
    ObjectReference* (*createObject)(ObjectReference* engine);
    ObjectReference* (*createArray)(ObjectReference* engine);
    ObjectReference* (*parse)(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* text);
    /* A true result does not mean the whole text arrived. With a 4-byte buffer and a 10-byte text,
       size comes back as 10, so keep the buffer's own size before the call, compare, and repeat
       with a larger buffer if needed. */
    bool (*getString)(ObjectReference* engine, ObjectReference* value, ObjectReference* charset,
                      MemoryStreamParams* output);
    bool (*getNumber)(ObjectReference* engine, ObjectReference* value, double* out);
    bool (*getBoolean)(ObjectReference* engine, ObjectReference* value, uint8_t* out);
    ObjectReference* (*iterateObject)(ObjectReference* engine, ObjectReference* value);
    ObjectReference* (*objectGet)(ObjectReference* engine, ObjectReference* object, ObjectReference* charset,
                                  const MemoryStreamParams* key);
    bool (*objectSet)(ObjectReference* engine, ObjectReference* object, ObjectReference* charset,
                      const MemoryStreamParams* key, ObjectReference* value);
    bool (*objectRemove)(ObjectReference* engine, ObjectReference* object, ObjectReference* charset,
                         const MemoryStreamParams* key);
    int32_t (*arrayLength)(ObjectReference* engine, ObjectReference* array);
    /* The result is a new reference to the element itself, so a caller looping over an array
       releases one per step; otherwise the document stays in memory. */
    ObjectReference* (*arrayGet)(ObjectReference* engine, ObjectReference* array, int32_t index);
    /* Because the value is copied, later edits through the caller's own reference do not reach the
       array. Fetch the element with arrayGet to edit the stored one. */
    bool (*arrayInsert)(ObjectReference* engine, ObjectReference* array, int32_t index, ObjectReference* value);
    bool (*arrayRemove)(ObjectReference* engine, ObjectReference* array, int32_t index);
    ObjectReference* (*createTimestamp)(ObjectReference* engine, int64_t microseconds);
    bool (*getTimestamp)(ObjectReference* engine, ObjectReference* value, int64_t* out);
    ObjectReference* (*createInteger)(ObjectReference* engine, int64_t value);
    bool (*getInteger)(ObjectReference* engine, ObjectReference* value, int64_t* out);
    ObjectReference* (*createUuid)(ObjectReference* engine);
} IJsonFunctions;
QU_STATIC_ASSERT(sizeof(IJsonFunctions) == 24 * sizeof(void*), "IJson has 24 entry points");

/* IJsonIterator: getValue answers a new reference to the member itself (as
 * objectGet does); getKey writes by the text-result rule of IJson. */
typedef struct IJsonIteratorFunctions {
    int32_t (*isAtEnd)(ObjectReference* engine, ObjectReference* iterator);
    bool (*next)(ObjectReference* engine, ObjectReference* iterator);
    int32_t (*equals)(ObjectReference* engine, ObjectReference* a, ObjectReference* b);
    /* The size field is both the buffer's room on entry and the key's full length on return, so it
       must be set again before each call when one record is reused for several keys. */
    bool (*getKey)(ObjectReference* engine, ObjectReference* iterator, ObjectReference* charset,
                   MemoryStreamParams* output);
    ObjectReference* (*getValue)(ObjectReference* engine, ObjectReference* iterator);
} IJsonIteratorFunctions;
QU_STATIC_ASSERT(sizeof(IJsonIteratorFunctions) == 5 * sizeof(void*), "IJsonIterator has 5 entry points");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_JSON_H */
