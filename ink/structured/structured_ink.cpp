/*
 * Stores ink as an array of units, each with its own content, and offers building, query,
 * conversion and storage for float, 32-bit and 16-bit samples. Groups are not nested in memory:
 * begin and end markers sit in the same flat array as the units they enclose. The unitOpen flag
 * says whether the last unit still takes content, and the methods that add content go through
 * currentUnit, which starts an implicit unit when none is open. The units share one geometry,
 * updated as boxes, guides and strokes arrive. The tables at the end bind the templates to the
 * type records.
 */
#include "ink/structured/structured_ink.h"

#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/unicode/unicode_data.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"
#include "core/object/object.h"
#include "core/serial/serializable.h"
#include "core/stream/input_stream.h"
#include "core/stream/output_stream.h"
#include "core/type/class_kit.h"
#include "ink/input/ink_building.h"
#include "ink/model/ink_record_bound.h"
#include "ink/model/ink_text.h"
#include "ink/structured/structured_convert.h"

namespace qu {
namespace {

template <class S>
StructuredInkOf<S>* structured(void* ink) {
    return static_cast<StructuredInkOf<S>*>(ink);
}

bool isGroupMarker(uint32_t kind) { return kind == QU_INK_UNIT_GROUP_BEGIN || kind == QU_INK_UNIT_GROUP_END; }

// ---- Units ------------------------------------------------------------------------

template <class S>
bool clear(EngineCore* engine, void* object, bool keepCapacity) {
    StructuredInkOf<S>* ink = structured<S>(object);
    InkGeometry_reset(&ink->base.input.geometry);
    for (uint32_t i = 0; i < ink->unitCount; ++i) InkContent_release(engine, &ink->units[i].content, false);
    ink->unitCount = 0;
    if (!keepCapacity) {
        if (ink->units) CoreServices_free(engine, ink->units);
        ink->units = nullptr;
        ink->unitCapacity = 0;
    }
    // Positions that a consumer kept now point at units that are gone, and the changed revision is
    // how it can tell.
    ++ink->base.input.revision;
    ink->base.unitOpen = 0;
    return true;
}

// Declared ahead because the two call each other: beginUnit closes the open unit, and endUnit
// closes a group by beginning an end marker.
template <class S>
bool endUnit(EngineCore* engine, void* object, uint32_t kind);

// Beginning any unit or marker first ends the open unit. This comes before the limit check, so a
// call refused at QU_INK_MAX_UNITS still leaves the previous unit closed. The last parameter is
// not used.
template <class S>
bool beginUnit(EngineCore* engine, void* object, uint32_t kind, int32_t) {
    StructuredInkOf<S>* ink = structured<S>(object);
    if (ink->base.unitOpen && !endUnit<S>(engine, object, ink->units[ink->unitCount - 1].kind)) return false;
    if (ink->unitCount >= QU_INK_MAX_UNITS) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (ink->unitCount == ink->unitCapacity &&
        !GrowthRule_reserve(engine, ink->units, ink->unitCapacity, uint64_t(ink->unitCount) + 1))
        return false;
    // After a clear that kept the capacity, the slot still holds an old unit, so it is overwritten
    // whole.
    ink->units[ink->unitCount] = InkUnitOf<S>{kind, {}};
    ++ink->unitCount;
    // Markers take no content. Strokes added right after a group begin therefore go into a new
    // implicit unit.
    ink->base.unitOpen = !isGroupMarker(kind);
    return true;
}

// For a kind other than group begin, the last unit's kind is compared whether it is open or not,
// so ending the same unit twice succeeds. A group is closed by naming its begin kind. That appends
// an end marker, which also ends any open unit and counts toward the unit limit.
template <class S>
bool endUnit(EngineCore* engine, void* object, uint32_t kind) {
    StructuredInkOf<S>* ink = structured<S>(object);
    if (!ink->unitCount) return Error_fail(engine, QU_ERR_NESTING_MISMATCH);
    if (kind != QU_INK_UNIT_GROUP_BEGIN) {
        if (ink->units[ink->unitCount - 1].kind != kind) return Error_fail(engine, QU_ERR_NESTING_MISMATCH);
        ink->base.unitOpen = 0;
        return true;
    }
    // Walks back to find a group begin without an end. For begin, begin, end, the end raises depth
    // to 2 and the begins lower it to 1 and 0, so the outer group is closed. For begin, end, it
    // finishes at 1 and the call fails.
    int32_t depth = 1;
    for (uint32_t i = ink->unitCount; i-- > 0;) {
        if (ink->units[i].kind == QU_INK_UNIT_GROUP_END) ++depth;
        if (ink->units[i].kind == QU_INK_UNIT_GROUP_BEGIN && --depth == 0)
            return beginUnit<S>(engine, object, QU_INK_UNIT_GROUP_END, -1);
    }
    return Error_fail(engine, QU_ERR_NESTING_MISMATCH);
}

// The unit content goes into: the open one, else a new implicit unit.
template <class S>
InkUnitOf<S>* currentUnit(EngineCore* engine, void* object) {
    // The returned pointer leads into the unit array, which may move when beginUnit grows it, so
    // it must not be kept past the next beginUnit.
    StructuredInkOf<S>* ink = structured<S>(object);
    if (!ink->base.unitOpen && !beginUnit<S>(engine, object, QU_INK_UNIT_IMPLICIT, -1)) return nullptr;
    return &ink->units[ink->unitCount - 1];
}

template <class S>
InkGeometry* geometryOf(void* object) {
    return &structured<S>(object)->base.input.geometry;
}

// More than one grapheme cluster in the UTF-8 text.
bool hasSeveralClusters(EngineCore* engine, const uint8_t* text, uint32_t length) {
    return InkText_countClusters(engine, text, length, 2) > 1;
}

// A byte search is enough for UTF-8, where a space or line feed never occurs inside a longer
// sequence. The length test keeps a null pointer that came with empty text away from memchr.
bool hasByte(const uint8_t* text, uint32_t length, uint8_t byte) {
    return length && std::memchr(text, byte, length) != nullptr;
}
bool isOnly(const WeightedEntry& entry, uint8_t byte) { return entry.length == 1 && entry.text[0] == byte; }
bool isBlankByte(uint8_t byte) { return byte == ' ' || byte == '\n'; }

// Word units take no lone space or line feed among their candidates, text
// lines no lone line feed.
bool entriesFitUnit(EngineCore* engine, uint32_t unitKind, const WeightedEntry* entries, uint32_t count) {
    // Only candidates that consist of the single byte are refused: "a b" passes for a word here,
    // while setUnitText refuses a space anywhere. The texts are read, so entriesReadable must run
    // first.
    for (uint32_t i = 0; i < count; ++i) {
        if (unitKind == QU_INK_UNIT_WORD && (isOnly(entries[i], ' ') || isOnly(entries[i], '\n')))
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        if (unitKind == QU_INK_UNIT_TEXT_LINE && isOnly(entries[i], '\n'))
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    }
    return true;
}

// The entry array and each text must be readable.
bool entriesReadable(EngineCore* engine, const WeightedEntry* entries, uint32_t count) {
    // Widening the count before multiplying keeps the byte size from wrapping at 32 bits.
    if (!CoreServices_isReadable(engine, entries, uint64_t(count) * sizeof(WeightedEntry)))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    // An entry of length 0 is not checked, so its text pointer may be null, and later code must
    // test the length before reading.
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i].length && !CoreServices_isReadable(engine, entries[i].text, entries[i].length))
            return Error_fail(engine, QU_ERR_INVALID_POINTER);
    return true;
}

// Adds the text as a single candidate of weight 1. The unit's kind decides what is allowed: text
// blocks and implicit units take any text, line feeds included.
template <class S>
bool setUnitText(EngineCore* engine, void* object, const uint8_t* text, uint32_t length) {
    InkUnitOf<S>* unit = currentUnit<S>(engine, object);
    if (!unit) return false;
    if (length && !CoreServices_isReadable(engine, text, length)) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    switch (unit->kind) {
    case QU_INK_UNIT_CHARACTER:
        // A cluster may span several code points, so a letter with a combining accent passes while
        // "ab" does not.
        if (hasSeveralClusters(engine, text, length)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        // A character unit takes text only while it is empty. addStrokeFull keeps the other half
        // of this rule by refusing strokes after text.
        if (unit->content.count) return Error_fail(engine, QU_ERR_INVALID_STATE);
        break;
    case QU_INK_UNIT_WORD:
        if (hasByte(text, length, ' ') || hasByte(text, length, '\n'))
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        break;
    case QU_INK_UNIT_TEXT_LINE:
        if (hasByte(text, length, '\n')) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        break;
    default:
        break;
    }
    const WeightedEntry entry{text, length, 1.0f};
    return InkContent_appendText(engine, &unit->content, &entry, 1);
}

// ---- Content slots -------------------------------------------------------------------

template <class S>
bool setBox(EngineCore* engine, void* object, S x, S y, S width, S height) {
    InkUnitOf<S>* unit = currentUnit<S>(engine, object);
    if (!unit) return false;
    // Written as a negated comparison so that NaN, which is not greater than 0, is refused as
    // well.
    if (!(width > 0) || !(height > 0) || !InkBuilding_checkFinite<S>(engine, {x, y, width, height}))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    InkBuilding_setBox(&unit->content, geometryOf<S>(object), x, y, width, height);
    return true;
}

template <class S>
bool setGuides(EngineCore* engine, void* object, InkGuideForm form, uint32_t count, S origin, S gap, S o1, S o2,
               S o3) {
    InkUnitOf<S>* unit = currentUnit<S>(engine, object);
    return unit && InkBuilding_setGuides(engine, &unit->content, geometryOf<S>(object), form, count, origin, gap, o1,
                                         o2, o3);
}

// The stroke slots differ only in the id and value they pass here. The checks all precede the
// append, so a refused stroke adds no item, and the geometry is updated only after the append has
// succeeded.
template <class S>
bool addStrokeFull(EngineCore* engine, void* object, const S* x, int64_t xStride, const S* y, int64_t yStride,
                   uint32_t count, uint32_t id, float value) {
    InkUnitOf<S>* unit = currentUnit<S>(engine, object);
    if (!unit || !InkBuilding_checkStroke(engine, x, xStride, y, yStride, count)) return false;
    // The slots without a value send QU_INK_NO_VALUE through this test too, so that constant must
    // stay finite.
    if (!std::isfinite(value)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (unit->kind == QU_INK_UNIT_CHARACTER && unit->content.count && unit->content.items[0].kind == QU_INK_ITEM_TEXT)
        return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (!InkContent_appendStroke(engine, &unit->content, x, xStride, y, yStride, count, id, value)) return false;
    InkBuilding_takeLastStroke(geometryOf<S>(object), &unit->content);
    return true;
}

template <class S>
bool addStroke(EngineCore* engine, void* ink, const S* x, int64_t xs, const S* y, int64_t ys, uint32_t count) {
    return addStrokeFull<S>(engine, ink, x, xs, y, ys, count, QU_INK_NO_ID, QU_INK_NO_VALUE);
}
template <class S>
bool addStrokeWithId(EngineCore* engine, void* ink, const S* x, int64_t xs, const S* y, int64_t ys, uint32_t count,
                     uint32_t id) {
    return addStrokeFull<S>(engine, ink, x, xs, y, ys, count, id, QU_INK_NO_VALUE);
}
bool addStrokeWithValue(EngineCore* engine, void* ink, const float* x, int64_t xs, const float* y, int64_t ys,
                        uint32_t count, float value) {
    return addStrokeFull<float>(engine, ink, x, xs, y, ys, count, QU_INK_NO_ID, value);
}

template <class S>
bool addCharacterCandidatesFull(EngineCore* engine, void* object, const WeightedEntry* entries, uint32_t count,
                                InkCharacterBox<S> box, const InkCharacterOptions& options) {
    InkUnitOf<S>* unit = currentUnit<S>(engine, object);
    if (!unit) return false;
    if (!count) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // An all-zero box means a character without a box. Any other box needs a positive width and
    // height: {5, 5, 0, 0} is refused, {-5, 0, 10, 10} is taken.
    const bool noBox = box.x == 0 && box.y == 0 && box.width == 0 && box.height == 0;
    if (!InkBuilding_checkFinite<S>(engine, {box.x, box.y, box.width, box.height}) ||
        !(noBox || (box.width > 0 && box.height > 0)))
        return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!entriesReadable(engine, entries, count)) return false;
    // There is one flag byte per entry, and a null pointer means that no flags were given.
    if (options.entryFlags && !CoreServices_isReadable(engine, options.entryFlags, count))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (unit->kind == QU_INK_UNIT_CHARACTER && unit->content.count) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (!entriesFitUnit(engine, unit->kind, entries, count)) return false;
    if (!InkContent_appendCharacterCandidates(engine, &unit->content, entries, count, box, options)) return false;
    InkBuilding_takeBox(geometryOf<S>(object), box.x, box.y, box.width, box.height);
    return true;
}

template <class S>
bool addCharacterCandidates(EngineCore* engine, void* ink, const WeightedEntry* entries, uint32_t count, S x, S y,
                            S width, S height) {
    return addCharacterCandidatesFull<S>(engine, ink, entries, count, {x, y, width, height}, InkCharacterOptions{});
}

// The trailing values fill InkCharacterOptions by position, so their order must follow its fields.
bool addCharacterCandidatesEx(EngineCore* engine, void* ink, const WeightedEntry* entries, uint32_t count, float x,
                              float y, float width, float height, uint32_t param1, const uint8_t* entryFlags,
                              uint32_t param2, uint8_t param3, float param4) {
    return addCharacterCandidatesFull<float>(engine, ink, entries, count, {x, y, width, height},
                                             {param1, entryFlags, param2, param3, param4});
}

bool addStringCandidates(EngineCore* engine, void* object, const WeightedEntry* entries, uint32_t count, uint32_t) {
    InkUnitOf<float>* unit = currentUnit<float>(engine, object);
    if (!unit) return false;
    if (!count) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!entriesReadable(engine, entries, count)) return false;
    if (unit->kind == QU_INK_UNIT_CHARACTER && unit->content.count) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (!entriesFitUnit(engine, unit->kind, entries, count)) return false;
    // Blanks at the edges are refused only when there are alternatives: "a " alone passes, but "a
    // " beside "b" does not. The length test comes first because an empty string has no last byte.
    if (count >= 2)
        for (uint32_t i = 0; i < count; ++i)
            if (entries[i].length &&
                (isBlankByte(entries[i].text[0]) || isBlankByte(entries[i].text[entries[i].length - 1])))
                return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    return InkContent_appendText(engine, &unit->content, entries, count);
}

// Slots not assigned here stay null through the value initialization, so users test a slot before
// calling it, as unitsTo does with beginUnit.
template <class S>
constexpr typename InkSample<S>::StructuredTable makeBuilding() {
    typename InkSample<S>::StructuredTable t{};
    t.clear = clear<S>;
    t.beginUnit = beginUnit<S>;
    t.endUnit = endUnit<S>;
    t.setUnitText = setUnitText<S>;
    t.setReferenceLength = InkInput_setReferenceLength<S>;
    t.setBox = setBox<S>;
    using Guides = InkGuideSetters<S, setGuides<S>>;
    t.setGuideLine = Guides::line;
    t.setGuideLineWithHeight = Guides::lineWithHeight;
    t.setGuideLineWithOffsets = Guides::lineWithOffsets;
    t.setGuideLines = Guides::lines;
    t.setGuideLinesWithHeight = Guides::linesWithHeight;
    t.setGuideLinesWithOffsets = Guides::linesWithOffsets;
    t.addStroke = addStroke<S>;
    t.addStrokeWithId = addStrokeWithId<S>;
    t.addCharacterCandidates = addCharacterCandidates<S>;
    // These functions are written for float samples, so the integer tables leave the slots out.
    if constexpr (std::is_same_v<S, float>) {
        t.addCharacterCandidatesEx = addCharacterCandidatesEx;
        t.addStringCandidates = addStringCandidates;
        t.addStrokeWithValue = addStrokeWithValue;
    }
    return t;
}

template <class S>
constexpr typename InkSample<S>::StructuredTable kBuilding = makeBuilding<S>();

// ---- Unit queries ------------------------------------------------------------------------

template <class S>
uint32_t getUnitCount(EngineCore*, void* ink) {
    return structured<S>(ink)->unitCount;
}
// The queries index the arrays directly: callers must pass a unit below getUnitCount and an item
// below getUnitItemCount for that unit.
template <class S>
uint32_t getUnitKind(EngineCore*, void* ink, uint32_t unit) {
    return structured<S>(ink)->units[unit].kind;
}
template <class S>
uint32_t getUnitItemCount(EngineCore*, void* ink, uint32_t unit) {
    return structured<S>(ink)->units[unit].content.count;
}
template <class S>
uint32_t getItemKind(EngineCore*, void* ink, uint32_t unit, uint32_t item) {
    return structured<S>(ink)->units[unit].content.items[item].kind;
}

// ---- Life and stored form --------------------------------------------------------------------

template <class S>
bool construct(EngineCore* engine, void* object) {
    if (!InkInput_construct(engine, object)) return false;
    StructuredInkOf<S>* ink = structured<S>(object);
    ink->base.unitOpen = 0;
    ink->units = nullptr;
    ink->unitCount = ink->unitCapacity = 0;
    return true;
}

template <class S>
void destroy(EngineCore* engine, void* ink) {
    // Clearing still works on the geometry and revision in the base part, so it has to come before
    // the base is destroyed.
    clear<S>(engine, ink, false);
    InkInput_destroy(engine, ink);
}

uint16_t storageVersion(EngineCore*, void*) { return kStructuredInkStorageVersion; }

constexpr uint16_t kOpenUnitFlag = 2;
// When this bit is set, four more bytes follow the flags. Loading reads and drops them, and
// storing does not set the bit.
constexpr uint16_t kSkippedWordFlag = 1;
// Kind, reserved word, content flags and item count.
constexpr uint64_t kSmallestStoredUnit = 16;

// The layout is flags and format at 2 bytes each and the unit count at 4, then each unit as kind,
// zero word and content, and the geometry last. Loading reads in the same order, so the two must
// change together.
template <class S>
bool store(EngineCore* engine, void* object, ObjectWriter* writer) {
    const StructuredInkOf<S>* ink = structured<S>(object);
    OutputStream* out = writer->currentStream;
    const uint16_t flags = ink->base.unitOpen ? kOpenUnitFlag : 0;
    const uint16_t format = ink->unitCount ? kInkContentFormatVersion : 0;
    const uint32_t reserved = 0;
    if (!OutputStream_write(engine, out, &flags, 2, 1) || !OutputStream_write(engine, out, &format, 2, 1) ||
        !OutputStream_write(engine, out, &ink->unitCount, 4, 1))
        return false;
    for (uint32_t i = 0; i < ink->unitCount; ++i)
        if (!OutputStream_write(engine, out, &ink->units[i].kind, 4, 1) ||
            !OutputStream_write(engine, out, &reserved, 4, 1) ||
            !InkContent_store(engine, &ink->units[i].content, writer))
            return false;
    return InkGeometry_store(engine, &ink->base.input.geometry, writer);
}

// Expects a newly constructed object, because the unit pointer is overwritten without being freed.
template <class S>
bool load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t version) {
    StructuredInkOf<S>* ink = structured<S>(object);
    InputStream* in = reader->currentStream;
    uint16_t flags = 0, format = 0;
    uint32_t count = 0, skipped = 0;
    // The optional word sits between flags and format. The count is checked here, before it sizes
    // the allocation.
    if (!InputStream_read(engine, in, &flags, 2, 1) ||
        ((flags & kSkippedWordFlag) && !InputStream_read(engine, in, &skipped, 4, 1)) ||
        !InputStream_read(engine, in, &format, 2, 1) || !InputStream_read(engine, in, &count, 4, 1) ||
        !InkRecord_checkCount(engine, reader, count, kSmallestStoredUnit, QU_INK_MAX_UNITS))
        return false;
    if (count) {
        // Zeroed units and a count set at once let clear go over the whole array even when reading
        // stops partway.
        ink->units = static_cast<InkUnitOf<S>*>(CoreServices_allocateZeroed(engine, sizeof(InkUnitOf<S>), count));
        if (!ink->units) return false;
        ink->unitCapacity = ink->unitCount = count;
    }
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t reserved;
        if (!InputStream_read(engine, in, &ink->units[i].kind, 4, 1) || !InputStream_read(engine, in, &reserved, 4, 1) ||
            !InkContent_load(engine, &ink->units[i].content, reader, format))
            return false;
    }
    // The geometry is read by the object's storage version, the contents by the format number from
    // this record's own header.
    if (!InkGeometry_load(engine, &ink->base.input.geometry, reader, version)) return false;
    // Without units there is nothing to hold open.
    ink->base.unitOpen = (flags & kOpenUnitFlag) && count;
    return true;
}

template <class S>
constexpr ISerializable kSerializable = {load<S>, storageVersion, store<S>, nullptr};

// The general ink ids and the id for this sample type all return the same building table. Its
// functions take samples of type S, so a caller that asked by a general id must not assume a
// sample type.
template <class S>
const void* query(EngineCore*, uint32_t id) {
    if (id == kISerializableTypeId) return &kSerializable<S>;
    if (id == kIInkTypeId || id == kIStructuredInkTypeId || id == InkSample<S>::kStructuredId) return &kBuilding<S>;
    return nullptr;
}

// The abstract class has no building table to give. The marker is a non-null answer that says the
// interface is supported.
const void* StructuredInk_query(EngineCore*, uint32_t id) {
    return id == kIInkTypeId || id == kIStructuredInkTypeId ? &InkInput_interfaceMarker : nullptr;
}

// Leads from the sample type to the type record defined at the end. The method table needs the
// record's address, while the record points to the class table and so back to the methods.
template <class S>
const TypeRecord& recordOf();
template <>
const TypeRecord& recordOf<float>() { return StructuredInkFloat_typeRecord; }
template <>
const TypeRecord& recordOf<int32_t>() { return StructuredInkInt32_typeRecord; }
template <>
const TypeRecord& recordOf<int16_t>() { return StructuredInkInt16_typeRecord; }

// Filled by position: the entries must keep the order of StructuredInkMethods, beginning with the
// nested part shared with other ink inputs.
template <class S>
const StructuredInkMethods kMethods = {
    {{destroy<S>, &recordOf<S>()}, InkInput_computeTransform, StructuredInk_convert<S>},
    getUnitCount<S>,
    getUnitKind<S>,
    getUnitItemCount<S>,
    getItemKind<S>,
    StructuredInk_convertUnit<S>,
    StructuredInk_prepareTarget<S>,
    StructuredInk_convertContents<S>,
    StructuredInk_isBlank<S>,
};
template <class S>
constexpr ConstructorTable kConstructors = {construct<S>, nullptr, nullptr};
template <class S>
const ClassTable kClassTable = ClassKit_table(ClassKit_instanceSize<StructuredInkOf<S>>, &kMethods<S>.input.header,
                                              &kConstructors<S>, {.queryInterface = query<S>});

// The typed classes do not chain to this constructor but call InkInput_construct and clear
// unitOpen themselves. A field added to StructuredInk must therefore be set in both places.
bool StructuredInk_construct(EngineCore* engine, void* object) {
    if (!InkInput_construct(engine, object)) return false;
    static_cast<StructuredInk*>(object)->unitOpen = 0;
    return true;
}

const MethodTable StructuredInk_methods = {InkInput_destroy, &StructuredInk_typeRecord};
const ConstructorTable StructuredInk_constructors = {StructuredInk_construct, nullptr, nullptr};
const ClassTable StructuredInk_classTable =
    ClassKit_table(ClassKit_instanceSize<StructuredInk>, &StructuredInk_methods, &StructuredInk_constructors,
                   {.queryInterface = StructuredInk_query});

}  // namespace

// The abstract class derives from the ink input class, and the three typed classes derive from it,
// so they share one parent type whatever their samples.
const TypeRecord StructuredInk_typeRecord =
    ClassKit_abstractClass(kStructuredInkTypeId, kInkInputTypeId, &StructuredInk_classTable);
const TypeRecord StructuredInkFloat_typeRecord =
    ClassKit_class(QU_TYPE_STRUCTURED_INK_FLOAT, kStructuredInkTypeId, &kClassTable<float>);
const TypeRecord StructuredInkInt32_typeRecord =
    ClassKit_class(QU_TYPE_STRUCTURED_INK_INT32, kStructuredInkTypeId, &kClassTable<int32_t>);
const TypeRecord StructuredInkInt16_typeRecord =
    ClassKit_class(QU_TYPE_STRUCTURED_INK_INT16, kStructuredInkTypeId, &kClassTable<int16_t>);

}  // namespace qu
