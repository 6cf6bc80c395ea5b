// Byte-text functions (TextUtils, type 55): lengths and searches,
// comparisons, copies, trimming, keyword matching, parsers and formatters of
// numbers, booleans and colours, edit distance, a line reader over the
// engine's streams, ASCII case copies and base64.
//
// Text ranges are (start, end): with an end the text is the bytes before it,
// with NULL it runs to its NUL. Parsers answer the position after what they
// consumed, or NULL with the output untouched.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kTextUtilsTypeId = QU_TYPE_TEXT_UTILS;
constexpr uint32_t kTextUtilsVersion = ClassKit_version(1, 1);

// Parse flags.
constexpr uint32_t kParseSkipBlanks = 1;
constexpr uint32_t kParseIgnoreCase = 2;  // keywords match ASCII letters in either case
constexpr uint32_t kParseUnsigned = 4;    // a sign fails; parseInt32 takes 0..4294967295

// Line reader flags.
constexpr uint32_t kLineKeepEnd = 1;
constexpr uint32_t kLineSkipLeadingBlanks = 2;
constexpr uint32_t kLineTrimTrailingBlanks = 4;
constexpr uint32_t kLineSkipEmpty = 8;

constexpr uint32_t kLineEndOfSource = QU_LINE_END_OF_SOURCE;

using ::LineCharacterSource;

using ::LineReader;

uint32_t TextUtils_length(EngineCore* engine, const char* text);
const char* TextUtils_findChar(EngineCore* engine, const char* text, int byte);
const char* TextUtils_findText(EngineCore* engine, const char* text, const char* pattern);
int32_t TextUtils_compare(EngineCore* engine, const char* a, const char* b);
int32_t TextUtils_compareN(EngineCore* engine, const char* a, const char* b, uint32_t n);
char* TextUtils_duplicate(EngineCore* engine, const char* start, const char* end);
// Joins the texts up to the first NULL, at most 20 of them.
char* TextUtils_concat(EngineCore* engine, const char* text, ...);
char* TextUtils_trim(EngineCore* engine, char* text);
const char* TextUtils_skipBlanks(EngineCore* engine, const char* text);
char* TextUtils_trimEnd(EngineCore* engine, char* text);
bool TextUtils_startsWith(EngineCore* engine, const char* start, const char* end, const char* prefix,
                          const char* prefixEnd);
bool TextUtils_endsWith(EngineCore* engine, const char* start, const char* end, const char* suffix,
                        const char* suffixEnd);
const char* TextUtils_skipBlanksBounded(EngineCore* engine, const char* start, const char* end);
// The keywords follow the index pointer, ended by NULL; the first that is a
// prefix of the text wins and an empty one matches at once.
const char* TextUtils_matchKeyword(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                   uint32_t* index, ...);
const char* TextUtils_parseBool(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                uint8_t* value);
const char* TextUtils_parseInt32(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 uint32_t base, int32_t* value);
const char* TextUtils_parseInt64(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 uint32_t base, int64_t* value);
const char* TextUtils_parseFloat(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 float* value);
const char* TextUtils_parseDouble(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                  double* value);
const char* TextUtils_parseColor(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 uint32_t* colour);
// Formatters answer the length the text needs and write it with its NUL only
// when the buffer holds both.
uint32_t TextUtils_formatBool(EngineCore* engine, uint8_t value, char* buffer, uint32_t size);
uint32_t TextUtils_formatUnsigned(EngineCore* engine, uint64_t value, char* buffer, uint32_t size, uint32_t radix);
uint32_t TextUtils_formatSigned(EngineCore* engine, int64_t value, char* buffer, uint32_t size);
// Shortens the digits until the text fits; see the source for the rule.
uint32_t TextUtils_formatDouble(EngineCore* engine, double value, char* buffer, uint32_t size, int32_t precision);
int32_t TextUtils_editDistance(EngineCore* engine, const uint8_t* a, uint32_t lengthA, const uint8_t* b,
                               uint32_t lengthB);
bool TextUtils_readLine(EngineCore* engine, LineReader* reader, void* source, ByteBuffer* output,
                        const CharsetCodec* outputCodec);
uint32_t TextUtils_toLowerAscii(EngineCore* engine, const char* start, const char* end, char* buffer, uint32_t size);
uint32_t TextUtils_toUpperAscii(EngineCore* engine, const char* start, const char* end, char* buffer, uint32_t size);
int32_t TextUtils_base64Encode(EngineCore* engine, const uint8_t* bytes, int32_t length, char* buffer, int32_t size);
int32_t TextUtils_base64Decode(EngineCore* engine, const char* text, int32_t length, uint8_t* buffer, int32_t size);

// CSS hsl() to rgb with the hue in radians, in place: (hue, saturation,
// lightness, alpha) become (red, green, blue, alpha), channels in 0..1.
void Color_hslToRgb(float* components);
float Color_hueToChannel(float m1, float m2, float x);

using ::TextUtilsFunctions;

extern const TextUtilsFunctions TextUtils_functions;
extern const TypeRecord TextUtils_typeRecord;

}  // namespace qu
