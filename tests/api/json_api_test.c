/* JSON as an application uses it: IJson and IJsonIterator through their
 * public tables, with the public headers alone. */
#include <quillora/quillora.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "check.h"

/* The call answers `bad` and records the code, or succeeds. */
#define CHECK_FAILS(engine, call, bad, code)                 \
    do {                                                     \
        CHECK((call) == (bad));                              \
        CHECK(quGetError(engine) == (uint32_t)(code));       \
    } while (0)

/* main fills both tables before the tests and skips the tests if either is missing. */
static const IJsonFunctions* json;
static const IJsonIteratorFunctions* members;

/* The size is the largest 64-bit value instead of a length, which leaves the library to stop at
   the terminator. Strings passed here must therefore end in a zero byte; test_scalars covers an
   explicit length. */
static MemoryStreamParams text(const char* s) {
    MemoryStreamParams p = {(const uint8_t*)s, ~(uint64_t)0};
    return p;
}

/* The string value's text, or "" */
static const char* string_of(ObjectReference* e, ObjectReference* value, char* buffer, size_t size) {
    /* The size goes in as the room in the buffer and comes back as the length of the text. The
       cast is needed because the struct's pointer is const even when the library writes through
       it. */
    MemoryStreamParams out = {(const uint8_t*)buffer, size};
    if (!json->getString(e, value, NULL, &out)) return "";
    /* The terminator is put in here and must stay inside the buffer: 26 characters in 64 bytes set
       buffer[26], while a text of 64 or more sets buffer[63] and loses its tail. */
    buffer[out.size < size ? out.size : size - 1] = 0;
    return buffer;
}

static void test_scalars(ObjectReference* e) {
    ObjectReference* v = json->createNumber(e, 2.5);
    double d = 0;
    int64_t i = 0;
    CHECK(v && json->getType(e, v) == QU_JSON_NUMBER);
    CHECK(json->getNumber(e, v, &d) && d == 2.5);
    /* 2.5 tells the rounding rules apart, since truncation or rounding to even would give 2. */
    CHECK(json->getInteger(e, v, &i) && i == 3); /* half away from zero */
    CHECK_FAILS(e, json->getNumber(e, v, NULL), false, QU_ERR_INVALID_POINTER);
    quReleaseObject(e, v);
    CHECK_FAILS(e, json->createNumber(e, INFINITY), NULL, QU_ERR_INVALID_ARGUMENT);
    CHECK_FAILS(e, json->createNumber(e, -INFINITY), NULL, QU_ERR_INVALID_ARGUMENT);
    CHECK_FAILS(e, json->createNumber(e, NAN), NULL, QU_ERR_INVALID_ARGUMENT);
    /* Zero is a plain finite number and must not be taken for a missing value. */
    v = json->createNumber(e, 0.0);
    CHECK(v != NULL);
    quReleaseObject(e, v);

    /* This is -(2^53 + 1), which a double cannot hold. Kept as a double it would come back as
       -9007199254740992, so the check shows that integers keep all their digits. */
    v = json->createInteger(e, -9007199254740993LL);
    CHECK(v && json->getInteger(e, v, &i) && i == -9007199254740993LL);
    uint8_t b = 7;
    CHECK_FAILS(e, json->getBoolean(e, v, &b), false, QU_ERR_NOT_SUPPORTED);
    quReleaseObject(e, v);
    v = json->createBoolean(e, 1);
    CHECK(v && json->getBoolean(e, v, &b) && b == 1);
    quReleaseObject(e, v);
    v = json->createNull(e);
    CHECK(v && json->getType(e, v) == QU_JSON_NULL);
    quReleaseObject(e, v);

    char buffer[64];
    /* The explicit size of 5 must win over the terminator: only "hello" of "hello there" becomes
       the value. */
    MemoryStreamParams hello = {(const uint8_t*)"hello there", 5};
    v = json->createString(e, NULL, &hello);
    CHECK(v && strcmp(string_of(e, v, buffer, sizeof buffer), "hello") == 0);
    quReleaseObject(e, v);

    /* Times are microseconds since 1970, and 0 is a valid one. The text has 26 characters, as a
       date of 10, a separator, a time of 8 and a point with six digits add up to. The values
       ending in 1 and 123456 come back equal only if no fraction digit is lost. */
    const int64_t times[] = {0, 1, 1767225600123456LL};
    for (size_t k = 0; k < sizeof times / sizeof times[0]; ++k) {
        v = json->createTimestamp(e, times[k]);
        CHECK(v && strlen(string_of(e, v, buffer, sizeof buffer)) == 26);
        CHECK(json->getTimestamp(e, v, &i) && i == times[k]);
        quReleaseObject(e, v);
    }
    CHECK_FAILS(e, json->createTimestamp(e, -1), NULL, QU_ERR_INVALID_ARGUMENT);
    /* Year 10000 has no four-digit text. */
    CHECK_FAILS(e, json->createTimestamp(e, 253402300800000000LL), NULL, QU_ERR_INVALID_ARGUMENT);
    MemoryStreamParams notATime = text("yesterday");
    /* The value is a string, as a timestamp is, so its type is right and its content wrong; hence
       a state error and not "not supported". */
    v = json->createString(e, NULL, &notATime);
    CHECK_FAILS(e, json->getTimestamp(e, v, &i), false, QU_ERR_INVALID_STATE);
    quReleaseObject(e, v);

    v = json->createUuid(e);
    const char* uuid = string_of(e, v, buffer, sizeof buffer);
    /* 32 hex digits and 4 hyphens make 36. Index 8 is the first hyphen, and index 14, after 8 + 1
       + 4 + 1 characters, is the version digit. If string_of failed, the length test stops the
       condition before it indexes into "". */
    CHECK(strlen(uuid) == 36 && uuid[14] == '4' && uuid[8] == '-');
    quReleaseObject(e, v);
}

static void test_documents(ObjectReference* e) {
    /* The keys are deliberately out of alphabetical order, so an iterator that sorted them would
       fail the loop below. */
    MemoryStreamParams source = text("{\"b\": [1, 2.0, \"x\"], \"a\": {\"n\": null}, \"c\": true}");
    ObjectReference* doc = json->parse(e, NULL, &source);
    CHECK(doc && json->getType(e, doc) == QU_JSON_OBJECT);
    MemoryStreamParams broken = text("{\"b\": ");
    CHECK_FAILS(e, json->parse(e, NULL, &broken), NULL, QU_ERR_INVALID_ARGUMENT);

    /* Members in insertion order through the iterator. */
    ObjectReference* it = json->iterateObject(e, doc);
    const char* expected[] = {"b", "a", "c"};
    char key[16];
    int n = 0;
    /* isAtEnd has three answers, with -1 for a failure. Comparing with 0 ends the loop on an error
       as well as at the end. */
    while (it && members->isAtEnd(e, it) == 0) {
        MemoryStreamParams out = {(const uint8_t*)key, sizeof key};
        CHECK(members->getKey(e, it, NULL, &out));
        key[out.size < sizeof key ? out.size : sizeof key - 1] = 0;
        /* n is tested first, so a surplus member fails the check without reading past expected. */
        CHECK(n < 3 && strcmp(key, expected[n]) == 0);
        ObjectReference* value = members->getValue(e, it);
        CHECK(value != NULL);
        quReleaseObject(e, value);
        /* The step off the last member still succeeds; only a further call reports the end, as
           checked after the loop. */
        CHECK(members->next(e, it));
        ++n;
    }
    CHECK(n == 3);
    CHECK_FAILS(e, members->next(e, it), false, QU_ERR_AT_END);
    CHECK_FAILS(e, members->getValue(e, it), NULL, QU_ERR_AT_END);
    CHECK(members->equals(e, it, NULL) == 1); /* at its end: none */
    ObjectReference* fresh = json->iterateObject(e, doc);
    CHECK(members->equals(e, fresh, it) == 0);
    /* -1 is kept for errors, since 0 and 1 are both real answers. */
    CHECK_FAILS(e, members->equals(e, fresh, doc), -1, QU_ERR_INVALID_OBJECT_KIND);
    /* A member removed under an iterator stops it. */
    MemoryStreamParams b = text("b");
    CHECK(json->objectRemove(e, doc, NULL, &b));
    CHECK(json->objectRemove(e, doc, NULL, &b)); /* absent: still true */
    /* fresh stood on "b", the first member, when it was removed. The state error keeps this apart
       from reaching the end. */
    CHECK_FAILS(e, members->next(e, fresh), false, QU_ERR_INVALID_STATE);
    quReleaseObject(e, fresh);
    quReleaseObject(e, it);

    /* Keys: checks, absent keys. */
    MemoryStreamParams empty = text("");
    CHECK_FAILS(e, json->objectGet(e, doc, NULL, &empty), NULL, QU_ERR_INVALID_ARGUMENT);
    CHECK_FAILS(e, json->objectGet(e, doc, NULL, NULL), NULL, QU_ERR_INVALID_POINTER);
    MemoryStreamParams missing = text("missing");
    /* NULL alone does not tell an absent key from a failed call; the error code of 0 does. */
    CHECK(json->objectGet(e, doc, NULL, &missing) == NULL && quGetError(e) == 0);

    /* Set copies: changing the given value later leaves the member alone. */
    ObjectReference* list = json->createArray(e);
    ObjectReference* one = json->createInteger(e, 1);
    /* -1 is accepted as a place to insert, although arrayRemove refuses it further down. */
    CHECK(json->arrayInsert(e, list, -1, one));
    MemoryStreamParams l = text("l");
    CHECK(json->objectSet(e, doc, NULL, &l, list));
    CHECK(json->arrayInsert(e, list, 1, one)); /* at the count: appends */
    /* The list holds two elements by now, so 2 would still append and 3 would leave a gap. */
    CHECK_FAILS(e, json->arrayInsert(e, list, 3, one), false, QU_ERR_OUT_OF_RANGE);
    CHECK(json->arrayLength(e, list) == 2);
    ObjectReference* member = json->objectGet(e, doc, NULL, &l);
    /* list has grown to two elements, but the member was copied when it had one and still has one. */
    CHECK(member && json->arrayLength(e, member) == 1);
    CHECK_FAILS(e, json->arrayGet(e, list, 2), NULL, QU_ERR_OUT_OF_RANGE);
    CHECK_FAILS(e, json->arrayRemove(e, list, -1), false, QU_ERR_OUT_OF_RANGE);
    CHECK(json->arrayRemove(e, list, 0) && json->arrayLength(e, list) == 1);
    ObjectReference* first = json->arrayGet(e, list, 0);
    int64_t i = 0;
    CHECK(first && json->getInteger(e, first, &i) && i == 1);
    /* The failure is -1 because 0 is the length of an empty array. */
    CHECK_FAILS(e, json->arrayLength(e, one), -1, QU_ERR_NOT_SUPPORTED);
    CHECK_FAILS(e, json->arrayInsert(e, list, 0, NULL), false, QU_ERR_INVALID_OBJECT);
    /* Objects of other classes are refused. */
    ObjectReference* walker = json->iterateObject(e, doc);
    /* The iterator as the object worked on is "not supported", but as the value to store it is an
       object of the wrong kind. */
    CHECK_FAILS(e, json->getType(e, walker), -1, QU_ERR_NOT_SUPPORTED);
    CHECK_FAILS(e, json->objectSet(e, doc, NULL, &l, walker), false, QU_ERR_INVALID_OBJECT_KIND);
    CHECK_FAILS(e, members->isAtEnd(e, doc), -1, QU_ERR_NOT_SUPPORTED);
    quReleaseObject(e, walker);
    /* Values from objectGet and arrayGet are references the caller must release, just like created
       ones. */
    quReleaseObject(e, first);
    quReleaseObject(e, member);
    quReleaseObject(e, one);
    quReleaseObject(e, list);
    quReleaseObject(e, doc);
}

int main(void) {
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);
    json = quGetInterface(e, QU_TYPE_IJSON);
    members = quGetInterface(e, QU_TYPE_IJSON_ITERATOR);
    CHECK(json && members);
    if (json && members) {
        test_scalars(e);
        test_documents(e);
    }
    CHECK(quDestroyEngine(e));
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
