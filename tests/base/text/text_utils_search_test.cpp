/*
 * Checks the TextUtils functions that search, compare, trim and copy text, and the base64 pair.
 * Where a function takes an end pointer, null stands for the NUL. The copying functions are tested
 * mainly at the limits of their buffers, which are filled with a marker byte first so that any
 * write shows. The buffer rules differ: the case copies answer a lack of room with 0xFFFFFFFF,
 * while the base64 functions return the length they need.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/text/text_utils.h"

namespace qu {
namespace {

TEST(TextUtilsSearch, LengthsAndSearches) {
    const char* text = "hello world";
    EXPECT_EQ(TextUtils_length(nullptr, text), 11u);
    EXPECT_EQ(TextUtils_length(nullptr, ""), 0u);
    EXPECT_EQ(TextUtils_findChar(nullptr, text, 'o'), text + 4);
    EXPECT_EQ(TextUtils_findChar(nullptr, text, 0), text + 11);  // the NUL itself
    EXPECT_EQ(TextUtils_findChar(nullptr, text, 'z'), nullptr);
    EXPECT_EQ(TextUtils_findText(nullptr, text, "wor"), text + 6);
    // An empty search text is found at the very start, not reported as missing.
    EXPECT_EQ(TextUtils_findText(nullptr, text, ""), text);
    // The first five letters match at offset 6, but the text ends before the s.
    EXPECT_EQ(TextUtils_findText(nullptr, text, "worlds"), nullptr);
}

TEST(TextUtilsSearch, ComparisonsAreUnsigned) {
    EXPECT_EQ(TextUtils_compare(nullptr, "abc", "abc"), 0);
    // compare gives exactly -1, 0 or 1. For compareN the tests below ask only for the sign of an
    // unequal result, so no particular number is promised.
    EXPECT_EQ(TextUtils_compare(nullptr, "abc", "abd"), -1);
    EXPECT_EQ(TextUtils_compare(nullptr, "abcd", "abc"), 1);
    EXPECT_EQ(TextUtils_compare(nullptr, "\xC3\xA9", "z"), 1);  // 0xC3 above 'z'
    // The difference sits in the fourth byte and is not reached with a limit of 3.
    EXPECT_EQ(TextUtils_compareN(nullptr, "abcX", "abcY", 3), 0);
    EXPECT_LT(TextUtils_compareN(nullptr, "abcX", "abcY", 4), 0);
    // 0xFF must count as 255, above 'a' (97); as a signed char it would be -1 and the order would
    // turn round.
    EXPECT_GT(TextUtils_compareN(nullptr, "\xFF", "a", 1), 0);
}

TEST(TextUtilsSearch, Trimming) {
    // An array, not a literal, because trimming cuts the text in place by writing a NUL into it.
    char text[] = " \t a b \r\n\v\f";
    EXPECT_STREQ(TextUtils_trim(nullptr, text), "a b");
    char blanks[] = " \t ";
    EXPECT_STREQ(TextUtils_trim(nullptr, blanks), "");
    EXPECT_EQ(TextUtils_trim(nullptr, blanks), blanks);
    char tail[] = "x  ";
    EXPECT_EQ(TextUtils_trimEnd(nullptr, tail), tail);
    // The array itself now reads "x", so the cut happened in the caller's memory and no copy was
    // made.
    EXPECT_STREQ(tail, "x");
    const char* lead = "\n\n y";
    EXPECT_EQ(TextUtils_skipBlanks(nullptr, lead), lead + 3);
    // The bound wins although a third blank follows; with a null end the skipping goes on to the y
    // at offset 3.
    EXPECT_EQ(TextUtils_skipBlanksBounded(nullptr, lead, lead + 2), lead + 2);
    EXPECT_EQ(TextUtils_skipBlanksBounded(nullptr, lead, nullptr), lead + 3);
}

TEST(TextUtilsSearch, PrefixesAndSuffixes) {
    const char* text = "archive.zip";
    EXPECT_TRUE(TextUtils_startsWith(nullptr, text, nullptr, "arch", nullptr));
    EXPECT_TRUE(TextUtils_startsWith(nullptr, text, nullptr, "", nullptr));
    EXPECT_FALSE(TextUtils_startsWith(nullptr, text, text + 3, "arch", nullptr));  // text shorter
    EXPECT_TRUE(TextUtils_startsWith(nullptr, text, nullptr, "archer", "archer" + 4));
    EXPECT_TRUE(TextUtils_endsWith(nullptr, text, nullptr, ".zip", nullptr));
    // The end at offset 7 makes the text "archive", so the suffix is looked for there and not at
    // the NUL.
    EXPECT_TRUE(TextUtils_endsWith(nullptr, text, text + 7, "hive", nullptr));
    // The suffix is longer than the text, which has to be noticed before stepping back from the
    // end.
    EXPECT_FALSE(TextUtils_endsWith(nullptr, "zip", nullptr, ".zip", nullptr));
    EXPECT_TRUE(TextUtils_endsWith(nullptr, "", nullptr, "", nullptr));
}

TEST(TextUtilsSearch, AsciiCaseCopies) {
    char buffer[8];
    // The result is a count of bytes, not characters: three letters and the two bytes of one UTF-8
    // character make 5.
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, "AbC\xC3\x89", nullptr, buffer, 8), 5u);
    EXPECT_STREQ(buffer, "abc\xC3\x89");  // only ASCII letters change
    EXPECT_EQ(TextUtils_toUpperAscii(nullptr, "a-z", nullptr, buffer, 8), 3u);
    EXPECT_STREQ(buffer, "A-Z");

    // With an end: too long gives -1 and writes nothing.
    const char* text = "ABCDEFGH";
    std::memset(buffer, 'x', sizeof buffer);
    // Eight letters and the NUL need 9 bytes, one more than the buffer has. With seven letters
    // below, the NUL takes the last byte.
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, text, text + 8, buffer, 8), 0xFFFFFFFFu);
    EXPECT_EQ(buffer[0], 'x');
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, text, text + 7, buffer, 8), 7u);
    EXPECT_STREQ(buffer, "abcdefg");

    // Without an end: size - 1 bytes converted, no NUL when the text goes on.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, "ABCDEFGHIJ", nullptr, buffer, 4), 0xFFFFFFFFu);
    // The x at index 3 is the proof that no NUL was written. The explicit length is needed for
    // that reason, as the buffer cannot be read as a C string here.
    EXPECT_EQ(std::string(buffer, 4), "abcx");
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, "ABC", nullptr, buffer, 4), 3u);
    EXPECT_STREQ(buffer, "abc");
    // Even an empty text needs one byte for its NUL, so a size of 0 fails.
    EXPECT_EQ(TextUtils_toLowerAscii(nullptr, "", nullptr, buffer, 0), 0xFFFFFFFFu);
}

// Both sides are C strings measured with strlen, so bytes must not contain a zero; the round trip
// over all byte values covers that one.
struct Base64Case {
    const char* bytes;
    const char* text;
};

// RFC 4648, section 10.
constexpr Base64Case kRfcVectors[] = {
    {"", ""},         {"f", "Zg=="},        {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(TextUtilsBase64, RfcVectors) {
    for (const Base64Case& c : kRfcVectors) {
        int32_t n = static_cast<int32_t>(std::strlen(c.bytes));
        int32_t encodedLength = static_cast<int32_t>(std::strlen(c.text));
        char text[16];
        // The fill makes sure that the NUL which EXPECT_STREQ relies on comes from the encoder,
        // for the empty input too.
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(TextUtils_base64Encode(nullptr, reinterpret_cast<const uint8_t*>(c.bytes), n, text, 16),
                  encodedLength);
        EXPECT_STREQ(text, c.text);
        // Decoding an empty text is an error and gives -1, as BufferRules checks, so the empty
        // vector goes one way only.
        if (encodedLength == 0) continue;
        uint8_t bytes[16];
        EXPECT_EQ(TextUtils_base64Decode(nullptr, c.text, encodedLength, bytes, 16), n);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), n), c.bytes);
    }
}

TEST(TextUtilsBase64, AllByteValuesRoundTrip) {
    uint8_t bytes[256];
    for (int i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(255 - i);
    char text[400];
    int32_t length = TextUtils_base64Encode(nullptr, bytes, 256, text, 400);
    // 256 bytes are 85 full groups of three and one byte left over, so 86 groups of four
    // characters: 344.
    ASSERT_EQ(length, 344);
    uint8_t back[256];
    ASSERT_EQ(TextUtils_base64Decode(nullptr, text, length, back, 256), 256);
    EXPECT_EQ(std::memcmp(bytes, back, 256), 0);
}

TEST(TextUtilsBase64, BufferRules) {
    const uint8_t* foo = reinterpret_cast<const uint8_t*>("foo");
    char text[8];
    std::memset(text, 'x', sizeof text);
    // The result is the length needed, not the length written, so a caller has to compare it with
    // the size passed in to know whether the text is there.
    EXPECT_EQ(TextUtils_base64Encode(nullptr, foo, 3, text, 3), 4);  // too small: nothing written
    EXPECT_EQ(text[0], 'x');
    EXPECT_EQ(TextUtils_base64Encode(nullptr, foo, 3, text, 4), 4);  // exactly full: no NUL
    // Five characters are compared so that the x behind the text shows that no NUL was added.
    EXPECT_EQ(std::string(text, 5), "Zm9vx");

    uint8_t bytes[8];
    std::memset(bytes, 0xAA, sizeof bytes);
    // "Zm8=" holds the two bytes "fo". The needed size is returned and the one-byte buffer stays
    // as it was.
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "Zm8=", 4, bytes, 1), 2);  // one byte short
    EXPECT_EQ(bytes[0], 0xAA);
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "Zm8=", 4, bytes, 2), 2);
    EXPECT_EQ(bytes[2], 0xAA);  // no NUL
    // The length must be a multiple of four and not zero. The third failure below is a character
    // outside the alphabet.
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "Zm9vY", 5, bytes, 8), -1);
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "", 0, bytes, 8), -1);
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "Zm9v*m8=", 8, bytes, 8), -1);
    // Decoding stores group by group, so an error in the second group leaves the first in the
    // buffer. After -1 the buffer may have changed.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 3), "foo");  // the group before stays
    EXPECT_EQ(TextUtils_base64Decode(nullptr, "Z=9v", 4, bytes, 8), 3);  // '=' inside counts as 0
}

}  // namespace
}  // namespace qu
