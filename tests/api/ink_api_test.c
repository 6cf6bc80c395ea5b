/* Ink and candidates built as an application builds them: objects made by
 * type id, the public tables of IInk, IStructuredInk, IStructuredInkFloat,
 * the weighted lists and IInkProcessor, with the public headers alone. */
#include <quillora/quillora.h>

#include <stdio.h>
#include <string.h>

#include "check.h"

/* The call fails with the code, or succeeds when the code is 0. */
#define CHECK_CALL(engine, call, code)                                      \
    do {                                                                    \
        bool ok_ = (call);                                                  \
        CHECK(ok_ == ((code) == 0));                                        \
        if (!ok_) CHECK(quGetError(engine) == (uint32_t)(code));            \
    } while (0)

/* Points at the caller's string without copying it, so the string must live as long as the struct
   is used. The size leaves out the terminator, so "" gives size 0. */
static MemoryStreamParams text(const char* s) {
    MemoryStreamParams p = {(const uint8_t*)s, strlen(s)};
    return p;
}

/* main sets these three tables before the first test, and runs the tests that create objects only
   when all three were found. */
static const IStructuredInkFloatFunctions* ink;
static const IWeightedCharacterListFunctions* characters;
static const IWeightedStringListFunctions* strings;

static void test_tables(ObjectReference* e) {
    const IInkFunctions* plain = quGetInterface(e, QU_TYPE_IINK);
    const IStructuredInkFunctions* structured = quGetInterface(e, QU_TYPE_ISTRUCTURED_INK);
    const IInkProcessorFunctions* processor = quGetInterface(e, QU_TYPE_IINK_PROCESSOR);
    CHECK(plain && structured && ink && characters && strings && processor);
    /* IInk_clear opens every ink table. */
    CHECK(plain->clear == ink->clear && structured->clear == ink->clear && processor->clear != NULL);
    /* Comparing addresses shows that the integer and the float table share this very entry, so a
       change to it reaches both. */
    CHECK(structured->setUnitText == ink->setUnitText);
}

static void test_entry_checks(ObjectReference* e) {
    ObjectReference* s = quCreateObject(e, QU_TYPE_STRUCTURED_INK_FLOAT);
    CHECK(s != NULL);
    /* Static storage zeroes the arrays and keeps their 2 * 32768 * 4 = 262144 bytes off the stack.
       They have room for 32768 points, the largest count tried below, so a stroke that got past
       the limit check would still read inside them. */
    static float xs[32768], ys[32768];
    static const struct {
        uint32_t kind;
        uint32_t code;
    } kinds[] = {{QU_INK_UNIT_CHARACTER, 0}, {QU_INK_UNIT_TEXT_BLOCK, 0}, {QU_INK_UNIT_GROUP_BEGIN, QU_ERR_INVALID_ARGUMENT},
                 {QU_INK_UNIT_IMPLICIT, QU_ERR_INVALID_ARGUMENT}, {QU_INK_UNIT_GROUP_END, QU_ERR_INVALID_ARGUMENT}};
    /* No endUnit comes between the calls, so the text block is accepted directly after the
       character unit was begun. */
    for (size_t i = 0; i < sizeof kinds / sizeof kinds[0]; ++i) CHECK_CALL(e, ink->beginUnit(e, s, kinds[i].kind), kinds[i].code);
    CHECK_CALL(e, ink->endUnit(e, s, QU_INK_UNIT_GROUP_BEGIN), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->beginUnit(e, s, QU_INK_UNIT_WORD), 0);

    /* The count is checked at both ends: 32767 is the most a stroke may hold, one more is a limit
       error, while 0 is an invalid argument. The 4 after each array matches the size of a float. */
    CHECK_CALL(e, ink->addStroke(e, s, xs, 4, ys, 4, 32767), 0);
    CHECK_CALL(e, ink->addStroke(e, s, xs, 4, ys, 4, 32768), QU_ERR_LIMIT_EXCEEDED);
    CHECK_CALL(e, ink->addStroke(e, s, xs, 4, ys, 4, 0), QU_ERR_INVALID_ARGUMENT);
    /* The points and the count of 2 are the same in both calls, so the id alone decides: -1 is
       refused, 7 is taken. */
    CHECK_CALL(e, ink->addStrokeWithId(e, s, xs, 4, ys, 4, 2, -1), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->addStrokeWithId(e, s, xs, 4, ys, 4, 2, 7), 0);

    /* Two lines are the fewest accepted, and the last argument, the spacing, may not be 0. */
    CHECK_CALL(e, ink->setGuideLines(e, s, 1, 0, 10), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setGuideLines(e, s, 2, 0, 10), 0);
    CHECK_CALL(e, ink->setGuideLines(e, s, 2, 0, 0), QU_ERR_INVALID_ARGUMENT);
    /* With a spacing of 10, the last two offsets may fill it exactly: 5 + 5 = 10 passes and 5 + 6
       = 11 is refused. In 5, 5, 1 the sum of 6 would fit, but the first offset is not below the
       second. */
    CHECK_CALL(e, ink->setGuideLinesWithOffsets(e, s, 3, 0, 10, 2, 5, 5), 0);
    CHECK_CALL(e, ink->setGuideLinesWithOffsets(e, s, 3, 0, 10, 2, 5, 6), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setGuideLinesWithOffsets(e, s, 3, 0, 10, 5, 5, 1), QU_ERR_INVALID_ARGUMENT);
    /* The height must stay below the spacing, not reach it: 10 in 10 is refused, 9 passes. */
    CHECK_CALL(e, ink->setGuideLinesWithHeight(e, s, 2, 0, 10, 10), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setGuideLinesWithHeight(e, s, 2, 0, 10, 9), 0);
    CHECK_CALL(e, ink->setGuideLineWithHeight(e, s, 4, 0), QU_ERR_INVALID_ARGUMENT);
    /* A single line has no spacing to compare with, so the order of the offsets decides: 3 before
       2 is refused, 1 before 2 passes. */
    CHECK_CALL(e, ink->setGuideLineWithOffsets(e, s, 4, 3, 2, 1), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setGuideLineWithOffsets(e, s, 4, 1, 2, 1), 0);
    /* A position may be negative, unlike a height or a length. */
    CHECK_CALL(e, ink->setGuideLine(e, s, -4), 0);
    CHECK_CALL(e, ink->setReferenceLength(e, s, 0), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setReferenceLength(e, s, 12), 0);
    /* The box fails on its third argument alone: 0 is refused, and 2 with the rest unchanged is
       accepted. */
    CHECK_CALL(e, ink->setBox(e, s, 0, 0, 0, 1), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, ink->setBox(e, s, 0, 0, 2, 1), 0);
    CHECK_CALL(e, ink->clear(e, s, true), 0);
    CHECK(quReleaseObject(e, s));
}

static void test_unit_text(ObjectReference* e) {
    ObjectReference* s = quCreateObject(e, QU_TYPE_STRUCTURED_INK_FLOAT);
    const char* name = "UTF-16LE";
    /* 8 is the length of the name in bytes, without its terminator. */
    ObjectReference* utf16 = quCreateObjectEx(e, QU_TYPE_CHARSET, name, 8);
    CHECK(s && utf16);
    CHECK_CALL(e, ink->beginUnit(e, s, QU_INK_UNIT_WORD), 0);
    /* "a b" in UTF-16: decoded first, then refused for its space. */
    static const uint8_t spaced[] = {'a', 0, ' ', 0, 'b', 0};
    MemoryStreamParams p = {spaced, sizeof spaced};
    CHECK_CALL(e, ink->setUnitText(e, s, utf16, &p), QU_ERR_INVALID_ARGUMENT);
    /* The same bytes cut to the first 2 are just "a". The size counts bytes, not characters, and
       without the space the text is accepted. */
    MemoryStreamParams word = {spaced, 2};
    CHECK_CALL(e, ink->setUnitText(e, s, utf16, &word), 0);
    MemoryStreamParams empty = text("");
    /* Empty text is refused as well. The NULL charset is not the reason, since the candidate tests
       below add text with one. */
    CHECK_CALL(e, ink->setUnitText(e, s, NULL, &empty), QU_ERR_INVALID_ARGUMENT);
    /* The text is good here, so the error can only come from the ink object given in place of a
       charset. */
    CHECK_CALL(e, ink->setUnitText(e, s, s, &word), QU_ERR_INVALID_OBJECT_KIND);
    CHECK(quReleaseObject(e, utf16));
    CHECK(quReleaseObject(e, s));
}

static void test_candidates(ObjectReference* e) {
    ObjectReference* s = quCreateObject(e, QU_TYPE_STRUCTURED_INK_FLOAT);
    ObjectReference* c = quCreateObject(e, QU_TYPE_WEIGHTED_CHARACTER_LIST);
    ObjectReference* w = quCreateObject(e, QU_TYPE_WEIGHTED_STRING_LIST);
    CHECK(s && c && w);
    /* Both ends of the weight range count as inside: 0 and 1 pass, 1.0001 and -0.5 do not. A
       character is not a byte or a code point: "e\xCC\x81" is e with a combining accent, three
       bytes and two code points, and passes, while "ab" is two characters. A space gets a code of
       its own, because another entry exists for it. */
    static const struct {
        const char* text;
        float weight;
        uint32_t code;
    } adds[] = {{"a", 0.0f, 0}, {"b", 1.0f, 0}, {"c", 1.0001f, QU_ERR_INVALID_ARGUMENT},
                {"d", -0.5f, QU_ERR_INVALID_ARGUMENT}, {"ab", 0.5f, QU_ERR_INVALID_ARGUMENT},
                {"e\xCC\x81", 0.5f, 0}, {" ", 0.5f, QU_ERR_INVALID_STATE}, {"", 0.5f, QU_ERR_INVALID_ARGUMENT}};
    for (size_t i = 0; i < sizeof adds / sizeof adds[0]; ++i) {
        MemoryStreamParams t = text(adds[i].text);
        CHECK_CALL(e, characters->add(e, c, NULL, &t, adds[i].weight), adds[i].code);
    }
    /* The text that add refused with a state error goes in through the entry meant for it. */
    MemoryStreamParams space = text(" ");
    CHECK_CALL(e, characters->addAllowingSpace(e, c, NULL, &space, 0.5f), 0);
    /* Each ordered comparison with NaN is false, so a check such as w < 0 || w > 1 would let it
       through. Both kinds of list must refuse it. */
    float nan = 0.0f / 0.0f;
    MemoryStreamParams x = text("x");
    CHECK_CALL(e, characters->add(e, c, NULL, &x, nan), QU_ERR_INVALID_ARGUMENT);
    CHECK_CALL(e, strings->add(e, w, NULL, &x, nan), QU_ERR_INVALID_ARGUMENT);
    /* A list of the other kind is no list for these entries. */
    CHECK_CALL(e, strings->add(e, c, NULL, &x, 0.5f), QU_ERR_NOT_SUPPORTED);
    CHECK_CALL(e, characters->clear(e, w), QU_ERR_NOT_SUPPORTED);
    /* A string candidate may hold several words and a space, which a character candidate may not. */
    MemoryStreamParams hello = text("hello world");
    CHECK_CALL(e, strings->add(e, w, NULL, &hello, 0.25f), 0);

    CHECK_CALL(e, ink->beginUnit(e, s, QU_INK_UNIT_CHARACTER), 0);
    /* A wrong list given as an argument answers with the object-kind error, whereas the wrong list
       as the object worked on, above, answers that the call is not supported. Callers can tell the
       two mistakes apart. */
    CHECK_CALL(e, ink->addCharacterCandidates(e, s, w, 0, 0, 0, 0), QU_ERR_INVALID_OBJECT_KIND);
    CHECK_CALL(e, ink->addCharacterCandidates(e, s, c, 0, 0, 2, 2), 0);
    CHECK_CALL(e, ink->beginUnit(e, s, QU_INK_UNIT_TEXT_LINE), 0);
    CHECK_CALL(e, ink->addStringCandidates(e, s, c), QU_ERR_INVALID_OBJECT_KIND);
    CHECK_CALL(e, ink->addStringCandidates(e, s, w), 0);
    /* The lists are cleared and released while the ink that was given them is still alive, so the
       ink must cope with losing them before its own release. */
    CHECK_CALL(e, strings->clear(e, w), 0);
    CHECK(quReleaseObject(e, w));
    CHECK(quReleaseObject(e, c));
    CHECK(quReleaseObject(e, s));
}

static void test_flat_and_processor_objects(ObjectReference* e) {
    ObjectReference* flat = quCreateObject(e, QU_TYPE_FLAT_INK_FLOAT);
    const IInkProcessorFunctions* processor = quGetInterface(e, QU_TYPE_IINK_PROCESSOR);
    CHECK(flat != NULL);
    /* Flat ink is reached through the structured float table here. The clear entry, common to the
       ink tables, works on it; the entries for units and boxes refuse it. */
    CHECK_CALL(e, ink->clear(e, flat, false), 0);
    CHECK_CALL(e, ink->beginUnit(e, flat, QU_INK_UNIT_WORD), QU_ERR_NOT_SUPPORTED);
    CHECK_CALL(e, ink->setBox(e, flat, 0, 0, 1, 1), QU_ERR_NOT_SUPPORTED);
    /* An ink object is no processor. */
    CHECK_CALL(e, processor->attachSource(e, flat, NULL), QU_ERR_NOT_SUPPORTED);
    /* The code is read after the call, in the same condition, to show that this NULL is a refusal. */
    CHECK(processor->getSource(e, flat) == NULL && quGetError(e) == QU_ERR_NOT_SUPPORTED);
    /* The processor class is abstract. */
    CHECK(quCreateObject(e, QU_TYPE_INK_PROCESSOR) == NULL);
    CHECK(quReleaseObject(e, flat));
}

int main(void) {
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);
    ink = quGetInterface(e, QU_TYPE_ISTRUCTURED_INK_FLOAT);
    characters = quGetInterface(e, QU_TYPE_IWEIGHTED_CHARACTER_LIST);
    strings = quGetInterface(e, QU_TYPE_IWEIGHTED_STRING_LIST);
    test_tables(e);
    if (ink && characters && strings) {
        test_entry_checks(e);
        test_unit_text(e);
        test_candidates(e);
        test_flat_and_processor_objects(e);
    }
    /* Each test released its own objects, so the engine is destroyed with none of them left in the
       test's hands. */
    CHECK(quDestroyEngine(e));
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    /* Returning the count itself could report success, since an exit status keeps only 8 bits and
       256 failures would become 0. */
    return failures ? 1 : 0;
}
