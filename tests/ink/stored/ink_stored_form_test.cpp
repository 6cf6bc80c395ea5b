// Stored forms of flat and structured ink against byte models written from
// their description, in both byte orders; older content formats; and
// damaged records: cut at every byte, and with counts far beyond the bytes.
#include "tests/ink/ink_test_support.h"

namespace qu::test {
namespace {

// Runs each test once per byte order. A test writes the expected bytes by hand into a ByteModel,
// compares them with what storeIn produces, and loads model bytes back to check the object. Reader
// and writer are thus each held to the model, so a mistake they share does not cancel out.
class InkStoredFormTest : public InkTest, public ::testing::WithParamInterface<bool> {
protected:
    // True stands for big-endian; the same value must go to the model and to storeIn, or the bytes
    // cannot match.
    bool big() const { return GetParam(); }

    // The geometry as stored: X bounds before Y bounds.
    static void putGeometry(ByteModel& m, const InkGeometry& g) {
        // Eight doubles. The scale is not among them, so a loaded ink has it at its initial 1.0.
        m.f64(g.firstX).f64(g.firstY).f64(g.minX).f64(g.maxX).f64(g.minY).f64(g.maxY).f64(g.referenceLength).f64(g.step);
    }

    // Flat ink with a box, guide lines, a reference length and one stroke of two points. The
    // caller destroys it. The checks are EXPECT because ASSERT returns without a value and cannot
    // be used in a function that returns a pointer.
    FlatInkFloat* sampleFlat() {
        auto* ink = make<FlatInkFloat>(QU_TYPE_FLAT_INK_FLOAT);
        auto* t = tableOf<IFlatInkFloat>(ink, QU_TYPE_IFLAT_INK_FLOAT);
        const float xs[] = {1.5f, 2.5f}, ys[] = {3.0f, -4.0f};
        EXPECT_TRUE(t->setBox(engine, ink, 1, 2, 30, 40));
        EXPECT_TRUE(t->setGuideLinesWithOffsets(engine, ink, 2, 10, 20, 1, 2, 3));
        EXPECT_TRUE(t->setReferenceLength(engine, ink, 7.0f));
        EXPECT_TRUE(t->addStroke(engine, ink, xs, 4, ys, 4, 2));
        return ink;
    }
};

TEST_P(InkStoredFormTest, FlatFloatBytesFollowTheModel) {
    FlatInkFloat* ink = sampleFlat();
    ByteModel m(big());
    // The record body opens with a flag word of 0 and the content format, 262.
    m.u16(0).u16(262);
    m.u32(3).f32(1).f32(2).f32(30).f32(40);                   // flags, box
    m.u32(2).f32(10).f32(20).f32(1).f32(2).f32(3);            // guides
    // One item: kind 0 for a stroke, two points, then all X values before all Y values. A stroke
    // added without id or value is stored with QU_INK_NO_ID and -1.
    m.u32(1).u32(0).u32(2).f32(1.5f).f32(2.5f).f32(3.0f).f32(-4.0f).u32(QU_INK_NO_ID).f32(-1.0f);  // one stroke
    // The numbers are taken from the ink itself, so this checks where and in which order the
    // geometry is stored, not how it was computed.
    putGeometry(m, ink->input.geometry);
    EXPECT_EQ(storeIn(ink, big()), m.record(QU_TYPE_FLAT_INK_FLOAT, 256));

    // Loads the model's bytes and not the ink's own output, so the reader is tested apart from the
    // writer.
    auto* back = static_cast<FlatInkFloat*>(load(m.record(QU_TYPE_FLAT_INK_FLOAT, 256)));
    ASSERT_NE(back, nullptr) << std::hex << lastError();
    // Compares the eight stored doubles bit for bit; this relies on them lying first and in a row
    // in InkGeometry.
    EXPECT_EQ(std::memcmp(&back->input.geometry, &ink->input.geometry, 8 * sizeof(double)), 0);
    EXPECT_EQ(back->input.geometry.scale, 1.0);
    // Storing both inks in the other byte order shows that the loaded copy holds values and not
    // leftover byte order.
    EXPECT_EQ(storeIn(back, !big()), storeIn(ink, !big()));
    destroy(back);
    destroy(ink);
}

TEST_P(InkStoredFormTest, FlatInt16BytesUseTwoByteCoordinates) {
    auto* ink = make<FlatInkInt16>(QU_TYPE_FLAT_INK_INT16);
    auto* t = tableOf<IFlatInkInt16>(ink, QU_TYPE_IFLAT_INK_INT16);
    const int16_t xs[] = {-3, 300}, ys[] = {7, 8};
    ASSERT_TRUE(t->setGuideLine(engine, ink, 5));
    ASSERT_TRUE(t->addStroke(engine, ink, xs, 2, ys, 2, 2));
    ByteModel m(big());
    // Flags 2 mean guides without a box, so no box is written; the float test has 3 for both. The
    // single guide line is stored as count 1, position 5, and zeros for the gap and the three
    // offsets.
    m.u16(0).u16(262).u32(2).u32(1).i16(5).i16(0).i16(0).i16(0).i16(0);
    // Kinds, counts and the id keep four bytes and the value stays a float; just the coordinates
    // shrink, so two points take 8 bytes where the float form takes 16.
    m.u32(1).u32(0).u32(2).i16(-3).i16(300).i16(7).i16(8).u32(QU_INK_NO_ID).f32(-1.0f);
    putGeometry(m, ink->input.geometry);
    EXPECT_EQ(storeIn(ink, big()), m.record(QU_TYPE_FLAT_INK_INT16, 256));
    destroy(ink);
}

TEST_P(InkStoredFormTest, StructuredFloatBytesFollowTheModel) {
    auto* ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
    auto* t = structuredFloat(ink);
    const float xs[] = {4, 8}, ys[] = {2, 6};
    const WeightedEntry chars[] = {entry("a", 0.5f), entry("o", 0.25f)};
    const uint8_t flags[] = {9, 8};
    // Neither unit is ended, so the ink is stored while its last unit is still open.
    ASSERT_TRUE(t->beginUnit(engine, ink, QU_INK_UNIT_WORD, -1));
    ASSERT_TRUE(t->setUnitText(engine, ink, reinterpret_cast<const uint8_t*>("ab"), 2));
    ASSERT_TRUE(t->addStrokeWithId(engine, ink, xs, 4, ys, 4, 2, 7));
    ASSERT_TRUE(t->beginUnit(engine, ink, QU_INK_UNIT_CHARACTER, -1));
    ASSERT_TRUE(t->addCharacterCandidatesEx(engine, ink, chars, 2, 1, 2, 3, 4, 11, flags, 12, 13, 1.5f));
    ByteModel m(big());
    // Bit 1 of the first word records the open unit. Then come the content format and the number
    // of units, where flat ink has its box and guide flags.
    m.u16(2).u16(262).u32(2);
    m.u32(QU_INK_UNIT_WORD).u32(0).u32(0).u32(2);
    // The unit text is stored as an item of kind 1: one entry of two bytes, "ab", with weight 1.
    m.u32(1).u32(1).u32(2).text("ab").f32(1.0f);
    // The stroke carries the id 7 it was given, and -1 because it has no value.
    m.u32(0).u32(2).f32(4).f32(8).f32(2).f32(6).u32(7).f32(-1.0f);
    m.u32(QU_INK_UNIT_CHARACTER).u32(0).u32(0).u32(1);
    // Character candidates have kind 2. Each entry is its byte length, its text and its weight.
    m.u32(2).u32(2).u32(1).text("a").f32(0.5f).u32(1).text("o").f32(0.25f);
    // After the box come the number of entry flags, one byte for each of the two entries, and then
    // the four parameters 11, 12, 13 and 1.5.
    m.f32(1).f32(2).f32(3).f32(4).u32(2).u8(9).u8(8).u32(11).u32(12).u8(13).f32(1.5f);
    putGeometry(m, ink->base.input.geometry);
    const Bytes expected = m.record(QU_TYPE_STRUCTURED_INK_FLOAT, 259);
    EXPECT_EQ(storeIn(ink, big()), expected);

    auto* back = static_cast<StructuredInkFloat*>(load(expected));
    ASSERT_NE(back, nullptr) << std::hex << lastError();
    EXPECT_EQ(back->base.unitOpen, 1);
    EXPECT_EQ(back->unitCount, 2u);
    // Loading makes room for exactly the stored units, so a later unit has to grow the array.
    EXPECT_EQ(back->unitCapacity, 2u);
    EXPECT_EQ(storeIn(back, big()), expected);
    // The open unit stays open: more ink goes into it.
    EXPECT_TRUE(structuredFloat(back)->setBox(engine, back, 0, 0, 1, 1));
    EXPECT_EQ(back->unitCount, 2u);
    destroy(back);
    destroy(ink);
}

TEST_P(InkStoredFormTest, EmptyStructuredInkWritesFormatZeroAndNoUnits) {
    auto* ink = make<StructuredInkInt16>(QU_TYPE_STRUCTURED_INK_INT16);
    ByteModel m(big());
    // Without units the content format is stored as 0 and not 262; a reader must accept that value
    // here.
    m.u16(0).u16(0).u32(0).emptyGeometry();
    EXPECT_EQ(storeIn(ink, big()), m.record(QU_TYPE_STRUCTURED_INK_INT16, 259));
    auto* back = static_cast<StructuredInkInt16*>(load(m.record(QU_TYPE_STRUCTURED_INK_INT16, 259)));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->units, nullptr);
    // Empty bounds are inverted, minimum above maximum, and not zero, so they cannot be mistaken
    // for ink at the origin.
    EXPECT_EQ(back->base.input.geometry.minX, DBL_MAX);
    EXPECT_EQ(back->base.input.geometry.maxY, -DBL_MAX);
    destroy(back);
    destroy(ink);
}

TEST_P(InkStoredFormTest, AnOpenFlagWithoutUnitsOpensNothing) {
    ByteModel m(big());
    // Bit 1 claims an open unit but the count is 0, so there is no last unit to point to. The load
    // succeeds and drops the claim.
    m.u16(2).u16(0).u32(0).emptyGeometry();
    auto* ink = static_cast<StructuredInkFloat*>(load(m.record(QU_TYPE_STRUCTURED_INK_FLOAT, 259)));
    ASSERT_NE(ink, nullptr);
    EXPECT_EQ(ink->base.unitOpen, 0);
    EXPECT_TRUE(structuredFloat(ink)->setBox(engine, ink, 0, 0, 1, 1));  // into a new implicit unit
    EXPECT_EQ(ink->unitCount, 1u);
    destroy(ink);
    // Flag bit 0: a word follows the flags and is skipped.
    ByteModel skipping(big());
    // The extra word sits between the flags and the content format. If it were not skipped, its
    // first half would be taken for the format.
    skipping.u16(1).u32(0xAABBCCDD).u16(262).u32(1).u32(QU_INK_UNIT_WORD).u32(0).u32(0).u32(0).emptyGeometry();
    ink = static_cast<StructuredInkFloat*>(load(skipping.record(QU_TYPE_STRUCTURED_INK_FLOAT, 259)));
    ASSERT_NE(ink, nullptr) << std::hex << lastError();
    EXPECT_EQ(ink->units[0].kind, QU_INK_UNIT_WORD);
    destroy(ink);
}

// ---- Older formats ----------------------------------------------------------------

struct OldFormatCase {
    // The content format to write, followed by what the loaded items must show for it.
    uint16_t format;
    // Strokes hold an id and a value from 262 on; older ones must load with QU_INK_NO_ID and -1,
    // the same as a stroke added without them.
    uint32_t strokeId;
    float strokeValue;
    // Stored from 258 on; a character item of 257 loads with 0.
    uint32_t param1;
    // Whether the character item has per-entry flags after loading, which is the case from 261 on.
    bool entryFlags;
};

// Writes the same three items, a stroke, a text and a character, in each format's own layout and
// expects them to load into one common form.
TEST_P(InkStoredFormTest, OlderContentFormatsLoadAndConvert) {
    const OldFormatCase cases[] = {
        {257, QU_INK_NO_ID, -1.0f, 0, false},
        {258, QU_INK_NO_ID, -1.0f, 21, false},
        {260, QU_INK_NO_ID, -1.0f, 21, false},
        {261, QU_INK_NO_ID, -1.0f, 21, true},
        {262, 5, 0.75f, 21, true},
    };
    for (const OldFormatCase& c : cases) {
        // Names the format in a failure message, since all cases share the same checks.
        SCOPED_TRACE(c.format);
        ByteModel m(big());
        // Flags 0 leave out box and guides, so the item count follows directly.
        m.u16(0).u16(c.format).u32(0).u32(3);
        m.u32(0).u32(1).f32(3).f32(4);  // stroke
        if (c.format >= 262) m.u32(5).f32(0.75f);
        // Before 258 a text item is just a length and bytes. It must load as a list of one entry
        // with weight 1, while later formats give the count and the weight themselves.
        if (c.format < 258)
            m.u32(1).u32(2).text("hi");  // a single text
        else
            m.u32(1).u32(1).u32(2).text("hi").f32(0.5f);
        m.u32(2).u32(1).u32(1).text("x").f32(0.125f).f32(1).f32(2).f32(3).f32(4);  // character
        // Formats 258 to 260 have one word where the flags later went. The reader must step over
        // it: if it did not, 0xDEADBEEF would turn up in param1 and every later field would be
        // shifted.
        if (c.format >= 258 && c.format < 261) m.u32(0xDEADBEEF);
        // From 261 on there is a count, here 1 for the single entry, and a byte for each entry.
        if (c.format >= 261) m.u32(1).u8(6);
        if (c.format >= 258) m.u32(21).u32(22).u8(23).f32(2.5f);
        m.emptyGeometry();
        auto* ink = static_cast<FlatInkFloat*>(load(m.record(QU_TYPE_FLAT_INK_FLOAT, 256)));
        ASSERT_NE(ink, nullptr) << std::hex << lastError();
        ASSERT_EQ(ink->content.count, 3u);
        const InkItemOf<float>* items = ink->content.items;
        EXPECT_EQ(items[0].id, c.strokeId);
        EXPECT_EQ(items[0].value, c.strokeValue);
        ASSERT_EQ(items[1].count, 1u);
        EXPECT_EQ(textOf(static_cast<WeightedEntry*>(items[1].data)[0]), "hi");
        EXPECT_EQ(static_cast<WeightedEntry*>(items[1].data)[0].weight, c.format < 258 ? 1.0f : 0.5f);
        EXPECT_EQ(items[2].param1, c.param1);
        // The value param2 takes when it is not stored is 1, unlike param1, which becomes 0.
        EXPECT_EQ(items[2].param2, c.format < 258 ? 1u : 22u);
        EXPECT_EQ(items[2].entryFlags != nullptr, c.entryFlags);
        EXPECT_EQ(items[2].boxHeight, 4.0f);
        // Stored again, every item is in the current format.
        auto* again = static_cast<FlatInkFloat*>(load(storeIn(ink, big())));
        ASSERT_NE(again, nullptr);
        // A second round through storage must change nothing, so the values filled in for an old
        // format are kept when written in the new one.
        EXPECT_EQ(storeIn(again, big()), storeIn(ink, big()));
        destroy(again);
        destroy(ink);
    }
}

TEST_P(InkStoredFormTest, RecordsBefore258HoldNoFirstPoint) {
    ByteModel m(big());
    // Six doubles where newer records have eight: the bounds, the reference length and the step.
    // The two first-point values are missing.
    m.u16(0).u16(0).u32(0).f64(-1).f64(5).f64(-2).f64(6).f64(3).f64(0.5);
    auto* ink = static_cast<StructuredInkFloat*>(load(m.record(QU_TYPE_STRUCTURED_INK_FLOAT, 257)));
    ASSERT_NE(ink, nullptr) << std::hex << lastError();
    const InkGeometry& g = ink->base.input.geometry;
    // The first point stays at DBL_MAX, as unset, and is not derived from the bounds.
    EXPECT_EQ(g.firstX, DBL_MAX);
    EXPECT_EQ(g.firstY, DBL_MAX);
    EXPECT_EQ(g.minX, -1);
    EXPECT_EQ(g.maxX, 5);
    EXPECT_EQ(g.minY, -2);
    EXPECT_EQ(g.maxY, 6);
    EXPECT_EQ(g.referenceLength, 3);
    EXPECT_EQ(g.step, 0.5);
    destroy(ink);
}

TEST_P(InkStoredFormTest, EntryFlagsOfAnotherLengthFailTheLoad) {
    ByteModel m(big());
    m.u16(0).u16(262).u32(0).u32(1);
    // Two entries, "a" and "b", but a flag count of 1. Flags are matched to entries by position,
    // so any count that is neither absent nor equal leaves an entry without its flag.
    m.u32(2).u32(2).u32(1).text("a").f32(1).u32(1).text("b").f32(1).f32(0).f32(0).f32(0).f32(0).u32(1).u8(1);
    // The rest of the record is complete, so the load cannot fail merely for running out of bytes.
    m.u32(0).u32(0).u8(0).f32(0).emptyGeometry();
    EXPECT_EQ(load(m.record(QU_TYPE_FLAT_INK_FLOAT, 256)), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE);
}

// The names replace the default numeric suffixes, so a failing test shows its byte order.
INSTANTIATE_TEST_SUITE_P(ByteOrders, InkStoredFormTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "BigEndian" : "LittleEndian"; });

// ---- Damaged records -----------------------------------------------------------------

class InkDamageTest : public InkTest {
protected:
    // Loads must fail with a code, leave nothing allocated, and allocate
    // little more than the record itself.
    void expectRefused(const Bytes& bytes, uint64_t peakLimit) {
        clearError();
        const uint64_t live = engine->statistics.liveBytes;
        // Lowering the peak to the current level makes the difference below belong to this load
        // alone, not to earlier and larger use.
        engine->statistics.peakBytes = live;
        void* object = load(bytes);
        // An object that loads against expectation is destroyed first, so the live-byte check
        // still reports leaks and not the object itself.
        if (object) destroy(object);
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(lastError(), QU_ERR_NONE);
        EXPECT_EQ(engine->statistics.liveBytes, live);
        EXPECT_LE(engine->statistics.peakBytes - live, peakLimit);
    }
};

TEST_F(InkDamageTest, EveryCutOfEveryStoredFormFails) {
    auto* structuredInk = make<StructuredInkInt32>(QU_TYPE_STRUCTURED_INK_INT32);
    auto* t = tableOf<IStructuredInkInt32>(structuredInk, QU_TYPE_ISTRUCTURED_INK_INT32);
    const int32_t xs[] = {1, 2, 3};
    const WeightedEntry chars[] = {entry("q")};
    // Box, guides, a stroke with id, a second unit, its text and a character are all present, so
    // the cuts fall inside each of these parts.
    ASSERT_TRUE(t->setBox(engine, structuredInk, 0, 0, 5, 5));
    ASSERT_TRUE(t->setGuideLines(engine, structuredInk, 2, 0, 9));
    ASSERT_TRUE(t->addStrokeWithId(engine, structuredInk, xs, 4, xs, 4, 3, 1));
    ASSERT_TRUE(t->beginUnit(engine, structuredInk, QU_INK_UNIT_TEXT_LINE, -1));
    ASSERT_TRUE(t->setUnitText(engine, structuredInk, reinterpret_cast<const uint8_t*>("a b"), 3));
    ASSERT_TRUE(t->addCharacterCandidates(engine, structuredInk, chars, 1, 0, 0, 0, 0));
    auto* flatInk = make<FlatInkInt16>(QU_TYPE_FLAT_INK_INT16);
    const int16_t ys[] = {4, 5};
    ASSERT_TRUE(tableOf<IFlatInkInt16>(flatInk, QU_TYPE_IFLAT_INK_INT16)->addStroke(engine, flatInk, ys, 2, ys, 2, 2));
    for (void* ink : {static_cast<void*>(structuredInk), static_cast<void*>(flatInk)})
        for (bool big : {false, true}) {
            const Bytes whole = storeIn(ink, big);
            // Stops one short of the full size, since the whole record would load.
            for (size_t n = 0; n < whole.size(); ++n) {
                SCOPED_TRACE(n);
                // Keeps the header's original length, so the bytes end before the record says they
                // do.
                Bytes cut(whole.begin(), whole.begin() + n);
                // The record says how long it was; a shorter length is a
                // record cut where it claims to end.
                Bytes shortened = whole;
                // The length field counts from byte 8. For n = 40 it becomes 32, and 8 + 32 is
                // again 40, so the record agrees with its own size and just its content is cut. Up
                // to n = 16 the smallest form is used: length 8 in 16 bytes.
                const uint32_t length = uint32_t(n > 16 ? n - 8 : 8);
                // The field takes bytes 4 to 7 and has to be written in the record's own byte
                // order, or the reader would see a different length.
                for (int i = 0; i < 4; ++i) shortened[4 + i] = uint8_t(length >> (big ? 8 * (3 - i) : 8 * i));
                shortened.resize(n > 16 ? n : 16);
                expectRefused(cut, 4096);
                expectRefused(shortened, 4096);
            }
        }
    destroy(structuredInk);
    destroy(flatInk);
}

TEST_F(InkDamageTest, HugeCountsFailBeforeTheyAreAllocated) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // Builds a little-endian flat record without box or guides; the body continues at the item
    // count and may stop wherever the case needs it to.
    auto flatWith = [](auto&& body) {
        ByteModel m(false);
        m.u16(0).u16(262).u32(0);
        body(m);
        return m.record(QU_TYPE_FLAT_INK_FLOAT, 256);
    };
    std::vector<Case> cases;
    // Four billion items are claimed and one word follows, so the count has to be checked against
    // the bytes left before memory is taken for it.
    cases.push_back({"items", flatWith([](ByteModel& m) { m.u32(0xFFFFFFFF).u32(0); })});
    cases.push_back({"items past the limit", flatWith([](ByteModel& m) {
                         m.u32(32768);
                         // Here each claimed item has a word behind it, 131072 bytes in all,
                         // unlike the bare count above.
                         for (int i = 0; i < 32768; ++i) m.u32(7);
                     })});
    cases.push_back({"points", flatWith([](ByteModel& m) { m.u32(1).u32(0).u32(0xFFFFFFFF).f32(1).f32(2); })});
    cases.push_back({"entries", flatWith([](ByteModel& m) { m.u32(1).u32(1).u32(0x7FFFFFFF).u32(1); })});
    // A length this close to the top of 32 bits wraps to 0 when 16 is added, so a check that sums
    // in 32 bits would let it through.
    cases.push_back({"text length", flatWith([](ByteModel& m) { m.u32(1).u32(1).u32(1).u32(0xFFFFFFF0).text("ab"); })});
    // The 257 layout has no entry count before the length, so the text length is met at a
    // different place in the item.
    cases.push_back({"old text length", [] {
                         ByteModel m(false);
                         m.u16(0).u16(257).u32(0).u32(1).u32(1).u32(0xFFFFFFF0);
                         return m.record(QU_TYPE_FLAT_INK_FLOAT, 256);
                     }()});
    cases.push_back({"entry flags", flatWith([](ByteModel& m) {
                         // The item is complete up to its flag count of 1, but the flag byte
                         // itself is not written.
                         m.u32(1).u32(2).u32(1).u32(0).f32(1).f32(0).f32(0).f32(0).f32(0).u32(1);
                     })});
    cases.push_back({"units", [] {
                         ByteModel m(false);
                         m.u16(0).u16(262).u32(0xFFFFFFFF).u32(1).u32(0);
                         return m.record(QU_TYPE_STRUCTURED_INK_FLOAT, 259);
                     }()});
    cases.push_back({"units past the limit", [] {
                         ByteModel m(false);
                         m.u16(0).u16(262).u32(32768);
                         // All 32768 units are well formed and the geometry follows, so the number
                         // of units is the one reason to refuse the record.
                         for (int i = 0; i < 32768; ++i) m.u32(QU_INK_UNIT_WORD).u32(0).u32(0).u32(0);
                         m.emptyGeometry();
                         return m.record(QU_TYPE_STRUCTURED_INK_FLOAT, 259);
                     }()});
    cases.push_back({"newer content format", flatWith([](ByteModel& m) { m.u32(0).emptyGeometry(); })});
    // Changes a record that is valid as 262. The body starts at byte 16 with the two-byte flags,
    // so the format lies at 18 and 19; 07 01 in little-endian order is 0x0107, or 263.
    cases.back().bytes[18] = 0x07;  // format 263
    cases.back().bytes[19] = 0x01;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The allowance grows with the record, so the long cases may hold their own bytes a few
        // times over, while memory sized by a false count would exceed it.
        expectRefused(c.bytes, 3 * c.bytes.size() + 4096);
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << std::hex << lastError();
    }
}

TEST_F(InkDamageTest, AllocationFailuresWhileLoadingLeaveNothingBehind) {
    auto* ink = make<StructuredInkFloat>(QU_TYPE_STRUCTURED_INK_FLOAT);
    auto* t = structuredFloat(ink);
    const float xs[] = {1, 2};
    const WeightedEntry chars[] = {entry("a"), entry("b")};
    const uint8_t flags[] = {1, 2};
    ASSERT_TRUE(t->addStroke(engine, ink, xs, 4, xs, 4, 2));
    // Strokes, entries, texts and flags give the load several separate allocations, so a failure
    // can strike with the object partly built.
    ASSERT_TRUE(t->addCharacterCandidatesEx(engine, ink, chars, 2, 0, 0, 0, 0, 1, flags, 2, 3, 4));
    ASSERT_TRUE(t->addStringCandidates(engine, ink, chars, 2, 0));
    const Bytes bytes = storeIn(ink, false);
    destroy(ink);
    bool loaded = false;
    // Raises the budget by one each round, which moves the failure to a later allocation until the
    // load gets through. The bound of 64 keeps the loop finite if it never does.
    for (int64_t budget = 0; !loaded && budget < 64; ++budget) {
        CountingMemory::failAfter = budget;
        void* back = load(bytes);
        // Turned off again right after the load, so the destroy below and the next round do not
        // run under a leftover limit.
        CountingMemory::failAfter = -1;
        loaded = back != nullptr;
        if (back) destroy(back);
    }
    // Tells an ending by success from an ending at the bound; success means the load had failed
    // under each smaller budget first.
    EXPECT_TRUE(loaded);
}

}  // namespace
}  // namespace qu::test
