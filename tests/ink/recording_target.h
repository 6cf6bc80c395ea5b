// A conversion target that logs every building call it receives, one line
// a call, and answers the interfaces and slots a test chooses.
#pragma once

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ink/ink_test_support.h"

namespace qu::test {

// Type id of the recorder class: kRecorderRecord carries it into the registry and SetUp makes the
// target by it. Code that builds ink in the target asks Recorder_query for an interface table and
// calls the slots in that table, and a slot turns its arguments into one line of gRecorder.log.
constexpr uint32_t kRecorderId = 3100;

// Adds no state of its own. What a recorder answers and logs lives in gRecorder, so two instances
// alive at once would write into the same log.
struct Recorder {
    RefCountedObject base;
};

// What the recorder class answers and logs; tests set them up.
struct RecorderState {
    // In call order; the index of a line is the number that failAt counts.
    std::vector<std::string> log;
    // An id missing here is answered with NULL even though its table is filled. The target
    // provider is the exception: it depends on replacement alone.
    std::set<uint32_t> answered;  // interface ids
    // Borrowed: nothing in this header retains or releases it, and resetting the state just
    // forgets the pointer.
    void* replacement = nullptr;  // what getTarget names (NULL: no provider)
    // Log indexes start at 0, so -1 matches no call. With 2 the third call answers false, and
    // calls after it answer true again.
    int failAt = -1;              // the call (counted from 0) that answers false
};
// The slots are plain static functions, so they reach their settings and log through this global.
// It outlives a test, which is why SetUp assigns a fresh state.
inline RecorderState gRecorder;

// Floating values print with the stream's default six significant digits: 0.25f gives "0.25", but
// 16777216.0f gives "1.67772e+07". Values that differ beyond those digits log the same text.
template <class T>
std::string sampleText(T v) {
    std::ostringstream s;
    // The unary plus promotes one-byte integers to int; without it a uint8_t of 65 would log as
    // the letter A.
    s << +v;
    return s.str();
}

// Builds one log line. Numbers and bools bring their own leading space, so "box" followed by 1 and
// 2 becomes "box 1 2".
struct Line {
    std::ostringstream s;
    template <class T>
    Line& operator<<(const T& v) {
        // Text gets a separator unless it opens the line. The list helpers below start with a
        // space themselves, so a count followed by a list shows two spaces, as in "stroke 1
        // (3,4)", and an empty list leaves one trailing space. Expected lines must match this
        // exactly.
        if constexpr (std::is_arithmetic_v<T>)
            s << ' ' << sampleText(v);
        else
            s << (s.tellp() > 0 ? " " : "") << v;
        return *this;
    }
};

// The line is stored before the index is compared, so a call that answers false is in the log as
// well. With failAt 0, the first push makes the size 1, the index is 0, and the result is false.
inline bool record(Line& line) {
    gRecorder.log.push_back(line.s.str());
    return int(gRecorder.log.size()) - 1 != gRecorder.failAt;
}

// Strides are in bytes, and x and y have separate ones, so both packed and interleaved points can
// be read. For int16_t with a stride of 4, values come from offsets 0, 4, 8 and so on.
template <class T>
std::string pairsText(const T* x, int64_t xs, const T* y, int64_t ys, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) {
        T xv, yv;
        // A byte stride may place a value off its natural alignment, so it is copied out and not
        // read through a T pointer.
        std::memcpy(&xv, reinterpret_cast<const uint8_t*>(x) + i * xs, sizeof(T));
        std::memcpy(&yv, reinterpret_cast<const uint8_t*>(y) + i * ys, sizeof(T));
        out += " (" + sampleText(xv) + "," + sampleText(yv) + ")";
    }
    return out;
}

// Each entry becomes its text, a slash and its weight: "a" at 0.5 gives " a/0.5". With n 0 the
// result is empty and e is not read.
inline std::string entriesText(const WeightedEntry* e, uint32_t n) {
    std::string out;
    for (uint32_t i = 0; i < n; ++i) out += " " + textOf(e[i]) + "/" + sampleText(e[i].weight);
    return out;
}

// T is the coordinate type of the interface served. The engine and object arguments are ignored,
// and what record returns is the slot's answer, which is how failAt makes a chosen building call
// fail.
template <class T>
struct RecorderSlots {
    static bool clear(EngineCore*, void*, bool keep) { Line l; return record(l << "clear" << int(keep)); }
    static bool beginUnit(EngineCore*, void*, uint32_t kind, int32_t r) { Line l; return record(l << "begin" << kind << r); }
    static bool endUnit(EngineCore*, void*, uint32_t kind) { Line l; return record(l << "end" << kind); }
    // The length comes from n, so the text needs no terminating zero.
    static bool setUnitText(EngineCore*, void*, const uint8_t* text, uint32_t n) {
        Line l;
        return record(l << "text" << std::string(reinterpret_cast<const char*>(text), n));
    }
    static bool setReferenceLength(EngineCore*, void*, T v) { Line l; return record(l << "ref" << v); }
    static bool setBox(EngineCore*, void*, T x, T y, T w, T h) { Line l; return record(l << "box" << x << y << w << h); }
    static bool setGuideLine(EngineCore*, void*, T p) { Line l; return record(l << "guide" << p); }
    static bool setGuideLineWithHeight(EngineCore*, void*, T p, T h) { Line l; return record(l << "guideH" << p << h); }
    static bool setGuideLineWithOffsets(EngineCore*, void*, T p, T a, T b, T c) {
        Line l;
        return record(l << "guideO" << p << a << b << c);
    }
    static bool setGuideLines(EngineCore*, void*, uint32_t n, T o, T g) { Line l; return record(l << "guides" << n << o << g); }
    static bool setGuideLinesWithHeight(EngineCore*, void*, uint32_t n, T o, T g, T h) {
        Line l;
        return record(l << "guidesH" << n << o << g << h);
    }
    static bool setGuideLinesWithOffsets(EngineCore*, void*, uint32_t n, T o, T g, T a, T b, T c) {
        Line l;
        return record(l << "guidesO" << n << o << g << a << b << c);
    }
    static bool addStroke(EngineCore*, void*, const T* x, int64_t xs, const T* y, int64_t ys, uint32_t n) {
        Line l;
        return record(l << "stroke" << n << pairsText(x, xs, y, ys, n));
    }
    // The id is logged ahead of the point count, the reverse of the argument order.
    static bool addStrokeWithId(EngineCore*, void*, const T* x, int64_t xs, const T* y, int64_t ys, uint32_t n,
                                uint32_t id) {
        Line l;
        return record(l << "strokeId" << id << n << pairsText(x, xs, y, ys, n));
    }
    // Takes float points whatever T is; structuredTable installs it in the float table alone.
    static bool addStrokeWithValue(EngineCore*, void*, const float* x, int64_t xs, const float* y, int64_t ys,
                                   uint32_t n, float v) {
        Line l;
        return record(l << "strokeValue" << v << n << pairsText(x, xs, y, ys, n));
    }
    static bool addCharacterCandidates(EngineCore*, void*, const WeightedEntry* e, uint32_t n, T x, T y, T w, T h) {
        Line l;
        return record(l << "chars" << n << x << y << w << h << entriesText(e, n));
    }
    static bool addCharacterCandidatesEx(EngineCore*, void*, const WeightedEntry* e, uint32_t n, float x, float y,
                                         float w, float h, uint32_t p1, const uint8_t* flags, uint32_t p2, uint8_t p3,
                                         float p4) {
        Line l;
        // Of the flags just the first byte is logged, or -1 when the pointer is NULL, so a line
        // tells a missing array from a flag of 0.
        return record(l << "charsEx" << n << x << y << w << h << p1 << int(flags ? flags[0] : -1) << p2 << p3 << p4
                        << entriesText(e, n));
    }
    static bool addStringCandidates(EngineCore*, void*, const WeightedEntry* e, uint32_t n, uint32_t r) {
        Line l;
        return record(l << "strings" << n << r << entriesText(e, n));
    }
    static bool expectItems(EngineCore*, void*, uint32_t n) { Line l; return record(l << "expect" << n); }
};

// The initializer is positional and must follow the member order of the table. setReferenceLength
// and setGuideLine share a signature, so swapping them would still compile and log the wrong word.
template <class Table, class T>
Table flatTable() {
    using R = RecorderSlots<T>;
    return Table{R::clear, R::setReferenceLength, R::setBox, R::setGuideLine, R::setGuideLineWithHeight,
                 R::setGuideLineWithOffsets, R::setGuideLines, R::setGuideLinesWithHeight,
                 R::setGuideLinesWithOffsets, R::addStroke};
}

template <class Table, class T>
Table structuredTable() {
    using R = RecorderSlots<T>;
    // Starts with all slots empty, so a slot not assigned below stays NULL and reads as not
    // offered.
    Table t{};
    t.clear = R::clear;
    t.beginUnit = R::beginUnit;
    t.endUnit = R::endUnit;
    t.setUnitText = R::setUnitText;
    t.setReferenceLength = R::setReferenceLength;
    t.setBox = R::setBox;
    t.setGuideLine = R::setGuideLine;
    t.setGuideLineWithHeight = R::setGuideLineWithHeight;
    t.setGuideLineWithOffsets = R::setGuideLineWithOffsets;
    t.setGuideLines = R::setGuideLines;
    t.setGuideLinesWithHeight = R::setGuideLinesWithHeight;
    t.setGuideLinesWithOffsets = R::setGuideLinesWithOffsets;
    t.addStroke = R::addStroke;
    t.addStrokeWithId = R::addStrokeWithId;
    t.addCharacterCandidates = R::addCharacterCandidates;
    // These four slots go into the float table alone; for the integer tables the branch is
    // discarded at compile time.
    if constexpr (std::is_same_v<Table, IStructuredInkFloat>) {
        t.expectItems = R::expectItems;
        t.addCharacterCandidatesEx = R::addCharacterCandidatesEx;
        t.addStringCandidates = R::addStringCandidates;
        t.addStrokeWithValue = R::addStrokeWithValue;
    }
    return t;
}

// Every slot filled; tests clear the ones the target should not offer.
struct RecorderTables {
    IFlatInkFloat flatFloat = flatTable<IFlatInkFloat, float>();
    IFlatInkInt32 flatInt32 = flatTable<IFlatInkInt32, int32_t>();
    IFlatInkInt16 flatInt16 = flatTable<IFlatInkInt16, int16_t>();
    IStructuredInkFloat structuredFloat = structuredTable<IStructuredInkFloat, float>();
    IStructuredInkInt32 structuredInt32 = structuredTable<IStructuredInkInt32, int32_t>();
    IStructuredInkInt16 structuredInt16 = structuredTable<IStructuredInkInt16, int16_t>();
    // The function reads replacement when it is called, so a test may change it after the table
    // was handed out.
    IInkTargetProvider provider = {nullptr, [](EngineCore*, void*) { return gRecorder.replacement; }};

    // The pointers lead into this object. SetUp assigns new contents in place, so the addresses
    // stay the same while cleared slots are filled again.
    const void* byId(uint32_t id) const {
        switch (id) {
        case QU_TYPE_IFLAT_INK_FLOAT: return &flatFloat;
        case QU_TYPE_IFLAT_INK_INT32: return &flatInt32;
        case QU_TYPE_IFLAT_INK_INT16: return &flatInt16;
        case QU_TYPE_ISTRUCTURED_INK_FLOAT: return &structuredFloat;
        case QU_TYPE_IINK: return &structuredFloat;  // clear is slot 0 of every ink table
        case QU_TYPE_ISTRUCTURED_INK_INT32: return &structuredInt32;
        case QU_TYPE_ISTRUCTURED_INK_INT16: return &structuredInt16;
        case QU_TYPE_IINK_TARGET_PROVIDER: return gRecorder.replacement ? &provider : nullptr;
        default: return nullptr;
        }
    }
};
inline RecorderTables gRecorderTables;

// The provider skips the answered set, and byId then offers it just when a replacement is set. An
// id in the set that byId does not know still gives NULL.
inline const void* Recorder_query(EngineCore*, uint32_t id) {
    return gRecorder.answered.count(id) || id == QU_TYPE_IINK_TARGET_PROVIDER ? gRecorderTables.byId(id) : nullptr;
}
// Declared ahead of its definition because the constants form a ring: the method table points to
// the record, the record to the class table, and the class table to the method table.
extern const TypeRecord kRecorderRecord;
inline constexpr MethodTable kRecorderMethods = {RefCountedObject_destroy, &kRecorderRecord};
inline constexpr ConstructorTable kRecorderConstructors = {RefCountedObject_construct, nullptr, nullptr};
inline constexpr ClassTable kRecorderClass = ClassKit_table(ClassKit_instanceSize<Recorder>, &kRecorderMethods,
                                                            &kRecorderConstructors, {.queryInterface = Recorder_query});
inline constexpr TypeRecord kRecorderRecord = ClassKit_class(kRecorderId, QU_TYPE_REF_COUNTED_OBJECT, &kRecorderClass);

// Tests start with a live target that answers no interface and fails no call, then fill gRecorder
// and clear slots in gRecorderTables as they need.
class RecorderTest : public InkTest {
protected:
    void SetUp() override {
        InkTest::SetUp();
        // Both globals still hold what the previous test left, so they are reset before the new
        // target can be queried.
        gRecorder = RecorderState{};
        gRecorderTables = RecorderTables{};
        // The class has to be known to the engine before make can create an object by its id.
        ASSERT_TRUE(TypeRegistry_register(engine, &kRecorderRecord));
        target = make(kRecorderId);
        ASSERT_NE(target, nullptr);
    }
    void TearDown() override {
        // The target goes before the base fixture takes down what it set up, the reverse of SetUp.
        destroy(target);
        InkTest::TearDown();
    }
    void* target = nullptr;
};

}  // namespace qu::test
