// The script commands on the logging fixture component: worked cases of
// every argument kind and target rule, the objects the commands build, and
// the guarantees of the mends (arguments read once as UTF-8, clusters never
// cut, counted errors that leave nothing behind, finite floats, objects
// given up once).
#include <gtest/gtest.h>

#include "base/charset/charset_object.h"
#include "lang/configuration/command_test_support.h"

namespace qu::test {
namespace {

// Runs configuration scripts against fixture objects that log their component calls, and compares
// success, printed messages, logged calls in order and the error code. Most cases go through
// tables read by runCases, which hands each script to runScripts; other tests call runScripts,
// runOne or the manager's methods themselves, to put several scripts in one run or to prepare a
// run by hand. The log's refusal switches and the preattached list stay set between the tables of
// one test, so the order of its blocks matters. The nested tests write bundles to disk and let
// Analyzer scripts configure further objects from them.
constexpr uint32_t kFailed = QU_ERR_CONFIGURATION_FAILED;

// messages and calls are compared whole, so an empty string demands that nothing was printed or
// logged. A logged property gives target type, property id, byte count and value bytes, lowest
// first: in prop 304 012d0001 4 14000000 the value is 0x14, which is 20.
struct Case {
    std::string script;
    uint32_t target;
    std::string messages;
    std::string calls;
    uint32_t code = QU_ERR_NONE;  // QU_ERR_NONE: the script succeeds
};

// Each case gets a new target and a run of its own, but refusals set in the log and the
// preattached types apply to all rows. The checks are EXPECTs that print the script, so a failing
// row is named and the rows after it still run.
void runCases(CommandTest& test, std::initializer_list<Case> cases) {
    for (const Case& c : cases) {
        Outcome o = test.runScripts({c.script}, c.target);
        EXPECT_EQ(o.ok, c.code == QU_ERR_NONE) << c.script;
        EXPECT_EQ(o.messages, c.messages) << c.script;
        EXPECT_EQ(o.calls, c.calls) << c.script;
        EXPECT_EQ(o.code, c.code) << c.script;
    }
}

// The closing line counts the errors printed before it and is absent when there are none. A script
// that stops with lines still unread adds "failed to read configuration script" as an error of its
// own, so a failure on the first of two lines gives exits(2), and on the last line exits(1).
std::string exits(int errors) {
    return errors == 1 ? "script exits with 1 error\n" : "script exits with " + std::to_string(errors) + " errors\n";
}

using CommandCases = CommandTest;

TEST_F(CommandCases, ArgumentKindsAndTheirMessages) {
    // Case matters: false is read but TRUE is refused, as is a second word. Leaving the argument
    // out is valid, and the byte then written depends on the command: 01 for
    // DiscardCaseVariations, 00 for DisableHyphenatedBreak and EnableTransliteration.
    const std::string boolMessage = "error: DiscardCaseVariations expects one (optional) bool argument\n" + exits(1);
    // Both ends belong to the range, so 20 is written while 0 and 21 are refused. A missing
    // number, a second one and trailing characters as in 5x give this same message.
    const std::string listSize = "error: SetCharListSize expects an integer argument between 1 and 20\n" + exits(1);
    const std::string casing =
        "error: SetOverrideCasingScheme expects either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as argument\n" +
        exits(1);
    // Refused rows expect no calls, since arguments are checked before the component is reached.
    // Floats appear as their four bytes: 0.5 is 0x3f000000 and is logged as 0000003f. The nan row
    // matters because comparisons with NaN are false, so a check that merely looks for values
    // below 0 or above 1 would let it through.
    runCases(*this, {
        {"DiscardCaseVariations", 304, "", "prop 304 012d0004 1 01\n"},
        {"DiscardCaseVariations false", 304, "", "prop 304 012d0004 1 00\n"},
        {"DiscardCaseVariations TRUE", 304, boolMessage, "", kFailed},
        {"DiscardCaseVariations true false", 304, boolMessage, "", kFailed},
        {"DisableHyphenatedBreak", 304, "", "prop 304 012d006a 1 00\n"},
        {"EnableTransliteration", 303, "", "prop 303 012d000d 1 00\n"},
        {"SetCharListSize 20", 304, "", "prop 304 012d0001 4 14000000\n"},
        {"SetCharListSize 0", 304, listSize, "", kFailed},
        {"SetCharListSize 21", 304, listSize, "", kFailed},
        {"SetCharListSize -1", 304, listSize, "", kFailed},
        {"SetCharListSize 5x", 304, listSize, "", kFailed},
        {"SetCharListSize 5 6", 304, listSize, "", kFailed},
        {"SetCharListSize", 304, listSize, "", kFailed},
        {"SetSpeedQualityCompromise 255", 304, "", "prop 304 012c0000 1 ff\n"},
        {"SetGlyphDistortion 256", 304,
         "error: SetGlyphDistortion expects an integer argument between 0 and 255\n" + exits(1), "", kFailed},
        {"SetOverrideCasingScheme LAX_CASE", 304, "", "prop 304 012d0006 4 02000000\n"},
        {"SetOverrideCasingScheme LEGACY", 304, "", "prop 304 012d0006 4 01000000\n"},
        {"SetOverrideCasingScheme _CASE", 304, casing, "", kFailed},
        {"SetOverrideCasingScheme lax", 304, casing, "", kFailed},
        {"SetOverrideAccentuationScheme LAX_ACCENTUATION", 304, "", "prop 304 012d0007 4 01000000\n"},
        {"SetSuperimposedScheme HANDPRINT_SUPERIMPOSED", 304, "", "prop 304 012d0011 4 01000000\n"},
        {"SetHalfWidthFullWidthScheme FORCE_FULL_WIDTH", 304, "", "prop 304 012d000e 4 03000000\n"},
        {"SetHalfWidthFullWidthScheme AUTO AUTO", 304,
         "error: SetHalfWidthFullWidthScheme expects either DEFAULT or AUTO or FORCE_HALF_WIDTH or FORCE_FULL_WIDTH "
         "as argument\n" + exits(1),
         "", kFailed},
        {"SetGuideAttractionThreshold 0", 304, "", "prop 304 012d0070 4 00000000\n"},
        {"SetGuideAttractionThreshold -1", 304,
         "error: SetGuideAttractionThreshold expects a positive number\n" + exits(1), "", kFailed},
        {"SetTextLineTypesetWeightMax 2.5", 304, "", "prop 304 012d0076 4 00002040\n"},
        {"SetTextLineTypesetWeightMax -2", 304,
         "error: SetTextLineTypesetWeightMax expects a positive integer argument\n" + exits(1), "", kFailed},
        {"SetProcessingLevel TEXT_LINES", 2000, "", "prop 2000 07d00000 4 02000000\n"},
        {"SetAnalyzerProcessingLevel ALL", 2000, "", "prop 2000 07d00000 4 04000000\n"},
        {"SetProcessingLevel TEXTLINES_X", 2000,
         "error: SetProcessingLevel expects either STROKE_TYPE or TEXTLINE or RECOGNITION or BEAUTIFICATION or ALL "
         "as argument\n" + exits(1),
         "", kFailed},
        {"SetAlignmentStrength 1", 4003, "", "prop 4003 0fa30000 4 0000803f\n"},
        {"SetBeautifierConnectionStrength 0.5", 4003, "", "prop 4003 0fa30002 4 0000003f\n"},
        {"SetAlignmentStrength 1.5", 4003,
         "error: SetAlignmentStrength expects a float argument between 0 and 1\n" + exits(1), "", kFailed},
        {"SetRejectDetectionSensitivity nan", 4002,
         "error: SetRejectDetectionSensitivity expects a float argument between 0 and 1\n" + exits(1), "", kFailed},
    });
}

// If the run's kind knows a command but the target type does not take it, the arguments are still
// checked and nothing is written, so SetCharListSize 99 fails even on 327. A command of another
// kind is an invalid command. A deprecated one checks its argument, warns and calls nothing.
TEST_F(CommandCases, KindsTargetsAndWhatEachTypeTakes) {
    runCases(*this, {
        // Each property goes only to the types its command names.
        {"SetInputType MULTI_LINE_TEXT", 304, "", "prop 304 012d0010 4 03000002\n"},
        {"SetInputType SINGLE_LINE_TEXT", 303, "", ""},
        {"UseTextAnalyzer\nDisableLineExtractionPostProcessing", 303, "", ""},
        {"UseTextAnalyzer", 304, "", "prop 304 012d0078 1 01\n"},
        {"SetRejectDetectionSensitivity 0.5", 4002, "", "prop 4002 0fa20000 4 0000003f\n"},
        {"SetRejectDetectionSensitivity 0.5", 4003, "", ""},
        {"SetAlignmentStrength 0.5", 4002, "", ""},
        {"SetScratchOutDetectionSensitivity 0.5", 4002, "", "prop 4002 0fa20001 4 0000003f\n"},
        {"SetScratchOutDetectionSensitivity 0.5", 5003, "", "prop 5003 138b0000 4 0000003f\n"},
        {"SetScratchOutDetectionSensitivity 0.5", 9003, "", "prop 9003 232b0000 4 0000003f\n"},
        // A text segmenter checks the arguments and takes nothing.
        {"DiscardCaseVariations\nAddWord hello\nEnablePredictor\nSetCharacters abc", 327, "", ""},
        {"SetCharListSize 99", 327,
         "error: SetCharListSize expects an integer argument between 1 and 20\n" + exits(1), "", kFailed},
        // Gesture runs ignore every command but the frame's, without a word.
        {"SetProcessingLevel nonsense\nSetCharListSize 99\nDiscardCaseVariations", 3301, "", ""},
        // Commands of another kind.
        {"SetProcessingLevel ALL", 304, "error: invalid command SetProcessingLevel\n" + exits(1), "", kFailed},
        {"DiscardCaseVariations", 5003, "error: invalid command DiscardCaseVariations\n" + exits(1), "", kFailed},
        {"SetScratchOutDetectionSensitivity 0.5", 2000,
         "error: invalid command SetScratchOutDetectionSensitivity\n" + exits(1), "", kFailed},
        {"EnableTypesetOfSpaces\nEnableWriterAdaptation", 304, "warning: EnableTypesetOfSpaces is deprecated\n", ""},
        {"EnableTypesetOfSpaces maybe", 304,
         "error: EnableTypesetOfSpaces expects one (optional) bool argument\n" + exits(1), "", kFailed},
    });
    // Neither a target nor a settings record: a kind's commands are ignored.
    Outcome none = runScripts({"SetCharListSize 99\nSetProcessingLevel ALL"}, 0, QU_TARGET_KIND_TEXT);
    // Even the arguments go unread: 99 is out of range and SetProcessingLevel belongs to another
    // kind, and on target 304 both would be errors.
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.messages, "");
}

// runScripts cannot produce this mismatch, because with a target it calls beginRun, which is not
// told a kind. The test therefore gives the kind to initRunContext and puts an object of another
// type into the context itself.
TEST_F(CommandCases, AnUnfittingTargetIsAnInvalidProcessor) {
    const struct {
        int32_t kind;
        uint32_t target;
        std::string messages;
    } cases[] = {
        {QU_TARGET_KIND_TEXT, 4002, "error: invalid processor, SetCharListSize expects a text recognizer or a text segmenter\n"},
        {QU_TARGET_KIND_SHAPE, 304, "error: invalid processor, SetCharListSize expects a ShapeRecognizer or a ShapeBeautifier\n"},
        {QU_TARGET_KIND_MATH, 304, "error: invalid processor, SetCharListSize expects a MathRecognizer\n"},
        {QU_TARGET_KIND_MUSIC, 304, "error: invalid processor, SetCharListSize expects a MusicRecognizer\n"},
        {QU_TARGET_KIND_ANALYZER, 304, "error: invalid processor, SetCharListSize expects an Analyzer\n"},
    };
    for (const auto& c : cases) {
        fixture::FixtureObject* on = fixture::CommandFixture_create(engine, c.target);
        RunContext run;
        m()->initRunContext(engine, manager, &run, c.kind, nullptr, out());
        run.target = on;
        // AddResDir is there to be left unread: the script ends at its first line, and the unread
        // rest brings the count to 2.
        EXPECT_FALSE(m()->runScript(engine, manager, &run, "SetCharListSize 5\nAddResDir x", nullptr));
        m()->endRun(engine, manager, &run);
        fixture::CommandFixture_release(engine, on);
        EXPECT_EQ(said(), c.messages + "error: failed to read configuration script\n" + exits(2)) << c.kind;
        EXPECT_EQ(log().joined(), "");
        log().calls.clear();
    }
}

// Of the five lines the first runs and the second fails, so the three valid ones after it leave no
// calls.
TEST_F(CommandCases, AFailingLineEndsTheScriptAndAPropertyRefusalNamesTheLine) {
    runCases(*this, {
        {"DiscardCaseVariations\nSetCharListSize 0\nDiscardCaseVariations\nDiscardCaseVariations\nForceAlignment",
         304,
         "error: SetCharListSize expects an integer argument between 1 and 20\n"
         "error: failed to read configuration script\n" + exits(2),
         "prop 304 012d0004 1 01\n", kFailed},
    });
    log().refuseProperty = QU_PROP_TEXT_CHAR_LIST_SIZE;
    // The component logs the call and then refuses it, so it shows in calls although the command
    // fails. The message quotes the script line with its two blanks on each side, and the code
    // differs from the one for a bad argument.
    runCases(*this, {
        {"  SetCharListSize 5  ", 304, "error:   SetCharListSize 5   failed\n" + exits(1),
         "prop 304 012d0001 4 05000000\n", QU_ERR_CONFIGURATION_COMMAND_FAILED},
    });
}

// The list sizes are properties of the predictor, so they are logged on 6000 and not on the
// recognizer. After EnablePredictor false a size command finds no predictor, which is an invalid
// state. The range is checked before that, so 21 without a predictor is reported as a bad
// argument.
TEST_F(CommandCases, ThePredictorBelongsToTheScriptThatEnabledIt) {
    runCases(*this, {
        {"EnablePredictor\nSetWordCompletionListSize 0\nSetWordPredictionListSize 20", 304, "",
         "attach 304 6000\nprop 6000 17700000 4 00000000\nprop 6000 17700001 4 14000000\n"},
        {"EnablePredictor\nEnablePredictor false\nSetWordPredictionListSize 3", 303,
         "error: must enable predictor before SetWordPredictionListSize\n" + exits(1),
         "attach 303 6000\ndetach 303 6000\n", QU_ERR_INVALID_STATE},
        {"SetWordPredictionListSize 21", 304,
         "error: SetWordPredictionListSize expects an integer argument between 0 and 20\n" + exits(1), "", kFailed},
    });
    // An earlier script of the run enabled one: it does not count.
    Outcome o = runScripts({"EnablePredictor", "SetWordPredictionListSize 3"}, 304, QU_TARGET_KIND_UNKNOWN);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.messages, "error: must enable predictor before SetWordPredictionListSize\n" + exits(1));
    // No detach follows: the first script's predictor stays attached to the target although the
    // second script may not set it.
    EXPECT_EQ(o.calls, "attach 304 6000\n");
    log().refuseAttachOf = QU_TYPE_WORD_PREDICTOR;
    runCases(*this, {{"EnablePredictor\nForceAlignment", 304,
                      "error: EnablePredictor failed\nerror: failed to read configuration script\n" + exits(2),
                      "attach 304 6000\n", QU_ERR_CONFIGURATION_COMMAND_FAILED}});
}

// The last word is the number and all before it is the model name, blanks included. Left and Arrow
// are models too, so a name cut short would still match one and show up in the log. Inner blanks
// must match exactly: three of them between Left and Arrow name no model.
TEST_F(CommandCases, ModelSensitivityOverAnAttachedShapeKnowledge) {
    log().models = {"Left", "Left Arrow", "Arrow"};
    // The predictor comes first so that the command has to look past another object to find the
    // shape knowledge. runScripts attaches both with logging off, so neither appears in the
    // expected calls.
    preattached = {QU_TYPE_WORD_PREDICTOR, QU_TYPE_SHAPE_KNOWLEDGE};
    runCases(*this, {
        {"SetModelDetectionSensitivity Left Arrow 0.5", 4002, "", "sensitivity 4002 Left Arrow 0000003f\n"},
        {"SetModelDetectionSensitivity Left   Arrow 1", 4002,
         "error: SetModelDetectionSensitivity: no such shape model \"Left   Arrow\"\n" + exits(1), "", kFailed},
        {"SetModelDetectionSensitivity Left 0.5", 4003, "", ""},
        {"SetModelDetectionSensitivity Left", 4002,
         "error: SetModelDetectionSensitivity expects the model name and a float argument between 0 and 1\n" +
             exits(1),
         "", kFailed},
        {"SetModelDetectionSensitivity Left 2", 4002,
         "error: SetModelDetectionSensitivity expects the model name and a float argument between 0 and 1\n" +
             exits(1),
         "", kFailed},
    });
    log().refuseModelSensitivity = true;
    runCases(*this, {{"SetModelDetectionSensitivity Arrow 0", 4002,
                      "error: SetModelDetectionSensitivity Arrow 0 failed\n" + exits(1),
                      "sensitivity 4002 Arrow 00000000\n", QU_ERR_CONFIGURATION_COMMAND_FAILED}});
    preattached = {QU_TYPE_WORD_PREDICTOR};
    runCases(*this, {{"SetModelDetectionSensitivity Left 0.5", 4002,
                      "error: must AddResource SHAPE_KNOWLEDGE before SetModelDetectionSensitivity\n" + exits(1), "",
                      QU_ERR_INVALID_STATE}});
}

// The run keeps one lexicon across its scripts: c from the second script is added without the
// earlier words being given again, then the lexicon is compiled and attached once more. Words are
// logged as their UTF-8 bytes in hexadecimal, so 62 is b; the outer blanks of the first word are
// dropped.
TEST_F(CommandCases, WordsBuildOneLexiconForTheRunCompiledAfterEveryScript) {
    Outcome o = runScripts({"AddWord  New  York \nAddWord b", "AddWord c"}, 304, QU_TARGET_KIND_UNKNOWN);
    EXPECT_TRUE(o.ok) << o.messages;
    EXPECT_EQ(o.messages, "");
    // "New  York" with its inner blanks, then the lexicon given twice.
    EXPECT_EQ(o.calls,
              "word 4e65772020596f726b\nword 62\ncompile\nattach 304 315\nword 63\ncompile\nattach 304 315\n");
    runCases(*this, {{"AddWord", 304, "error: AddWord expects an argument\n" + exits(1), "", kFailed}});
    log().refuseWords = true;
    // The refusal ends the script before AddWord y, yet the lexicon is still compiled and
    // attached, because that step also follows a failed script.
    runCases(*this, {{"AddWord x\nAddWord y", 304,
                      "error: AddWord failed: could add word to lexicon\nerror: failed to read configuration script\n" +
                          exits(2),
                      "word 78\ncompile\nattach 304 315\n", QU_ERR_INVALID_ARGUMENT}});
}

// A lexicon that fails to compile or to attach counts its one error: the
// end step adds nothing for the code the component left.
TEST_F(CommandCases, ALexiconThatFailsCountsOneErrorAndNothingMore) {
    log().refuseCompile = true;
    runCases(*this, {{"AddWord x", 304, "error: failed to compile lexicon\n" + exits(1), "word 78\ncompile\n", kFailed}});
    // Switched off again because a failing compile would keep the next case from reaching the
    // attach.
    log().refuseCompile = false;
    log().refuseAttachOf = QU_TYPE_LEXICON;
    runCases(*this, {{"AddWord x", 304, "error: failed to attach lexicon\n" + exits(1), "word 78\ncompile\nattach 304 315\n",
                      kFailed}});
}

// 1e39 lies above the largest float, about 3.4028e38, and would become infinity when narrowed;
// 3.4e38 still fits and is written as 0x7f7fc99e. Infinity passes a check for negative numbers, so
// it has to be refused separately.
TEST_F(CommandCases, FloatArgumentsAreFinite) {
    runCases(*this, {
        {"SetGuideAttractionThreshold 1e39", 304,
         "error: SetGuideAttractionThreshold expects a positive number\n" + exits(1), "", kFailed},
        {"SetTextLineTypesetWeightMax inf", 304,
         "error: SetTextLineTypesetWeightMax expects a positive integer argument\n" + exits(1), "", kFailed},
        {"SetGuideAttractionThreshold 3.4e38", 304, "", "prop 304 012d0070 4 9ec97f7f\n"},
    });
}

// ---- Character subsets --------------------------------------------------------------------

TEST_F(CommandCases, CharacterSubsetsEnableOneClusterAtATime) {
    // Each enable line is one cluster with its code points: e and U+0301 arrive as 00E9, and the
    // emoji joined by U+200D as a single call with five. The subset is attached once, after the
    // last cluster. Blanks separate arguments, so "a b" is refused before anything is enabled.
    runCases(*this, {
        // A decomposed accent arrives composed; the no-break space is skipped;
        // the family emoji is one cluster of seven code points.
        {"SetCharacters ae\xCC\x81\xC2\xA0" "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
         304, "",
         "enable 0061\nenable 00E9\nenable 1F468 200D 1F469 200D 1F467\nattach 304 318\n"},
        {"SetCharacters a b", 304, "error: SetCharacters expects one argument\n" + exits(1), "", kFailed},
        {"SetCharacters abc", 327, "", ""},
    });
    // Three refused characters: three counted errors, and the script goes on.
    log().refuseEnableOf = 'x';
    // A refused character ends its own command but not the script: in ax the a is enabled before x
    // fails, in xa the a is not tried, and none of the three attaches a subset. ForceAlignment
    // still runs, so no error about reading the script is added.
    runCases(*this, {{"SetCharacters x\nSetCharacters ax\nSetCharacters xa\nForceAlignment", 304,
                      "error: SetCharacters failed: could not enable character\n"
                      "error: SetCharacters failed: could not enable character\n"
                      "error: SetCharacters failed: could not enable character\n" + exits(3),
                      "enable 0078\nenable 0061\nenable 0078\nenable 0078\nprop 304 012d0082 1 01\n", kFailed}});
    log().refuseEnableOf = 0;
    log().refuseAttachOf = QU_TYPE_CHARACTER_SUBSET_KNOWLEDGE;
    runCases(*this, {{"SetCharacters a", 304,
                      "error: SetCharacters failed: could not attach character subset\n" + exits(1),
                      "enable 0061\nattach 304 318\n", QU_ERR_CONFIGURATION_COMMAND_FAILED}});
}

// A cluster longer than the room for it is refused whole, as a character
// that cannot be enabled: no cut cluster reaches the subset.
TEST_F(CommandCases, AClusterOfTwelveCodePointsIsRefusedNeverCut) {
    std::string twelve = "a";
    for (int i = 0; i < 11; ++i) twelve += "\xCC\xB2";  // U+0332: one cluster with the letter, nothing composes
    // One letter and nine acute accents are ten code points, but the letter and the first accent
    // compose to U+00E1, which leaves nine: 00E1 and eight times 0301.
    std::string ten = "a";
    for (int i = 0; i < 9; ++i) ten += "\xCC\x81";
    Outcome o = runScripts({"SetCharacters b" + twelve + "c\nSetCharacters " + ten}, 304, QU_TARGET_KIND_UNKNOWN);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.messages, "error: SetCharacters failed: could not enable character\n" + exits(1));
    // b is enabled, the long cluster fails without an enable call, and c is not tried; the one
    // attach belongs to the second command.
    EXPECT_EQ(o.calls, "enable 0062\nenable 00E1 0301 0301 0301 0301 0301 0301 0301 0301\nattach 304 318\n");
    EXPECT_EQ(o.code, kFailed);
}

// Scripts are UTF-8 whatever the engine's default charset: a word and a
// subset reach the component as written, composed.
TEST_F(CommandCases, ArgumentsAreReadAsUtf8WhateverTheDefaultCharset) {
    // In windows-1252 the bytes C3 A9 are two characters, so reading the script in the default
    // charset would give another word and enable two characters instead of 00E9.
    auto* latin = static_cast<Charset*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kCharsetTypeId), "windows-1252", 8));
    ASSERT_NE(latin, nullptr);
    Charset_setDefault(engine, latin);
    Outcome o = runOne("AddWord caf\xC3\xA9\nAddWord cafe\xCC\x81\nSetCharacters \xC3\xA9");
    Charset_setDefault(engine, nullptr);
    EXPECT_TRUE(o.ok) << o.messages;
    // Both spellings of the word give the same bytes, since e and U+0301 are composed. The subset
    // is attached by its own command and the lexicon after the last line, so 318 comes before 315.
    EXPECT_EQ(o.calls, "word 636166c3a9\nword 636166c3a9\nenable 00E9\nattach 304 318\ncompile\nattach 304 315\n");
    // C3 opens a two-byte sequence that the line does not finish, so AddWord fails and the second
    // line is left unread.
    Outcome bad = runOne("AddWord \xC3\nSetCharacters \xED\xA0\x80");
    EXPECT_EQ(bad.messages, "error: AddWord failed: could not read word string\n"
                            "error: failed to read configuration script\n" + exits(2));
    EXPECT_EQ(runOne("SetCharacters \xC0\xAF").messages,
              "error: SetCharacters failed: could not read subset string\n" + exits(1));
}

}  // namespace
}  // namespace qu::test

// ---- Objects configured by nested runs ------------------------------------------------------

namespace qu::test {
namespace {

using NestedConfiguration = CommandTest;

// Each nested object is configured in full before it is attached, so its property is logged ahead
// of the attach to 2000. The unknown bundle gives two errors, one for the lookup and one from the
// command that asked for it.
TEST_F(NestedConfiguration, AnAnalyzerAttachesTheObjectsItsBundlesConfigure) {
    mkdirs("b");
    put("b/text.conf", "Bundle-Name: text\n\nName: c\nType: Text\nConfiguration-Script: SetCharListSize 3\n");
    put("b/shape.conf", "Bundle-Name: shape\n\nName: s\nType: Shape\nConfiguration-Script: SetAlignmentStrength 1\n");
    addDirectory("b");
    runCases(*this, {
        {"SetTextRecognizerConf text c\nSetShapeBeautifierConf shape s", 2000, "",
         "prop 303 012d0001 4 03000000\nattach 2000 303\nprop 4003 0fa30000 4 0000803f\nattach 2000 4003\n"},
        {"SetShapeRecognizerConf shape", 2000,
         "error: SetShapeRecognizerConf expects BUNDLE_NAME and CONFIGURATION_NAME as arguments\n" + exits(1), "",
         kFailed},
        {"SetTextRecognizerConf nope c", 2000,
         "error: no such configuration bundle nope\n"
         "error: SetTextRecognizerConf failed: could not configure underlying Recognizer (or Beautifier) with nope "
         "and c\n" + exits(1),
         "", QU_ERR_NO_SUCH_BUNDLE},
    });
}

// The command's reference is the only one it gives up: with the attach
// refused the object goes once, and nothing else is released.
TEST_F(NestedConfiguration, ARefusedAttachGivesTheObjectUpOnce) {
    mkdirs("b");
    put("b/text.conf", "Bundle-Name: text\n\nName: c\nType: Text\nConfiguration-Script: AddWord w\n");
    addDirectory("b");
    log().refuseAttachOf = QU_TYPE_TEXT_RECOGNIZER_BASE;
    // The nested run succeeds, so its lexicon is compiled and attached to 303 before the analyzer
    // refuses 303; the error count is therefore 1.
    runCases(*this, {{"SetTextRecognizerConf text c", 2000,
                      "error: SetTextRecognizerConf failed: could not attach the configured object\n" + exits(1),
                      "word 77\ncompile\nattach 303 315\nattach 2000 303\n", QU_ERR_CONFIGURATION_COMMAND_FAILED}});
}

// Set*Conf runs only in Analyzer runs and configures objects of other
// kinds: a bundle that names itself stops after one nested run.
TEST_F(NestedConfiguration, ABundleThatNamesItselfStopsAfterOneNestedRun) {
    mkdirs("b");
    put("b/loop.conf", "Bundle-Name: loop\n\nName: a\nType: Analyzer\nConfiguration-Script: SetShapeRecognizerConf loop a\n");
    addDirectory("b");
    fixture::FixtureObject* analyzer = fixture::CommandFixture_create(engine, QU_TYPE_ANALYZER);
    EXPECT_FALSE(m()->configureObject(engine, manager, "loop", "a", analyzer, out()));
    fixture::CommandFixture_release(engine, analyzer);
    // The entry's type Analyzer does not fit the shape recognizer the command wants, so the nested
    // configuration fails; the single type message shows that it was tried once.
    EXPECT_EQ(said(),
              "error: invalid configuration type\n"
              "error: SetShapeRecognizerConf failed: could not configure underlying Recognizer (or Beautifier) with "
              "loop and a\n" + exits(1));
    EXPECT_EQ(log().joined(), "");
}

}  // namespace
}  // namespace qu::test
