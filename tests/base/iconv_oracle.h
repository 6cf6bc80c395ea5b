// glibc iconv as the oracle for transcoding valid text: the charsets by
// their iconv names, and conversion of code points into each of them.
// Charsets that write a byte-order mark are the little-endian form behind
// their mark.
#pragma once

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <vector>

#include "base/charset/codec_support.h"

namespace qu::test {

struct IconvCharset {
    uint32_t id;
    const char* iconvName;
    std::vector<uint8_t> mark;  // what our encoder puts first
};

inline const std::vector<IconvCharset>& IconvOracle_charsets() {
    static const std::vector<IconvCharset> charsets = {
        {kCharsetUsAscii, "ASCII", {}},           {kCharsetIso8859_1, "ISO-8859-1", {}},
        {kCharsetIso8859_15, "ISO-8859-15", {}},  {kCharsetWindows1252, "CP1252", {}},
        {kCharsetUtf8, "UTF-8", {}},              {kCharsetUtf8Bom, "UTF-8", {}},
        {kCharsetUtf16, "UTF-16LE", {0xFF, 0xFE}}, {kCharsetUtf16Be, "UTF-16BE", {}},
        {kCharsetUtf16Le, "UTF-16LE", {}},        {kCharsetUtf32, "UTF-32LE", {0xFF, 0xFE, 0, 0}},
        {kCharsetUtf32Be, "UTF-32BE", {}},        {kCharsetUtf32Le, "UTF-32LE", {}},
    };
    return charsets;
}

// Sample texts: what every charset holds, then texts only wider ones hold.
inline const std::vector<std::vector<uint32_t>>& IconvOracle_texts() {
    static const std::vector<std::vector<uint32_t>> texts = {
        {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x21, 0x20, 0x7E},
        {0x63, 0x61, 0x66, 0xE9, 0x20, 0xFC, 0xDF},
        {0x20AC, 0x160, 0x17D, 0x152, 0x178},
        {0x41, 0x3A9, 0x4E2D, 0x1F600, 0x10FFFF, 0xFFFD},
    };
    return texts;
}

inline std::vector<uint8_t> IconvOracle_utf32le(const std::vector<uint32_t>& text) {
    std::vector<uint8_t> bytes;
    for (uint32_t c : text)
        for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(c >> (8 * i)));
    return bytes;
}

// Converts with iconv; false when iconv refuses the input.
inline bool IconvOracle_convert(const char* to, const char* from, const std::vector<uint8_t>& in,
                                std::vector<uint8_t>* out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == iconv_t(-1)) return ADD_FAILURE() << "iconv " << from << " -> " << to, false;
    out->assign(in.size() * 4 + 16, 0);
    char* src = reinterpret_cast<char*>(const_cast<uint8_t*>(in.data()));
    char* dst = reinterpret_cast<char*>(out->data());
    size_t srcLeft = in.size(), dstLeft = out->size();
    bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1);
    iconv_close(cd);
    out->resize(out->size() - dstLeft);
    return ok;
}

// The text in the charset, behind its mark; false when the charset cannot hold it.
inline bool IconvOracle_encode(const IconvCharset& charset, const std::vector<uint32_t>& text,
                               std::vector<uint8_t>* out) {
    bool ok = IconvOracle_convert(charset.iconvName, "UTF-32LE", IconvOracle_utf32le(text), out);
    out->insert(out->begin(), charset.mark.begin(), charset.mark.end());
    return ok;
}

}  // namespace qu::test
