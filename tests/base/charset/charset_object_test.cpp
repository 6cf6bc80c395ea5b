// Charset objects: creation by name, the replacement character, the default
// charset, transcoding (against iconv on valid text), decoding and encoding
// of caller text, grapheme splitting and case mapping with language tags,
// and the ICharset entry points over engine handles.
#include <gtest/gtest.h>

#include <random>

#include <cstdlib>
#include <cstring>

#include "base/charset/charset_object.h"
#include "core/engine/default_engine.h"
#include "core/object/object.h"
#include "library/engine_create.h"
#include "core/object/reference_table.h"
#include "tests/base/iconv_oracle.h"
#include "tests/base/string_test_support.h"

namespace qu::test {
namespace {

// Given as a source size, it means that the text ends at its first zero unit, whose width depends
// on the charset.
constexpr uint64_t kUnknown = kTextUnknownSize;

// Keeps track of who owns a charset: a bare object must be destroyed by the test, one behind a
// reference goes when the fixture releases it, and one set as the default belongs to the engine.
class CharsetTest : public StringTest {
protected:
    std::vector<ObjectReference*> references;

    void TearDown() override {
        // References go first, then the default, and the base fixture last, because both releases
        // still need the engine.
        for (ObjectReference* r : references) ReferenceTable_release(engine, r, true);
        references.clear();
        Charset_setDefault(engine, nullptr);
        StringTest::TearDown();
    }
    // Makes a charset through the type registry, as the engine itself would. The caller owns the
    // result. A failed creation is reported but still returned as null, so a test that goes on
    // must check it.
    Charset* charset(const char* name) {
        TypeHandle type = TypeRegistry_find(engine, kCharsetTypeId);
        // The last argument is the size of the parameter, here a pointer of 8 bytes.
        // CreationByName shows that 4 is refused.
        auto* c = static_cast<Charset*>(TypeRegistry_createWithParams(engine, type, name, 8));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // A reference the fixture releases; the charset lives as long as it.
    ObjectReference* reference(void* object) {
        ObjectReference* r = ReferenceTable_makeReference(engine, object, kReferenceExternal);
        EXPECT_NE(r, nullptr);
        references.push_back(r);
        return r;
    }
    ObjectReference* charsetReference(const char* name) { return reference(charset(name)); }
    // An object of another class, for a reference to take over.
    EngineString* utf8String() { return EngineString_new(engine, codec(kCharsetUtf8)); }
    void makeUtf8Default() {
        Charset* c = charset("UTF-8");
        // The default takes the charset over, so the test must not destroy it.
        Charset_setDefault(engine, c);
        ASSERT_EQ(Charset_getDefault(engine, 1), c);
    }
    // Only points at the bytes, which must outlive the parameters. A temporary works within a
    // single call expression and no longer.
    static MemoryStreamParams text(const Bytes& bytes) { return {bytes.data(), bytes.size()}; }
    static MemoryStreamParams cText(const char* s) { return {reinterpret_cast<const uint8_t*>(s), kUnknown}; }
    // Decodes into an empty buffer that the call allocates, copies the result out and frees the
    // buffer, also after a failure. The result is therefore whatever had been decoded by then.
    Bytes decoded(ObjectReference* from, const MemoryStreamParams& source, uint32_t targetId, uint32_t flags,
                  bool* ok) {
        ByteBuffer target{nullptr, 0, 0};
        *ok = Charset_decode(engine, from, &source, &target, codec(targetId), flags);
        Bytes out(target.bytes, target.bytes + target.length);
        CoreServices_free(engine, target.bytes);
        return out;
    }
};

TEST_F(CharsetTest, CreationByName) {
    Charset* c = charset("UTF-16LE");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->codec->id, kCharsetUtf16Le);
    EXPECT_EQ(c->replacement, 26u);
    TypeRegistry_destroyObject(engine, c);

    TypeHandle type = TypeRegistry_find(engine, kCharsetTypeId);
    // Names are compared exactly, so lower case is an unknown charset. The size check has an error
    // of its own, while an overlong name counts as an unknown one.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, "utf-16le", 8), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, "UTF-16LE", 4), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_SIZE);
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, "a name longer than any charset has, by far", 8), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    // A null name is not an error: it selects UTF-8, just as creation without parameters does
    // below.
    auto* utf8 = static_cast<Charset*>(TypeRegistry_createWithParams(engine, type, nullptr, 8));
    ASSERT_NE(utf8, nullptr);
    EXPECT_EQ(utf8->codec->id, kCharsetUtf8);
    TypeRegistry_destroyObject(engine, utf8);
    auto* byDefault = static_cast<Charset*>(TypeRegistry_createDefault(engine, type));
    ASSERT_NE(byDefault, nullptr);
    EXPECT_EQ(byDefault->codec->id, kCharsetUtf8);
    EXPECT_EQ(Object_queryInterface(engine, byDefault, kICharsetTypeId), &ICharset_functions);
    TypeRegistry_destroyObject(engine, byDefault);
}

// A replacement is accepted only if the charset can write it and read it back. ISO-8859-15 has the
// euro sign at byte A4, so U+00A4 is refused and U+20AC accepted. A surrogate is refused even by
// UTF-8.
TEST_F(CharsetTest, ReplacementMustSurviveTheCodec) {
    struct Case {
        const char* name;
        uint32_t codePoint;
        bool accepted;
    } cases[] = {
        {"US-ASCII", 0xE9, false},   {"US-ASCII", 0x3F, true},   {"UTF-16", 0xFFFD, true},
        {"UTF-16BE", 0x1F600, true}, {"ISO-8859-15", 0xA4, false}, {"ISO-8859-15", 0x20AC, true},
        {"windows-1252", 0x81, false}, {"UTF-8", 0xD800, false},   {"UTF-8", 26, true},
    };
    for (const Case& c : cases) {
        Charset* charsetObject = charset(c.name);
        // Creation may have left an error, and only one set by the call below should count.
        clearError();
        EXPECT_EQ(Charset_setReplacementCharacter(engine, charsetObject, c.codePoint), c.accepted) << c.name;
        // A refused character must leave the previous one in place, here the initial 26.
        EXPECT_EQ(Charset_getReplacementCharacter(engine, charsetObject), c.accepted ? c.codePoint : 26u) << c.name;
        if (!c.accepted) {
            EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
        }
        TypeRegistry_destroyObject(engine, charsetObject);
    }
}

TEST_F(CharsetTest, DefaultCharsetHoldsAnInternalReference) {
    clearError();
    // The second argument decides whether a missing default is reported: with 0 the call returns
    // null silently, with 1 it also sets an error.
    EXPECT_EQ(Charset_getDefault(engine, 0), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    EXPECT_EQ(Charset_getDefault(engine, 1), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);

    Charset* first = charset("UTF-8");
    Charset_setDefault(engine, first);
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, first)), 1u);
    Charset* second = charset("UTF-16");
    Charset_setDefault(engine, second);  // the first one is released and, held by nobody, destroyed
    EXPECT_EQ(Charset_getDefault(engine, 1), second);
    // Setting the same charset again must not change its count. Giving up the old reference before
    // taking the new one would drop the count from one to zero and destroy the object.
    Charset_setDefault(engine, second);
    EXPECT_EQ(Counts_internal(RefCountedObject_getCounts(engine, second)), 1u);
    // Destroying the engine destroys the default still set.
}

// A target that is too small is no failure: the call returns true, stores what fits and reports
// the full need. In the first row C3 A9 41 becomes E9 00 41 00, so two bytes are stored and four
// reported.
TEST_F(CharsetTest, TranscodingEdgeCases) {
    struct Case {
        const char* from;
        Bytes source;
        uint64_t size;  // kUnknown: up to the first zero unit
        const char* to;
        uint64_t capacity;
        // The cut is made at the byte, not at the character: the euro sign needs E2 82 AC, and
        // with room for two bytes its first two are stored.
        Bytes stored;
        uint64_t needed;
    } cases[] = {
        {"UTF-8", {0xC3, 0xA9, 0x41, 0x00}, kUnknown, "UTF-16LE", 2, {0xE9, 0x00}, 4},
        {"UTF-16LE", {0xAC, 0x20}, 2, "UTF-8", 2, {0xE2, 0x82}, 3},
        {"UTF-16LE", {0xAC, 0x20, 0x00, 0x00, 0x41, 0x00}, kUnknown, "UTF-8", 8, {0xE2, 0x82, 0xAC}, 3},
        {"UTF-8", {0xEF, 0xBB, 0xBF, 0x41}, 4, "UTF-16", 8, {0xFF, 0xFE, 0x41, 0x00}, 4},
        {"US-ASCII", {0x41, 0xE9}, 2, "UTF-8", 8, {0x41, 0x1A}, 2},
        {"UTF-8", {0x41, 0xE2, 0x82, 0xAC}, 4, "ISO-8859-1", 8, {0x41, 0x1A}, 2},
        {"UTF-8", {}, 0, "UTF-16", 8, {}, 0},
    };
    for (const Case& c : cases) {
        Charset* from = charset(c.from);
        Charset* to = charset(c.to);
        MemoryStreamParams source{c.source.data(), c.size == kUnknown ? kUnknown : c.size};
        std::vector<uint8_t> memory(c.capacity, 0xEE);
        MemoryStreamParams target{memory.data(), c.capacity};
        EXPECT_TRUE(Charset_transcode(engine, from, &source, to, &target)) << c.from << " -> " << c.to;
        EXPECT_EQ(target.size, c.needed) << c.from << " -> " << c.to;
        EXPECT_EQ(hex(Bytes(memory.begin(), memory.begin() + long(c.stored.size()))), hex(c.stored));
        TypeRegistry_destroyObject(engine, from);
        TypeRegistry_destroyObject(engine, to);
    }
}

// Malformed input, a mark against the byte order and a null source each fail with an error, in
// contrast to a target that is merely too small.
TEST_F(CharsetTest, TranscodingFailures) {
    Charset* utf8 = charset("UTF-8");
    Charset* utf16 = charset("UTF-16BE");
    // 80 is a continuation byte without a lead. Only the 'A' before it is written, which makes two
    // bytes in UTF-16BE.
    const Bytes malformed{0x41, 0x80, 0x42};
    MemoryStreamParams source = text(malformed);
    uint8_t memory[16];
    MemoryStreamParams target{memory, sizeof memory};
    EXPECT_FALSE(Charset_transcode(engine, utf8, &source, utf16, &target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    EXPECT_EQ(target.size, 2u);  // what was written before the bad byte

    // FF FE is the little-endian mark, which contradicts a charset fixed to big-endian.
    const Bytes contrary{0xFF, 0xFE, 0x41, 0x00};
    source = text(contrary);
    EXPECT_FALSE(Charset_transcode(engine, utf16, &source, utf8, &target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);

    EXPECT_FALSE(Charset_transcode(engine, utf8, nullptr, utf16, &target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    TypeRegistry_destroyObject(engine, utf8);
    TypeRegistry_destroyObject(engine, utf16);
}

TEST_F(CharsetTest, TranscodingMatchesIconv) {
    for (const CodePoints& sample : IconvOracle_texts()) {
        for (const IconvCharset& from : IconvOracle_charsets()) {
            Bytes sourceBytes;
            // Texts that iconv cannot express in a charset are skipped on either side, so this
            // test covers lossless conversions and leaves replacement to the others.
            if (!IconvOracle_encode(from, sample, &sourceBytes)) continue;
            Charset* fromCharset = charset(CharsetRegistry_byId(engine, int32_t(from.id))->name);
            for (const IconvCharset& to : IconvOracle_charsets()) {
                Bytes expected;
                if (!IconvOracle_encode(to, sample, &expected)) continue;
                // The UTF-8Y stream writer begins the text with its mark.
                if (to.id == kCharsetUtf8Bom) expected.insert(expected.begin(), {0xEF, 0xBB, 0xBF});
                Charset* toCharset = charset(CharsetRegistry_byId(engine, int32_t(to.id))->name);
                MemoryStreamParams source = text(sourceBytes);
                // The four spare bytes let a result that is too long appear in full in the
                // comparison.
                std::vector<uint8_t> memory(expected.size() + 4, 0xEE);
                MemoryStreamParams target{memory.data(), memory.size()};
                EXPECT_TRUE(Charset_transcode(engine, fromCharset, &source, toCharset, &target));
                memory.resize(target.size);
                EXPECT_EQ(hex(memory), hex(expected)) << from.iconvName << " -> " << to.iconvName;
                TypeRegistry_destroyObject(engine, toCharset);
            }
            TypeRegistry_destroyObject(engine, fromCharset);
        }
    }
}

TEST_F(CharsetTest, Decoding) {
    struct Case {
        const char* what;
        const char* charsetName;
        Bytes text;
        uint32_t targetId;
        // The rows show the bits: 1 allows an empty text, 2 replaces what cannot be decoded, 4
        // composes, and 8 copies the bytes unchanged if both charsets have the same id.
        uint32_t flags;
        bool ok;
        Bytes expected;
    } cases[] = {
        {"Latin-1 into UTF-8", "ISO-8859-1", {0xE9}, kCharsetUtf8, 0, true, {0xC3, 0xA9}},
        {"undecodable fails", "US-ASCII", {0xE9}, kCharsetUtf8, 0, false, {}},
        {"undecodable replaced", "US-ASCII", {0xE9}, kCharsetUtf8, 2, true, {0x1A}},
        {"undefined windows-1252 byte fails even so", "windows-1252", {0x81}, kCharsetUtf8, 2, false, {}},
        {"windows-1252 euro", "windows-1252", {0x80}, kCharsetUtf16Le, 0, true, {0xAC, 0x20}},
        {"empty fails", "UTF-8", {}, kCharsetUtf8, 0, false, {}},
        {"empty allowed", "UTF-8", {}, kCharsetUtf8, 1, true, {}},
        {"composed", "UTF-8", {0x65, 0xCC, 0x81}, kCharsetUtf8, 4, true, {0xC3, 0xA9}},
        {"composed into UTF-16", "UTF-8", {0x65, 0xCC, 0x81}, kCharsetUtf16, 4, true, {0xFF, 0xFE, 0xE9, 0x00}},
        {"copied unchanged", "UTF-8", {0xEF, 0xBB, 0xBF, 0xC3}, kCharsetUtf8, 8, true, {0xEF, 0xBB, 0xBF, 0xC3}},
        {"copy needs equal ids", "UTF-8", {0xEF, 0xBB, 0xBF, 0x41}, kCharsetUtf8Bom, 8, true, {0x41}},
        {"malformed UTF-8 fails", "UTF-8", {0x41, 0xC3, 0x42}, kCharsetUtf8, 2, false, {}},
        {"stops at a zero byte", "UTF-8", {0x41, 0x00, 0x42}, kCharsetUtf8, 0, true, {0x41, 0x00, 0x42}},
    };
    for (const Case& c : cases) {
        // Needed for the failing rows, which check merely that some error is set. A leftover from
        // the row before would satisfy that.
        clearError();
        bool ok;
        Bytes out = decoded(charsetReference(c.charsetName), text(c.text), c.targetId, c.flags, &ok);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (ok) {
            EXPECT_EQ(hex(out), hex(c.expected)) << c.what;
        } else {
            EXPECT_NE(lastError(), QU_ERR_NONE) << c.what;
        }
    }
    bool ok;
    decoded(charsetReference("UTF-8"), cText("A"), kCharsetUtf8, 0, &ok);
    EXPECT_TRUE(ok);
    // The zero byte behind 'A' does not end the text, since UTF-16 is searched in units of two
    // bytes. The end is the pair 00 00, which is not copied.
    Bytes copy = decoded(charsetReference("UTF-16LE"), {reinterpret_cast<const uint8_t*>("A\0B\0\0\0"), kUnknown},
                         kCharsetUtf16Le, 8, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(hex(copy), hex({'A', 0, 'B', 0}));
}

// UTF-8 text decoded into UTF-8 is what the reader reads: its regular
// forms are copied at once, the rest read code point by code point. The
// oracle is the same text decoded into UTF-16 and written out as UTF-8.
TEST_F(CharsetTest, Utf8IntoUtf8IsWhatTheReaderReads) {
    // Mixes regular sequences with the special ones: a mark, an encoded surrogate (ED A0 80),
    // overlong zeros (C0 80 and E0 80 80) and U+FFFE. A random order puts them on either side of
    // plain runs, where the copying must stop and resume.
    const Bytes pieces[] = {{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i'}, {0xC3, 0xA9}, {0xE2, 0x82, 0xAC},
                            {0xF0, 0x9F, 0x98, 0x80}, {0xEF, 0xBB, 0xBF}, {0xED, 0xA0, 0x80}, {0xC0, 0x80},
                            {0xE0, 0x80, 0x80}, {0xEF, 0xBF, 0xBE}, {0x0A}};
    ObjectReference* utf8 = charsetReference("UTF-8");
    // The detour through UTF-16 avoids the direct copy from UTF-8 to UTF-8, so a fault there
    // cannot hide in the expected value as well.
    auto viaUtf16 = [&](const Bytes& text, bool* ok) {
        Bytes wide = decoded(utf8, this->text(text), kCharsetUtf16Le, 1, ok);
        ByteBuffer in{wide.data(), uint32_t(wide.size()), uint32_t(wide.size())};
        CodecIterator it;
        codec(kCharsetUtf16Le)->init(engine, &in, &it);
        std::vector<uint32_t> points;
        while (it.offset < in.length) points.push_back(codec(kCharsetUtf16Le)->next(engine, &in, &it));
        ByteBuffer out{nullptr, 0, 0};
        CodecIterator at{0, 0, kTextReplacement};
        // Writes all code points in one call into an empty buffer, which the codec allocates and
        // this function frees after copying it.
        EXPECT_TRUE(codec(kCharsetUtf8)->replace(engine, &out, &at.offset, &at, points.data(), int32_t(points.size())));
        Bytes bytes = contents(&out);
        CoreServices_free(engine, out.bytes);
        return bytes;
    };
    std::mt19937 random(3);
    for (int round = 0; round < 200; ++round) {
        Bytes text{'x'};  // a UTF-16 text may not start with U+FFFE, which reads as a mark there
        // Counting starts at 1, so between 0 and 11 pieces follow the 'x'.
        for (int k = 0, n = 1 + int(random() % 12); k < n; ++k) {
            const Bytes& piece = pieces[random() % (sizeof pieces / sizeof *pieces)];
            text.insert(text.end(), piece.begin(), piece.end());
        }
        bool ok, expectedOk;
        Bytes out = decoded(utf8, this->text(text), kCharsetUtf8, 1, &ok);
        Bytes expected = viaUtf16(text, &expectedOk);
        // Success and failure must agree first. After a failure the bytes decoded up to that point
        // are compared too.
        ASSERT_EQ(ok, expectedOk) << hex(text);
        EXPECT_EQ(hex(out), hex(expected)) << hex(text);
    }
    // Worked examples: marks at the start go, a surrogate is the text's
    // replacement, and a stray continuation byte fails.
    bool ok;
    EXPECT_EQ(hex(decoded(utf8, text({0xEF, 0xBB, 0xBF, 0xEF, 0xBB, 0xBF, 'a'}), kCharsetUtf8, 1, &ok)),
              hex({'a'}));
    // ED A0 80 would be U+D800. It is replaced as one unit by a single 1A, not once per byte, and
    // does not make the call fail.
    EXPECT_EQ(hex(decoded(utf8, text({'a', 0xED, 0xA0, 0x80, 'b'}), kCharsetUtf8, 1, &ok)),
              hex({'a', 0x1A, 'b'}));
    decoded(utf8, text({'a', 'b', 0x80, 'c'}), kCharsetUtf8, 1, &ok);
    EXPECT_FALSE(ok);
}

TEST_F(CharsetTest, DecodingArgumentChecks) {
    ObjectReference* utf8 = charsetReference("UTF-8");
    bool ok;
    ByteBuffer target{nullptr, 0, 0};
    EXPECT_FALSE(Charset_decode(engine, utf8, nullptr, &target, codec(kCharsetUtf8), 1));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    // Null data is refused only if the size claims there is something to read. With size 0 it is
    // an empty text, which flag 1 allows just below.
    MemoryStreamParams noData{nullptr, 3};
    EXPECT_FALSE(Charset_decode(engine, utf8, &noData, &target, codec(kCharsetUtf8), 1));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    decoded(utf8, {nullptr, 0}, kCharsetUtf8, 1, &ok);
    EXPECT_TRUE(ok);

    // A reference to an object of another class is told apart from a missing one by its error
    // code.
    ObjectReference* notCharset = reference(utf8String());
    decoded(notCharset, cText("A"), kCharsetUtf8, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    // A null reference stands for the default charset. None is set yet, so this fails; the same
    // call succeeds once makeUtf8Default has run, which is why the order of these steps matters.
    decoded(nullptr, cText("A"), kCharsetUtf8, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);
    makeUtf8Default();
    EXPECT_EQ(hex(decoded(nullptr, cText("A"), kCharsetUtf8, 0, &ok)), hex({'A'}));
}

TEST_F(CharsetTest, NewStringAndEncoding) {
    ObjectReference* latin1 = charsetReference("ISO-8859-1");
    const Bytes bytes{0x63, 0xE9};
    MemoryStreamParams source = text(bytes);
    // The string keeps the charset of its source: E9 stays one byte and is not converted to UTF-8.
    EngineString* s = adopt(Charset_newString(engine, latin1, &source));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->codec->id, kCharsetIso8859_1);
    EXPECT_EQ(bytesOf(s), bytes);

    // Unlike decoding, this call has no flag to allow an empty text. The pointer is checked before
    // the size, so null data of size 0 gives the pointer error.
    MemoryStreamParams empty{bytes.data(), 0};
    EXPECT_EQ(Charset_newString(engine, latin1, &empty), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    MemoryStreamParams noData{nullptr, 0};
    EXPECT_EQ(Charset_newString(engine, latin1, &noData), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);

    uint8_t memory[3] = {0xEE, 0xEE, 0xEE};
    MemoryStreamParams target{memory, 2};
    // The text needs 63 C3 A9, but the target is declared as two bytes. The third keeps its 0xEE
    // although it belongs to the array, while the reported size is still 3.
    EXPECT_TRUE(Charset_encode(engine, s, charsetReference("UTF-8"), &target));
    EXPECT_EQ(target.size, 3u);
    EXPECT_EQ(hex(Bytes(memory, memory + 3)), hex({0x63, 0xC3, 0xEE}));
    // An open size makes sense for a source only. A target has to state its capacity.
    MemoryStreamParams unbounded{memory, kUnknown};
    EXPECT_FALSE(Charset_encode(engine, s, latin1, &unbounded));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);

    ByteBuffer wide{nullptr, 0, 0};
    // The length is given explicitly because the literal contains a zero byte. FF FE is the byte
    // order mark and does not count as text, so the ASCII result is the single byte 'A'.
    ASSERT_TRUE(ByteBuffer_append(engine, 2, &wide, reinterpret_cast<const uint8_t*>("\xFF\xFE\x41\x00"), 4));
    MemoryStreamParams ascii{memory, 3};
    EXPECT_TRUE(Charset_encodeCodec(engine, &wide, codec(kCharsetUtf16), charsetReference("US-ASCII"), &ascii));
    EXPECT_EQ(ascii.size, 1u);
    EXPECT_EQ(memory[0], 'A');
    CoreServices_free(engine, wide.bytes);
}

TEST_F(CharsetTest, SplittingGraphemes) {
    Charset* utf8 = charset("UTF-8");
    const Bytes bytes{0x65, 0xCC, 0x81, 0x78};
    MemoryStreamParams source = text(bytes);
    // Receives the end of each grapheme as a byte offset into the source. The letter e with its
    // combining accent takes 65 CC 81 and ends at 3, and x ends at 4.
    uint32_t ends[4] = {0, 0, 0, 0};
    EXPECT_EQ(Charset_splitGraphemes(engine, utf8, &source, ends, 4), 2u);
    EXPECT_EQ(ends[0], 3u);
    EXPECT_EQ(ends[1], 4u);
    // The result is the full count even if the array is shorter, and the entry past the stated
    // capacity must stay untouched.
    uint32_t one[2] = {0, 0xEE};
    EXPECT_EQ(Charset_splitGraphemes(engine, utf8, &source, one, 1), 2u);
    EXPECT_EQ(one[0], 3u);
    EXPECT_EQ(one[1], 0xEEu);
    // Without an array the call only counts, whatever capacity is stated.
    EXPECT_EQ(Charset_splitGraphemes(engine, utf8, &source, nullptr, 4), 2u);
    // Carriage return and line feed form a single grapheme, so the four characters count as three.
    MemoryStreamParams terminated = cText("ab\r\n");
    EXPECT_EQ(Charset_splitGraphemes(engine, utf8, &terminated, nullptr, 0), 3u);
    TypeRegistry_destroyObject(engine, utf8);

    // Odd-length UTF-16 in a block of exactly its size: nothing behind it is read.
    Charset* utf16 = charset("UTF-16LE");
    auto* block = static_cast<uint8_t*>(std::malloc(3));
    std::memcpy(block, "\x41\x00\x42", 3);
    MemoryStreamParams odd{block, 3};
    // The units are 41 00 and a lone 42. The leftover byte counts as a grapheme of its own, so the
    // last end is 3, the full size.
    EXPECT_EQ(Charset_splitGraphemes(engine, utf16, &odd, ends, 4), 2u);
    EXPECT_EQ(ends[1], 3u);
    uint8_t memory[8];
    MemoryStreamParams target{memory, sizeof memory};
    Charset* utf8Again = charset("UTF-8");
    EXPECT_TRUE(Charset_transcode(engine, utf16, &odd, utf8Again, &target));
    // The trailing byte is no whole unit: U+FFFD, as the split above counts it.
    EXPECT_EQ(target.size, 4u);
    EXPECT_EQ(hex(Bytes(memory, memory + 4)), hex({0x41, 0xEF, 0xBF, 0xBD}));
    // UTF-8 cut off inside a sequence is malformed, not a shorter text.
    const Bytes cut{0x61, 0x62, 0xE2, 0x82};
    MemoryStreamParams cutSource = text(cut);
    // The target is set up afresh because the call before replaced its capacity with the written
    // size, 4.
    target = {memory, sizeof memory};
    EXPECT_FALSE(Charset_transcode(engine, utf8Again, &cutSource, utf16, &target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_ARGUMENT);
    std::free(block);
    TypeRegistry_destroyObject(engine, utf16);
    TypeRegistry_destroyObject(engine, utf8Again);
}

// The language is matched in lower case: "tr" gives the dotted capital, "TR" falls back to the
// plain mapping. A region behind the language is accepted, as in "tr-TR". Lithuanian keeps the dot
// of a small i under an accent by adding CC 87.
TEST_F(CharsetTest, CaseMappingWithLanguageTags) {
    ObjectReference* utf8 = charsetReference("UTF-8");
    struct Case {
        const char* tag;
        const char* text;
        bool upper;
        Bytes expected;
    } cases[] = {
        {"tr", "i", true, {0xC4, 0xB0}},
        {"TR", "i", true, {'I'}},
        {"tr-TR", "I", false, {0xC4, 0xB1}},
        {"az", "I", false, {0xC4, 0xB1}},
        {"lt-LT", "I\xCC\x80", false, {'i', 0xCC, 0x87, 0xCC, 0x80}},
        {"", "I", false, {'i'}},
        {nullptr, "abc", true, {'A', 'B', 'C'}},
        {"tr", "", true, {}},
    };
    for (const Case& c : cases) {
        MemoryStreamParams tag = cText(c.tag ? c.tag : "");
        MemoryStreamParams source = cText(c.text);
        uint8_t memory[16];
        MemoryStreamParams target{memory, sizeof memory};
        // A null tag is passed as a null pointer and an empty one as an empty text, so both ways
        // of giving no language are covered.
        bool ok = c.upper ? Charset_toUpper(engine, utf8, c.tag ? &tag : nullptr, &source, &target)
                          : Charset_toLower(engine, utf8, c.tag ? &tag : nullptr, &source, &target);
        ASSERT_TRUE(ok) << (c.tag ? c.tag : "no tag");
        EXPECT_EQ(hex(Bytes(memory, memory + target.size)), hex(c.expected)) << (c.tag ? c.tag : "no tag");
    }
    // The tag is read in the charset too.
    ObjectReference* wide = charsetReference("UTF-16LE");
    // In UTF-16LE each letter of the tag takes two bytes. The result U+0130 proves that "tr" was
    // recognised, as the plain mapping would give 49 00.
    const Bytes tag16{'t', 0, 'r', 0}, text16{'i', 0};
    MemoryStreamParams tag = text(tag16), source = text(text16);
    uint8_t memory[4];
    MemoryStreamParams target{memory, sizeof memory};
    ASSERT_TRUE(Charset_toUpper(engine, wide, &tag, &source, &target));
    EXPECT_EQ(hex(Bytes(memory, memory + target.size)), hex({0x30, 0x01}));

    // No default is set on this engine, so a null charset has nothing to fall back on.
    EXPECT_FALSE(Charset_toUpper(engine, nullptr, nullptr, &source, &target));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT);
    EXPECT_FALSE(Charset_toUpper(engine, reference(utf8String()), nullptr, &source, &target));
    // For an object of another class, case mapping reports a different error than decoding, which
    // gives QU_ERR_INVALID_OBJECT_KIND.
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
}

// Engines made for callers: the default charset exists, handles are checked
// and each entry point clears the calling thread's last error first.
class ICharsetTest : public CharsetTest {
protected:
    // What a caller passes to the entry points. The engine behind it is destroyed through this
    // handle.
    ObjectReference* handle = nullptr;
    // The engine behind the handle, used to prepare objects and read errors. It is not to be used
    // after Engine_destroy.
    EngineCore* core = nullptr;

    void SetUp() override {
        CharsetTest::SetUp();
        handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
        ASSERT_NE(handle, nullptr);
        core = Engine_resolve(handle, false, false);
        ASSERT_NE(core, nullptr);
    }
    void TearDown() override {
        // The engine made here goes first, since the base class tears down only its own.
        Engine_destroy(handle);
        CharsetTest::TearDown();
    }
    // The reference is not recorded in the fixture's list, because TearDown releases that list on
    // the other engine. Each test releases these itself.
    ObjectReference* coreReference(void* object) { return ReferenceTable_makeReference(core, object, kReferenceExternal); }
    uint32_t coreError() { return CoreServices_getError(core, nullptr); }
    ObjectReference* coreCharset(const char* name) {
        return coreReference(TypeRegistry_createWithParams(core, TypeRegistry_find(core, kCharsetTypeId), name, 8));
    }
};

TEST_F(ICharsetTest, ReplacementCharacter) {
    ObjectReference* ascii = coreCharset("US-ASCII");
    ASSERT_NE(ascii, nullptr);
    EXPECT_EQ(ICharset_functions.getReplacementCharacter(handle, ascii), 26u);
    EXPECT_TRUE(ICharset_functions.setReplacementCharacter(handle, ascii, '?'));
    EXPECT_EQ(ICharset_functions.getReplacementCharacter(handle, ascii), uint32_t('?'));
    EXPECT_FALSE(ICharset_functions.setReplacementCharacter(handle, ascii, 0xE9));
    EXPECT_EQ(coreError(), QU_ERR_INVALID_ARGUMENT);
    // Repeats a call that is known to succeed, just to show that the error of the refused one does
    // not outlive it.
    EXPECT_TRUE(ICharset_functions.setReplacementCharacter(handle, ascii, '?'));
    EXPECT_EQ(coreError(), QU_ERR_NONE);  // cleared by the entry point

    // Here null does not stand for the default charset, although this engine has one. The value
    // 0xFFFFFFFF marks failure, as it lies beyond U+10FFFF and cannot be a character.
    EXPECT_EQ(ICharset_functions.getReplacementCharacter(handle, nullptr), 0xFFFFFFFFu);
    EXPECT_EQ(coreError(), QU_ERR_INVALID_OBJECT);
    ObjectReference* defaultReference = coreReference(Charset_getDefault(core, 1));
    // The default charset is shared by all who pass null, and its replacement cannot be changed
    // through the entry point.
    EXPECT_FALSE(ICharset_functions.setReplacementCharacter(handle, defaultReference, '?'));
    EXPECT_EQ(coreError(), QU_ERR_NOT_MODIFIABLE);
    EngineString* plain = EngineString_new(core, codec(kCharsetUtf8));
    ObjectReference* notCharset = ReferenceTable_makeReference(core, plain, kReferenceOwned);
    EXPECT_EQ(ICharset_functions.getReplacementCharacter(handle, notCharset), 0xFFFFFFFFu);
    EXPECT_EQ(coreError(), QU_ERR_NOT_SUPPORTED);
    // With no engine there is no place to look up an error, so only the return value is checked.
    EXPECT_EQ(ICharset_functions.getReplacementCharacter(nullptr, ascii), 0xFFFFFFFFu);
    ReferenceTable_release(core, ascii, true);
    ReferenceTable_release(core, defaultReference, true);
    ReferenceTable_release(core, notCharset, true);
}

TEST_F(ICharsetTest, TranscodeAndSplitWithTheDefault) {
    ObjectReference* latin1 = coreCharset("ISO-8859-1");
    const Bytes bytes{0x65, 0xCC, 0x81, 0x78};
    MemoryStreamParams source = text(bytes);
    uint8_t memory[8];
    MemoryStreamParams target{memory, sizeof memory};
    // Null selects the default, which reads the bytes as UTF-8: e, U+0301 and x. Latin-1 has no
    // combining accent, so a 1A takes its place.
    ASSERT_TRUE(ICharset_functions.transcode(handle, nullptr, &source, latin1, &target));
    EXPECT_EQ(hex(Bytes(memory, memory + target.size)), hex({0x65, 0x1A, 0x78}));
    EXPECT_FALSE(ICharset_functions.transcode(handle, nullptr, nullptr, latin1, &target));
    EXPECT_EQ(coreError(), QU_ERR_INVALID_POINTER);

    uint32_t ends[2];
    EXPECT_EQ(ICharset_functions.splitGraphemes(handle, nullptr, &source, ends, 2), 2);
    EXPECT_EQ(ends[0], 3u);
    // Read as Latin-1, the same four bytes are four characters, none of which combines. The count
    // exceeds the capacity of 2 without being an error.
    EXPECT_EQ(ICharset_functions.splitGraphemes(handle, latin1, &source, ends, 2), 4);
    // The result is signed, so -1 can report failure while 0 remains a valid count.
    EXPECT_EQ(ICharset_functions.splitGraphemes(handle, nullptr, &source, ends, -1), -1);
    EXPECT_EQ(coreError(), QU_ERR_INVALID_ARGUMENT);
    MemoryStreamParams empty{nullptr, 0};
    // An empty text is answered before the capacity is looked at, so the -1 that failed above does
    // no harm here, nor does the null data.
    EXPECT_EQ(ICharset_functions.splitGraphemes(handle, nullptr, &empty, ends, -1), 0);
    MemoryStreamParams noData{nullptr, 4};
    EXPECT_EQ(ICharset_functions.splitGraphemes(handle, nullptr, &noData, ends, 2), -1);
    EXPECT_EQ(coreError(), QU_ERR_INVALID_POINTER);

    MemoryStreamParams tag = cText("tr");
    MemoryStreamParams i = cText("i");
    MemoryStreamParams upper{memory, sizeof memory};
    // Both the tag and the text are read in the default charset. Turkish maps i to U+0130, which
    // is C4 B0 in UTF-8.
    ASSERT_TRUE(ICharset_functions.toUpper(handle, nullptr, &tag, &i, &upper));
    EXPECT_EQ(hex(Bytes(memory, memory + upper.size)), hex({0xC4, 0xB0}));
    MemoryStreamParams lower{memory, sizeof memory};
    MemoryStreamParams capitalI = cText("I");
    // Without a tag the plain mapping applies, and the result is written in the charset given,
    // here Latin-1.
    ASSERT_TRUE(ICharset_functions.toLower(handle, latin1, nullptr, &capitalI, &lower));
    EXPECT_EQ(hex(Bytes(memory, memory + lower.size)), hex({'i'}));
    ReferenceTable_release(core, latin1, true);
}

}  // namespace
}  // namespace qu::test
