/* An application configures a recognizer of a component library through
 * IConfigurationManager and IConfigurationContext, with the public headers
 * alone: names listed in UTF-16LE, texts read back into buffers too small
 * and large enough, messages that accumulate and clear, a context's
 * directories and lexicon across calls, a context that outlives the
 * application's reference to its target, and references of the wrong
 * kind. The settings record's layout is checked member by member. */
#include <quillora/quillora.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

#define PROP_ATTACH_CALLS 0x9300u
/* Read from the lexicon with u32Property near the end of main, where this and the next property
   are both expected to be 2. */
#define PROP_WORDS 0x9310u
#define PROP_COMPILES 0x9311u

/* Filled in by mkdtemp in main before put uses it. The template has 29 characters, so its UTF-16LE
   form takes 58 bytes. */
static char directory[64];

static void put(const char* name, const char* content) {
    char file[160];
    snprintf(file, sizeof file, "%s/%s", directory, name);
    FILE* f = fopen(file, "wb");
    CHECK(f != NULL);
    if (!f) return;
    fputs(content, f);
    fclose(f);
}

/* The result only points at s, so s must outlive it. The size of all ones stands for text that
   ends at its zero byte. */
static MemoryStreamParams text(const char* s) {
    MemoryStreamParams p = {(const uint8_t*)s, ~(uint64_t)0};
    return p;
}

/* ASCII as UTF-16LE, and back, for the checks. */
static size_t toUtf16(const char* s, uint8_t* out) {
    /* Counts bytes, not characters: "fr" becomes 66 00 72 00 and gives 4. No terminator is
       written, so the result must travel with its length, and out needs two bytes per character. */
    size_t n = 0;
    for (; *s; ++s) {
        out[n++] = (uint8_t)*s;
        out[n++] = 0;
    }
    return n;
}
static int equalsUtf16(const uint8_t* bytes, uint64_t length, const char* expected) {
    /* The length is compared first, so the loop cannot read past the bytes that were reported. For
       31 characters it must be 62. */
    if (length != 2 * strlen(expected)) return 0;
    for (size_t i = 0; expected[i]; ++i)
        if (bytes[2 * i] != (uint8_t)expected[i] || bytes[2 * i + 1] != 0) return 0;
    return 1;
}

/* ---- The settings record as the header lays it out ---------------------------- */
static void test_settings_layout(void) {
    /* Pairs {u8 isSet; value}, each aligned as its value. */
    static const struct {
        /* A pair with a one-byte value takes 2 bytes. One with a four-byte value takes 8 and
           starts at a multiple of 4: enableRotatedText at 72 ends at 74, so
           guideAttractionThreshold starts at 76. Inserting or resizing a member moves those after
           it and shows up here. */
        size_t offset, expected;
    } members[] = {
        {offsetof(ConfigurationSettings, discardCaseVariations), 0},
        {offsetof(ConfigurationSettings, discardAccentuationVariations), 2},
        {offsetof(ConfigurationSettings, charListSize), 4},
        {offsetof(ConfigurationSettings, charListSize.value), 8},
        {offsetof(ConfigurationSettings, wordListSize), 12},
        {offsetof(ConfigurationSettings, textListSize), 20},
        {offsetof(ConfigurationSettings, speedQualityCompromise), 28},
        {offsetof(ConfigurationSettings, accentuationScheme), 32},
        {offsetof(ConfigurationSettings, casingScheme), 40},
        {offsetof(ConfigurationSettings, spellingDistortion), 48},
        {offsetof(ConfigurationSettings, glyphDistortion), 50},
        {offsetof(ConfigurationSettings, enableOutOfLexicon), 52},
        {offsetof(ConfigurationSettings, enablePredictor), 54},
        {offsetof(ConfigurationSettings, wordCompletionListSize), 56},
        {offsetof(ConfigurationSettings, wordPredictionListSize), 64},
        {offsetof(ConfigurationSettings, enableRotatedText), 72},
        {offsetof(ConfigurationSettings, guideAttractionThreshold), 76},
        {offsetof(ConfigurationSettings, disableResultFiltering), 84},
        {offsetof(ConfigurationSettings, enableDetailedCost), 86},
        {offsetof(ConfigurationSettings, enablePartialResult), 88},
        {offsetof(ConfigurationSettings, halfWidthFullWidthScheme), 92},
        {offsetof(ConfigurationSettings, inputType), 100},
        {offsetof(ConfigurationSettings, enableAlienCharacters), 108},
        {offsetof(ConfigurationSettings, textLineTypesetWeightMax), 112},
        {offsetof(ConfigurationSettings, disableHyphenatedBreak), 120},
        {offsetof(ConfigurationSettings, useTextAnalyzer), 122},
        {offsetof(ConfigurationSettings, disableLineExtractionPostProcessing), 124},
        {offsetof(ConfigurationSettings, superimposedScheme), 128},
        {offsetof(ConfigurationSettings, enableWriterAdaptation), 136},
        {offsetof(ConfigurationSettings, enableTransliteration), 138},
        {offsetof(ConfigurationSettings, forceAlignment), 140},
        {offsetof(ConfigurationSettings, disableDashApostropheMerge), 142},
        {offsetof(ConfigurationSettings, rejectDetectionSensitivity), 144},
        {offsetof(ConfigurationSettings, scratchOutDetectionSensitivity), 152},
        {offsetof(ConfigurationSettings, alignmentStrength), 160},
        {offsetof(ConfigurationSettings, congruenceStrength), 168},
        {offsetof(ConfigurationSettings, connectionStrength), 176},
        {offsetof(ConfigurationSettings, processingLevel), 184},
        {offsetof(ConfigurationSettings, processingLevel.value), 188},
        {sizeof(ConfigurationSettings), 192},
    };
    /* The last row is the size of the whole record, which catches a member added at the end. The
       number printed on a mismatch is the row in this table, and since charListSize and
       processingLevel have two rows, it is not the member's position. */
    for (size_t i = 0; i < sizeof members / sizeof *members; ++i) {
        if (members[i].offset != members[i].expected)
            fprintf(stderr, "settings member %zu at %zu, not %zu\n", i, members[i].offset, members[i].expected);
        CHECK(members[i].offset == members[i].expected);
    }
}

/* ---- Listings ---------------------------------------------------------------- */
typedef struct Names {
    /* Up to eight names, each of at most 30 characters as collect admits them, with a closing
       zero. */
    char items[8][32];
    int count;
    int stopAfter; /* 0: never */
} Names;

/* Serves both listings as their callback; user is the Names to fill. Returning false asks the
   listing to stop. */
static bool collect(ObjectReference* engine, ObjectReference* charset, const MemoryStreamParams* name, void* user) {
    (void)engine;
    (void)charset;
    Names* names = (Names*)user;
    /* A name that does not fit is skipped without being counted, so a count that comes out too low
       can also mean a name that was too long. */
    if (names->count < 8 && name->size / 2 < 31) {
        /* Keeps the low byte of each UTF-16LE unit, which is enough for the ASCII names used here.
           The size is in bytes, hence the halving. */
        for (uint64_t i = 0; i < name->size / 2; ++i) names->items[names->count][i] = (char)name->data[2 * i];
        names->items[names->count][name->size / 2] = 0;
        ++names->count;
    }
    /* With stopAfter at 1 the first stored name already gives false, since 1 < 1 does not hold. */
    return names->stopAfter == 0 || names->count < names->stopAfter;
}

/* Looks a name up at any position, so the checks do not depend on the order of the listing. */
static int hasName(const Names* names, const char* name) {
    for (int i = 0; i < names->count; ++i)
        if (strcmp(names->items[i], name) == 0) return 1;
    return 0;
}

static uint32_t u32Property(ObjectReference* e, ObjectReference* object, uint32_t id) {
    /* Starts at a value that no check expects, so a read that fails and leaves it alone cannot
       pass for a right count. */
    uint32_t value = 0xFFFFFFFFu;
    CHECK(quGetProperty(e, object, id, &value, sizeof value));
    return value;
}

int main(void) {
    /* Needs no engine, so it runs first and reports even when the engine cannot be created. */
    test_settings_layout();
    strcpy(directory, "/tmp/qu-config-context-XXXXXX");
    CHECK(mkdtemp(directory) != NULL);
    /* Set before quCreateEngine so that the engine can see it while it starts. The last argument
       replaces a value already in the environment. */
    setenv("QUILLORA_COMPONENTS", "FixtureRecognizer", 1);
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);
    if (!e) return 1;
    const IConfigurationManagerFunctions* icm =
        (const IConfigurationManagerFunctions*)quGetInterface(e, QU_TYPE_ICONFIGURATION_MANAGER);
    const IConfigurationContextFunctions* icc =
        (const IConfigurationContextFunctions*)quGetInterface(e, QU_TYPE_ICONFIGURATION_CONTEXT);
    const IAttachTargetFunctions* attach = (const IAttachTargetFunctions*)quGetInterface(e, QU_TYPE_IATTACH_TARGET);
    CHECK(icm && icc && attach);
    /* The calls below go through these three tables, so the test ends here when one is absent. */
    if (!icm || !icc || !attach) return 1;
    /* Manager and context each carry their own interface; the third check makes sure that the
       context does not also answer for the manager's. */
    CHECK(quImplements(e, QU_TYPE_CONFIGURATION_MANAGER, QU_TYPE_ICONFIGURATION_MANAGER) == 1);
    CHECK(quImplements(e, QU_TYPE_CONFIGURATION_CONTEXT, QU_TYPE_ICONFIGURATION_CONTEXT) == 1);
    CHECK(quImplements(e, QU_TYPE_CONFIGURATION_CONTEXT, QU_TYPE_ICONFIGURATION_MANAGER) == 0);
    ObjectReference* manager = quCreateObject(e, QU_TYPE_CONFIGURATION_MANAGER);
    /* The 8 is the length of the name "UTF-16LE" in bytes, without its closing zero. */
    ObjectReference* utf16 = quCreateObjectEx(e, QU_TYPE_CHARSET, "UTF-16LE", 8);
    CHECK(manager && utf16);

    /* The script in the bundle's header runs ahead of the one of the chosen configuration, so
       "words" first sets the list size to 3. "broken" then asks for 0, outside the range 1 to 20,
       and serves as the failing case further down. */
    put("text.conf",
        "Bundle-Name: text\nConfiguration-Script: SetCharListSize 3\n\n"
        "Name: words\nType: Text\nConfiguration-Script: AddWord hello\n\n"
        "Name: broken\nType: Text\nConfiguration-Script: SetCharListSize 0\n");
    /* A bundle in a .lang file is listed like one in a .conf file. The r.json beside it is no
       bundle, so the listing must give two names, not three. */
    put("shape.lang", "Bundle-Name: shape\n\nName: s\nType: Shape\n");
    put("r.json", "[1]");
    uint8_t wide[256];
    /* toUtf16 fills the buffer and gives the byte count in the same initializer. The buffer must
       stay in place until the call below has used it. */
    MemoryStreamParams directoryText = {wide, toUtf16(directory, wide)};
    CHECK(icm->addResourceDirectory(e, manager, utf16, &directoryText));

    /* Listings reach the callback in the caller's charset; false stops. */
    Names names = {{{0}}, 0, 0};
    CHECK(icm->listBundles(e, manager, utf16, collect, &names));
    CHECK(names.count == 2 && hasName(&names, "text") && hasName(&names, "shape"));
    Names first = {{{0}}, 0, 1};
    /* A listing that the callback stops returns false, the same answer as for an error, so the
       count is checked as well. */
    CHECK(!icm->listBundles(e, manager, utf16, collect, &first));
    CHECK(first.count == 1);
    CHECK(!icm->listBundles(e, manager, utf16, NULL, NULL) && quGetError(e) == QU_ERR_INVALID_CALLBACK);
    /* The manager stands in for the charset here: a valid reference, but of the wrong kind. */
    CHECK(!icm->listBundles(e, manager, manager, collect, &names) && quGetError(e) == QU_ERR_INVALID_OBJECT_KIND);
    Names configurations = {{{0}}, 0, 0};
    MemoryStreamParams textBundle = text("text");
    uint8_t wideName[16];
    MemoryStreamParams wideBundle = {wideName, toUtf16("text", wideName)};
    CHECK(icm->listConfigurations(e, manager, utf16, &wideBundle, collect, &configurations));
    CHECK(configurations.count == 2 && hasName(&configurations, "words") && hasName(&configurations, "broken"));

    /* Types and scripts; a manager reference that is no manager. */
    MemoryStreamParams words = text("words"), shapeBundle = text("shape"), s = text("s");
    /* With NULL as charset the names are passed as plain byte strings; the listings above used
       UTF-16LE for the same bundle. */
    CHECK(icm->getConfigurationType(e, manager, NULL, &textBundle, &words) == QU_TARGET_KIND_TEXT);
    CHECK(icm->getConfigurationType(e, manager, NULL, &shapeBundle, &s) == QU_TARGET_KIND_SHAPE);
    MemoryStreamParams nope = text("nope");
    /* Failure is told by -1, which is no target kind, and the error says that it was the bundle
       that was not found. */
    CHECK(icm->getConfigurationType(e, manager, NULL, &nope, &s) == -1 && quGetError(e) == QU_ERR_NO_SUCH_BUNDLE);
    uint8_t small[8], wideWords[16];
    /* The size holds the capacity before the call and the full length after it. */
    MemoryStreamParams out = {small, sizeof small}, wideConfiguration = {wideWords, toUtf16("words", wideWords)};
    /* Succeeds although only 8 of the 62 bytes fit: a short buffer is not an error, and the caller
       learns from the size how much to provide. */
    CHECK(icm->getConfigurationScript(e, manager, utf16, &wideBundle, &wideConfiguration, &out));
    /* "SetCharListSize 3\nAddWord hello" is 31 characters: the whole length is reported. */
    CHECK(out.size == 62);
    uint8_t big[128];
    MemoryStreamParams whole = {big, sizeof big};
    CHECK(icm->getConfigurationScript(e, manager, utf16, &wideBundle, &wideConfiguration, &whole));
    CHECK(equalsUtf16(big, whole.size, "SetCharListSize 3\nAddWord hello"));

    /* Variables: set, read back, removed by an empty value. */
    uint8_t wideVariable[32];
    MemoryStreamParams name = text("LANG_DIR"), value = text("fr"), empty = {(const uint8_t*)"", 0};
    MemoryStreamParams wideVariableName = {wideVariable, toUtf16("LANG_DIR", wideVariable)};
    CHECK(icm->setVariable(e, manager, NULL, &name, &value));
    /* The earlier call left 62 in the size, so the capacity is put back before the buffer is used
       again. */
    whole.size = sizeof big;
    /* Set as a byte string and read as UTF-16LE, so the two characters come back as 4 bytes under
       the same variable. */
    CHECK(icm->getVariable(e, manager, utf16, &wideVariableName, &whole) && equalsUtf16(big, whole.size, "fr"));
    CHECK(icm->setVariable(e, manager, NULL, &name, &empty));
    whole.size = sizeof big;
    /* Reading a variable that was removed still succeeds, with a length of zero. */
    CHECK(icm->getVariable(e, manager, utf16, &wideVariableName, &whole) && whole.size == 0);

    /* A context on a recognizer; the application lets its own reference go. */
    ObjectReference* recognizer = quCreateObject(e, QU_TYPE_TEXT_RECOGNIZER);
    CHECK(recognizer != NULL);
    ObjectReference* context = icm->createContext(e, manager, recognizer);
    CHECK(context && quGetType(e, context) == QU_TYPE_CONFIGURATION_CONTEXT);
    if (!context) return 1;
    /* From here on the context alone keeps the recognizer alive. The target fetched below is a
       reference of its own and is released at the end. */
    CHECK(quReleaseObject(e, recognizer));
    MemoryStreamParams script = text("SetCharListSize 5\nDiscardCaseVariations");
    CHECK(icc->runScript(e, context, NULL, &script));
    ObjectReference* target = icc->getTarget(e, context);
    CHECK(target && u32Property(e, target, QU_PROP_TEXT_CHAR_LIST_SIZE) == 5);

    /* Messages accumulate over calls until cleared. */
    MemoryStreamParams broken = text("broken");
    /* The header's command succeeds and the configuration's own command fails, so this call adds
       one error and one closing line to the messages. */
    CHECK(!icc->configure(e, context, NULL, &textBundle, &broken));
    MemoryStreamParams bogus = text("Bogus");
    CHECK(!icc->runScript(e, context, NULL, &bogus));
    const char* expected =
        "error: SetCharListSize expects an integer argument between 1 and 20\nscript exits with 1 error\n"
        "error: invalid command `Bogus`\nscript exits with 1 error\n";
    out.size = sizeof small;
    /* Reading does not clear the messages: this call only learns the length, and the next one must
       still find the whole text. */
    CHECK(icc->getMessages(e, context, utf16, &out) && out.size == 2 * strlen(expected));
    uint8_t messages[512];
    MemoryStreamParams all = {messages, sizeof messages};
    CHECK(icc->getMessages(e, context, utf16, &all) && equalsUtf16(messages, all.size, expected));
    CHECK(icc->clearMessages(e, context));
    all.size = sizeof messages;
    CHECK(icc->getMessages(e, context, utf16, &all) && all.size == 0);

    /* Directories and the lexicon live as long as the context. */
    char addDirectory[128];
    snprintf(addDirectory, sizeof addDirectory, "AddResDir %s", directory);
    MemoryStreamParams addDir = text(addDirectory), addResource = text("AddResource r.json");
    CHECK(icc->runScript(e, context, NULL, &addDir));
    /* The script gives only a file name. It is found through the directory that the previous call
       added, which shows that directories last from one script to the next. */
    CHECK(icc->runScript(e, context, NULL, &addResource));
    CHECK(target && attach->getAttachedCount(e, target) == 1);
    /* Attaches a lexicon with "hello" beside the resource. "world" must then join that same
       lexicon, so the attached count stops at 2 and does not reach 3. */
    CHECK(icc->configure(e, context, NULL, &textBundle, &words));
    MemoryStreamParams more = text("AddWord world");
    CHECK(icc->runScript(e, context, NULL, &more));
    CHECK(target && attach->getAttachedCount(e, target) == 2);
    ObjectReference* lexicon = NULL;
    for (int32_t i = 0; target && i < attach->getAttachedCount(e, target); ++i) {
        /* Each call hands out a reference to be released. The loop keeps the one to the lexicon
           for the check below and lets the others go at once. */
        ObjectReference* at = attach->getAttachedAt(e, target, (uint32_t)i);
        if (at && quGetType(e, at) == QU_TYPE_LEXICON) lexicon = at;
        else if (at) quReleaseObject(e, at);
    }
    /* Both words are in one lexicon, and it was compiled twice, matching the two calls that each
       added a word. */
    CHECK(lexicon && u32Property(e, lexicon, PROP_WORDS) == 2 && u32Property(e, lexicon, PROP_COMPILES) == 2);
    if (lexicon) quReleaseObject(e, lexicon);
    all.size = sizeof messages;
    /* The messages were cleared before these scripts ran, so an empty text shows that scripts that
       succeed leave none. */
    CHECK(icc->getMessages(e, context, NULL, &all) && all.size == 0);

    /* The manager handed back; references of the wrong kind. */
    ObjectReference* again = icc->getManager(e, context);
    CHECK(again && quGetType(e, again) == QU_TYPE_CONFIGURATION_MANAGER);
    /* The arguments are otherwise good, so the error comes from the object. An object without the
       interface gives this error, while a wrong object as charset or target gives
       QU_ERR_INVALID_OBJECT_KIND. */
    CHECK(icm->getConfigurationType(e, context, NULL, &textBundle, &words) == -1 &&
          quGetError(e) == QU_ERR_NOT_SUPPORTED);
    CHECK(!icc->runScript(e, manager, NULL, &script) && quGetError(e) == QU_ERR_NOT_SUPPORTED);
    ObjectReference* other = quCreateObject(e, 305u);
    CHECK(other && icm->createContext(e, manager, other) == NULL && quGetError(e) == QU_ERR_INVALID_OBJECT_KIND);

    /* Storing asks for a path and an object that can be stored. */
    MemoryStreamParams stored = text("/tmp/qu-never-written.bin");
    /* The target cannot be stored either, yet the missing path is what gets reported. With a path
       given, the next call comes to the object itself, and no file is expected at that path. */
    CHECK(!icm->storeResource(e, manager, NULL, NULL, target) && quGetError(e) == QU_ERR_INVALID_POINTER);
    CHECK(!icm->storeResource(e, manager, NULL, &stored, target) && quGetError(e) == QU_ERR_NOT_SUPPORTED);

    /* The 16-byte constructor, and no other. */
    ConfigurationContextParams params = {manager, target};
    ObjectReference* direct = quCreateObjectEx(e, QU_TYPE_CONFIGURATION_CONTEXT, &params, sizeof params);
    CHECK(direct != NULL);
    CHECK(quCreateObjectEx(e, QU_TYPE_CONFIGURATION_CONTEXT, &params, 8) == NULL &&
          quGetError(e) == QU_ERR_NO_SUCH_CONSTRUCTOR);

    /* configure without a context: messages are dropped, the target set. */
    MemoryStreamParams mainOnly = text("words");
    ObjectReference* second = quCreateObject(e, QU_TYPE_TEXT_RECOGNIZER);
    CHECK(second && icm->configure(e, manager, NULL, &textBundle, &mainOnly, second));
    /* The 3 comes from the bundle's header script, so configure on the manager runs it as a
       context does. */
    CHECK(second && u32Property(e, second, QU_PROP_TEXT_CHAR_LIST_SIZE) == 3);

    /* Holds the references still open. Those that could not be had are NULL and skipped, as their
       failure is already counted. */
    ObjectReference* objects[] = {direct, context, target, again, other, second, utf16, manager};
    for (size_t i = 0; i < sizeof objects / sizeof *objects; ++i)
        if (objects[i]) CHECK(quReleaseObject(e, objects[i]));
    /* Comes after the releases, since the objects belong to this engine, and must itself report
       success. */
    CHECK(quDestroyEngine(e));
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", directory);
    CHECK(system(command) == 0);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
