// The script commands that configure targets: the kind dispatch with its
// target checks, the argument kinds, the table of property commands, and
// the commands that build objects (character subsets, word predictors,
// lexicons, objects configured by nested runs).
#include <cmath>
#include <cstddef>
#include <cstring>

#include "base/string/engine_string.h"
#include "base/text/text_utils.h"
#include "base/unicode/normalization.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/engine/error_scope.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "lang/configuration/script_line.h"
#include "lang/configuration/well_formed_utf8.h"

namespace qu {
namespace {

// ---- Argument kinds ---------------------------------------------------------------------

enum class Arg : uint8_t {
    kBoolTrue,   // optional bool, true without argument
    kBoolFalse,  // optional bool, false without argument
    kInt1To20,
    kInt0To255,
    kInt0To20,
    kFloat0To1,
    kFloatPositive,         // >= 0, "a positive number"
    kFloatPositiveInteger,  // >= 0, the message says integer
    kEnum,
    kNone,  // the command checks its own arguments
};

struct EnumWord {
    const char* word;
    uint32_t value;
};
// The words one argument accepts. Several words may stand for one value, as TEXTLINE and
// TEXT_LINES both give 2.
struct EnumSpec {
    const EnumWord* words;
    uint32_t count;
    const char* suffix;  // dropped when the word is longer and ends with it, or NULL
    const char* message;
};

constexpr EnumWord kAccentuationWords[] = {{"STRICT", 0}, {"LAX", 1}};
constexpr EnumWord kCasingWords[] = {{"STRICT", 0}, {"LEGACY", 1}, {"LAX", 2}};
constexpr EnumWord kHalfWidthWords[] = {{"DEFAULT", 0}, {"AUTO", 1}, {"FORCE_HALF_WIDTH", 2}, {"FORCE_FULL_WIDTH", 3}};
// The settings record these numbers as they are; for a target, ScriptCommands_run turns 3 and 4
// into the constants of the property.
constexpr EnumWord kInputTypeWords[] = {{"SINGLE_LINE_TEXT", 3}, {"MULTI_LINE_TEXT", 4}};
constexpr EnumWord kSuperimposedWords[] = {{"CURSIVE", 0}, {"HANDPRINT", 1}, {"DISABLE", 2}};
constexpr EnumWord kLevelWords[] = {{"STROKE_TYPE", 1},     {"TEXTLINE", 2},  {"TEXT_LINE", 2},
                                    {"TEXTLINES", 2},       {"TEXT_LINES", 2}, {"RECOGNITION", 3},
                                    {"BEAUTIFICATION", 4},  {"ALL", 4}};

// Takes the array by reference so that its size is deduced: the count cannot drift from the words
// when one is added.
template <size_t N>
constexpr EnumSpec enumOf(const EnumWord (&words)[N], const char* suffix, const char* message) {
    return EnumSpec{words, uint32_t(N), suffix, message};
}
constexpr EnumSpec kAccentuation =
    enumOf(kAccentuationWords, "_ACCENTUATION",
           "error: %s expects either STRICT[_ACCENTUATION] or LAX[_ACCENTUATION] as argument\n");
constexpr EnumSpec kCasing =
    enumOf(kCasingWords, "_CASE", "error: %s expects either LEGACY[_CASE] STRICT[_CASE] or LAX[_CASE] as argument\n");
constexpr EnumSpec kHalfWidth = enumOf(
    kHalfWidthWords, nullptr,
    "error: %s expects either DEFAULT or AUTO or FORCE_HALF_WIDTH or FORCE_FULL_WIDTH as argument\n");
constexpr EnumSpec kInputType =
    enumOf(kInputTypeWords, nullptr, "error: %s expects either SINGLE_LINE_TEXT or MULTI_LINE_TEXT as argument\n");
constexpr EnumSpec kSuperimposed = enumOf(
    kSuperimposedWords, "_SUPERIMPOSED",
    "error: %s expects either CURSIVE[_SUPERIMPOSED] HANDPRINT[_SUPERIMPOSED] or DISABLE[_SUPERIMPOSED] as argument\n");
constexpr EnumSpec kLevel = enumOf(
    kLevelWords, nullptr,
    "error: %s expects either STROKE_TYPE or TEXTLINE or RECOGNITION or BEAUTIFICATION or ALL as argument\n");

// A checked argument as the property takes it: one byte, a u32 or an f32.
struct Value {
    // The bytes go unchanged to Object_setProperty and record, so the size has to be the one the
    // property expects. It stays 0 for a command that checks its own arguments.
    uint8_t bytes[4] = {};
    uint32_t size = 0;
    void setByte(uint8_t v) {
        bytes[0] = v;
        size = 1;
    }
    void setU32(uint32_t v) {
        std::memcpy(bytes, &v, 4);
        size = 4;
    }
    void setF32(float v) {
        std::memcpy(bytes, &v, 4);
        size = 4;
    }
    // Meant for values from setByte or setU32. After setF32 it would give the bit pattern of the
    // float, not its number.
    uint32_t u32() const {
        if (size == 1) return bytes[0];
        uint32_t v = 0;
        std::memcpy(&v, bytes, 4);
        return v;
    }
};

// A word in the line is not NUL-terminated, so the lengths are compared before the bytes. Case
// counts: "True" is not "true".
bool wordIs(const ScriptLine& line, uint32_t i, const char* text) {
    size_t n = std::strlen(text);
    return line.wordLength(i) == n && std::memcmp(line.word(i), text, n) == 0;
}

// No argument gives the command's default, and "true" or "false" must be the sole argument; "1" or
// a second word is refused.
bool parseBool(const ScriptLine& line, bool byDefault, Value& value) {
    if (line.argumentCount == 0) value.setByte(byDefault);
    else if (line.argumentCount == 1 && wordIs(line, 0, "true")) value.setByte(1);
    else if (line.argumentCount == 1 && wordIs(line, 0, "false")) value.setByte(0);
    else return false;
    return true;
}

// 0..255 values go as one byte, list sizes as a u32.
bool parseInt(EngineCore* engine, const ScriptLine& line, uint32_t low, uint32_t high, Value& value) {
    if (line.argumentCount != 1) return false;
    auto* begin = reinterpret_cast<const char*>(line.word(0));
    const char* end = begin + line.wordLength(0);
    int32_t parsed = 0;
    // The parse has to stop exactly at the end of the word, which refuses "5x".
    if (TextUtils_parseInt32(engine, begin, end, 0, 10, &parsed) != end) return false;
    // A negative number wraps to a large unsigned one and fails the upper bound: -1 becomes
    // 4294967295. One comparison with each bound is then enough.
    uint32_t v = uint32_t(parsed);
    if (v < low || v > high) return false;
    // The upper bound chooses the width: "7" for a 0 to 255 command is one byte, while "7" for a 1
    // to 20 command is four. A new range ending at 255 would go out as a byte too.
    if (high == 255) value.setByte(uint8_t(v));
    else value.setU32(v);
    return true;
}

// A float word, consumed whole and finite: a text that overflows the float
// is no value in any range.
bool parseFloatWord(EngineCore* engine, const ScriptLine& line, uint32_t i, float* out) {
    auto* begin = reinterpret_cast<const char*>(line.word(i));
    const char* end = begin + line.wordLength(i);
    return TextUtils_parseFloat(engine, begin, end, 0, out) == end && std::isfinite(*out);
}

// Both bounds are included. An upper bound of INFINITY means no limit, and infinity itself is
// still refused because parseFloatWord takes finite numbers alone.
bool parseFloat(EngineCore* engine, const ScriptLine& line, float high, Value& value) {
    float v = 0;
    if (line.argumentCount != 1 || !parseFloatWord(engine, line, 0, &v) || !(v >= 0.0f && v <= high)) return false;
    value.setF32(v);
    return true;
}

bool parseEnum(const ScriptLine& line, const EnumSpec& spec, Value& value) {
    if (line.argumentCount != 1) return false;
    const uint8_t* word = line.word(0);
    size_t length = line.wordLength(0);
    // The suffix is cut once, and a word that is nothing but the suffix is kept whole.
    // "STRICT_CASE" has 11 bytes, loses the 5 of "_CASE" and is compared as "STRICT";
    // "STRICT_CASE_CASE" matches nothing.
    if (spec.suffix) {
        size_t n = std::strlen(spec.suffix);
        if (length > n && std::memcmp(word + length - n, spec.suffix, n) == 0) length -= n;
    }
    for (uint32_t i = 0; i < spec.count; ++i)
        if (std::strlen(spec.words[i].word) == length && std::memcmp(spec.words[i].word, word, length) == 0) {
            value.setU32(spec.words[i].value);
            return true;
        }
    return false;
}

// Each text is a format for Command::say, whose one %s is the command's name. An enum kind needs
// its enumeration, so a table row with Arg::kEnum must name one.
const char* argumentMessage(Arg arg, const EnumSpec* enumeration) {
    switch (arg) {
        case Arg::kBoolTrue:
        case Arg::kBoolFalse: return "error: %s expects one (optional) bool argument\n";
        case Arg::kInt1To20: return "error: %s expects an integer argument between 1 and 20\n";
        case Arg::kInt0To255: return "error: %s expects an integer argument between 0 and 255\n";
        case Arg::kInt0To20: return "error: %s expects an integer argument between 0 and 20\n";
        case Arg::kFloat0To1: return "error: %s expects a float argument between 0 and 1\n";
        case Arg::kFloatPositive: return "error: %s expects a positive number\n";
        case Arg::kFloatPositiveInteger: return "error: %s expects a positive integer argument\n";
        case Arg::kEnum: return enumeration->message;
        // parseArgument accepts this kind without looking, so no message is asked for here.
        case Arg::kNone: break;
    }
    return "";
}

// Reads the arguments into the value without side effects on the run, so a refused line leaves
// settings and target untouched. The two positive float kinds share one check and differ in their
// message.
bool parseArgument(EngineCore* engine, const ScriptLine& line, Arg arg, const EnumSpec* enumeration, Value& value) {
    switch (arg) {
        case Arg::kBoolTrue: return parseBool(line, true, value);
        case Arg::kBoolFalse: return parseBool(line, false, value);
        case Arg::kInt1To20: return parseInt(engine, line, 1, 20, value);
        case Arg::kInt0To255: return parseInt(engine, line, 0, 255, value);
        case Arg::kInt0To20: return parseInt(engine, line, 0, 20, value);
        case Arg::kFloat0To1: return parseFloat(engine, line, 1.0f, value);
        case Arg::kFloatPositive:
        case Arg::kFloatPositiveInteger: return parseFloat(engine, line, INFINITY, value);
        case Arg::kEnum: return parseEnum(line, *enumeration, value);
        case Arg::kNone: return true;
    }
    return false;
}

// ---- The table --------------------------------------------------------------------------

// The target types a command's property goes to.
enum Targets : uint8_t {
    // The values look like bits to be combined, but propertyFor switches on the whole number. A
    // row therefore names one target group; two of them joined would fall to the default and set
    // nothing.
    kToNone = 0,
    kToText = 1,         // 303 and 304
    kToText304 = 2,      // 304 only
    kToShapeRecognizer = 4,
    kToBeautifier = 8,
    kToAnalyzer = 16,
    kToScratchOut = 32,  // the recognizer of the run's kind (shape, math or music)
};

// What a row needs beyond recording a setting and setting a property. In ScriptCommands_run a kind
// other than kNone returns from its own case and does not reach the common steps after the switch.
enum class Special : uint8_t {
    kNone,
    kCharacters,
    kTypesetOfSpaces,
    kPredictor,
    kPredictorListSize,
    kInputType,
    kWord,
    kModelSensitivity,
    kConfigureObject,
};

// Cannot be 0, which is the offset of the first member of the settings.
constexpr int16_t kNoSetting = -1;

// One row says how to check the argument, which property gets it, and where the settings keep it.
// A property of 0 means that the target gets none.
struct CommandSpec {
    Arg arg;
    uint8_t targets;
    uint32_t property;
    int16_t setting;  // offset of the settings pair, or kNoSetting
    Special special;
    const EnumSpec* enumeration;
    // The predictor list size rows use this field for the id of the predictor's property instead.
    uint32_t objectType;  // what SetTextRecognizerConf and its kin build
};

// Gives the offset of the whole pair, flag first, as record expects. The cast to 16 bits would cut
// an offset above 32767 without a word, so the settings must stay below that size.
#define QU_SETTING(member) int16_t(offsetof(ConfigurationSettings, member))

constexpr CommandSpec property(Arg arg, uint8_t targets, uint32_t id, int16_t setting,
                               const EnumSpec* enumeration = nullptr) {
    return CommandSpec{arg, targets, id, setting, Special::kNone, enumeration, 0};
}
// Leaves targets and property empty, since a special command reaches its target through a function
// or case of its own.
constexpr CommandSpec special(Special kind, Arg arg = Arg::kNone, int16_t setting = kNoSetting,
                              const EnumSpec* enumeration = nullptr, uint32_t objectType = 0) {
    return CommandSpec{arg, kToNone, 0, setting, kind, enumeration, objectType};
}

// Commands 5 to 52 in the interning order; the five before them run in
// every kind and are the frame's.
constexpr uint32_t kFirstKindCommand = 5;
// The position of a row is its command number less 5, so row 2 is command 7, the character list
// size. A row put in the middle shifts the later ones and the ranges in belongsToKind. A missing
// row at the end would compile as zeros: an optional bool written to the setting at offset 0.
constexpr CommandSpec kCommands[kScriptCommandCount - kFirstKindCommand] = {
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_DISCARD_CASE_VARIATIONS, QU_SETTING(discardCaseVariations)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_DISCARD_ACCENTUATION_VARIATIONS,
             QU_SETTING(discardAccentuationVariations)),
    property(Arg::kInt1To20, kToText, QU_PROP_TEXT_CHAR_LIST_SIZE, QU_SETTING(charListSize)),
    property(Arg::kInt1To20, kToText, QU_PROP_TEXT_WORD_LIST_SIZE, QU_SETTING(wordListSize)),
    property(Arg::kInt1To20, kToText, QU_PROP_TEXT_TEXT_LIST_SIZE, QU_SETTING(textListSize)),
    property(Arg::kInt0To255, kToText, QU_PROP_TEXT_SPEED_QUALITY_COMPROMISE, QU_SETTING(speedQualityCompromise)),
    property(Arg::kEnum, kToText, QU_PROP_TEXT_ACCENTUATION_SCHEME, QU_SETTING(accentuationScheme), &kAccentuation),
    property(Arg::kEnum, kToText, QU_PROP_TEXT_CASING_SCHEME, QU_SETTING(casingScheme), &kCasing),
    property(Arg::kInt0To255, kToText, QU_PROP_TEXT_SPELLING_DISTORTION, QU_SETTING(spellingDistortion)),
    property(Arg::kInt0To255, kToText, QU_PROP_TEXT_GLYPH_DISTORTION, QU_SETTING(glyphDistortion)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_ENABLE_OUT_OF_LEXICON, QU_SETTING(enableOutOfLexicon)),
    special(Special::kCharacters),
    special(Special::kTypesetOfSpaces, Arg::kBoolTrue),
    special(Special::kPredictor, Arg::kBoolTrue, QU_SETTING(enablePredictor)),
    special(Special::kPredictorListSize, Arg::kInt0To20, QU_SETTING(wordCompletionListSize), nullptr,
            QU_PROP_PREDICTOR_COMPLETION_LIST_SIZE),
    special(Special::kPredictorListSize, Arg::kInt0To20, QU_SETTING(wordPredictionListSize), nullptr,
            QU_PROP_PREDICTOR_PREDICTION_LIST_SIZE),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_ENABLE_ROTATED_TEXT, QU_SETTING(enableRotatedText)),
    property(Arg::kFloatPositive, kToText, QU_PROP_TEXT_GUIDE_ATTRACTION_THRESHOLD,
             QU_SETTING(guideAttractionThreshold)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_DISABLE_RESULT_FILTERING, QU_SETTING(disableResultFiltering)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_ENABLE_DETAILED_COST, QU_SETTING(enableDetailedCost)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_ENABLE_PARTIAL_RESULT, QU_SETTING(enablePartialResult)),
    property(Arg::kEnum, kToText, QU_PROP_TEXT_HALF_WIDTH_FULL_WIDTH_SCHEME, QU_SETTING(halfWidthFullWidthScheme),
             &kHalfWidth),
    special(Special::kInputType, Arg::kEnum, QU_SETTING(inputType), &kInputType),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_ENABLE_ALIEN_CHARACTERS, QU_SETTING(enableAlienCharacters)),
    property(Arg::kFloatPositiveInteger, kToText, QU_PROP_TEXT_LINE_TYPESET_WEIGHT_MAX,
             QU_SETTING(textLineTypesetWeightMax)),
    property(Arg::kBoolFalse, kToText, QU_PROP_TEXT_DISABLE_HYPHENATED_BREAK, QU_SETTING(disableHyphenatedBreak)),
    property(Arg::kBoolTrue, kToText304, QU_PROP_TEXT_USE_TEXT_ANALYZER, QU_SETTING(useTextAnalyzer)),
    property(Arg::kBoolTrue, kToText304, QU_PROP_TEXT_DISABLE_LINE_EXTRACTION_POST_PROCESSING,
             QU_SETTING(disableLineExtractionPostProcessing)),
    property(Arg::kEnum, kToText, QU_PROP_TEXT_SUPERIMPOSED_SCHEME, QU_SETTING(superimposedScheme), &kSuperimposed),
    property(Arg::kBoolTrue, kToNone, 0, QU_SETTING(enableWriterAdaptation)),
    property(Arg::kBoolFalse, kToText, QU_PROP_TEXT_ENABLE_TRANSLITERATION, QU_SETTING(enableTransliteration)),
    special(Special::kWord),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_FORCE_ALIGNMENT, QU_SETTING(forceAlignment)),
    property(Arg::kBoolTrue, kToText, QU_PROP_TEXT_DISABLE_DASH_APOSTROPHE_MERGE,
             QU_SETTING(disableDashApostropheMerge)),
    property(Arg::kFloat0To1, kToShapeRecognizer, QU_PROP_SHAPE_REJECT_DETECTION_SENSITIVITY,
             QU_SETTING(rejectDetectionSensitivity)),
    property(Arg::kFloat0To1, kToScratchOut, 0, QU_SETTING(scratchOutDetectionSensitivity)),
    special(Special::kModelSensitivity),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_ALIGNMENT_STRENGTH, QU_SETTING(alignmentStrength)),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_CONGRUENCE_STRENGTH, QU_SETTING(congruenceStrength)),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_CONNECTION_STRENGTH, QU_SETTING(connectionStrength)),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_ALIGNMENT_STRENGTH, QU_SETTING(alignmentStrength)),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_CONGRUENCE_STRENGTH, QU_SETTING(congruenceStrength)),
    property(Arg::kFloat0To1, kToBeautifier, QU_PROP_BEAUTIFIER_CONNECTION_STRENGTH, QU_SETTING(connectionStrength)),
    property(Arg::kEnum, kToAnalyzer, QU_PROP_ANALYZER_PROCESSING_LEVEL, QU_SETTING(processingLevel), &kLevel),
    property(Arg::kEnum, kToAnalyzer, QU_PROP_ANALYZER_PROCESSING_LEVEL, QU_SETTING(processingLevel), &kLevel),
    special(Special::kConfigureObject, Arg::kNone, kNoSetting, nullptr, QU_TYPE_TEXT_RECOGNIZER_BASE),
    special(Special::kConfigureObject, Arg::kNone, kNoSetting, nullptr, QU_TYPE_SHAPE_RECOGNIZER),
    special(Special::kConfigureObject, Arg::kNone, kNoSetting, nullptr, QU_TYPE_SHAPE_BEAUTIFIER),
};

#undef QU_SETTING

// Commands of each kind, by table index.
bool belongsToKind(uint32_t command, int32_t kind) {
    // Command 40, the scratch-out sensitivity, is shared by shape, math and music; the other
    // numbers belong to one kind. The ranges follow the order of kCommands and have to move with
    // it. They also keep the frame's commands, 0 to 4, away from the table.
    switch (kind) {
        case QU_TARGET_KIND_TEXT: return command >= 5 && command <= 38;
        case QU_TARGET_KIND_SHAPE: return command >= 39 && command <= 47;
        case QU_TARGET_KIND_MATH:
        case QU_TARGET_KIND_MUSIC: return command == 40;
        case QU_TARGET_KIND_ANALYZER: return command >= 48 && command <= 52;
        default: return false;
    }
}

// A text segmenter fits the text kind although isTextRecognizer refuses it: its text commands are
// checked and then leave it unchanged.
bool fitsKind(uint32_t typeId, int32_t kind) {
    switch (kind) {
        case QU_TARGET_KIND_TEXT:
            return typeId == QU_TYPE_TEXT_RECOGNIZER_BASE || typeId == QU_TYPE_TEXT_RECOGNIZER ||
                   typeId == QU_TYPE_TEXT_SEGMENTER;
        case QU_TARGET_KIND_SHAPE: return typeId == QU_TYPE_SHAPE_RECOGNIZER || typeId == QU_TYPE_SHAPE_BEAUTIFIER;
        case QU_TARGET_KIND_MATH: return typeId == QU_TYPE_MATH_RECOGNIZER;
        case QU_TARGET_KIND_MUSIC: return typeId == QU_TYPE_MUSIC_RECOGNIZER;
        case QU_TARGET_KIND_ANALYZER: return typeId == QU_TYPE_ANALYZER;
        default: return false;
    }
}

// Indexed by kind - 1, so the order must be that of the kind numbers, beginning with text.
constexpr const char* kInvalidProcessor[] = {
    "error: invalid processor, %s expects a text recognizer or a text segmenter\n",
    "error: invalid processor, %s expects a ShapeRecognizer or a ShapeBeautifier\n",
    "error: invalid processor, %s expects a MathRecognizer\n",
    "error: invalid processor, %s expects a MusicRecognizer\n",
    "error: invalid processor, %s expects an Analyzer\n",
};

bool isTextRecognizer(uint32_t typeId) {
    return typeId == QU_TYPE_TEXT_RECOGNIZER_BASE || typeId == QU_TYPE_TEXT_RECOGNIZER;
}

// The property the command sets on this target, or 0 for none.
uint32_t propertyFor(const CommandSpec& spec, uint32_t typeId, int32_t kind) {
    // A result of 0 is no error, it means there is nothing to set. That happens for a segmenter in
    // a text run, and for a target of a foreign type, which ScriptCommands_run lets through when
    // the run also has settings.
    switch (spec.targets) {
        case kToText: return isTextRecognizer(typeId) ? spec.property : 0;
        case kToText304: return typeId == QU_TYPE_TEXT_RECOGNIZER ? spec.property : 0;
        case kToShapeRecognizer: return typeId == QU_TYPE_SHAPE_RECOGNIZER ? spec.property : 0;
        case kToBeautifier: return typeId == QU_TYPE_SHAPE_BEAUTIFIER ? spec.property : 0;
        case kToAnalyzer: return typeId == QU_TYPE_ANALYZER ? spec.property : 0;
        // The one group where the property depends on the kind of the run, so the row's own
        // property is 0. Kind and type must agree.
        case kToScratchOut:
            if (kind == QU_TARGET_KIND_SHAPE && typeId == QU_TYPE_SHAPE_RECOGNIZER)
                return QU_PROP_SHAPE_SCRATCH_OUT_DETECTION_SENSITIVITY;
            if (kind == QU_TARGET_KIND_MATH && typeId == QU_TYPE_MATH_RECOGNIZER)
                return QU_PROP_MATH_SCRATCH_OUT_DETECTION_SENSITIVITY;
            if (kind == QU_TARGET_KIND_MUSIC && typeId == QU_TYPE_MUSIC_RECOGNIZER)
                return QU_PROP_MUSIC_SCRATCH_OUT_DETECTION_SENSITIVITY;
            return 0;
        default: return 0;
    }
}

// The pair is written through its offset, with no check of the member's type. With the pair at
// offset 8, the flag goes to byte 8 and a one-byte value to byte 9, while a u32 or f32 fills bytes
// 12 to 15. The member's type must therefore match the width its argument kind produces.
void record(ConfigurationSettings* settings, int16_t setting, const Value& value) {
    if (!settings || setting == kNoSetting) return;
    auto* pair = reinterpret_cast<uint8_t*>(settings) + setting;
    pair[0] = 1;
    // A one-byte value follows its flag; a u32 or f32 sits at its alignment.
    std::memcpy(pair + (value.size == 1 ? 1 : 4), value.bytes, value.size);
}

// ---- Running a command ------------------------------------------------------------------

struct Command {
    // What the functions below share while one command runs. It holds references to the line and
    // the state, so it must not outlive the call to ScriptCommands_run that makes it.
    EngineCore* engine;
    ConfigurationManager* manager;
    RunContext* run;
    ScriptLine& line;
    ScriptState& state;
    const char* name;
    uint32_t typeId;  // of the target, 0 without one
    ErrorScope scope;

    // Prints if the run has a printer and returns the result, so that a check can end in one
    // statement. No error code is recorded here; the result says how the line counts.
    LineResult say(const char* format, LineResult result = LineResult::kFailed) const {
        if (run->printer) TextPrinter_printf(engine, run->printer, format, name);
        return result;
    }
    // A failure whose code is the callee's when it recorded one.
    LineResult failed(const char* format) const {
        say(format);
        return scope.raised() ? LineResult::kFailedWithCode : LineResult::kFailed;
    }
    // Records the given code even if a callee has already recorded one, unlike failed and
    // lineFailed, which look at the scope first.
    LineResult failedWith(const char* format, uint32_t code) const {
        say(format);
        Error_fail(engine, code);
        return LineResult::kFailedWithCode;
    }
    // "error: %s failed\n" names the line as read.
    LineResult lineFailed(uint32_t code = QU_ERR_CONFIGURATION_COMMAND_FAILED) const {
        if (run->printer)
            TextPrinter_printf(engine, run->printer, "error: %s failed\n", reinterpret_cast<const char*>(line.bytes));
        // The callee's code is more exact than the general one, so it is kept if there is one.
        if (!scope.raised()) Error_fail(engine, code);
        return LineResult::kFailedWithCode;
    }
    // Callers make sure that there is a target before they ask. The result may be NULL, and so may
    // its functions, so both are tested before a call.
    const IAttachTargetImplementation* attachTarget() const {
        return static_cast<const IAttachTargetImplementation*>(
            Object_queryInterface(engine, run->target, QU_TYPE_IATTACH_TARGET));
    }
    bool attach(void* object) const {
        const IAttachTargetImplementation* attach = attachTarget();
        return attach && attach->attach && attach->attach(engine, run->target, object);
    }
};

// A new component object with one reference of the caller's, or NULL.
void* createHeld(EngineCore* engine, uint32_t typeId) {
    // A type without a record gives NULL before it is looked up or created. The caller must
    // release the reference on every way out, or store it where it is released later.
    TypeHandle type = TypeRegistry_getRecord(engine, typeId) ? TypeRegistry_find(engine, typeId) : nullptr;
    void* object = type ? TypeRegistry_createDefault(engine, type) : nullptr;
    return object ? RefCountedObject_retainOrDestroy(engine, object) : nullptr;
}

// The caller vouches that Functions is the table type of this type id, because the cast checks
// nothing. NULL comes back for an unregistered type or one without a table.
template <class Functions>
const Functions* publicTable(EngineCore* engine, uint32_t typeId) {
    const TypeRecord* record = TypeRegistry_getRecord(engine, typeId);
    return record ? static_cast<const Functions*>(record->publicTable) : nullptr;
}

// The argument as UTF-8 in the composed form. The script is UTF-8 already,
// whatever the engine's default charset: decoding it once more would turn
// every accent into two characters.
bool composed(Command& c, const uint8_t* bytes, uint32_t length, ByteBuffer* out) {
    // Malformed UTF-8 returns false without recording a code, which is why callers report through
    // Command::failed. The source buffer borrows the bytes of the line and must not be freed; the
    // output is the caller's to free.
    if (!Utf8_isWellFormed(bytes, bytes + length)) return false;
    ByteBuffer source{const_cast<uint8_t*>(bytes), length, length};
    return EngineString_normalize(c.engine, &source, c.run->codec, kDecomposeCanonical, out, c.run->codec);
}

// Clusters of one blank or line end are not characters of a subset.
bool skippedCluster(const uint32_t* codePoints, uint32_t count) {
    // A carriage return with its line feed is one cluster of two code points, so it needs a test
    // of its own. A blank followed by a combining mark also has two, but is kept as a character.
    if (count == 2) return codePoints[0] == '\r' && codePoints[1] == '\n';
    if (count != 1) return false;
    uint32_t c = codePoints[0];
    return (c >= 9 && c <= 13) || c == 32 || c == 160 || c == 0x2028 || c == 0x2029;
}

// The room offered for one cluster. The iterator can report a count above it, and that is how
// setCharacters notices a cluster that did not fit.
constexpr uint32_t kMaxClusterCodePoints = 10;

LineResult setCharacters(Command& c) {
    if (c.line.argumentCount != 1) return c.say("error: %s expects one argument\n");
    ByteBuffer text{};
    // Frees the text on the many ways out. It keeps the address of the buffer and not of its
    // bytes, because those are allocated after this object is made.
    struct Free {
        EngineCore* engine;
        ByteBuffer* buffer;
        ~Free() { CoreServices_free(engine, buffer->bytes); }
    } freeText{c.engine, &text};
    // Checked before the type of the target, so that a malformed string fails the command even in
    // a run that has settings and no recognizer.
    if (!composed(c, c.line.word(0), c.line.wordLength(0), &text))
        return c.failed("error: %s failed: could not read subset string\n");
    if (!isTextRecognizer(c.typeId)) return LineResult::kOk;
    void* subset = createHeld(c.engine, QU_TYPE_CHARACTER_SUBSET_KNOWLEDGE);
    if (!subset) return c.failedWith("error: %s failed: could not create subset knowledge\n", QU_ERR_INTERNAL);
    const auto* functions =
        publicTable<CharacterSubsetKnowledgeFunctions>(c.engine, Object_getTypeId(c.engine, subset));
    GraphemeIterator it;
    UnicodeData_graphemesBegin(c.engine, &it, &text, c.run->codec);
    while (UnicodeData_graphemesHasNext(c.engine, &it)) {
        uint32_t codePoints[kMaxClusterCodePoints];
        uint32_t count = UnicodeData_graphemesNext(c.engine, &it, codePoints, kMaxClusterCodePoints);
        // The count is compared with the room first, so that the test for blanks looks at complete
        // clusters.
        if (count <= kMaxClusterCodePoints && skippedCluster(codePoints, count)) continue;
        // A cluster longer than the room for it is refused whole, never cut.
        if (count > kMaxClusterCodePoints || !functions || !functions->enable ||
            !functions->enable(c.engine, subset, codePoints, count)) {
            // One refused character gives up the whole subset, including the characters already
            // enabled: nothing is attached. The error is dropped from the scope as well, so the
            // line is counted and the script goes on.
            RefCountedObject_release(c.engine, subset);
            c.scope.recover();
            return c.say("error: %s failed: could not enable character\n", LineResult::kCountedAndGoOn);
        }
    }
    bool attached = c.attach(subset);
    // The creating reference is given up whether or not the attach worked, so the result is saved
    // first and tested afterwards.
    RefCountedObject_release(c.engine, subset);
    if (!attached)
        return c.failedWith("error: %s failed: could not attach character subset\n",
                            QU_ERR_CONFIGURATION_COMMAND_FAILED);
    return LineResult::kOk;
}

// Detaches before releasing, so that the object is alive during the call. Clearing the pointer
// makes a second call harmless and lets setPredictorListSize see that no predictor is left.
void dropPredictor(Command& c) {
    if (!c.state.predictor) return;
    const IAttachTargetImplementation* attach = c.attachTarget();
    if (attach && attach->detach) attach->detach(c.engine, c.run->target, c.state.predictor);
    RefCountedObject_release(c.engine, c.state.predictor);
    c.state.predictor = nullptr;
}

LineResult enablePredictor(Command& c, const Value& value) {
    if (!isTextRecognizer(c.typeId)) return LineResult::kOk;
    // The old predictor goes even when the command enables one again. List sizes set on it go with
    // it, so they have to be set after the last command that enables a predictor.
    dropPredictor(c);
    if (!value.bytes[0]) return LineResult::kOk;
    c.state.predictor = createHeld(c.engine, QU_TYPE_WORD_PREDICTOR);
    if (!c.state.predictor) return c.lineFailed(QU_ERR_INTERNAL);
    if (!c.attach(c.state.predictor)) {
        // The reference is released and the pointer cleared, so that a later command does not find
        // a predictor that was not attached.
        RefCountedObject_release(c.engine, c.state.predictor);
        c.state.predictor = nullptr;
        // An attach that fails is the command's failure, whatever the target recorded.
        c.lineFailed();
        Error_fail(c.engine, QU_ERR_CONFIGURATION_COMMAND_FAILED);
        return LineResult::kFailedWithCode;
    }
    return LineResult::kOk;
}

// Serves the target and the settings separately, and a run with both must pass both. On each side
// the predictor has to be enabled by an earlier line; enabling it with false, or not at all, fails
// with QU_ERR_INVALID_STATE.
LineResult setPredictorListSize(Command& c, const CommandSpec& spec, const Value& value) {
    constexpr const char* kNoPredictor = "error: must enable predictor before %s\n";
    if (isTextRecognizer(c.typeId)) {
        if (!c.state.predictor) return c.failedWith(kNoPredictor, QU_ERR_INVALID_STATE);
        // Here spec.objectType is the id of a property, completion or prediction list size, and
        // not a type to build.
        if (!Object_setProperty(c.engine, c.state.predictor, spec.objectType, value.bytes, value.size))
            return c.lineFailed();
    }
    if (ConfigurationSettings* settings = c.run->settings) {
        if (!settings->enablePredictor.isSet || !settings->enablePredictor.value)
            return c.failedWith(kNoPredictor, QU_ERR_INVALID_STATE);
        record(settings, spec.setting, value);
    }
    return LineResult::kOk;
}

LineResult addWord(Command& c) {
    if (c.line.argumentCount == 0) return c.say("error: %s expects an argument\n");
    if (!isTextRecognizer(c.typeId)) return LineResult::kOk;
    // Takes the text from the first argument on instead of one word, so an entry may contain
    // blanks. It is read as a NUL-terminated string.
    const char* word = c.line.rest();
    ByteBuffer text{};
    struct Free {
        EngineCore* engine;
        ByteBuffer* buffer;
        ~Free() { CoreServices_free(engine, buffer->bytes); }
    } freeText{c.engine, &text};
    if (!composed(c, reinterpret_cast<const uint8_t*>(word), uint32_t(std::strlen(word)), &text))
        return c.failed("error: %s failed: could not read word string\n");
    // The first word creates the lexicon, and later words of the run join it. It is neither
    // compiled nor attached here: ScriptCommands_finishLexicon does both once, after the words
    // have been added.
    if (!c.run->lexicon) {
        c.run->lexicon = createHeld(c.engine, QU_TYPE_LEXICON);
        if (!c.run->lexicon) return c.failedWith("error: %s failed: could not create lexicon\n", QU_ERR_INTERNAL);
    }
    const auto* functions = publicTable<LexiconFunctions>(c.engine, Object_getTypeId(c.engine, c.run->lexicon));
    if (!functions || !functions->addWord || !functions->addWord(c.engine, c.run->lexicon, text.bytes, text.length))
        return c.failed("error: %s failed: could add word to lexicon\n");
    return LineResult::kOk;
}

// The last argument is the number and everything before it is the model name. The target must
// already hold shape knowledge, because the model is looked up there, so the resource has to be
// added by an earlier line.
LineResult setModelSensitivity(Command& c) {
    constexpr const char* kUsage = "error: %s expects the model name and a float argument between 0 and 1\n";
    uint32_t n = c.line.argumentCount;
    float sensitivity = 0;
    if (n < 2 || !parseFloatWord(c.engine, c.line, n - 1, &sensitivity) ||
        !(sensitivity >= 0.0f && sensitivity <= 1.0f))
        return c.say(kUsage);
    // Without a target the arguments are checked and nothing more: this command has no place in
    // the settings.
    if (!c.run->target) return LineResult::kOk;
    const uint8_t* name = c.line.word(0);
    // Measured from the first word to the end of the last but one, blanks included. With the
    // arguments my, model and 0.5, n is 3 and the name is "my model", 8 bytes.
    uint32_t nameLength = c.line.ends[n - 2] - c.line.begins[0];
    const IAttachTargetImplementation* attach = c.attachTarget();
    TypeHandle knowledgeType =
        TypeRegistry_getRecord(c.engine, QU_TYPE_SHAPE_KNOWLEDGE) ? TypeRegistry_find(c.engine, QU_TYPE_SHAPE_KNOWLEDGE)
                                                                  : nullptr;
    void* knowledge = nullptr;
    // A target without the interface and an unregistered knowledge type both count as zero
    // attached objects, so they end in the same message as a target that lacks the resource.
    int32_t count = attach && attach->getAttachedCount && knowledgeType ? attach->getAttachedCount(c.engine, c.run->target)
                                                                        : 0;
    // The first shape knowledge in attach order is used; models of a second one are not searched.
    for (int32_t i = 0; i < count && !knowledge; ++i) {
        void* object = attach->getAttachedAt ? attach->getAttachedAt(c.engine, c.run->target, uint32_t(i)) : nullptr;
        if (object && Object_isInstanceOf(c.engine, object, knowledgeType)) knowledge = object;
    }
    if (!knowledge) return c.failedWith("error: must AddResource SHAPE_KNOWLEDGE before %s\n", QU_ERR_INVALID_STATE);
    const auto* methods = reinterpret_cast<const ShapeKnowledgeMethods*>(static_cast<RefCountedObject*>(knowledge)->methods);
    const ShapeModel* model = nullptr;
    uint32_t models = methods->getModelCount ? methods->getModelCount(c.engine, knowledge) : 0;
    for (uint32_t i = 0; i < models && !model; ++i) {
        // Names match by length and bytes. For two empty names memcmp is skipped, since its
        // pointers must be valid even for a length of 0.
        const ShapeModel* candidate = methods->getModel ? methods->getModel(c.engine, knowledge, i) : nullptr;
        if (candidate && candidate->nameLength == nameLength &&
            (nameLength == 0 || std::memcmp(candidate->nameBytes, name, nameLength) == 0))
            model = candidate;
    }
    if (!model) {
        if (c.run->printer) {
            // The name ends at a blank before the float: a NUL there for the
            // message, and the line as it was afterwards.
            uint8_t saved = c.line.bytes[c.line.ends[n - 2]];
            c.line.bytes[c.line.ends[n - 2]] = 0;
            TextPrinter_printf(c.engine, c.run->printer, "error: %s: no such shape model \"%s\"\n", c.name,
                               reinterpret_cast<const char*>(name));
            c.line.bytes[c.line.ends[n - 2]] = saved;
        }
        return c.scope.raised() ? LineResult::kFailedWithCode : LineResult::kFailed;
    }
    // Any other target, such as a beautifier, passes once the model is known to exist, and nothing
    // is set on it.
    if (c.typeId != QU_TYPE_SHAPE_RECOGNIZER) return LineResult::kOk;
    const auto* recognizer =
        reinterpret_cast<const ShapeRecognizerMethods*>(static_cast<RefCountedObject*>(c.run->target)->methods);
    if (!recognizer->setModelDetectionSensitivity ||
        !recognizer->setModelDetectionSensitivity(c.engine, c.run->target, model, &sensitivity))
        return c.lineFailed();
    return LineResult::kOk;
}

// Bundle and configuration names NUL-terminated in place for the call, the
// line's bytes as they were afterwards.
struct TwoWords {
    // Needs at least two arguments, which configureObject checks first. While it lives, the line
    // reads as ending after the first argument, so a message that prints line.bytes, as lineFailed
    // does, would come out cut.
    ScriptLine& line;
    uint8_t saved[2];
    explicit TwoWords(ScriptLine& l) : line(l) {
        for (int i = 0; i < 2; ++i) {
            saved[i] = line.bytes[line.ends[i]];
            line.bytes[line.ends[i]] = 0;
        }
    }
    ~TwoWords() {
        // Undone in reverse order, the usual way to take back changes made one on top of the
        // other.
        for (int i = 1; i >= 0; --i) line.bytes[line.ends[i]] = saved[i];
    }
    const char* text(uint32_t i) const { return reinterpret_cast<const char*>(line.word(i)); }
};

LineResult configureObject(Command& c, const CommandSpec& spec) {
    if (c.line.argumentCount != 2)
        return c.say("error: %s expects BUNDLE_NAME and CONFIGURATION_NAME as arguments\n");
    // The command's reference is external: an object held by another one
    // refuses the properties its configuration sets. It is the only one
    // given up on a failure, so the object goes when nothing else holds it.
    TypeHandle type = TypeRegistry_getRecord(c.engine, spec.objectType) ? TypeRegistry_find(c.engine, spec.objectType)
                                                                         : nullptr;
    void* object = type ? TypeRegistry_createDefault(c.engine, type) : nullptr;
    // Until this succeeds nobody holds the new object, so a failure destroys it directly.
    // Afterwards it is given up by releasing the reference.
    if (object && !RefCountedObject_addExternalRef(c.engine, object)) {
        TypeRegistry_destroyObject(c.engine, object);
        object = nullptr;
    }
    if (!object)
        return c.failedWith("error: could not create underlying Recognizer (or Beautifier) during %s\n",
                            QU_ERR_INTERNAL);
    // Stays until the function returns, because the error message further down prints both names
    // as well as the nested run.
    TwoWords words(c.line);
    if (!ConfigurationManager_methods(c.manager)
             ->configureObject(c.engine, c.manager, words.text(0), words.text(1), object, c.run->printer)) {
        RefCountedObject_releaseExternalRef(c.engine, object, true);
        if (c.run->printer)
            TextPrinter_printf(c.engine, c.run->printer,
                               "error: %s failed: could not configure underlying Recognizer (or Beautifier) with %s "
                               "and %s\n",
                               c.name, words.text(0), words.text(1));
        return c.scope.raised() ? LineResult::kFailedWithCode : LineResult::kFailed;
    }
    // Without a target the object is still built and configured, so mistakes in the named
    // configuration show up in a run that collects settings.
    bool attached = !c.run->target || c.attach(object);
    RefCountedObject_releaseExternalRef(c.engine, object, true);
    if (!attached)
        return c.failedWith("error: %s failed: could not attach the configured object\n",
                            QU_ERR_CONFIGURATION_COMMAND_FAILED);
    return LineResult::kOk;
}

}  // namespace

// The checks run in a fixed order: kind, target type, command, arguments. Then the value is
// recorded in the settings, if the run has them, and set on the target. For "5" as character list
// size, row 2 accepts 1 to 20, marks charListSize as set, and gives a text recognizer four bytes
// holding 5.
LineResult ScriptCommands_run(EngineCore* engine, ConfigurationManager* manager, RunContext* run, ScriptLine& line,
                              uint32_t command, ScriptState& state) {
    int32_t kind = run->kind;
    // Gesture runs and runs of no kind take only the frame's commands.
    if (kind < QU_TARGET_KIND_TEXT || kind > QU_TARGET_KIND_ANALYZER) return LineResult::kOk;
    uint32_t typeId = run->target ? Object_getTypeId(engine, run->target) : 0;
    Command c{engine, manager, run, line, state, kScriptCommandNames[command], typeId, ErrorScope(engine)};
    // With settings the run goes on in spite of a target of the wrong type: the values are still
    // recorded, and propertyFor keeps them off that target.
    if (run->target && !fitsKind(typeId, kind) && !run->settings) return c.say(kInvalidProcessor[kind - 1]);
    // With nowhere to put a value the line is accepted unread, so even a wrong argument passes
    // here.
    if (!run->target && !run->settings) return LineResult::kOk;
    // Must come before the table is indexed: for a command below 5 the subtraction would wrap to
    // an index far outside it.
    if (!belongsToKind(command, kind)) return c.say("error: invalid command %s\n");
    const CommandSpec& spec = kCommands[command - kFirstKindCommand];
    Value value;
    if (!parseArgument(engine, line, spec.arg, spec.enumeration, value))
        return c.say(argumentMessage(spec.arg, spec.enumeration));
    switch (spec.special) {
        case Special::kNone: break;
        case Special::kCharacters: return setCharacters(c);
        // The optional bool was already checked, so a bad argument still fails; a good one gives
        // the warning and changes nothing.
        case Special::kTypesetOfSpaces: return c.say("warning: %s is deprecated\n", LineResult::kOk);
        case Special::kPredictor:
            // Recorded before the target is touched, since setPredictorListSize asks the settings
            // whether the predictor is enabled, even in a run without a target.
            record(run->settings, spec.setting, value);
            return enablePredictor(c, value);
        case Special::kPredictorListSize: return setPredictorListSize(c, spec, value);
        case Special::kInputType: {
            record(run->settings, spec.setting, value);
            uint32_t field = value.u32() == 3 ? QU_INPUT_TYPE_SINGLE_LINE_TEXT : QU_INPUT_TYPE_MULTI_LINE_TEXT;
            // The setting was recorded for any text run, but the property goes to this one type; a
            // QU_TYPE_TEXT_RECOGNIZER_BASE target is passed over without an error.
            if (typeId == QU_TYPE_TEXT_RECOGNIZER &&
                !Object_setProperty(engine, run->target, QU_PROP_TEXT_INPUT_TYPE, &field, sizeof field))
                return c.lineFailed();
            return LineResult::kOk;
        }
        case Special::kWord: return addWord(c);
        case Special::kModelSensitivity: return setModelSensitivity(c);
        case Special::kConfigureObject: return configureObject(c, spec);
    }
    // Recorded first, so the settings keep the value even when the target then refuses the
    // property and the line fails.
    record(run->settings, spec.setting, value);
    uint32_t id = run->target ? propertyFor(spec, typeId, kind) : 0;
    if (id && !Object_setProperty(engine, run->target, id, value.bytes, value.size)) return c.lineFailed();
    return LineResult::kOk;
}

// To be called when the script has no more words to add. Returns the number of errors to count, 0
// or 1, and 0 for a run that added no word. The run keeps its reference to the lexicon.
uint32_t ScriptCommands_finishLexicon(EngineCore* engine, RunContext* run) {
    if (!run->lexicon) return 0;
    ErrorScope scope(engine);
    const auto* functions = publicTable<LexiconFunctions>(engine, Object_getTypeId(engine, run->lexicon));
    const char* failure = nullptr;
    // Compiled before it is attached, and a lexicon that does not compile is not offered to the
    // target at all.
    if (!functions || !functions->compile || !functions->compile(engine, run->lexicon, nullptr, nullptr)) {
        failure = "error: failed to compile lexicon\n";
    } else {
        // A missing target or interface is reported as a failed attach.
        auto* attach = run->target ? static_cast<const IAttachTargetImplementation*>(
                                         Object_queryInterface(engine, run->target, QU_TYPE_IATTACH_TARGET))
                                   : nullptr;
        if (!attach || !attach->attach || !attach->attach(engine, run->target, run->lexicon))
            failure = "error: failed to attach lexicon\n";
    }
    // One counted error and nothing more: no code of the component's is
    // left to fail the rest of the end step.
    scope.recover();
    if (!failure) return 0;
    if (run->printer) TextPrinter_printf(engine, run->printer, "%s", failure);
    return 1;
}

}  // namespace qu
