/* Quillora engine: what a component library reaches the engine through.
 * Every engine function reaches the other services through the engine's
 * service dispatch, 19 public function tables by slot; a component reads the
 * dispatch from the EngineCore it is handed (quEngineService) and calls the
 * tables below, linking nothing of the engine. The records here are those
 * the tables take and answer. */
#ifndef QUILLORA_SERVICES_H
#define QUILLORA_SERVICES_H

#include <stdarg.h>

#include "quillora_types.h"
#include "quillora_ids.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Service dispatch ---------------------------------------------------------- */
#define QU_SLOT_CORE_SERVICES 0u      /* CoreServicesFunctions */
#define QU_SLOT_TYPE_REGISTRY 1u      /* TypeRegistryFunctions */
#define QU_SLOT_OBJECT 2u             /* ObjectFunctions */
#define QU_SLOT_REF_COUNTED_OBJECT 3u /* RefCountedObjectFunctions */
#define QU_SLOT_REFERENCE_TABLE 4u    /* ReferenceTableFunctions */
#define QU_SLOT_OBJECT_READER 5u      /* ObjectReaderFunctions */
#define QU_SLOT_TEXT_READER 6u        /* TextReaderFunctions */
#define QU_SLOT_TEXT_WRITER 7u        /* TextWriterFunctions */
#define QU_SLOT_TEXT_PRINTER 8u       /* TextPrinterFunctions */
#define QU_SLOT_THREAD_SERVICE 9u     /* ThreadServiceFunctions */
#define QU_SLOT_CLOCK 10u             /* ClockFunctions */
#define QU_SLOT_ENGINE_STRING 11u     /* EngineStringFunctions */
#define QU_SLOT_CHARSET_REGISTRY 12u  /* CharsetRegistryFunctions */
#define QU_SLOT_UNICODE_DATA 13u      /* UnicodeDataFunctions */
#define QU_SLOT_CHARSET 14u           /* CharsetFunctions */
#define QU_SLOT_MATH_FUNCTIONS 15u    /* MathFunctionsFunctions */
#define QU_SLOT_TEXT_UTILS 16u        /* TextUtilsFunctions */
#define QU_SLOT_PACKED_INT_ARRAY 17u  /* PackedIntArrayFunctions */
#define QU_SLOT_HASH_SERVICE 18u      /* HashServiceFunctions */
#define QU_SERVICE_SLOT_COUNT 19u

/* The public function tables of the dispatched services, by slot. */
typedef struct ServiceDispatch {
    const void* tables[QU_SERVICE_SLOT_COUNT];
} ServiceDispatch;

/* The leading words of every EngineCore; the rest is the engine's own. The
 * services word points at the dispatch and may carry bit 0 (the engine owns
 * a private copy): clear it before use. */
typedef struct EngineCoreHead {
    EngineCore* parent; /* a child engine's parent, else NULL */
    uintptr_t services; /* tagged ServiceDispatch pointer */
} EngineCoreHead;

static inline const ServiceDispatch* quEngineDispatch(const EngineCore* engine) {
    const EngineCoreHead* head = (const EngineCoreHead*)(const void*)engine;
    return (const ServiceDispatch*)(head->services & ~(uintptr_t)1);
}

/* The public table in a slot, for example
 * (const CoreServicesFunctions*)quEngineService(engine, QU_SLOT_CORE_SERVICES). */
static inline const void* quEngineService(const EngineCore* engine, uint32_t slot) {
    return quEngineDispatch(engine)->tables[slot];
}

QU_STATIC_ASSERT(sizeof(ServiceDispatch) == 19 * sizeof(void*), "19 dispatch slots");
QU_STATIC_ASSERT(offsetof(EngineCoreHead, services) == 8, "EngineCore head layout");

/* ---- Handles whose contents stay inside the engine ---------------------------------- */
typedef struct Mutex Mutex;                 /* recursive; ThreadService mutexSize bytes */
typedef struct BlockingQueue BlockingQueue; /* ThreadService queueByteSize bytes */
typedef struct TextPrinter TextPrinter;
typedef struct StringPrinter StringPrinter;

/* ---- Objects ------------------------------------------------------------------------- */
/* The base of nearly every engine object: one word with 16 bits of external
 * and 16 bits of internal references. Derived fields begin at offset 16. */
typedef struct RefCountedObject {
    const MethodTable* methods;
    uint32_t counts; /* bits 0-15 external, 16-31 internal; changed by compare-and-swap only */
    uint32_t reserved; /* the engine's: held while the external count moves between 0 and 1 */
} RefCountedObject;
QU_STATIC_ASSERT(sizeof(RefCountedObject) == 16, "derived fields begin at offset 16");
QU_STATIC_ASSERT(offsetof(RefCountedObject, counts) == 8, "counts word follows the method table");

typedef bool (*TypeVisitor)(EngineCore* engine, TypeHandle type, void* user);
typedef bool (*ReferenceVisitor)(EngineCore* engine, ObjectReference* reference, void* user);

/* CoreServices (type 0), slot 0. */
typedef struct CoreServicesFunctions {
    void* (*allocate)(EngineCore*, uint64_t, uint64_t);
    void (*free)(EngineCore*, void*);
    void* (*reallocate)(EngineCore*, void*, uint64_t, uint64_t);
    void* (*allocateZeroed)(EngineCore*, uint64_t, uint64_t);
    void (*swapMemory)(EngineCore*, void*, void*, uint64_t, uint64_t);
    bool (*isReadable)(EngineCore*, const void*, uint64_t);
    bool (*isWritable)(EngineCore*, void*, uint64_t);
    bool (*compareAndSwap32)(EngineCore*, uint32_t*, uint32_t, uint32_t);
    bool (*compareAndSwap64)(EngineCore*, uint64_t*, uint64_t, uint64_t);
    bool (*compareAndSwapPointer)(EngineCore*, void**, void*, void*);
    double (*processCpuSeconds)(EngineCore*);
    double (*counterSeconds)(EngineCore*);
    void (*setError)(EngineCore*, uint32_t, const char*, ...);
    uint32_t (*getError)(EngineCore*, const char**);
    int64_t (*currentTime)(EngineCore*);
    EngineCore* (*createChildEngine)(EngineCore*);
    void (*destroyChildEngine)(EngineCore*, EngineCore*);
} CoreServicesFunctions;
QU_STATIC_ASSERT(sizeof(CoreServicesFunctions) == 17 * sizeof(void*), "17 slots");

/* TypeRegistry (type 1), slot 1. Records given to registerType are kept, not
 * copied: they must outlive the registration. createDefault, createWithParams
 * and Object's clone answer a new object that no count holds yet: the caller
 * retains it (RefCountedObject) or hands it to destroyObject. The parameter
 * block is read during the call only; find and the getters answer what the
 * registry keeps. */
typedef struct TypeRegistryFunctions {
    bool (*registerType)(EngineCore*, const TypeRecord*);
    void (*unregisterType)(EngineCore*, const TypeRecord*);
    TypeHandle (*find)(EngineCore*, uint32_t);
    const TypeRecord* (*getRecord)(EngineCore*, uint32_t);
    const ConstructorTable* (*getConstructorTable)(EngineCore*, uint32_t);
    const MethodTable* (*getMethodTable)(EngineCore*, uint32_t);
    const void* (*getFunctionTable)(EngineCore*, uint32_t);
    const void* (*queryInterfaceById)(EngineCore*, uint32_t, uint32_t);
    const TypeRecord* (*getTypeRecord)(EngineCore*, TypeHandle);
    const ConstructorTable* (*getConstructors)(EngineCore*, TypeHandle);
    const MethodTable* (*getMethods)(EngineCore*, TypeHandle);
    const void* (*getFunctions)(EngineCore*, TypeHandle);
    const void* (*queryInterface)(EngineCore*, TypeHandle, uint32_t, void*, void**);
    TypeHandle (*getBase)(EngineCore*, TypeHandle);
    bool (*isCompatible)(EngineCore*, TypeHandle, TypeHandle);
    void* (*allocateInstance)(EngineCore*, TypeHandle);
    void (*freeInstance)(EngineCore*, void*);
    void* (*createDefault)(EngineCore*, TypeHandle);
    void (*destroyObject)(EngineCore*, void*);
    uint32_t (*getVersion)(EngineCore*, uint32_t);
    void* (*createWithParams)(EngineCore*, TypeHandle, const void*, uint64_t);
    bool (*forEachDerived)(EngineCore*, uint32_t, TypeVisitor, void*);
    bool (*forEachImplementing)(EngineCore*, uint32_t, TypeVisitor, void*);
} TypeRegistryFunctions;
QU_STATIC_ASSERT(sizeof(TypeRegistryFunctions) == 23 * sizeof(void*), "23 slots");

/* Object (type 3), slot 2. */
typedef struct ObjectFunctions {
    bool (*isInstanceOf)(EngineCore*, void*, TypeHandle);
    bool (*getProperty)(EngineCore*, void*, uint32_t, void*, uint64_t);
    bool (*setProperty)(EngineCore*, void*, uint32_t, const void*, uint64_t);
    void* (*clone)(EngineCore*, void*);
    uint32_t (*getTypeId)(EngineCore*, const void*);
    bool (*findProperty)(EngineCore*, void*, uint32_t, const PropertyEntry**, void**);
    const void* (*queryInterface)(EngineCore*, void*, uint32_t);
    const void* (*queryInstanceInterface)(EngineCore*, void*, uint32_t, void**);
} ObjectFunctions;
QU_STATIC_ASSERT(sizeof(ObjectFunctions) == 8 * sizeof(void*), "8 slots");

/* RefCountedObject (type 4), slot 3. retain and addExternalRef count an
 * external reference, addRef an internal one; each is given back once by
 * release or the matching release function, and the object is destroyed
 * when its last count goes (or, while it is busy, when it is done). */
typedef struct RefCountedObjectFunctions {
    bool (*addExternalRef)(EngineCore*, void*);
    void* (*releaseExternalRef)(EngineCore*, void*, bool);
    bool (*addRef)(EngineCore*, void*);
    void* (*releaseRef)(EngineCore*, void*, bool);
    void* (*retain)(EngineCore*, void*);
    void* (*retainOrDestroy)(EngineCore*, void*);
    void* (*tryRetain)(EngineCore*, void*);
    void (*release)(EngineCore*, void*);
    uint32_t (*getCounts)(EngineCore*, void*);
} RefCountedObjectFunctions;
QU_STATIC_ASSERT(sizeof(RefCountedObjectFunctions) == 9 * sizeof(void*), "9 slots");

/* ReferenceTable (type 5), slot 4. makeReference and acquire answer a new
 * reference that takes what its kind says of the object (0: an external
 * count, 1: an internal count, 2: ownership, 4: nothing); release gives it
 * back once. resolve answers the object borrowed, without a count. */
typedef struct ReferenceTableFunctions {
    ObjectReference* (*makeReference)(EngineCore*, void*, uint32_t);
    ObjectReference* (*acquire)(EngineCore*, ObjectReference*, uint32_t);
    bool (*release)(EngineCore*, ObjectReference*, bool);
    void* (*resolve)(EngineCore*, ObjectReference*);
    ObjectReference* (*forEach)(EngineCore*, ReferenceVisitor, void*);
    void (*shutdown)(EngineCore*);
    void (*doNothing)(EngineCore*);
    Mutex* (*getMutex)(EngineCore*);
} ReferenceTableFunctions;
QU_STATIC_ASSERT(sizeof(ReferenceTableFunctions) == 8 * sizeof(void*), "8 slots");

/* IWaitable (type 6): objects that keep working after their last reference. */
typedef struct WaitableFunctions {
    bool (*isBusy)(EngineCore* engine, void* object);
    void (*wait)(EngineCore* engine, void* object); /* returns when the object's work has ended */
} WaitableFunctions;

/* ---- Stored objects ------------------------------------------------------------------- */
/* Object reader (type 15) and writer (type 16): a loader reads its payload
 * from currentStream, a storer writes to it. */
/* The 24-byte parameter block of an ObjectReader over a source whose memory
 * loaded objects may borrow: the stream, then the context handed to
 * attachSource; the last word is reserved (0, not read). */
typedef struct ObjectReaderSourceParams {
    InputStream* stream;
    uint64_t sourceContext;
    uint64_t reserved;
} ObjectReaderSourceParams;
QU_STATIC_ASSERT(sizeof(ObjectReaderSourceParams) == 24, "object reader parameter block with a source");
QU_STATIC_ASSERT(offsetof(ObjectReaderSourceParams, sourceContext) == 8, "the context follows the stream");

typedef struct ObjectReader {
    const MethodTable* methods;
    InputStream* baseStream;
    /* Where loads read: the base stream or the innermost open record. */
    InputStream* currentStream;
    uint8_t allowBorrow; /* loaders may keep pointers into the stream's memory */
    uint8_t borrowed; /* set by borrowBytes when the reader has a source */
    uint8_t reserved[2];
    /* Records open up to and including that of the object being loaded: its
     * loader may end only records above them, so it cannot leave its own. */
    uint32_t objectDepth;
    uint64_t sourceContext; /* 0 when none */
} ObjectReader;
QU_STATIC_ASSERT(offsetof(ObjectReader, currentStream) == 16, "object reader layout");
QU_STATIC_ASSERT(offsetof(ObjectReader, allowBorrow) == 24, "object reader layout");
QU_STATIC_ASSERT(offsetof(ObjectReader, borrowed) == 25, "object reader layout");
QU_STATIC_ASSERT(offsetof(ObjectReader, objectDepth) == 28, "object reader layout");
QU_STATIC_ASSERT(offsetof(ObjectReader, sourceContext) == 32, "object reader layout");
QU_STATIC_ASSERT(sizeof(ObjectReader) == 40, "object reader layout");

typedef struct ObjectWriter {
    const MethodTable* methods;
    OutputStream* baseStream;
    /* Where store operations write: the base stream, a swapping wrapper over
     * it, an open record, or a counting stream while measuring. */
    OutputStream* currentStream;
    uint64_t flags; /* construction flags with bits 0 and 1 cleared */
} ObjectWriter;
QU_STATIC_ASSERT(offsetof(ObjectWriter, currentStream) == 16, "object writer layout");
QU_STATIC_ASSERT(sizeof(ObjectWriter) == 32, "object writer layout");

typedef struct ISerializable {
    /* Reads the payload into a freshly constructed object; storedVersion is
     * the record's, which may be older than the class's own. */
    bool (*load)(EngineCore* engine, void* object, ObjectReader* reader, uint16_t storedVersion);
    /* The version of the stored form that store writes. */
    uint16_t (*storageVersion)(EngineCore* engine, void* object);
    bool (*store)(EngineCore* engine, void* object, ObjectWriter* writer);
    /* Or NULL: keeps the source alive whose memory the loaded object borrows. */
    void (*attachSource)(EngineCore* engine, void* object, uint64_t sourceContext);
} ISerializable;
QU_STATIC_ASSERT(sizeof(ISerializable) == 4 * sizeof(void*), "four slots");

/* ObjectReader (type 15), slot 5. */
typedef struct ObjectReaderFunctions {
    bool (*beginRecord)(EngineCore*, ObjectReader*, uint16_t*, uint16_t*);
    bool (*getRecordInfo)(EngineCore*, ObjectReader*, uint16_t*, uint16_t*, uint32_t*);
    bool (*endRecord)(EngineCore*, ObjectReader*);
    void* (*readObject)(EngineCore*, ObjectReader*);
    bool (*leaveRecord)(EngineCore*, ObjectReader*);
    const uint8_t* (*borrowBytes)(EngineCore*, ObjectReader*);
} ObjectReaderFunctions;
QU_STATIC_ASSERT(sizeof(ObjectReaderFunctions) == 6 * sizeof(void*), "6 slots");

/* ObjectWriter (type 16), the public table of its type record. */
typedef struct ObjectWriterFunctions {
    bool (*beginRecord)(EngineCore*, ObjectWriter*, uint16_t, uint16_t, uint32_t);
    bool (*getRecordInfo)(EngineCore*, ObjectWriter*, uint16_t*, uint16_t*);
    bool (*endRecord)(EngineCore*, ObjectWriter*);
    bool (*writeObject)(EngineCore*, ObjectWriter*, void*);
} ObjectWriterFunctions;
QU_STATIC_ASSERT(sizeof(ObjectWriterFunctions) == 4 * sizeof(void*), "4 slots");

/* ---- Text readers, writers and printers ----------------------------------------------- */
/* Text reader (type 26) and writer (type 27): code points through one codec
 * over a stream they do not own. */
typedef struct TextReader {
    const MethodTable* methods;
    InputStream* stream;
    uint8_t nulEnds; /* memory of unknown length: a zero code point ends the text */
    const CharsetCodec* codec;
    CodecStream streamState; /* state and replacement */
} TextReader;
QU_STATIC_ASSERT(offsetof(TextReader, stream) == 8 && offsetof(TextReader, nulEnds) == 16, "TextReader layout");
QU_STATIC_ASSERT(offsetof(TextReader, codec) == 24 && offsetof(TextReader, streamState) == 32, "TextReader layout");
QU_STATIC_ASSERT(sizeof(TextReader) == 40, "TextReader layout");

typedef struct TextWriter {
    const MethodTable* methods;
    OutputStream* stream;
    const CharsetCodec* codec;
    CodecStream streamState; /* state and replacement */
} TextWriter;
QU_STATIC_ASSERT(offsetof(TextWriter, codec) == 16 && offsetof(TextWriter, streamState) == 24, "TextWriter layout");
QU_STATIC_ASSERT(sizeof(TextWriter) == 32, "TextWriter layout");

/* TextReader (type 26), slot 6. */
typedef struct TextReaderFunctions {
    bool (*readCodePoint)(EngineCore*, TextReader*, uint32_t*);
} TextReaderFunctions;

/* TextWriter (type 27), slot 7. */
typedef struct TextWriterFunctions {
    bool (*writeCodePoint)(EngineCore*, TextWriter*, uint32_t);
} TextWriterFunctions;

/* TextPrinter (type 205), slot 8. The format is the engine's printf dialect;
 * here "%p" takes an engine object and "%!p" an object reference. Arguments
 * are printed during the call and not kept. */
typedef struct TextPrinterFunctions {
    const CharsetCodec* (*getCodec)(EngineCore*, TextPrinter*);
    void (*flush)(EngineCore*, TextPrinter*);
    void (*putCodePoint)(EngineCore*, TextPrinter*, uint32_t);
    void (*putChar)(EngineCore*, TextPrinter*, uint8_t);
    void (*write)(EngineCore*, TextPrinter*, const char*, int32_t);
    void (*putCharRaw)(EngineCore*, TextPrinter*, uint8_t);
    void (*writeRaw)(EngineCore*, TextPrinter*, const uint8_t*, uint32_t);
    void (*newLine)(EngineCore*, TextPrinter*);
    void (*printDouble)(EngineCore*, TextPrinter*, double, int32_t);
    void (*printf)(EngineCore*, TextPrinter*, const char*, ...);
    void (*vprintf)(EngineCore*, TextPrinter*, const char*, va_list);
    void (*indent)(EngineCore*, TextPrinter*);
    void (*unindent)(EngineCore*, TextPrinter*);
    bool (*isOk)(EngineCore*, TextPrinter*);
    const char* (*printObject)(EngineCore*, TextPrinter*, void*, ByteBuffer*);
} TextPrinterFunctions;
QU_STATIC_ASSERT(sizeof(TextPrinterFunctions) == 15 * sizeof(void*), "15 slots");

/* What an object that prints itself answers for IPrintable (type 224). */
typedef struct IPrintableImplementation {
    bool (*print)(EngineCore* engine, void* object, TextPrinter* printer);
} IPrintableImplementation;

/* StringPrinter (type 206), the public table of its type record. */
typedef struct StringPrinterFunctions {
    void (*clear)(EngineCore*, StringPrinter*);
    const uint8_t* (*getText)(EngineCore*, StringPrinter*);
    ByteBuffer* (*getBuffer)(EngineCore*, StringPrinter*);
    const CharsetCodec* (*getCodec)(EngineCore*, TextPrinter*);
} StringPrinterFunctions;
QU_STATIC_ASSERT(sizeof(StringPrinterFunctions) == 4 * sizeof(void*), "4 slots");

/* ---- Threads and time ------------------------------------------------------------------- */
typedef void (*ThreadFunction)(EngineCore* engine, void* argument);

typedef struct ThreadRecord {
    EngineCore* engine;
    uint32_t threadId; /* written by the new thread when it starts */
    void* handle; /* platform thread, 0 once closed */
    ThreadFunction function;
    void* argument;
} ThreadRecord;

/* ThreadService (type 56), slot 9. */
typedef struct ThreadServiceFunctions {
    uint64_t (*threadRecordSize)(void);
    bool (*startThread)(EngineCore*, ThreadRecord*, ThreadFunction, void*);
    bool (*closeThread)(ThreadRecord*);
    bool (*joinThread)(ThreadRecord*);
    void (*doNothing)(void);
    void (*sleep)(uint32_t);
    uint64_t (*threadIdSize)(void);
    uint32_t (*currentThreadId)(uint32_t*);
    uint32_t (*getThreadId)(ThreadRecord*, uint32_t*);
    bool (*isSameThread)(const uint32_t*, const uint32_t*);
    uint64_t (*mutexSize)(void);
    bool (*mutexInit)(Mutex*);
    void (*mutexDestroy)(Mutex*);
    void (*mutexLock)(Mutex*);
    void (*mutexUnlock)(Mutex*);
    uint64_t (*queueByteSize)(uint64_t, uint64_t);
    bool (*queueInit)(BlockingQueue*, uint64_t, uint64_t);
    void (*queueDestroy)(BlockingQueue*);
    void (*queuePush)(BlockingQueue*, const void*);
    uint64_t (*queuePop)(BlockingQueue*, void*, uint64_t, bool);
    uint64_t (*queuePopVariant)(BlockingQueue*, void*, uint64_t, uint32_t);
    bool (*keyCreate)(uint64_t*, void (*)(void*));
    bool (*keyDelete)(uint64_t);
    bool (*keySet)(uint64_t, void*);
    void* (*keyGet)(uint64_t);
} ThreadServiceFunctions;
QU_STATIC_ASSERT(sizeof(ThreadServiceFunctions) == 25 * sizeof(void*), "25 slots");

/* Clock (type 57), slot 10: microseconds since 1970-01-01 00:00:00 UTC. */
typedef struct ClockFunctions {
    int64_t (*now)(EngineCore*);
    char* (*format)(EngineCore*, int64_t, char*);
    int64_t (*parse)(EngineCore*, const char*, uint32_t);
} ClockFunctions;

/* ---- Engine strings and Unicode data ------------------------------------------------------ */
/* Whenever length is not 0, capacity >= length + the codec's unit size, so
 * one zero code unit always fits behind the text. */
typedef struct EngineString {
    const MethodTable* methods;
    ByteBuffer buffer;
    const CharsetCodec* codec;
} EngineString;
QU_STATIC_ASSERT(sizeof(EngineString) == 32, "EngineString layout");
QU_STATIC_ASSERT(offsetof(EngineString, buffer) == 8 && offsetof(EngineString, codec) == 24, "EngineString layout");

/* A plain value: walk it with the codec's next slot while the position is
 * below the buffer's length. */
typedef struct StringIterator {
    const ByteBuffer* buffer;
    const CharsetCodec* codec;
    CodecIterator position;
} StringIterator;
QU_STATIC_ASSERT(offsetof(StringIterator, position) == 16, "StringIterator layout");

typedef struct DecompositionResult {
    uint32_t tag; /* one DecompositionTag bit */
    const uint32_t* mapping;
    uint32_t length;
    uint32_t hangul[3]; /* a Hangul syllable's mapping, which mapping then designates */
} DecompositionResult;
QU_STATIC_ASSERT(sizeof(DecompositionResult) == 32, "DecompositionResult layout");
QU_STATIC_ASSERT(offsetof(DecompositionResult, mapping) == 8 && offsetof(DecompositionResult, length) == 16 &&
                  offsetof(DecompositionResult, hangul) == 20,
              "DecompositionResult layout");

typedef struct CaseMappingEntry {
    const uint32_t* lower;
    uint32_t lowerLength;
    const uint32_t* upper;
    uint32_t upperLength;
    const uint32_t* title;
    uint32_t titleLength;
    uint32_t language; /* SpecialCasingLanguage */
    uint32_t condition; /* CasingCondition bits */
    /* Storage of the simple entry's one-code-point mappings. */
    uint32_t lowerStorage;
    uint32_t upperStorage;
    uint32_t titleStorage;
} CaseMappingEntry;
QU_STATIC_ASSERT(sizeof(CaseMappingEntry) == 64, "CaseMappingEntry layout");
QU_STATIC_ASSERT(offsetof(CaseMappingEntry, upper) == 16 && offsetof(CaseMappingEntry, title) == 32,
              "CaseMode selects a mapping by its offset");
QU_STATIC_ASSERT(offsetof(CaseMappingEntry, language) == 44 && offsetof(CaseMappingEntry, lowerStorage) == 52,
              "CaseMappingEntry layout");

typedef struct CasingContext {
    uint32_t combiningClass; /* 0xFFFFFFFF outside the table */
    uint8_t moreAbove;
    uint8_t beforeDot;
    uint8_t afterI;
    uint8_t afterSoftDotted;
} CasingContext;
QU_STATIC_ASSERT(sizeof(CasingContext) == 8, "CasingContext layout");

typedef struct GraphemeIterator {
    const ByteBuffer* buffer;
    const CharsetCodec* codec;
    CodecIterator clusterStart; /* where the cluster last returned begins */
    CodecIterator next; /* where the following cluster begins */
    uint32_t count; /* code points of the cluster last returned */
    CodecIterator lookahead; /* behind the pending code point */
    uint32_t pendingCodePoint;
    uint32_t pendingProperty; /* its grapheme-break flags, 0xFFFFFFFF when there is none */
} GraphemeIterator;
QU_STATIC_ASSERT(sizeof(GraphemeIterator) == 64, "GraphemeIterator layout");
QU_STATIC_ASSERT(offsetof(GraphemeIterator, clusterStart) == 16 && offsetof(GraphemeIterator, next) == 28 &&
                  offsetof(GraphemeIterator, count) == 40 && offsetof(GraphemeIterator, lookahead) == 44 &&
                  offsetof(GraphemeIterator, pendingProperty) == 60,
              "GraphemeIterator layout");

/* EngineString (type 34), slot 11. */
typedef struct EngineStringFunctions {
    const uint8_t* (*cString)(EngineCore*, EngineString*);
    void (*clear)(EngineCore*, EngineString*);
    bool (*appendBytes)(EngineCore*, EngineString*, const ByteBuffer*, const CharsetCodec*);
    bool (*appendCodePoint)(EngineCore*, EngineString*, uint32_t);
    bool (*encodeInto)(EngineCore*, const EngineString*, ByteBuffer*, const CharsetCodec*);
    bool (*equals)(EngineCore*, const EngineString*, const EngineString*);
    StringIterator (*begin)(EngineCore*, const EngineString*);
    StringIterator (*beginWithReplacement)(EngineCore*, const EngineString*);
    uint32_t (*codePointCount)(EngineCore*, const EngineString*);
    GraphemeIterator (*beginGraphemes)(EngineCore*, const EngineString*);
    GraphemeIterator (*beginGraphemesAgain)(EngineCore*, const EngineString*);
    uint32_t (*graphemeCount)(EngineCore*, const EngineString*);
    bool (*decompose)(EngineCore*, const ByteBuffer*, const CharsetCodec*, uint32_t, ByteBuffer*,
                      const CharsetCodec*);
    bool (*normalize)(EngineCore*, const ByteBuffer*, const CharsetCodec*, uint32_t, ByteBuffer*,
                      const CharsetCodec*);
    EngineString* (*newDecomposed)(EngineCore*, const EngineString*, uint32_t);
    EngineString* (*newNormalized)(EngineCore*, const EngineString*, uint32_t);
    EngineString* (*toUpper)(EngineCore*, const EngineString*);
    EngineString* (*toLower)(EngineCore*, const EngineString*);
    EngineString* (*toTitle)(EngineCore*, const EngineString*);
    EngineString* (*reserved)(EngineCore*, const EngineString*);
    EngineString* (*toUpperForLanguage)(EngineCore*, const EngineString*, uint32_t);
    EngineString* (*toLowerForLanguage)(EngineCore*, const EngineString*, uint32_t);
    EngineString* (*toTitleForLanguage)(EngineCore*, const EngineString*, uint32_t);
    uint32_t (*editDistance)(EngineCore*, const EngineString*, const EngineString*, uint8_t, uint8_t, uint8_t,
                             uint32_t, uint32_t, uint32_t, uint32_t);
    EngineString* (*removeDiacritics)(EngineCore*, const EngineString*);
} EngineStringFunctions;
QU_STATIC_ASSERT(sizeof(EngineStringFunctions) == 25 * sizeof(void*), "25 slots");

/* CharsetRegistry (type 36), slot 12: the codec records by id (1 to 12) or by name. */
typedef struct CharsetRegistryFunctions {
    const CharsetCodec* (*byId)(EngineCore*, int32_t);
    const CharsetCodec* (*byName)(EngineCore*, const char*);
} CharsetRegistryFunctions;

/* UnicodeData (type 96), slot 13. */
typedef struct UnicodeDataFunctions {
    uint32_t (*combiningClass)(uint32_t);
    bool (*decompose)(uint32_t, DecompositionResult*);
    bool (*decomposeForVersion)(uint32_t, uint32_t, DecompositionResult*);
    uint32_t (*compose)(uint32_t, uint32_t);
    uint32_t (*graphemeBreak)(uint32_t);
    uint32_t (*wordBreak)(uint32_t);
    uint32_t (*script)(uint32_t);
    bool (*isSoftDotted)(uint32_t);
    bool (*isExtendedPictographic)(uint32_t);
    void (*graphemesBegin)(EngineCore*, GraphemeIterator*, const ByteBuffer*, const CharsetCodec*);
    bool (*graphemesHasNext)(EngineCore*, const GraphemeIterator*);
    uint32_t (*graphemesNext)(EngineCore*, GraphemeIterator*, uint32_t*, uint32_t);
    uint32_t (*toLower)(uint32_t);
    uint32_t (*toTitle)(uint32_t);
    uint32_t (*toUpper)(uint32_t);
    uint32_t (*specialCasing)(uint32_t, CaseMappingEntry*, uint32_t);
    uint32_t (*caseMappings)(uint32_t, CaseMappingEntry*, uint32_t);
    void (*casingContext)(const uint32_t*, uint32_t, CasingContext*);
} UnicodeDataFunctions;
QU_STATIC_ASSERT(sizeof(UnicodeDataFunctions) == 18 * sizeof(void*), "18 slots");

/* ---- Charset objects ------------------------------------------------------------------------ */
/* One codec with the replacement character written for what the charset
 * cannot encode. */
typedef struct Charset {
    RefCountedObject base;
    uint32_t replacement;
    const CharsetCodec* codec;
} Charset;
QU_STATIC_ASSERT(offsetof(Charset, replacement) == 16 && offsetof(Charset, codec) == 24, "Charset layout");
QU_STATIC_ASSERT(sizeof(Charset) == 32, "Charset layout");

/* Charset (type 101), slot 14. */
typedef struct CharsetFunctions {
    uint32_t (*getReplacementCharacter)(EngineCore*, const Charset*);
    bool (*setReplacementCharacter)(EngineCore*, Charset*, uint32_t);
    bool (*transcode)(EngineCore*, const Charset*, const MemoryStreamParams*, const Charset*, MemoryStreamParams*);
    Charset* (*getDefault)(EngineCore*, uint8_t);
    void (*setDefault)(EngineCore*, Charset*);
    uint32_t (*splitGraphemes)(EngineCore*, const Charset*, const MemoryStreamParams*, uint32_t*, int32_t);
    bool (*toUpper)(EngineCore*, ObjectReference*, const MemoryStreamParams*, const MemoryStreamParams*,
                    MemoryStreamParams*);
    bool (*toLower)(EngineCore*, ObjectReference*, const MemoryStreamParams*, const MemoryStreamParams*,
                    MemoryStreamParams*);
    EngineString* (*newString)(EngineCore*, ObjectReference*, const MemoryStreamParams*);
    bool (*encode)(EngineCore*, const EngineString*, ObjectReference*, MemoryStreamParams*);
    bool (*decode)(EngineCore*, ObjectReference*, const MemoryStreamParams*, ByteBuffer*, const CharsetCodec*,
                   uint32_t);
    bool (*encodeCodec)(EngineCore*, const ByteBuffer*, const CharsetCodec*, ObjectReference*, MemoryStreamParams*);
} CharsetFunctions;
QU_STATIC_ASSERT(sizeof(CharsetFunctions) == 12 * sizeof(void*), "12 slots");

/* ---- Text utilities and hashes -------------------------------------------------------------- */
#define QU_LINE_END_OF_SOURCE 0xFFFFFFFFu

/* Reads one code point from a line reader's source; QU_LINE_END_OF_SOURCE at
 * the end of the data or on a read failure, and only then (the engine's
 * sources read what is no code point as U+FFFD). */
typedef uint32_t (*LineCharacterSource)(EngineCore* engine, void* source);

/* Caller-owned state of a line reader; zero-filled or reset by handing it
 * another source. */
typedef struct LineReader {
    uint32_t flags;
    uint32_t lineNumber; /* line ends consumed since the source was set */
    void* source;
    LineCharacterSource characterSource;
    uint32_t pending; /* a code point read ahead, with bit 31 set; 0 none, QU_LINE_END_OF_SOURCE at the end */
} LineReader;

/* TextUtils (type 55), slot 16. */
typedef struct TextUtilsFunctions {
    uint32_t (*length)(EngineCore*, const char*);
    const char* (*findChar)(EngineCore*, const char*, int);
    const char* (*findText)(EngineCore*, const char*, const char*);
    int32_t (*compare)(EngineCore*, const char*, const char*);
    int32_t (*compareN)(EngineCore*, const char*, const char*, uint32_t);
    char* (*duplicate)(EngineCore*, const char*, const char*);
    char* (*concat)(EngineCore*, const char*, ...);
    char* (*trim)(EngineCore*, char*);
    const char* (*skipBlanks)(EngineCore*, const char*);
    char* (*trimEnd)(EngineCore*, char*);
    bool (*startsWith)(EngineCore*, const char*, const char*, const char*, const char*);
    bool (*endsWith)(EngineCore*, const char*, const char*, const char*, const char*);
    const char* (*skipBlanksBounded)(EngineCore*, const char*, const char*);
    const char* (*matchKeyword)(EngineCore*, const char*, const char*, uint32_t, uint32_t*, ...);
    const char* (*parseBool)(EngineCore*, const char*, const char*, uint32_t, uint8_t*);
    const char* (*parseInt32)(EngineCore*, const char*, const char*, uint32_t, uint32_t, int32_t*);
    const char* (*parseInt64)(EngineCore*, const char*, const char*, uint32_t, uint32_t, int64_t*);
    const char* (*parseFloat)(EngineCore*, const char*, const char*, uint32_t, float*);
    const char* (*parseDouble)(EngineCore*, const char*, const char*, uint32_t, double*);
    const char* (*parseColor)(EngineCore*, const char*, const char*, uint32_t, uint32_t*);
    uint32_t (*formatBool)(EngineCore*, uint8_t, char*, uint32_t);
    uint32_t (*formatUnsigned)(EngineCore*, uint64_t, char*, uint32_t, uint32_t);
    uint32_t (*formatSigned)(EngineCore*, int64_t, char*, uint32_t);
    uint32_t (*formatDouble)(EngineCore*, double, char*, uint32_t, int32_t);
    int32_t (*editDistance)(EngineCore*, const uint8_t*, uint32_t, const uint8_t*, uint32_t);
    bool (*readLine)(EngineCore*, LineReader*, void*, ByteBuffer*, const CharsetCodec*);
    uint32_t (*toLowerAscii)(EngineCore*, const char*, const char*, char*, uint32_t);
    uint32_t (*toUpperAscii)(EngineCore*, const char*, const char*, char*, uint32_t);
    int32_t (*base64Encode)(EngineCore*, const uint8_t*, int32_t, char*, int32_t);
    int32_t (*base64Decode)(EngineCore*, const char*, int32_t, uint8_t*, int32_t);
} TextUtilsFunctions;
QU_STATIC_ASSERT(sizeof(TextUtilsFunctions) == 30 * sizeof(void*), "30 slots");

typedef struct HashAlgorithm {
    void (*init)(EngineCore* engine, void* state);
    void (*update)(EngineCore* engine, void* state, const void* bytes, uint32_t length);
    uint32_t (*digest)(EngineCore* engine, void* state);
} HashAlgorithm;
QU_STATIC_ASSERT(sizeof(HashAlgorithm) == 3 * sizeof(void*), "three functions");

/* HashService (type 60), slot 18. */
typedef struct HashServiceFunctions {
    const HashAlgorithm* (*algorithm)(EngineCore*, int32_t);
    uint64_t (*hash)(EngineCore*, int32_t, const void*, uint32_t);
    void (*init)(EngineCore*, int32_t, void*);
    void (*update)(EngineCore*, int32_t, void*, const void*, uint32_t);
    uint32_t (*digest)(EngineCore*, int32_t, void*);
} HashServiceFunctions;
QU_STATIC_ASSERT(sizeof(HashServiceFunctions) == 5 * sizeof(void*), "5 slots");

/* ---- Math functions and packed integer arrays ------------------------------------------- */
/* MathFunctions (type 12), slot 15: real functions of the C runtime and
 * fixed-point table lookups. */
typedef struct MathFunctionsFunctions {
    double (*exp)(EngineCore*, double);
    double (*log)(EngineCore*, double);
    double (*sqrt)(EngineCore*, double);
    double (*hypot)(EngineCore*, double, double);
    double (*fabs)(EngineCore*, double);
    double (*pow)(EngineCore*, double, double);
    double (*fmod)(EngineCore*, double, double);
    double (*atan2)(EngineCore*, double, double);
    int32_t (*fixedExp)(EngineCore*, uint32_t, int32_t, uint32_t);
    int32_t (*fixedTanh)(EngineCore*, int32_t, uint32_t);
    int32_t (*fixedSigmoid)(EngineCore*, int32_t, uint32_t);
    int32_t (*logTable)(EngineCore*, int32_t);
    int32_t (*fixedLog)(EngineCore*, int32_t);
    uint32_t (*fixedSqrt)(EngineCore*, uint32_t);
    double (*cos)(EngineCore*, double);
    double (*fastExp)(EngineCore*, double);
    double (*tan)(EngineCore*, double);
    double (*floor)(EngineCore*, double);
} MathFunctionsFunctions;
QU_STATIC_ASSERT(sizeof(MathFunctionsFunctions) == 18 * sizeof(void*), "18 slots");

/* Unsigned integers of one bit width (0 to 32) packed least significant bit
 * first into 32-bit words; one block, or a view of stored bytes. */
typedef struct PackedIntArray {
    uint32_t count;
    uint8_t bits;
    uint8_t borrowed; /* 1: the block lies in memory the array does not own */
    uint8_t pad[2];
    uint32_t words[]; /* (bits x count + 31) / 32 words */
} PackedIntArray;
QU_STATIC_ASSERT(offsetof(PackedIntArray, bits) == 4 && offsetof(PackedIntArray, borrowed) == 5,
                 "PackedIntArray layout");
QU_STATIC_ASSERT(offsetof(PackedIntArray, words) == 8, "the words start at byte 8, as in the stored form");

/* PackedIntArray (type 58), slot 17. The run functions make no range test. */
typedef struct PackedIntArrayFunctions {
    PackedIntArray* (*create)(EngineCore*, uint8_t, uint32_t);
    void (*free)(EngineCore*, PackedIntArray*);
    int64_t (*wordCount)(EngineCore*, const PackedIntArray*);
    PackedIntArray* (*load)(EngineCore*, ObjectReader*);
    bool (*store)(EngineCore*, const PackedIntArray*, ObjectWriter*);
    void (*setRun)(EngineCore*, PackedIntArray*, uint32_t, const uint32_t*, int32_t);
    void (*getRun)(EngineCore*, const PackedIntArray*, uint32_t, uint32_t*, int32_t);
    void (*getRunStrided)(EngineCore*, const PackedIntArray*, uint32_t, uint32_t*, uint32_t, int32_t);
} PackedIntArrayFunctions;
QU_STATIC_ASSERT(sizeof(PackedIntArrayFunctions) == 8 * sizeof(void*), "8 slots");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_SERVICES_H */
