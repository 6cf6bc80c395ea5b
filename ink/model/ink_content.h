// The records every ink object is built from: a content (optional box,
// optional guide lines, a list of items) whose items are strokes, text
// candidates and character candidates; and their stored form. One template
// over the sample type: f32 and i32 contents share a layout, i16 contents
// keep 2-byte coordinates.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// The format written before every stored content; older ones load too.
constexpr uint16_t kInkContentFormatVersion = 262;

template <class S>
struct InkItemOf {
    uint32_t kind;  // QU_INK_ITEM_*
    void* data;     // stroke: count (x, y) pairs; text and character: count WeightedEntry
    uint32_t count;
    // Stroke.
    uint32_t id;  // QU_INK_NO_ID
    float value;  // QU_INK_NO_VALUE
    // Character candidates: the box (all zero = none) and options kept for
    // the recognizers, which give them their meaning.
    S boxX, boxY, boxWidth, boxHeight;
    uint32_t param1;
    uint8_t* entryFlags;  // count bytes or NULL
    uint32_t param2;
    uint8_t param3;
    float param4;
};

template <class S>
struct GuideSetOf {
    uint32_t lineCount;
    S origin;
    S gap;
    S offset1;
    S offset2;
    S offset3;
};

template <class S>
struct InkContentOf {
    uint8_t hasBox;
    uint8_t hasGuides;
    S boxX, boxY, boxWidth, boxHeight;
    GuideSetOf<S> guides;
    InkItemOf<S>* items;  // owned; NULL until the first item
    uint32_t capacity;
    uint32_t count;
};

using InkContent = InkContentOf<float>;  // f32 and i32 ink
using InkContent32 = InkContentOf<int32_t>;
using InkContent16 = InkContentOf<int16_t>;
static_assert(sizeof(InkContentOf<float>) == sizeof(InkContentOf<int32_t>), "f32 and i32 share the layout");

// The options of a character item that the plain building slot gives.
struct InkCharacterOptions {
    uint32_t param1 = QU_INK_NO_ID;
    const uint8_t* entryFlags = nullptr;
    uint32_t param2 = 1;
    uint8_t param3 = 1;
    float param4 = 0.0f;
};

template <class S>
struct InkCharacterBox {
    S x, y, width, height;
};

// Frees every item with what it owns; the box and guide flags are cleared.
// keepCapacity keeps the item array. True.
template <class S>
bool InkContent_release(EngineCore* engine, InkContentOf<S>* content, bool keepCapacity);
// The new last item with only its kind set; NULL when the content already
// holds QU_INK_MAX_ITEMS items (QU_ERR_LIMIT_EXCEEDED) or memory failed.
template <class S>
InkItemOf<S>* InkContent_appendItem(EngineCore* engine, InkContentOf<S>* content, uint32_t kind);
// Strided copies; the caller has checked count, strides and readability.
template <class S>
bool InkContent_appendStroke(EngineCore* engine, InkContentOf<S>* content, const S* x, int64_t xStride, const S* y,
                             int64_t yStride, uint32_t count, uint32_t id, float value);
template <class S>
bool InkContent_appendCharacterCandidates(EngineCore* engine, InkContentOf<S>* content, const WeightedEntry* entries,
                                          uint32_t count, InkCharacterBox<S> box, const InkCharacterOptions& options);
// A text item with a copy of each entry.
template <class S>
bool InkContent_appendText(EngineCore* engine, InkContentOf<S>* content, const WeightedEntry* entries,
                           uint32_t count);
template <class S>
bool InkContent_store(EngineCore* engine, const InkContentOf<S>* content, ObjectWriter* writer);
// Into an empty content. Every count is bounded by the record's bytes left
// and by the item limit before anything is allocated (QU_ERR_IO_FAILURE).
template <class S>
bool InkContent_load(EngineCore* engine, InkContentOf<S>* content, ObjectReader* reader, uint16_t format);

}  // namespace qu
