/* The exported functions driven as an application drives them: only the
 * public header and the shared library. Component libraries come from the
 * fixtures built next to the library (QuilloraFixture*.so). */
#include <quillora/quillora.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "check.h"

/* A NULL engine reads the error left by calls that had no valid engine to record it on. Reading
   does not clear the error, which is why a message check can follow a code check. */
#define CHECK_ERROR(engine, code) CHECK(quGetError(engine) == (code))
#define CHECK_MESSAGE(engine, text) CHECK(strcmp(quGetErrorMessage(engine), (text)) == 0)

/* The type ids, property ids and modes have to agree with those the fixture libraries use.
   UNREGISTERED stands for a type id that no service provides, and the tests expect it to be
   refused. */
enum {
    TARGET = 9000, HOLDER = 9002, BARE = 9003, /* fixture types */
    PROP_MODE = 0x9000, PROP_RUNS = 0x9001,
    SILENT = 0, REPORTS_END = 1, STOPS_EARLY = 2, /* modes of the fixture's long operations */
    UNREGISTERED = 16000
};

static ObjectReference* newEngine(void) { return quCreateEngine(QU_ENGINE_VERSION, NULL, NULL); }

/* The list has to be in place before an engine is created, as creation is where a bad list fails.
   NULL removes the variable altogether, which puts back the state main starts from. */
static void useComponents(const char* names) {
    if (names) setenv("QUILLORA_COMPONENTS", names, 1);
    else unsetenv("QUILLORA_COMPONENTS");
}

/* ---- Memory functions that count their blocks ----------------------------------- */
static long liveBlocks = 0;
/* Only successful allocations are counted, so a balance of zero means that each block handed out
   came back. The counter is a plain long without a lock, which suits calls from one thread at a
   time. */
static void* countedZeroed(uint64_t count, uint64_t size) {
    void* block = calloc(count, size);
    if (block) ++liveBlocks;
    return block;
}
static void* countedAllocate(uint64_t size) {
    void* block = malloc(size);
    if (block) ++liveBlocks;
    return block;
}
/* The balance changes only when a NULL block turns into a real one. Growing a block leaves one
   block live, and a failed realloc leaves the old one live, so neither is counted. */
static void* countedReallocate(void* block, uint64_t size) {
    void* grown = realloc(block, size);
    if (grown && !block) ++liveBlocks;
    return grown;
}
/* Freeing NULL is allowed and must not lower the balance. */
static void countedFree(void* block) {
    if (block) --liveBlocks;
    free(block);
}
static uint64_t countedSize(void* block) { return malloc_usable_size(block); }

/* The initializers are positional and follow the field order of MemoryFunctions, with the version
   first; test_memory_functions copies this table and spoils one field per copy. */
static const MemoryFunctions counting = {1, 0, countedZeroed, countedFree, countedAllocate, countedReallocate,
                                         countedSize};

static void test_versions(void) {
    /* Acceptance is no plain range: 0x08030001 is refused although it lies between the accepted
       0x08010007 and 0x08060000. The pair 0x08070001 and 0x08070002 shows that the lowest digits
       count too. */
    static const struct {
        uint32_t version;
        bool accepted;
    } cases[] = {{0x08070002u, false}, {0x08000004u, false}, {0x07FFFFFFu, false}, {0x08030001u, false},
                 {0x08010007u, true},  {0x08070001u, true},  {0x08000000u, true},  {0x08060000u, true}};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        ObjectReference* engine = quCreateEngine(cases[i].version, NULL, NULL);
        CHECK((engine != NULL) == cases[i].accepted);
        if (engine) {
            CHECK(quDestroyEngine(engine));
        } else {
            /* There is no engine to ask after a failed creation, so code and message are read
               through NULL. */
            CHECK_ERROR(NULL, QU_ERR_INVALID_VERSION);
            CHECK_MESSAGE(NULL, "The requested version is invalid.");
        }
    }
}

static void test_memory_functions(void) {
    /* Each copy differs from the working table in one field, so a refusal can only come from that
       field. A missing reallocate is refused, while a missing blockSize is accepted further down. */
    MemoryFunctions version2 = counting, noReallocate = counting, noBlockSize = counting;
    version2.version = 2;
    noReallocate.reallocate = NULL;
    noBlockSize.blockSize = NULL;
    const MemoryFunctions* refused[] = {&version2, &noReallocate};
    for (size_t i = 0; i < 2; ++i) {
        CHECK(quCreateEngine(QU_ENGINE_VERSION, NULL, refused[i]) == NULL);
        CHECK_ERROR(NULL, QU_ERR_INVALID_ARGUMENT);
        CHECK_MESSAGE(NULL, "The memory functions are invalid.");
    }
    CHECK(liveBlocks == 0); /* nothing was allocated for a refused request */

    uint64_t statistics[4];
    ObjectReference* engine = quCreateEngine(QU_ENGINE_VERSION, NULL, &noBlockSize);
    CHECK(engine != NULL);
    CHECK(quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, sizeof statistics));
    /* Without blockSize the first two figures stay 0, while the last two still count. With the
       complete table below, the first two become positive as well. */
    CHECK(statistics[0] == 0 && statistics[1] == 0 && statistics[2] > 0 && statistics[3] >= statistics[2]);
    CHECK(quDestroyEngine(engine));
    CHECK(liveBlocks == 0);

    /* The extended form goes through the same parameter as the plain table and carries a mark as
       its first value. The positive balance shows that the wrapped functions are really the ones
       called. */
    MemoryFunctionsEx ex = {QU_MEMORY_FUNCTIONS_EX_MARK, 0, &counting};
    engine = quCreateEngine(QU_ENGINE_VERSION, NULL, &ex);
    CHECK(engine != NULL && liveBlocks > 0);
    CHECK(quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, sizeof statistics));
    CHECK(statistics[0] > 0 && statistics[1] >= statistics[0]);
    CHECK(quDestroyEngine(engine));
    CHECK(liveBlocks == 0);

    /* With no table inside the wrapper the engine is still created, and the balance of 0 shows
       that it does not use the counting functions. */
    MemoryFunctionsEx builtIn = {QU_MEMORY_FUNCTIONS_EX_MARK, 0, NULL};
    engine = quCreateEngine(QU_ENGINE_VERSION, NULL, &builtIn);
    CHECK(engine != NULL && liveBlocks == 0);
    CHECK(quDestroyEngine(engine));
}

static void test_engine_handles(void) {
    ObjectReference* a = newEngine();
    ObjectReference* b = newEngine();
    CHECK(a && b && a != b);
    CHECK(quIsSame(NULL, a, a) == 1);
    CHECK(quIsSame(NULL, a, b) == 0);
    /* A handle is no object of an engine, and no engine needs to be named
     * for the calls that refuse a NULL handle. */
    CHECK(quGetType(b, a) == 0xFFFFFFFFu);
    /* The first argument names the engine that records the error: b is valid and keeps it, whereas
       the call with a NULL engine below leaves it to be read through NULL. */
    CHECK_ERROR(b, QU_ERR_INVALID_OBJECT);
    CHECK(quGetType(NULL, a) == 0xFFFFFFFFu);
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);
    CHECK_MESSAGE(NULL, "The engine reference is invalid.");

    CHECK(quDestroyEngine(a));
    /* The handle is used again on purpose: a destroyed handle has to be recognised and refused,
       here and in the three checks of a that follow. */
    CHECK(!quDestroyEngine(a));
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);
    CHECK_MESSAGE(NULL, "The engine reference is invalid.");
    CHECK_ERROR(a, QU_ERR_INVALID_ENGINE); /* reading an invalid handle's error */
    CHECK_MESSAGE(a, "The engine reference is invalid.");
    CHECK(quGetInterface(a, QU_TYPE_IITERATOR) == NULL);

    /* Errors are kept until the next call for the engine clears them. */
    quSetError(b, QU_ERR_NOT_FOUND);
    CHECK_ERROR(b, QU_ERR_NOT_FOUND);
    /* An error set by code alone carries an empty message, not NULL and not the text of an earlier
       error. */
    CHECK(strcmp(quGetErrorMessage(b), "") == 0);
    /* Any successful call would do here; its point is that the NOT_FOUND set above is gone
       afterwards. */
    CHECK(quIsCompatible(b, 29, 29) == 1);
    CHECK_ERROR(b, QU_ERR_NONE);
    CHECK(quDestroyEngine(b));

    /* The default engine counts engines like any referenced objects. */
    uint32_t count = 0, limit = 16, restored = 0;
    /* The count is read first because the test cannot assume that no other engine is live. With a
       count of 3 and a limit of 16, exactly 13 more engines can be made. */
    CHECK(quGetTypeProperty(NULL, 0, QU_TYPE_PROP_LIVE_OBJECT_COUNT, &count, 4));
    CHECK(count < limit);
    CHECK(quSetTypeProperty(NULL, 0, QU_TYPE_PROP_LIVE_OBJECT_LIMIT, &limit, 4));
    /* One slot more than the limit, so that even with a count of 0 the loop can make 16 engines
       and still store the NULL of the refused seventeenth attempt. */
    ObjectReference* engines[17];
    uint32_t made = 0;
    while (made < 17 && (engines[made] = newEngine()) != NULL) ++made;
    CHECK(made == limit - count);
    CHECK_ERROR(NULL, QU_ERR_LIMIT_EXCEEDED);
    /* Giving up one engine makes room for exactly one. The new one goes back into slot 0, so the
       loop below still destroys a live engine in each slot. */
    CHECK(quDestroyEngine(engines[0]));
    CHECK((engines[0] = newEngine()) != NULL);
    for (uint32_t i = 0; i < made; ++i) CHECK(quDestroyEngine(engines[i]));
    /* NULL with size 0 puts the default limit back. The limit belongs to the default engine, which
       outlives this test, so leaving it at 16 would reach into the tests that follow. */
    CHECK(quSetTypeProperty(NULL, 0, QU_TYPE_PROP_LIVE_OBJECT_LIMIT, NULL, 0));
    CHECK(quGetTypeProperty(NULL, 0, QU_TYPE_PROP_LIVE_OBJECT_LIMIT, &restored, 4) && restored == 128);
}

static void test_interfaces(void) {
    ObjectReference* engine = newEngine();
    const uint32_t withTables[] = {QU_TYPE_IITERATOR, QU_TYPE_IATTACH_TARGET, QU_TYPE_IACTIVATABLE,
                                   QU_TYPE_IRUNNABLE};
    for (size_t i = 0; i < 4; ++i) CHECK(quGetInterface(engine, withTables[i]) != NULL);
    const IRunnableFunctions* runnable = (const IRunnableFunctions*)quGetInterface(engine, QU_TYPE_IRUNNABLE);
    CHECK(runnable && runnable->run != NULL);

    /* Classes and unknown type ids get the same answer here, as neither is an interface.
       QU_TYPE_IEQUATABLE below is one, but has no function table, and gets a different error. */
    const uint32_t notInterfaces[] = {QU_TYPE_ENGINE_HANDLE, QU_TYPE_REF_COUNTED_OBJECT, UNREGISTERED, 20000};
    for (size_t i = 0; i < 4; ++i) {
        CHECK(quGetInterface(engine, notInterfaces[i]) == NULL);
        CHECK_ERROR(engine, QU_ERR_NO_SUCH_INTERFACE);
        CHECK_MESSAGE(engine, "The specified interface does not exist.");
    }
    CHECK(quGetInterface(engine, QU_TYPE_IEQUATABLE) == NULL);
    CHECK_ERROR(engine, QU_ERR_NOT_SUPPORTED);
    CHECK_MESSAGE(engine, "The specified interface has no functions.");
    CHECK(quGetInterface(NULL, QU_TYPE_IRUNNABLE) == NULL);
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);

    /* The answer has three states: 1 for yes, 0 for no, and -1 for a question that cannot be
       answered, with the reason in the error. A caller that treats it as a boolean would take -1
       for yes. */
    CHECK(quImplements(engine, UNREGISTERED, QU_TYPE_IRUNNABLE) == -1);
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_TYPE);
    /* The second argument has to be an interface; a class is an error there, even when both
       arguments are the same type. */
    CHECK(quImplements(engine, QU_TYPE_ENGINE_HANDLE, QU_TYPE_ENGINE_HANDLE) == -1);
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_INTERFACE);
    CHECK(quImplements(engine, QU_TYPE_ENGINE_HANDLE, QU_TYPE_IRUNNABLE) == 0);

    CHECK(quIsCompatible(engine, QU_TYPE_ENGINE_HANDLE, QU_TYPE_ENGINE_HANDLE) == 1);
    /* Compatibility runs one way: an engine handle can stand in for a reference-counted object,
       but not the reverse. */
    CHECK(quIsCompatible(engine, QU_TYPE_ENGINE_HANDLE, QU_TYPE_REF_COUNTED_OBJECT) == 1);
    CHECK(quIsCompatible(engine, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_ENGINE_HANDLE) == 0);
    CHECK(quIsCompatible(engine, UNREGISTERED, QU_TYPE_REF_COUNTED_OBJECT) == -1);
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_TYPE);

    /* An unregistered type also answers "Engine", so this name does not prove that a type exists.
       test_components relies on that for lists that load no fixture. */
    CHECK(strcmp(quTypeToServiceName(engine, UNREGISTERED), "Engine") == 0);
    CHECK(strcmp(quTypeToServiceName(engine, QU_TYPE_IRUNNABLE), "Engine") == 0);
    CHECK(quTypeToServiceName(NULL, QU_TYPE_IRUNNABLE) == NULL);
    CHECK(quDestroyEngine(engine));
}

static void test_type_properties(void) {
    ObjectReference* engine = newEngine();
    uint64_t statistics[4];
    /* Type 0 addresses the engine itself, and with a NULL engine the default one. The size 32 is
       four figures of 8 bytes. */
    CHECK(quGetTypeProperty(NULL, 0, QU_ENGINE_PROP_STATISTICS, statistics, 32));
    CHECK(statistics[2] > 0);
    /* The size has to match exactly: one byte less, one byte more and twice the size are all
       refused, so a larger buffer is no substitute. */
    static const uint64_t wrongSizes[] = {0, 16, 31, 33, 64};
    for (size_t i = 0; i < 5; ++i) {
        CHECK(!quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, wrongSizes[i]));
        CHECK_ERROR(engine, QU_ERR_INVALID_SIZE);
    }
    /* With the right size the NULL pointer is the fault reported. Further down, NULL together with
       a wrong size reports the size, so the size is checked first. */
    CHECK(!quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, NULL, 32));
    CHECK_ERROR(engine, QU_ERR_INVALID_POINTER);
    CHECK(!quSetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, 32));
    CHECK_ERROR(engine, QU_ERR_PROPERTY_READ_ONLY);

    /* A buffer of the wrong size is refused and not written at all. */
    uint8_t flag[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    CHECK(!quGetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, flag, 4));
    CHECK_ERROR(engine, QU_ERR_INVALID_SIZE);
    CHECK(flag[0] == 0xAA && flag[1] == 0xAA);
    uint8_t on = 1, off = 0;
    CHECK(quSetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, &on, 1));
    CHECK(quGetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, flag, 1) && flag[0] == 1);
    CHECK(quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, 32));
    /* Switching statistics off makes the property read as four zeros; it stays readable and does
       not fail. */
    CHECK(statistics[0] == 0 && statistics[1] == 0 && statistics[2] == 0 && statistics[3] == 0);
    CHECK(quSetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, &off, 1));
    CHECK(quGetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, flag, 1) && flag[0] == 0);
    CHECK(!quSetTypeProperty(engine, 0, QU_ENGINE_PROP_NO_STATISTICS, NULL, 4));
    CHECK_ERROR(engine, QU_ERR_INVALID_SIZE);

    uint32_t value = 0;
    /* The same property id with type 0 exists on the default engine but not on a created one. The
       count read through NULL is at least 1 because this test's engine is live. */
    CHECK(!quGetTypeProperty(engine, 0, QU_TYPE_PROP_LIVE_OBJECT_COUNT, &value, 4));
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_PROPERTY);
    CHECK(!quGetTypeProperty(engine, 0, 77, &value, 4));
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_PROPERTY);
    CHECK(quGetTypeProperty(NULL, 0, QU_TYPE_PROP_LIVE_OBJECT_COUNT, &value, 4) && value >= 1);
    CHECK(quGetTypeProperty(engine, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_PROP_LIVE_OBJECT_LIMIT, &value, 4));
    CHECK(value == 128);
    CHECK(!quSetTypeProperty(engine, QU_TYPE_REF_COUNTED_OBJECT, QU_TYPE_PROP_LIVE_OBJECT_COUNT, &value, 4));
    CHECK_ERROR(engine, QU_ERR_PROPERTY_READ_ONLY);
    CHECK(!quGetTypeProperty(engine, UNREGISTERED, 0, &value, 4));
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_TYPE);
    /* NULL names the default engine for type 0 above, but with a real type id it is refused as an
       invalid engine. */
    CHECK(!quGetTypeProperty(NULL, QU_TYPE_REF_COUNTED_OBJECT, 0, &value, 4));
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);

    /* The default charset is set only from a reference of this engine. */
    ObjectReference* bogus = (ObjectReference*)&value;
    /* The property value is itself a reference, so the address of the variable holding it is
       passed. This one points at a local integer, and the engine has to find out that it never
       issued it. */
    CHECK(!quSetTypeProperty(engine, 0, QU_ENGINE_PROP_DEFAULT_CHARSET, &bogus, sizeof bogus));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT);
    CHECK(!quSetTypeProperty(engine, 0, QU_ENGINE_PROP_DEFAULT_CHARSET, &engine, sizeof engine));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT);
    CHECK(quDestroyEngine(engine));
}

/* ---- Objects, through the fixture component ---------------------------------------- */
typedef struct Bytes {
    /* The offsets keep to position <= length <= 256: writing moves length, reading moves position.
       A second read of the same content needs position set back to 0. */
    uint8_t data[256];
    uint64_t length, position;
    uint64_t extra; /* bytes a read claims beyond what it was asked for */
} Bytes;

static uint64_t writeBytes(const void* buffer, uint64_t size, void* user) {
    Bytes* bytes = (Bytes*)user;
    /* Takes a write whole or not at all: with 200 bytes stored, 56 more still fit, while 57 answer
       0 and leave the buffer as it was. */
    if (bytes->length + size > sizeof bytes->data) return 0;
    memcpy(bytes->data + bytes->length, buffer, size);
    bytes->length += size;
    return size;
}
static uint64_t refuseBytes(const void* buffer, uint64_t size, void* user) {
    (void)buffer, (void)size, (void)user;
    return 0;
}
static uint64_t readBytes(void* buffer, uint64_t size, void* user) {
    Bytes* bytes = (Bytes*)user;
    /* Hands out what is left, up to the size asked for: with 10 bytes stored and position 8, a
       request for 4 gets 2, and the next one gets 0. */
    uint64_t n = bytes->length - bytes->position;
    if (n > size) n = size;
    memcpy(buffer, bytes->data + bytes->position, n);
    bytes->position += n;
    /* With extra set, the answer exceeds the request although no more than size bytes were copied,
       which imitates a callback that miscounts. */
    return bytes->extra ? size + bytes->extra : n;
}

static uint32_t u32Property(ObjectReference* engine, ObjectReference* object, uint32_t id) {
    /* The preset value matches none of the modes or counts compared against it, so a failed read
       cannot pass for a correct one. */
    uint32_t value = 0xFFFFFFFFu;
    CHECK(quGetProperty(engine, object, id, &value, 4));
    return value;
}

/* Stores the fixture's object and loads it back by extension, by media type
 * and by its leading bytes; a file that is not there is NOT_FOUND. */
static void testFileRoundTrips(ObjectReference* engine, ObjectReference* target) {
    /* mkdtemp replaces the X characters in place, so this has to be a writable array and not a
       pointer to a literal. */
    char directory[] = "/tmp/qu-api-XXXXXX";
    CHECK(mkdtemp(directory) != NULL);
    static const struct {
        const char* name;
        const char* storeType; /* NULL: by extension or by the object's type */
        const char* loadType;  /* NULL: by extension or by leading bytes */
    } cases[] = {
        {"by-extension.res", NULL, NULL},
        {"by-media-type", "application/vnd.quillora.resource", "application/vnd.quillora.resource"},
        {"by-leading-bytes.dat", "application/vnd.quillora.resource", NULL},
        {"unmapped.res", NULL, "application/vnd.quillora.resource;nomap"},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        char path[128];
        snprintf(path, sizeof path, "%s/%s", directory, cases[i].name);
        /* UINT64_MAX takes the place of a length for text that ends in a zero byte. A missing type
           is passed below as a NULL parameter, not as one of these structures around NULL. */
        MemoryStreamParams text = {(const uint8_t*)path, UINT64_MAX};
        MemoryStreamParams storeType = {(const uint8_t*)cases[i].storeType, UINT64_MAX};
        MemoryStreamParams loadType = {(const uint8_t*)cases[i].loadType, UINT64_MAX};
        CHECK(quStoreObjectToFile(engine, target, NULL, &text, cases[i].storeType ? &storeType : NULL));
        ObjectReference* loaded = quLoadObjectFromFile(engine, NULL, &text, cases[i].loadType ? &loadType : NULL);
        CHECK(loaded && quGetType(engine, loaded) == TARGET);
        /* The caller has set this mode on the stored object, so finding it again shows that the
           content made the trip and not only the type. */
        if (loaded) CHECK(u32Property(engine, loaded, PROP_MODE) == REPORTS_END);
        if (loaded) CHECK(quReleaseObject(engine, loaded));
        /* Each file goes before the next case, because the rmdir at the end succeeds only on an
           empty directory. That check thus also shows that storing left no other files behind. */
        remove(path);
    }
    char missing[128];
    snprintf(missing, sizeof missing, "%s/missing.res", directory);
    MemoryStreamParams text = {(const uint8_t*)missing, UINT64_MAX};
    CHECK(quLoadObjectFromFile(engine, NULL, &text, NULL) == NULL);
    CHECK_ERROR(engine, QU_ERR_NOT_FOUND);
    CHECK(rmdir(directory) == 0);
}

static void test_objects(void) {
    useComponents("Fixture");
    /* The counting functions serve this whole test, so the balance after destruction covers
       objects, clones, loads and file access together. */
    ObjectReference* engine = quCreateEngine(QU_ENGINE_VERSION, NULL, &counting);
    CHECK(engine != NULL);
    if (!engine) return;
    CHECK(strcmp(quTypeToServiceName(engine, TARGET), "Fixture") == 0);
    CHECK(quImplements(engine, TARGET, QU_TYPE_IATTACH_TARGET) == 1);

    ObjectReference* target = quCreateObject(engine, TARGET);
    CHECK(target && quGetType(engine, target) == TARGET);
    CHECK(u32Property(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT) == 1);
    /* Acquiring gives a second reference with its own address to the same object. The count goes
       from 1 to 2 and back to 1, and each reference has to be released on its own. */
    ObjectReference* again = quAcquireObject(engine, target);
    CHECK(again && again != target && quIsSame(engine, target, again) == 1);
    CHECK(u32Property(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT) == 2);
    CHECK(quReleaseObject(engine, again));
    CHECK(u32Property(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT) == 1);

    uint8_t small[2];
    CHECK(!quGetProperty(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT, small, 2));
    CHECK_ERROR(engine, QU_ERR_INVALID_SIZE);
    CHECK(!quGetProperty(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT, NULL, 4));
    CHECK_ERROR(engine, QU_ERR_INVALID_POINTER);
    uint32_t mode = REPORTS_END;
    CHECK(!quSetProperty(engine, target, QU_PROP_EXTERNAL_REFERENCE_COUNT, &mode, 4));
    CHECK_ERROR(engine, QU_ERR_PROPERTY_READ_ONLY);
    /* This mode is the mark that the clone, the callback load and the file round trips look for
       later, so it has to stay set on target. */
    CHECK(quSetProperty(engine, target, PROP_MODE, &mode, 4) && u32Property(engine, target, PROP_MODE) == mode);

    ObjectReference* copy = quCloneObject(engine, target);
    CHECK(copy && u32Property(engine, copy, PROP_MODE) == REPORTS_END);
    CHECK(quIsSame(engine, target, copy) == 0);
    CHECK(quReleaseObject(engine, copy));
    /* A released reference is refused when it is released again, rather than lowering some count a
       second time. */
    CHECK(!quReleaseObject(engine, copy));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT);

    /* Creation refusals. */
    static const struct {
        uint32_t type;
        uint64_t size;
        bool withParams;
        uint32_t code;
    } refusals[] = {
        {QU_TYPE_REF_COUNTED_OBJECT, 0, false, QU_ERR_NOT_INSTANTIABLE},
        {UNREGISTERED, 0, false, QU_ERR_NO_SUCH_TYPE},
        {QU_TYPE_ENGINE_HANDLE, 0, false, QU_ERR_NO_SUCH_CONSTRUCTOR},
        {QU_TYPE_ENGINE_HANDLE, 8, false, QU_ERR_INVALID_POINTER},
        {QU_TYPE_ENGINE_HANDLE, 8, true, QU_ERR_NO_SUCH_CONSTRUCTOR}, /* only the default engine makes handles */
        {TARGET, 4, true, QU_ERR_NO_SUCH_CONSTRUCTOR},
        {QU_TYPE_CHARSET, 4, false, QU_ERR_INVALID_SIZE}, /* its constructor takes NULL, not this size */
    };
    /* Eight readable bytes that serve as the parameter block for the rows of size 4 and 8. The two
       engine handle rows of size 8 differ only in this pointer, and so in their error. */
    uint64_t params = (uint64_t)(uintptr_t)&mode;
    for (size_t i = 0; i < sizeof refusals / sizeof refusals[0]; ++i) {
        CHECK(quCreateObjectEx(engine, refusals[i].type, refusals[i].withParams ? &params : NULL,
                               refusals[i].size) == NULL);
        CHECK_ERROR(engine, refusals[i].code);
    }
    /* Neither this object nor target is released by the test; both are left for quDestroyEngine to
       clean up. */
    ObjectReference* plain = quCreateObjectEx(engine, TARGET, NULL, 0);
    CHECK(plain && quGetType(engine, plain) == TARGET);
    ObjectReference* unnamed = quCreateObjectEx(engine, QU_TYPE_CHARSET, NULL, 8); /* UTF-8 */
    CHECK(unnamed && quGetType(engine, unnamed) == QU_TYPE_CHARSET);
    CHECK(quReleaseObject(engine, unnamed));

    /* An object without reference counts gets an owned reference. */
    ObjectReference* bare = quCreateObject(engine, BARE);
    CHECK(bare && quGetType(engine, bare) == BARE);
    CHECK(quAcquireObject(engine, bare) == NULL);
    CHECK_ERROR(engine, QU_ERR_NOT_SUPPORTED);
    CHECK(!quGetProperty(engine, bare, QU_PROP_EXTERNAL_REFERENCE_COUNT, &mode, 4));
    CHECK_ERROR(engine, QU_ERR_NO_SUCH_PROPERTY);
    CHECK(quReleaseObject(engine, bare));
    CHECK(!quReleaseObject(engine, bare));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT);

    /* References of one engine mean nothing to another, and objects are no
     * engines. */
    CHECK(quGetType(engine, engine) == 0xFFFFFFFFu);
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT);
    CHECK(quGetType(target, target) == 0xFFFFFFFFu);
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);
    /* target is a valid reference of this engine but no charset, so the error is about its kind.
       References the engine does not know gave INVALID_OBJECT in test_type_properties. */
    CHECK(!quSetTypeProperty(engine, 0, QU_ENGINE_PROP_DEFAULT_CHARSET, &target, sizeof target));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT_KIND);

    /* Storing and loading through callbacks. */
    Bytes bytes = {{0}, 0, 0, 0};
    CHECK(quStoreObject(engine, target, writeBytes, &bytes) && bytes.length > 0);
    ObjectReference* loaded = quLoadObject(engine, readBytes, &bytes);
    CHECK(loaded && quGetType(engine, loaded) == TARGET && u32Property(engine, loaded, PROP_MODE) == REPORTS_END);
    CHECK(quReleaseObject(engine, loaded));
    /* Rewinds to the same valid content, so the single byte claimed too many is the only thing
       wrong with this load. */
    bytes.position = 0;
    bytes.extra = 1;
    CHECK(quLoadObject(engine, readBytes, &bytes) == NULL);
    CHECK_ERROR(engine, QU_ERR_IO_FAILURE);
    CHECK(quLoadObject(engine, NULL, NULL) == NULL);
    CHECK_ERROR(engine, QU_ERR_INVALID_CALLBACK);
    CHECK(!quStoreObject(engine, target, NULL, NULL));
    CHECK_ERROR(engine, QU_ERR_INVALID_CALLBACK);
    CHECK(!quStoreObject(engine, target, refuseBytes, NULL));
    /* Only the failure and the presence of some error are required; which code a refusing callback
       leads to is left open. */
    CHECK(quGetError(engine) != QU_ERR_NONE);

    /* Files, in a temporary directory of the test's own. */
    MemoryStreamParams empty = {(const uint8_t*)"", UINT64_MAX};
    CHECK(quLoadObjectFromFile(engine, NULL, NULL, NULL) == NULL);
    CHECK_ERROR(engine, QU_ERR_INVALID_POINTER);
    /* An empty path is a bad argument, whereas the missing path above is a bad pointer. */
    CHECK(quLoadObjectFromFile(engine, NULL, &empty, NULL) == NULL);
    CHECK_ERROR(engine, QU_ERR_INVALID_ARGUMENT);
    CHECK(!quStoreObjectToFile(engine, target, NULL, &empty, NULL));
    CHECK_ERROR(engine, QU_ERR_INVALID_ARGUMENT);
    testFileRoundTrips(engine, target);
    /* Destruction releases what is still referenced: every block returns. */
    CHECK(quDestroyEngine(engine));
    CHECK(liveBlocks == 0);
    useComponents(NULL);
}

/* ---- Entry points ---------------------------------------------------------------------- */
typedef struct Reports {
    uint32_t count;
    /* Holds the first eight reports; later ones are still counted but not stored. */
    uint32_t done[8], total[8];
    uint32_t stopAt; /* the report (1-based) that answers false; 0: none */
} Reports;

static bool record(uint32_t done, uint32_t total, void* user) {
    Reports* reports = (Reports*)user;
    if (reports->count < 8) {
        reports->done[reports->count] = done;
        reports->total[reports->count] = total;
    }
    reports->count += 1;
    /* Answers false at exactly one report: with stopAt 2 the first call continues and the second
       stops. The count is already raised here, so a stopAt of 0 does not match. */
    return reports->count != reports->stopAt;
}

static void test_entry_points(void) {
    useComponents("Fixture");
    ObjectReference* engine = newEngine();
    CHECK(engine != NULL);
    if (!engine) return;
    const IAttachTargetFunctions* attach = (const IAttachTargetFunctions*)quGetInterface(engine, QU_TYPE_IATTACH_TARGET);
    const IActivatableFunctions* activation = (const IActivatableFunctions*)quGetInterface(engine, QU_TYPE_IACTIVATABLE);
    const IRunnableFunctions* running = (const IRunnableFunctions*)quGetInterface(engine, QU_TYPE_IRUNNABLE);
    ObjectReference* target = quCreateObject(engine, TARGET);
    ObjectReference* object = quCreateObject(engine, TARGET);
    ObjectReference* bare = quCreateObject(engine, BARE);

    /* An object cannot be attached to itself, and the count shows that the refused call changed
       nothing. */
    CHECK(!attach->attach(engine, target, target));
    CHECK_ERROR(engine, QU_ERR_INVALID_OBJECT_KIND);
    CHECK(attach->getAttachedCount(engine, target) == 0);
    CHECK(attach->attach(engine, target, object));
    CHECK(attach->getAttachedCount(engine, target) == 1);
    /* Each lookup gives a new reference, even for the same index, and the caller owns it.
       Releasing both leaves the attachment in place, so the count stays 1. */
    ObjectReference* first = attach->getAttachedAt(engine, target, 0);
    ObjectReference* second = attach->getAttachedAt(engine, target, 0);
    CHECK(first && second && first != second && quIsSame(engine, first, object) == 1);
    CHECK(quReleaseObject(engine, first) && quReleaseObject(engine, second));
    CHECK(attach->getAttachedCount(engine, target) == 1);
    CHECK(attach->getAttachedAt(engine, target, 5) == NULL);
    CHECK_ERROR(engine, QU_ERR_OUT_OF_RANGE);

    /* A held object cannot be switched. */
    CHECK(!activation->activate(engine, object, NULL, NULL));
    CHECK_ERROR(engine, QU_ERR_NOT_MODIFIABLE);
    CHECK(attach->detach(engine, target, object));
    CHECK(attach->getAttachedCount(engine, target) == 0);

    /* -1 sets an object without the interface apart from one that has nothing attached, which
       answers 0. */
    CHECK(attach->getAttachedCount(engine, bare) == -1);
    CHECK_ERROR(engine, QU_ERR_NOT_SUPPORTED);
    CHECK(activation->isActive(engine, bare) == -1);
    CHECK_ERROR(engine, QU_ERR_NOT_SUPPORTED);
    CHECK(!running->run(engine, bare, NULL, NULL));
    CHECK_ERROR(engine, QU_ERR_NOT_SUPPORTED);
    CHECK(attach->getAttachedCount(NULL, target) == -1);
    CHECK_ERROR(NULL, QU_ERR_INVALID_ENGINE);

    /* An operation that never reports gets one last report of its end. */
    Reports reports = {0, {0}, {0}, 0};
    CHECK(activation->activate(engine, target, record, &reports));
    /* The opening report is 0 of 1 and the closing one 1 of 1, which makes two calls for an
       operation that reports nothing itself. */
    CHECK(reports.count == 2 && reports.done[0] == 0 && reports.total[0] == 1);
    CHECK(reports.done[1] == 1 && reports.total[1] == 1);
    CHECK(activation->isActive(engine, target) == 1);
    CHECK(!activation->activate(engine, target, NULL, NULL));
    CHECK_ERROR(engine, QU_ERR_INVALID_STATE);

    /* One that reports its end itself gets no extra report. */
    uint32_t mode = REPORTS_END;
    CHECK(quSetProperty(engine, target, PROP_MODE, &mode, 4));
    /* The record accumulates, so it is cleared before each operation; otherwise counts and stop
       points would carry over from the last one. */
    memset(&reports, 0, sizeof reports);
    CHECK(activation->deactivate(engine, target, record, &reports));
    /* The third report already says 2 of 2, so a fourth would be a repeated end. */
    CHECK(reports.count == 3 && reports.done[2] == 2 && reports.total[2] == 2);
    CHECK(activation->isActive(engine, target) == 0);
    CHECK(!activation->deactivate(engine, target, NULL, NULL));
    CHECK_ERROR(engine, QU_ERR_INVALID_STATE);

    /* A stop at the first report: the implementation never runs. */
    memset(&reports, 0, sizeof reports);
    reports.stopAt = 1;
    CHECK(!activation->activate(engine, target, record, &reports));
    CHECK_ERROR(engine, QU_ERR_CANCELLED);
    CHECK(activation->isActive(engine, target) == 0);
    memset(&reports, 0, sizeof reports);
    reports.stopAt = 1;
    CHECK(!running->run(engine, target, record, &reports));
    CHECK_ERROR(engine, QU_ERR_CANCELLED);
    /* A run count of 0 shows that the cancelled run never reached the fixture. */
    CHECK(u32Property(engine, target, PROP_RUNS) == 0);

    /* A stop inside: activation records the cancel, a run reports it itself. */
    mode = STOPS_EARLY;
    CHECK(quSetProperty(engine, target, PROP_MODE, &mode, 4));
    memset(&reports, 0, sizeof reports);
    /* The opening report is let through, so the stop lands on a report made from within the
       operation. */
    reports.stopAt = 2;
    CHECK(!activation->activate(engine, target, record, &reports));
    CHECK_ERROR(engine, QU_ERR_CANCELLED);
    memset(&reports, 0, sizeof reports);
    reports.stopAt = 2;
    CHECK(!running->run(engine, target, record, &reports));
    /* The run answers false without an error, and its run count is 1 because it had started before
       it was stopped. */
    CHECK_ERROR(engine, QU_ERR_NONE);
    CHECK(u32Property(engine, target, PROP_RUNS) == 1);

    /* The holder's IRunnable is served by its inner target. */
    ObjectReference* holder = quCreateObject(engine, HOLDER);
    CHECK(holder && running->run(engine, holder, NULL, NULL));
    CHECK(u32Property(engine, holder, PROP_RUNS) == 1);
    CHECK(quDestroyEngine(engine));
    useComponents(NULL);
}

/* ---- Component libraries ---------------------------------------------------------------- */
static void test_components(void) {
    /* The first library listed that provides type 9000 serves it, so swapping the two fixtures
       swaps the name. A duplicate or a library with a bad mark does not stop creation, but one
       missing library fails the whole list. Names have a limit as well: 31 characters are looked
       for, 32 are refused. */
    static const struct {
        const char* list;
        const char* serviceOf9000; /* NULL: creation fails with the code */
        uint32_t code;
    } cases[] = {
        {"Fixture,FixtureTwin", "Fixture", 0},
        {"FixtureTwin,Fixture", "FixtureTwin", 0},
        {"Fixture,Fixture", "Fixture", 0},
        {"FixtureBadMagic", "Engine", 0},
        {"", "Engine", 0},
        {"FixtureOld", NULL, QU_ERR_INVALID_VERSION},
        {"Missing", NULL, QU_ERR_NOT_FOUND},
        {"Fixture,Missing", NULL, QU_ERR_NOT_FOUND},
        {"A234567890123456789012345678901", NULL, QU_ERR_NOT_FOUND}, /* 31 bytes: looked for */
        {"A2345678901234567890123456789012", NULL, QU_ERR_INVALID_ARGUMENT},
        {"../Fixture", NULL, QU_ERR_INVALID_ARGUMENT},
        {"tests/Fixture", NULL, QU_ERR_INVALID_ARGUMENT},
        {"/tmp/Fixture", NULL, QU_ERR_INVALID_ARGUMENT},
        {"Fixture.so", NULL, QU_ERR_INVALID_ARGUMENT},
        {"Fix ture", NULL, QU_ERR_INVALID_ARGUMENT},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        useComponents(cases[i].list);
        ObjectReference* engine = newEngine();
        if (!cases[i].serviceOf9000) {
            CHECK(engine == NULL);
            CHECK_ERROR(NULL, cases[i].code);
            /* An engine that should not exist is still destroyed, so one failed case does not
               leave it live during the next. */
            if (engine) quDestroyEngine(engine);
            continue;
        }
        CHECK(engine != NULL);
        if (!engine) continue;
        const char* name = quTypeToServiceName(engine, TARGET);
        CHECK(name && strcmp(name, cases[i].serviceOf9000) == 0);
        CHECK(quDestroyEngine(engine));
    }
    useComponents(NULL);
}

int main(void) {
    /* Drops a list inherited from the environment, so the first tests run without component
       libraries. */
    useComponents(NULL);
    test_versions();
    test_memory_functions();
    test_engine_handles();
    test_interfaces();
    test_type_properties();
    test_objects();
    test_entry_points();
    test_components();
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    /* The count is reduced to 0 or 1 because an exit status keeps only eight bits: 256 failures
       would otherwise read as success. */
    return failures ? 1 : 0;
}
