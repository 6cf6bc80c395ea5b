/*
 * Counts grapheme clusters by stepping an iterator over the UTF-8 bytes, without copying them.
 */
#include "ink/model/ink_text.h"

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/unicode/unicode_data.h"

namespace qu {

uint32_t InkText_countClusters(EngineCore* engine, const uint8_t* text, uint32_t length, uint32_t limit) {
    const ByteBuffer buffer{const_cast<uint8_t*>(text), length, length};
    GraphemeIterator it;
    UnicodeData_graphemesBegin(engine, &it, &buffer, CharsetRegistry_byId(engine, kCharsetUtf8));
    uint32_t clusters = 0;
    // The limit is tested first, so a long text is not walked past it; a limit of 0 gives 0.
    while (clusters < limit && UnicodeData_graphemesHasNext(engine, &it)) {
        uint32_t codePoints[4];
        UnicodeData_graphemesNext(engine, &it, codePoints, 4);
        ++clusters;
    }
    return clusters;
}

}  // namespace qu
