/*
 * Holds the items of one content in a growing array and moves them to and from a versioned record.
 * An append takes a preset slot at the end of the array, copies the caller's samples or entries
 * into memory the item owns, and gives the slot back if an allocation fails. Store writes flags,
 * box, guides, item count and items in a fixed order; load reads the same order, leaving out
 * fields that an older format lacks. A load that fails midway leaves a partly filled content,
 * always in a state that the release can free. Load expects a content without items, because it
 * replaces the array pointer without freeing the old array.
 */
#include "ink/model/ink_content.h"

#include <algorithm>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/stream/record_stream.h"
#include "ink/model/ink_record_bound.h"

namespace qu {
namespace {

// Format steps of the stored content.
constexpr uint16_t kWeightedTextFormat = 258;  // text items carry entries with weights; character options
constexpr uint16_t kEntryFlagsFormat = 261;    // character items carry their entry flags
constexpr uint16_t kStrokeIdFormat = 262;      // strokes carry id and value

// Samples move between the interleaved pairs and the stored runs (all X,
// then all Y) through a chunk on the stack.
constexpr uint32_t kChunkSamples = 512;

// Zeroing leaves data and entryFlags null and count 0, so a preset item can be released or dropped
// at any moment without freeing anything. The two sentinels remain in a stroke read from a format
// that has no id and value.
template <class S>
void presetItem(InkItemOf<S>* item, uint32_t kind) {
    std::memset(item, 0, sizeof *item);
    item->kind = kind;
    item->id = QU_INK_NO_ID;
    item->value = QU_INK_NO_VALUE;
}

// The count may cover entries that were never filled, provided they are zeroed: a null text is
// skipped. Both copyEntries and loadEntries depend on this when they stop halfway.
void freeEntries(EngineCore* engine, WeightedEntry* entries, uint32_t count) {
    if (!entries) return;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].text) CoreServices_free(engine, const_cast<uint8_t*>(entries[i].text));
    CoreServices_free(engine, entries);
}

// A character is a text item with an extra flag array, so it frees the flags and then falls into
// the text case. Clearing data and count afterwards makes a second release of the same item
// harmless.
template <class S>
void releaseItem(EngineCore* engine, InkItemOf<S>* item) {
    switch (item->kind) {
    case QU_INK_ITEM_STROKE:
        if (item->data) CoreServices_free(engine, item->data);
        break;
    case QU_INK_ITEM_CHARACTER:
        if (item->entryFlags) CoreServices_free(engine, item->entryFlags);
        item->entryFlags = nullptr;
        [[fallthrough]];
    case QU_INK_ITEM_TEXT:
        freeEntries(engine, static_cast<WeightedEntry*>(item->data), item->count);
        break;
    default:
        break;
    }
    item->data = nullptr;
    item->count = 0;
}

// Copies of the entries' texts; NULL with nothing left allocated on failure.
WeightedEntry* copyEntries(EngineCore* engine, const WeightedEntry* entries, uint32_t count) {
    // Zeroed memory is required here: if the third of five texts cannot be allocated, freeEntries
    // still walks all five and must find null in the last three.
    auto* copy = static_cast<WeightedEntry*>(CoreServices_allocateZeroed(engine, sizeof(WeightedEntry), count));
    if (!copy) return nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        copy[i].length = entries[i].length;
        copy[i].weight = entries[i].weight;
        // An empty text keeps a null pointer with length 0, the same form loadText gives it.
        if (!entries[i].length) continue;
        auto* text = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, entries[i].length));
        if (!text) {
            freeEntries(engine, copy, count);
            return nullptr;
        }
        std::memcpy(text, entries[i].text, entries[i].length);
        copy[i].text = text;
    }
    return copy;
}

// ---- Stored form -------------------------------------------------------------------

struct Put {
    EngineCore* engine;
    OutputStream* stream;
    template <class T>
    bool operator()(const T& value) const {
        // The type of the argument decides how many bytes go out, so changing the type of a stored
        // field changes the record format.
        return OutputStream_write(engine, stream, &value, sizeof(T), 1);
    }
};

// Counterpart of Put: it reads as many bytes as the destination's type has, so both sides must use
// equally wide types for the same field.
struct Get {
    EngineCore* engine;
    ObjectReader* reader;
    template <class T>
    bool operator()(T& value) const {
        return InputStream_read(engine, reader->currentStream, &value, sizeof(T), 1);
    }
};

// Splits interleaved pairs into two runs: points (1,2) and (3,4) are written as 1 3 2 4. With 1000
// points, each run goes out as a chunk of 512 and one of 488. The point count is written by
// storeItem beforehand, and id and value follow the samples.
template <class S>
bool storeStroke(const Put& put, const InkItemOf<S>& item) {
    const S* pairs = static_cast<const S*>(item.data);
    S chunk[kChunkSamples];
    for (uint32_t axis = 0; axis < 2; ++axis)
        for (uint32_t done = 0; done < item.count;) {
            const uint32_t n = item.count - done < kChunkSamples ? item.count - done : kChunkSamples;
            for (uint32_t i = 0; i < n; ++i) chunk[i] = pairs[2 * (done + i) + axis];
            if (!OutputStream_write(put.engine, put.stream, chunk, sizeof(S), n)) return false;
            done += n;
        }
    return put(item.id) && put(item.value);
}

// Writes the count, then length, bytes and weight per entry; loadEntries and loadText read exactly
// this sequence.
bool storeEntries(const Put& put, const WeightedEntry* entries, uint32_t count) {
    if (!put(count)) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!put(entries[i].length) || !OutputStream_write(put.engine, put.stream, entries[i].text, 1, entries[i].length) ||
            !put(entries[i].weight))
            return false;
    return true;
}

// The field order here must stay in step with loadStroke, loadTextItem and loadCharacterItem,
// since the record has no field tags that could reveal a mismatch. A kind without a case is stored
// as its kind alone, and the loader likewise reads nothing more for it.
template <class S>
bool storeItem(const Put& put, const InkItemOf<S>& item) {
    if (!put(item.kind)) return false;
    switch (item.kind) {
    case QU_INK_ITEM_STROKE:
        return put(item.count) && storeStroke(put, item);
    case QU_INK_ITEM_TEXT:
        return storeEntries(put, static_cast<const WeightedEntry*>(item.data), item.count);
    case QU_INK_ITEM_CHARACTER: {
        // Either no flags or one per entry. The number is written even when it is 0, because the
        // loader reads it before it knows whether flag bytes follow.
        const uint32_t flagCount = item.entryFlags ? item.count : 0;
        return storeEntries(put, static_cast<const WeightedEntry*>(item.data), item.count) && put(item.boxX) &&
               put(item.boxY) && put(item.boxWidth) && put(item.boxHeight) && put(flagCount) &&
               OutputStream_write(put.engine, put.stream, item.entryFlags, 1, flagCount) && put(item.param1) &&
               put(item.param2) && put(item.param3) && put(item.param4);
    }
    default:
        return true;
    }
}

template <class S>
bool loadStroke(const Get& get, InkItemOf<S>* item, uint16_t format) {
    uint32_t n = 0;
    if (!get(n) || !InkRecord_checkCount(get.engine, get.reader, n, 2 * sizeof(S))) return false;
    // The points grow with the bytes that actually arrive: a source of
    // unknown length (a callback) only bounds a count by the record's claimed
    // length, which a damaged record can set near 4 GB.
    uint32_t capacity = 0;
    S chunk[kChunkSamples];
    // The first pass grows the buffer while filling the X slots. By the second pass the capacity
    // is already n, so the Y samples drop into the odd slots without another reallocation.
    for (uint32_t axis = 0; axis < 2; ++axis)
        for (uint32_t done = 0; done < n;) {
            const uint32_t k = n - done < kChunkSamples ? n - done : kChunkSamples;
            if (!InputStream_read(get.engine, get.reader->currentStream, chunk, sizeof(S), k)) return false;
            if (done + k > capacity) {
                // Doubles, but never beyond n: for 1500 points the capacity goes 512, 1024, 1500.
                // The 64-bit arithmetic keeps the doubling from wrapping.
                const uint64_t wanted = std::min<uint64_t>(n, std::max<uint64_t>(uint64_t(capacity) * 2, done + k));
                void* grown = CoreServices_reallocate(get.engine, item->data, 2 * sizeof(S), wanted);
                if (!grown) return false;
                // Stored in the item at once, because the old block may be gone and a later failed
                // read leaves the freeing to the release.
                item->data = grown;
                capacity = static_cast<uint32_t>(wanted);
            }
            S* pairs = static_cast<S*>(item->data);
            for (uint32_t i = 0; i < k; ++i) pairs[2 * (done + i) + axis] = chunk[i];
            done += k;
        }
    // Set only when both runs are complete. Until then the item shows no points even though it
    // holds a block, which the release frees by its pointer and not by its count.
    item->count = n;
    return format < kStrokeIdFormat || (get(item->id) && get(item->value));
}

// Expects an entry whose text is null. If the read fails, length may be set while text is still
// null, so such an entry is fit only for release.
bool loadText(const Get& get, WeightedEntry* entry) {
    uint32_t length = 0;
    if (!get(length) || !InkRecord_checkCount(get.engine, get.reader, length, 1)) return false;
    entry->length = length;
    if (!length) return true;
    entry->text = static_cast<uint8_t*>(InputStream_readNew(get.engine, get.reader->currentStream, 1, length));
    return entry->text != nullptr;
}

// The entries go into the item as soon as they are allocated, so that a
// failed read leaves nothing the content's release would not free.
template <class S>
bool loadEntries(const Get& get, InkItemOf<S>* item) {
    uint32_t n = 0;
    // Even an empty text occupies its length and weight in the record, hence 8 as the least size
    // of an entry.
    if (!get(n) || !InkRecord_checkCount(get.engine, get.reader, n, 8)) return false;
    // The entries grow as they load, like the texts: a count is only as
    // good as the bytes that follow it.
    uint32_t capacity = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i == capacity) {
            // Starts at 64 entries and doubles up to n: a count of 150 gives 64, 128 and then 150.
            const uint32_t grown = static_cast<uint32_t>(std::min<uint64_t>(n, std::max<uint64_t>(64, uint64_t(capacity) * 2)));
            void* block = CoreServices_reallocate(get.engine, item->data, sizeof(WeightedEntry), grown);
            if (!block) return false;
            // Only the new tail is cleared, as the entries before it already own texts. Without
            // this, releasing after a failed read would free garbage pointers.
            std::memset(static_cast<WeightedEntry*>(block) + capacity, 0, sizeof(WeightedEntry) * (grown - capacity));
            item->data = block;
            capacity = grown;
        }
        auto* entries = static_cast<WeightedEntry*>(item->data);
        // The entry being read is counted before its text arrives, so a text that loads but is
        // followed by a failed weight read is still freed.
        item->count = i + 1;
        if (!loadText(get, &entries[i]) || !get(entries[i].weight)) return false;
    }
    return true;
}

template <class S>
bool loadTextItem(const Get& get, InkItemOf<S>* item, uint16_t format) {
    if (format >= kWeightedTextFormat) return loadEntries(get, item);
    // One text without a weight: it is the item's only, and so its best, entry.
    auto* entry = static_cast<WeightedEntry*>(CoreServices_allocateZeroed(get.engine, sizeof(WeightedEntry), 1));
    if (!entry) return false;
    // Attached before the text is read, so the release finds the entry if that read fails.
    item->data = entry;
    item->count = 1;
    entry->weight = 1.0f;
    return loadText(get, entry);
}

// Reads entries and box in every format, then the options by format. Below 258 the record ends
// after the box; from 258 to 260 a single 32-bit word stands where later formats have the flag
// count and flags. Entries carry weights here even in formats where text items do not.
template <class S>
bool loadCharacterItem(const Get& get, InkItemOf<S>* item, uint16_t format) {
    // These values remain when the format has no options; presetItem alone would leave param2 and
    // param3 at 0.
    item->param1 = 0;
    item->param2 = 1;
    item->param3 = 1;
    item->param4 = 0.0f;
    if (!loadEntries(get, item) || !get(item->boxX) || !get(item->boxY) || !get(item->boxWidth) ||
        !get(item->boxHeight))
        return false;
    if (format < kWeightedTextFormat) return true;
    if (format < kEntryFlagsFormat) {
        uint32_t skipped;
        if (!get(skipped)) return false;
    } else {
        uint32_t m = 0;
        if (!get(m)) return false;
        // storeItem writes as many flags as there are entries, so an array of another length would
        // be read past its end. Three entries with a flag count of 2 are refused.
        if (m != 0 && m != item->count) return Error_fail(get.engine, QU_ERR_IO_FAILURE);
        if (m) {
            if (!InkRecord_checkCount(get.engine, get.reader, m, 1)) return false;
            item->entryFlags = static_cast<uint8_t*>(CoreServices_allocate(get.engine, 1, m));
            if (!item->entryFlags || !InputStream_read(get.engine, get.reader->currentStream, item->entryFlags, 1, m))
                return false;
        }
    }
    return get(item->param1) && get(item->param2) && get(item->param3) && get(item->param4);
}

}  // namespace

// With keepCapacity the emptied array stays for later appends, which preset each slot before using
// it. Box and guide values are left in place, but their cleared markers make them count as absent.
template <class S>
bool InkContent_release(EngineCore* engine, InkContentOf<S>* content, bool keepCapacity) {
    for (uint32_t i = 0; i < content->count; ++i) releaseItem(engine, &content->items[i]);
    content->count = 0;
    content->hasBox = content->hasGuides = 0;
    if (!keepCapacity) {
        if (content->items) CoreServices_free(engine, content->items);
        content->items = nullptr;
        content->capacity = 0;
    }
    return true;
}

// The slot is counted before it is filled, so a caller that fails afterwards must lower the count
// again. The returned pointer holds only until the next append, which may move the array.
template <class S>
InkItemOf<S>* InkContent_appendItem(EngineCore* engine, InkContentOf<S>* content, uint32_t kind) {
    if (content->count >= QU_INK_MAX_ITEMS) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, nullptr);
    if (content->count == content->capacity &&
        !GrowthRule_reserve(engine, content->items, content->capacity, uint64_t(content->count) + 1))
        return nullptr;
    InkItemOf<S>* item = &content->items[content->count++];
    presetItem(item, kind);
    return item;
}

// Strides are in bytes and may be negative; they allow separate X and Y arrays as well as fields
// inside larger records. Samples are copied bytewise, so they need not be aligned.
template <class S>
bool InkContent_appendStroke(EngineCore* engine, InkContentOf<S>* content, const S* x, int64_t xStride, const S* y,
                             int64_t yStride, uint32_t count, uint32_t id, float value) {
    InkItemOf<S>* item = InkContent_appendItem(engine, content, QU_INK_ITEM_STROKE);
    if (!item) return false;
    S* pairs = static_cast<S*>(CoreServices_allocate(engine, 2 * sizeof(S), count));
    if (!pairs) {
        // Lowering the count is enough to undo the append, since the preset slot owns nothing yet.
        --content->count;
        return false;
    }
    const auto* xb = reinterpret_cast<const uint8_t*>(x);
    const auto* yb = reinterpret_cast<const uint8_t*>(y);
    // For float this means Y directly after X and both strides 8, for int16_t both strides 4: the
    // source then already has the layout of the item's own buffer.
    if (y == x + 1 && xStride == int64_t(2 * sizeof(S)) && yStride == xStride) {
        std::memcpy(pairs, x, 2 * sizeof(S) * uint64_t(count));  // already interleaved pairs
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            std::memcpy(&pairs[2 * i], xb + int64_t(i) * xStride, sizeof(S));
            std::memcpy(&pairs[2 * i + 1], yb + int64_t(i) * yStride, sizeof(S));
        }
    }
    item->data = pairs;
    item->count = count;
    item->id = id;
    item->value = value;
    return true;
}

// Both copies are finished before the item receives either, so a failure has only local memory to
// clean up.
template <class S>
bool InkContent_appendCharacterCandidates(EngineCore* engine, InkContentOf<S>* content, const WeightedEntry* entries,
                                          uint32_t count, InkCharacterBox<S> box, const InkCharacterOptions& options) {
    InkItemOf<S>* item = InkContent_appendItem(engine, content, QU_INK_ITEM_CHARACTER);
    if (!item) return false;
    WeightedEntry* copy = copyEntries(engine, entries, count);
    uint8_t* flags = nullptr;
    if (copy && options.entryFlags) {
        flags = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, count));
        if (flags) std::memcpy(flags, options.entryFlags, count);
    }
    if (!copy || (options.entryFlags && !flags)) {
        // The flags need no freeing here: they are allocated only after the entries succeeded, so
        // on this path they are null. The entries may be null too, which freeEntries accepts.
        freeEntries(engine, copy, count);
        --content->count;
        return false;
    }
    item->data = copy;
    item->count = count;
    item->boxX = box.x;
    item->boxY = box.y;
    item->boxWidth = box.width;
    item->boxHeight = box.height;
    item->param1 = options.param1;
    item->entryFlags = flags;
    item->param2 = options.param2;
    item->param3 = options.param3;
    item->param4 = options.param4;
    return true;
}

// The texts are copied along with the entries, so the caller keeps ownership of its own array.
template <class S>
bool InkContent_appendText(EngineCore* engine, InkContentOf<S>* content, const WeightedEntry* entries,
                           uint32_t count) {
    InkItemOf<S>* item = InkContent_appendItem(engine, content, QU_INK_ITEM_TEXT);
    if (!item) return false;
    WeightedEntry* copy = copyEntries(engine, entries, count);
    if (!copy) {
        --content->count;
        return false;
    }
    item->data = copy;
    item->count = count;
    return true;
}

template <class S>
bool InkContent_store(EngineCore* engine, const InkContentOf<S>* content, ObjectWriter* writer) {
    const Put put{engine, writer->currentStream};
    // Bit 1 announces the box and bit 2 the guides, so 3 means that both follow, box first.
    // InkContent_load tests the same bits.
    const uint32_t flags = (content->hasBox ? 1u : 0u) | (content->hasGuides ? 2u : 0u);
    if (!put(flags)) return false;
    if (content->hasBox &&
        !(put(content->boxX) && put(content->boxY) && put(content->boxWidth) && put(content->boxHeight)))
        return false;
    const GuideSetOf<S>& g = content->guides;
    if (content->hasGuides && !(put(g.lineCount) && put(g.origin) && put(g.gap) && put(g.offset1) &&
                                put(g.offset2) && put(g.offset3)))
        return false;
    if (!put(content->count)) return false;
    for (uint32_t i = 0; i < content->count; ++i)
        if (!storeItem(put, content->items[i])) return false;
    return true;
}

// Refuses a format newer than this code knows, as its field order could not be followed. After a
// failure the caller has to release the content to free what was loaded so far.
template <class S>
bool InkContent_load(EngineCore* engine, InkContentOf<S>* content, ObjectReader* reader, uint16_t format) {
    if (format > kInkContentFormatVersion) return Error_fail(engine, QU_ERR_IO_FAILURE);
    const Get get{engine, reader};
    uint32_t flags = 0;
    if (!get(flags)) return false;
    if (flags & 1) {
        if (!get(content->boxX) || !get(content->boxY) || !get(content->boxWidth) || !get(content->boxHeight))
            return false;
        // Marked only after all four values are read, so a cut-off record never leaves a half-read
        // box in force.
        content->hasBox = 1;
    }
    if (flags & 2) {
        GuideSetOf<S>& g = content->guides;
        if (!get(g.lineCount) || !get(g.origin) || !get(g.gap) || !get(g.offset1) || !get(g.offset2) ||
            !get(g.offset3))
            return false;
        content->hasGuides = 1;
    }
    uint32_t count = 0;
    // An item takes at least its 4-byte kind. The check comes before the allocation because the
    // whole item array is allocated at once, unlike points and entries, which grow as they arrive.
    if (!get(count) || !InkRecord_checkCount(engine, reader, count, 4, QU_INK_MAX_ITEMS)) return false;
    if (!count) return true;
    content->items = static_cast<InkItemOf<S>*>(CoreServices_allocate(engine, sizeof(InkItemOf<S>), count));
    if (!content->items) return false;
    content->capacity = content->count = count;
    // The count already includes every item, so all must be preset before the first is read. If
    // item 2 of 5 fails, the release also walks the ones behind it and finds nothing to free.
    for (uint32_t i = 0; i < count; ++i) presetItem(&content->items[i], QU_INK_ITEM_STROKE);
    for (uint32_t i = 0; i < count; ++i) {
        InkItemOf<S>* item = &content->items[i];
        if (!get(item->kind)) return false;
        bool loaded = true;
        switch (item->kind) {
        case QU_INK_ITEM_STROKE: loaded = loadStroke(get, item, format); break;
        case QU_INK_ITEM_TEXT: loaded = loadTextItem(get, item, format); break;
        case QU_INK_ITEM_CHARACTER: loaded = loadCharacterItem(get, item, format); break;
        default: break;
        }
        if (!loaded) return false;
    }
    return true;
}

// The templates are defined in this source file, so other translation units can link only to the
// instances listed here. A new public template needs its line in this list.
#define QU_INK_CONTENT_INSTANCES(S)                                                                              \
    template bool InkContent_release<S>(EngineCore*, InkContentOf<S>*, bool);                                   \
    template InkItemOf<S>* InkContent_appendItem<S>(EngineCore*, InkContentOf<S>*, uint32_t);                   \
    template bool InkContent_appendStroke<S>(EngineCore*, InkContentOf<S>*, const S*, int64_t, const S*, int64_t, \
                                             uint32_t, uint32_t, float);                                         \
    template bool InkContent_appendCharacterCandidates<S>(EngineCore*, InkContentOf<S>*, const WeightedEntry*,   \
                                                          uint32_t, InkCharacterBox<S>,                          \
                                                          const InkCharacterOptions&);                           \
    template bool InkContent_appendText<S>(EngineCore*, InkContentOf<S>*, const WeightedEntry*, uint32_t);      \
    template bool InkContent_store<S>(EngineCore*, const InkContentOf<S>*, ObjectWriter*);                      \
    template bool InkContent_load<S>(EngineCore*, InkContentOf<S>*, ObjectReader*, uint16_t);

// A further sample type would need its own line here.
QU_INK_CONTENT_INSTANCES(float)
QU_INK_CONTENT_INSTANCES(int32_t)
QU_INK_CONTENT_INSTANCES(int16_t)

}  // namespace qu
