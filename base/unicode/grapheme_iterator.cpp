// Cuts encoded text into grapheme clusters by the engine's own rules, with
// one code point of look-ahead.
#include "base/unicode/unicode_data.h"

namespace qu {
namespace {

// Walks encoded text forward and decides, pair by pair, whether the next code point stays in the
// current cluster. Begin sets the iterator to the start of the buffer, then HasNext and Next
// alternate until the text runs out. Next must read one code point too far to find a boundary, so
// it parks that code point and its break flags in the iterator for the following call. For a,
// U+0301, b the first call returns 2 and parks b; the second returns 1 without decoding b again.
constexpr uint32_t kNoProperty = 0xFFFFFFFFu;
constexpr uint32_t kZeroWidthJoiner = 0x200D;
constexpr uint32_t kBreakBefore = kGraphemeCR | kGraphemeLF | kGraphemeControl;

// Unsigned wrap-around sends values below 0x1F1E6 far above the limit, so one comparison checks
// both ends.
bool isRegionalIndicator(uint32_t c) { return c - 0x1F1E6 <= 0x1F1FF - 0x1F1E6; }
bool isArabicAlef(uint32_t c) { return c == 0x0622 || c == 0x0623 || c == 0x0625 || c == 0x0627 || c == 0x0671; }
bool joinsAcrossVirama(uint32_t script) {
    return script == kScriptDevanagari || script == kScriptGujarati || script == kScriptTamil;
}

struct ClusterState {
    uint32_t base;
    uint32_t previous;  // pp: the code point before p, kNoCodePoint while none
    uint32_t p;
    uint32_t pFlags;
    uint32_t count;
    bool emojiSequence;
};

// True when c joins the cluster that ends with p.
bool joins(ClusterState& s, uint32_t c, uint32_t cFlags) {
    uint32_t p = s.p, pf = s.pFlags;
    if ((pf & kGraphemeCR) && (cFlags & kGraphemeLF)) return true;
    // U+0083 joins on both sides, even next to CR, LF or a control, so this test has to precede
    // the break test below.
    if (p == 0x0083 || c == 0x0083) return true;
    if ((pf | cFlags) & kBreakBefore) return false;
    if (((pf & kGraphemeL) && (cFlags & (kGraphemeL | kGraphemeV | kGraphemeLV | kGraphemeLVT))) ||
        ((pf & (kGraphemeV | kGraphemeLV)) && (cFlags & (kGraphemeV | kGraphemeT))) ||
        ((pf & (kGraphemeT | kGraphemeLVT)) && (cFlags & kGraphemeT)))
        return true;
    if (c == 0x200C) return false;
    if (c == kZeroWidthJoiner) return s.emojiSequence || UnicodeData_isExtendedPictographic(s.base);
    // Must come before the Extend test, which could otherwise join it.
    if (c == 0x0651) return false;
    if (cFlags & kGraphemeExtend) return c != 0x0E33;
    if (pf & kGraphemePrepend) return true;
    if (p == kZeroWidthJoiner && UnicodeData_isExtendedPictographic(c)) {
        // A joiner can open a cluster itself, leaving base as U+200D; moving base here lets a
        // further joiner attach.
        s.base = c;
        s.emojiSequence = true;
        return true;
    }
    // The count limits flags to pairs: of four indicators in a row, the third sees count 2 and
    // starts a new cluster.
    if (s.count == 1 && isRegionalIndicator(p) && isRegionalIndicator(c)) return true;
    if (p == 0x0644 && isArabicAlef(c)) return true;
    // Joins consonants of one script across a virama: U+0915, U+094D, U+0937 form one cluster.
    if ((pf & kGraphemeExtend) && UnicodeData_combiningClass(p) == 9 && s.previous != kNoCodePoint) {
        uint32_t script = UnicodeData_script(c);
        if (joinsAcrossVirama(script) && UnicodeData_script(s.previous) == script) return true;
    }
    return false;
}

}  // namespace

void UnicodeData_graphemesBegin(EngineCore* engine, GraphemeIterator* it, const ByteBuffer* buffer,
                                const CharsetCodec* codec) {
    // Only pointers are kept, so buffer and codec must outlive the iteration.
    it->buffer = buffer;
    it->codec = codec;
    codec->init(engine, buffer, &it->clusterStart);
    it->next = it->clusterStart;
    it->lookahead = it->clusterStart;
    it->count = 0;
    it->pendingCodePoint = kNoCodePoint;
    it->pendingProperty = kNoProperty;
}

bool UnicodeData_graphemesHasNext(EngineCore* engine, const GraphemeIterator* it) {
    // A parked code point still counts as unread, because next stays in front of it.
    return it->next.offset < it->buffer->length;
}

uint32_t UnicodeData_graphemesNext(EngineCore* engine, GraphemeIterator* it, uint32_t* codePoints, uint32_t maximum) {
    const ByteBuffer* buffer = it->buffer;
    const CharsetCodec* codec = it->codec;
    it->clusterStart = it->next;
    ClusterState s{};
    if (it->pendingProperty != kNoProperty) {
        s.p = it->pendingCodePoint;
        s.pFlags = it->pendingProperty;
        it->next = it->lookahead;
        it->pendingProperty = kNoProperty;
    } else {
        s.p = codec->next(engine, buffer, &it->next);
        s.pFlags = UnicodeData_graphemeBreak(s.p);
    }
    if (codePoints && maximum > 0) codePoints[0] = s.p;
    s.count = 1;
    s.base = s.p;
    s.previous = kNoCodePoint;
    while (it->next.offset < buffer->length) {
        it->lookahead = it->next;
        uint32_t c = codec->next(engine, buffer, &it->lookahead);
        uint32_t cFlags = UnicodeData_graphemeBreak(c);
        if (!joins(s, c, cFlags)) {
            it->pendingCodePoint = c;
            it->pendingProperty = cFlags;
            break;
        }
        it->next = it->lookahead;
        s.previous = s.p;
        s.p = c;
        s.pFlags = cFlags;
        // Counting continues past maximum, so a result above maximum tells the caller that the
        // array was cut short.
        if (codePoints && s.count < maximum) codePoints[s.count] = c;
        ++s.count;
    }
    it->count = s.count;
    return s.count;
}

}  // namespace qu
