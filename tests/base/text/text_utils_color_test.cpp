/*
 * Runs colour texts in CSS notation through TextUtils_parseColor, which answers the position
 * behind the colour, or null if there is none. Further tests cover leading blanks, the end of the
 * range and the HSL helpers called directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/text/text_utils.h"

namespace qu {
namespace {

// `colour` is packed as 0xRRGGBBAA, with FF for an alpha that is not given. Rows that are not `ok`
// do not use `consumed`.
struct ColorCase {
    const char* text;
    bool ok;
    uint32_t colour;
    int consumed;  // -1: the whole text
};

TEST(TextUtilsColor, Table) {
    // Short hex digits are doubled, so `#ABCD` gives AABBCCDD. Half a turn, 200 grad and pi rad
    // are all 180 degrees, hence cyan three times. In `hwb(0 60% 60%)` white and black exceed 100%
    // together and are scaled: 0.6 / 1.2 = 0.5, a grey of 127.5 that rounds to 0x80.
    const ColorCase cases[] = {
        {"#abc", true, 0xAABBCCFF, -1},
        {"#ABCD", true, 0xAABBCCDD, -1},
        {"#abcde", false, 0, 0},
        {"#12345678", true, 0x12345678, -1},
        {"#102030;", true, 0x102030FF, 7},
        {"#", false, 0, 0},
        {"#ab", false, 0, 0},
        {"rgb(255, 0, 0)", true, 0xFF0000FF, -1},
        {"rgb(100% 0% 0% / 50%)", true, 0xFF000080, -1},  // 127.5 rounds up
        {"rgb(10,20,30,0.5)", true, 0x0A141E80, -1},
        {"rgba(1 2 3)", true, 0x010203FF, -1},
        {"rgba( 1 2 3 )x", true, 0x010203FF, 13},
        {"rgb(1,2 3)", false, 0, 0},
        {"rgb(1 2 3, 1)", false, 0, 0},
        {"rgb(1 2 3 / 1", false, 0, 0},
        {"rgb (1 2 3)", false, 0, 0},
        {"rgb(1 2)", false, 0, 0},
        {"rgb(300 -5 127.5)", true, 0xFF0080FF, -1},  // clamped, halves away from zero
        {"RGB(1 2 3)", false, 0, 0},
        {"hsl(120deg, 100%, 50%)", true, 0x00FF00FF, -1},
        {"hsl(0.5turn 100% 50%)", true, 0x00FFFFFF, -1},
        {"hsl(200grad 1 0.5)", true, 0x00FFFFFF, -1},
        {"hsl(3.14159265rad 1 0.5)", true, 0x00FFFFFF, -1},
        {"hsla(240 100% 50% / 0)", true, 0x0000FF00, -1},
        {"hsl(-120 100% 50%)", true, 0x0000FFFF, -1},
        {"hsl(0 0% 100%)", true, 0xFFFFFFFF, -1},
        {"hwb(0 60% 60%)", true, 0x808080FF, -1},
        {"hwb(120 0% 0%)", true, 0x00FF00FF, -1},
        {"hwb(0 100% 0%)", true, 0xFFFFFFFF, -1},
        {"cmyk(1 2 3)", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const ColorCase& c : cases) {
        // A value that a refused text must leave as it is.
        uint32_t colour = 0xDEADBEEF;
        const char* after = TextUtils_parseColor(nullptr, c.text, nullptr, 0, &colour);
        // Stops the test on a mismatch, because the distance taken below needs a pointer into the
        // text.
        ASSERT_EQ(after != nullptr, c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(colour, 0xDEADBEEFu) << c.text;
            continue;
        }
        EXPECT_EQ(colour, c.colour) << c.text << std::hex << " got " << colour;
        int consumed = c.consumed < 0 ? static_cast<int>(std::strlen(c.text)) : c.consumed;
        EXPECT_EQ(after - c.text, consumed) << c.text;
    }
}

TEST(TextUtilsColor, BlanksAndRangeEnd) {
    uint32_t colour = 0;
    const char* text = "  #fff";
    EXPECT_EQ(TextUtils_parseColor(nullptr, text, nullptr, 0, &colour), nullptr);
    // With the flag set the two blanks are skipped but still count in the answer: 2 + 4 = 6.
    EXPECT_EQ(TextUtils_parseColor(nullptr, text, nullptr, 1, &colour), text + 6);
    EXPECT_EQ(colour, 0xFFFFFFFFu);
    // The end cuts '#ffff' to '#fff'.
    text = "#ffff";
    EXPECT_EQ(TextUtils_parseColor(nullptr, text, text + 4, 0, &colour), text + 4);
    EXPECT_EQ(TextUtils_parseColor(nullptr, text, text, 1, &colour), nullptr);
}

TEST(TextUtilsColor, HslConversionInPlace) {
    // Lightness 0.25 at full saturation gives channels between 0 and 0.25 * 2 = 0.5, and hue 0
    // puts red at the top. The alpha passes through unchanged.
    float c[4] = {0, 1, 0.25f, 0.5f};  // dark red
    Color_hslToRgb(c);
    EXPECT_FLOAT_EQ(c[0], 0.5f);
    EXPECT_FLOAT_EQ(c[1], 0);
    EXPECT_FLOAT_EQ(c[2], 0);
    EXPECT_FLOAT_EQ(c[3], 0.5f);
    // The hue counts sixths of the circle and wraps by 6, so -0.5 is 5.5 and 6.5 is 0.5. At 3.5
    // the channel is halfway down from 1 to 0.
    EXPECT_FLOAT_EQ(Color_hueToChannel(0, 1, -0.5f), 0);    // 5.5: m1
    EXPECT_FLOAT_EQ(Color_hueToChannel(0, 1, 6.5f), 0.5f);  // 0.5
    EXPECT_FLOAT_EQ(Color_hueToChannel(0, 1, 3.5f), 0.5f);
}

}  // namespace
}  // namespace qu
