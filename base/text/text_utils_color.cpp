// CSS colour texts: '#rgb', '#rgba', '#rrggbb', '#rrggbbaa' and the rgb(),
// hsl() and hwb() forms (with or without 'a'), into 0xRRGGBBAA.
#include <cmath>

#include "base/string/text_range.h"
#include "base/text/text_utils.h"

namespace qu {

namespace {

// Reads a colour text by its first character: TextUtils_parseColor sends what follows '#' to the
// hex parser and any other text to the functional one. Both work on their own copy of the range,
// answer the position behind the colour or NULL, and write *colour only on success. The functional
// forms collect four floats; hsl and hwb turn the first three into red, green and blue through
// Color_hslToRgb before packChannel clamps and packs them.
constexpr float kTwoPi = 6.2831855f;

// The values are the positions of "rgb", "hsl" and "hwb" in the keyword list of
// parseFunctionalColor, which casts the matched index to this type.
enum class ColorKind : uint32_t { Rgb = 0, Hsl = 1, Hwb = 2 };

bool isHexDigit(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

uint32_t packChannel(float value) {
    float rounded = std::round(value);  // halves away from zero
    if (!(rounded > 0)) return 0;       // also NaN
    // Clamped before the cast, since converting a float too large for the integer type is
    // undefined.
    return rounded >= 255 ? 255u : static_cast<uint32_t>(rounded);
}

const char* parseHexColor(EngineCore* engine, TextRange range, uint32_t* colour) {
    const char* digits = range.at;
    uint32_t count = 0;
    while (!range.atEnd() && isHexDigit(static_cast<uint8_t>(*range.at))) {
        ++range.at;
        ++count;
    }
    // The loop takes all hex digits in a row, so '#12345' fails instead of being read as four
    // digits and a rest.
    if (count != 3 && count != 4 && count != 6 && count != 8) return nullptr;
    int32_t read;
    if (!TextUtils_parseInt32(engine, digits, range.at, kParseUnsigned, 16, &read)) return nullptr;
    // Eight digits fill all 32 bits, so a value such as ff000080 arrives negative; the cast gives
    // the bits back.
    uint32_t v = static_cast<uint32_t>(read);
    if (count <= 4) {
        // Short forms: each digit doubled, alpha 0xF unless given.
        if (count == 3) v = v << 4 | 0xF;
        uint32_t doubled = 0;
        // '#f80' is 0xF80, with alpha 0xF80F, and becomes 0xFF8800FF.
        for (int shift = 12; shift >= 0; shift -= 4) doubled = doubled << 8 | ((v >> shift) & 0xF) * 0x11u;
        v = doubled;
    } else if (count == 6) {
        v = v << 8 | 0xFF;
    }
    *colour = v;
    return range.at;
}

// One component with its optional unit or '%', blanks after it skipped.
bool readComponent(EngineCore* engine, TextRange& range, ColorKind kind, int k, float* value) {
    double number;
    const char* after = TextUtils_parseDouble(engine, range.at, range.end, kParseSkipBlanks, &number);
    if (!after) return false;
    range.at = after;
    float v = static_cast<float>(number);
    if (k == 0 && kind != ColorKind::Rgb) {
        uint32_t unit = 4;
        range.at = TextUtils_matchKeyword(engine, range.at, range.end, 0, &unit, "deg", "grad", "rad", "turn", "",
                                          nullptr);
        // The cases are positions in the keyword list: grad 1, rad 2, turn 3, with deg under
        // default. All end in radians, so 100grad and 90deg are both a quarter of kTwoPi.
        switch (unit) {
            case 1:
                v = v * kTwoPi / 400;
                break;
            case 2:
                break;
            case 3:
                v = v * kTwoPi;
                break;
            default:
                v = v * kTwoPi / 360;
                break;
        }
    } else if (range.take('%')) {
        v = v / 100;
        // Rgb channels count to 255 but alpha stays a fraction: 50% is 127.5 as a channel and 0.5
        // as alpha.
        if (kind == ColorKind::Rgb && k < 3) v = v * 255;
    }
    range.skipBlanks();
    *value = v;
    return true;
}

const char* parseFunctionalColor(EngineCore* engine, TextRange range, uint32_t* colour) {
    uint32_t kindIndex;
    const char* after = TextUtils_matchKeyword(engine, range.at, range.end, 0, &kindIndex, "rgb", "hsl", "hwb",
                                               nullptr);
    if (!after) return nullptr;
    ColorKind kind = static_cast<ColorKind>(kindIndex);
    range.at = after;
    range.take('a');
    if (!range.take('(')) return nullptr;
    float c[4] = {0, 0, 0, 1};
    bool commas = false;
    for (int k = 0; k < 4; ++k) {
        // Alpha may be left out; c[3] then keeps its 1.
        if (k == 3 && range.take(')')) break;
        if (k == 1) {
            // The separator after the first component settles the form: 'rgb(1, 2, 3, 0.5)' needs
            // its commas throughout, 'rgb(1 2 3 / 0.5)' takes a slash before alpha.
            commas = range.take(',');
        } else if (k == 2 && commas) {
            if (!range.take(',')) return nullptr;
        } else if (k == 3) {
            if (!range.take(commas ? ',' : '/')) return nullptr;
        }
        if (!readComponent(engine, range, kind, k, &c[k])) return nullptr;
        if (k == 3 && !range.take(')')) return nullptr;
    }
    float alpha = c[3];
    if (kind == ColorKind::Hsl) {
        Color_hslToRgb(c);
        for (int i = 0; i < 3; ++i) c[i] *= 255;
    } else if (kind == ColorKind::Hwb) {
        float w = std::fmin(std::fmax(c[1], 0.0f), 1.0f);
        float b = std::fmin(std::fmax(c[2], 0.0f), 1.0f);
        // White and black beyond a whole keep only their proportion: 0.75 and 0.75 become 0.5
        // each, a grey with no hue left.
        if (w + b > 1) {
            float sum = w + b;
            w /= sum;
            b /= sum;
        }
        // Full saturation at half lightness gives the pure hue, which is then squeezed between w
        // and 1 - b.
        float hue[4] = {c[0], 1.0f, 0.5f, 1.0f};
        Color_hslToRgb(hue);
        for (int i = 0; i < 3; ++i) c[i] = (hue[i] * (1 - w - b) + w) * 255;
    }
    *colour = packChannel(c[0]) << 24 | packChannel(c[1]) << 16 | packChannel(c[2]) << 8 | packChannel(alpha * 255);
    return range.at;
}

}  // namespace

float Color_hueToChannel(float m1, float m2, float x) {
    // x counts sixths of a turn. One correction each way is enough because the caller passes a hue
    // of 0 to 6 shifted by at most 2.
    if (x < 0) x += 6;
    if (x >= 6) x -= 6;
    if (x < 1) return m1 + (m2 - m1) * x;
    if (x < 3) return m2;
    if (x < 4) return m1 + (m2 - m1) * (4 - x);
    return m1;
}

void Color_hslToRgb(float* components) {
    // fmod keeps the sign of its input, so a turn is added and the remainder taken again: -90
    // degrees becomes 270.
    float h = std::fmod(std::fmod(components[0], kTwoPi) + kTwoPi, kTwoPi);
    float hue = h * 6 / kTwoPi;
    float s = std::fmin(std::fmax(components[1], 0.0f), 1.0f);
    float l = std::fmin(std::fmax(components[2], 0.0f), 1.0f);
    // With s 1 and l 0.5, m2 is 1 and m1 is 0; hue 0 then gives 1, 0, 0, which is red.
    float m2 = l > 0.5f ? l + s - l * s : l * (s + 1);
    float m1 = 2 * l - m2;
    components[0] = Color_hueToChannel(m1, m2, hue + 2);
    components[1] = Color_hueToChannel(m1, m2, hue);
    components[2] = Color_hueToChannel(m1, m2, hue - 2);
}

const char* TextUtils_parseColor(EngineCore* engine, const char* start, const char* end, uint32_t flags,
                                 uint32_t* colour) {
    if (!start) return nullptr;
    TextRange range{start, end};
    if (flags & kParseSkipBlanks) range.skipBlanks();
    if (range.atEnd()) return nullptr;
    if (range.take('#')) return parseHexColor(engine, range, colour);
    return parseFunctionalColor(engine, range, colour);
}

}  // namespace qu
