// The JSON text writer and the byte image: parse -> write -> parse gives
// the same tree (kinds and number subtypes included) for the suite's cases
// and random trees; the layout; the image bytes and the digest over them;
// trees deeper than the parser's limit.

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "base/hash/hash_service.h"
#include "core/object/in_place.h"
#include "core/stream/memory_stream.h"
#include "core/text/text_printer.h"
#include "document/json/json_value.h"
#include "document/json/json_writer.h"
#include "tests/document/json/json_test_support.h"

namespace qu::test {
namespace {

// Same kinds, subtypes, bits, keys in order.
::testing::AssertionResult Cells_equal(const JsonCell* a, const JsonCell* b, std::string path = "$") {
    if (!a || !b) {
        // An empty slot is written as null.
        bool nullish = (!a || a->kind == QU_JSON_NULL) && (!b || b->kind == QU_JSON_NULL);
        return nullish ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << path << ": one is missing";
    }
    if (a->kind != b->kind) return ::testing::AssertionFailure() << path << ": kinds " << int(a->kind) << " " << int(b->kind);
    switch (a->kind) {
        case QU_JSON_BOOL:
            if (a->subtype != b->subtype) return ::testing::AssertionFailure() << path << ": bools differ";
            break;
        case QU_JSON_NUMBER: {
            auto* x = reinterpret_cast<const JsonNumberCell*>(a);
            auto* y = reinterpret_cast<const JsonNumberCell*>(b);
            if (a->subtype != b->subtype || x->value.u64 != y->value.u64)
                return ::testing::AssertionFailure() << path << ": numbers differ (subtypes " << int(a->subtype) << " "
                                                     << int(b->subtype) << ")";
            break;
        }
        case QU_JSON_STRING: {
            uint32_t m, n;
            const uint8_t* s = JsonStore_stringBytes(a, &m);
            const uint8_t* t = JsonStore_stringBytes(b, &n);
            if (m != n || std::memcmp(s, t, m) != 0) return ::testing::AssertionFailure() << path << ": strings differ";
            break;
        }
        case QU_JSON_OBJECT: {
            const JsonMember* p = reinterpret_cast<const JsonObjectCell*>(a)->first;
            const JsonMember* q = reinterpret_cast<const JsonObjectCell*>(b)->first;
            for (; p && q; p = p->next, q = q->next) {
                if (std::strcmp(reinterpret_cast<const char*>(p->key), reinterpret_cast<const char*>(q->key)) != 0)
                    return ::testing::AssertionFailure() << path << ": keys differ";
                auto r = Cells_equal(p->value, q->value, path + "." + reinterpret_cast<const char*>(p->key));
                if (!r) return r;
            }
            if (p || q) return ::testing::AssertionFailure() << path << ": member counts differ";
            break;
        }
        case QU_JSON_ARRAY: {
            auto* x = reinterpret_cast<const JsonArrayCell*>(a);
            auto* y = reinterpret_cast<const JsonArrayCell*>(b);
            if (x->count != y->count) return ::testing::AssertionFailure() << path << ": lengths differ";
            for (uint32_t i = 0; i < x->count; ++i) {
                auto r = Cells_equal(x->items[i], y->items[i], path + "[" + std::to_string(i) + "]");
                if (!r) return r;
            }
            break;
        }
    }
    return ::testing::AssertionSuccess();
}

class JsonWriterTest : public JsonTest {
protected:
    std::string text(JsonCell* cell) {
        StringPrinter_clear(engine, printer);
        JsonStore_writeText(engine, cell, reinterpret_cast<TextPrinter*>(printer));
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        return messages();
    }
    // Parses into a value of its own; NULL when the text is refused.
    JsonValue* read(const std::string& bytes) {
        if (!parse(bytes)) return nullptr;
        return static_cast<JsonValue*>(JsonBuilder_getResult(engine, builder));
    }
    void expectRoundTrip(JsonCell* cell, const std::string& label) {
        std::string written = text(cell);
        JsonValue* again = read(written);
        ASSERT_NE(again, nullptr) << label << ": the written text is refused:\n" << written << "\n" << messages();
        EXPECT_TRUE(Cells_equal(cell, again->value)) << label << "\n" << written;
        TypeRegistry_destroyObject(engine, again);
    }
};

// Whether every byte is part of a form the UTF-8 writer gives: the
// shortest form of a value up to 0x7FFFFFFF other than a surrogate,
// U+FFFE and U+FFFF.
bool Utf8_asWritten(const std::string& text) {
    static const uint32_t kLeast[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
    for (size_t i = 0; i < text.size();) {
        uint8_t b = uint8_t(text[i]);
        uint32_t n = b < 0x80 ? 1 : b < 0xC0 ? 0 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : b < 0xF8 ? 4 : b < 0xFC ? 5 : b < 0xFE ? 6 : 0;
        if (n == 0 || i + n > text.size()) return false;
        uint32_t value = n == 1 ? b : b & (0x7F >> n);
        for (uint32_t k = 1; k < n; ++k) {
            uint8_t c = uint8_t(text[i + k]);
            if ((c & 0xC0) != 0x80) return false;
            value = value << 6 | (c & 0x3F);
        }
        if (value < kLeast[n] || (value >= 0xD800 && value <= 0xDFFF) || value == 0xFFFE || value == 0xFFFF)
            return false;
        i += n;
    }
    return true;
}

// Whether every string and key of the tree is as the UTF-8 writer gives it.
bool Strings_asWritten(const JsonCell* cell) {
    if (!cell) return true;
    switch (cell->kind) {
        case QU_JSON_STRING: {
            uint32_t n;
            const uint8_t* s = JsonStore_stringBytes(cell, &n);
            return Utf8_asWritten(std::string(reinterpret_cast<const char*>(s), n));
        }
        case QU_JSON_OBJECT:
            for (const JsonMember* m = reinterpret_cast<const JsonObjectCell*>(cell)->first; m; m = m->next)
                if (!Utf8_asWritten(reinterpret_cast<const char*>(m->key)) || !Strings_asWritten(m->value)) return false;
            return true;
        case QU_JSON_ARRAY: {
            auto* array = reinterpret_cast<const JsonArrayCell*>(cell);
            for (uint32_t i = 0; i < array->count; ++i)
                if (!Strings_asWritten(array->items[i])) return false;
            return true;
        }
        default:
            return true;
    }
}

TEST_F(JsonWriterTest, EveryAcceptedSuiteCaseRoundTrips) {
    std::vector<std::string> names = JsonSuite_caseNames();
    ASSERT_GE(names.size(), 300u);
    int accepted = 0;
    for (const std::string& name : names) {
        JsonValue* value = read(JsonSuite_caseBytes(name));
        if (!value) continue;
        ++accepted;
        // Strings with bytes the UTF-8 writer does not give back are printed
        // by its rules (malformed bytes as U+FFFD, surrogates and the two
        // noncharacters as the replacement), so such texts come back as the
        // writer gives them.
        if (Strings_asWritten(value->value))
            expectRoundTrip(value->value, name);
        else
            EXPECT_TRUE(Utf8_asWritten(text(value->value))) << name;
        TypeRegistry_destroyObject(engine, value);
    }
    EXPECT_GE(accepted, 95);
}

// A random tree of every kind and number subtype, strings with escapes,
// controls and multi-byte text.
JsonCell* Random_cell(EngineCore* engine, JsonStore* store, std::mt19937_64& random, int depth) {
    static const char* kTexts[] = {"", "a", "quote \" and \\ backslash", "tab\tnew\nline\r\b\f", "\x01\x1f control",
                                   "gr\xc3\xbc\xc3\x9f", "\xe2\x82\xac euro", "\xf0\x9f\x98\x80 emoji",
                                   "fifteen bytes!!", "a string of sixteen+", "slash / and \x7f"};
    int choice = int(random() % (depth > 4 ? 8 : 10));
    switch (choice) {
        case 0: return JsonStore_createNull(engine, store);
        case 1: return JsonStore_createBool(engine, store, uint8_t(random() & 1));
        case 2: return JsonStore_createInt64(engine, store, int64_t(random()));
        case 3: return JsonStore_createUInt64(engine, store, random() | (1ull << 63));
        case 4: {
            double d;
            do {
                uint64_t bits = random();
                std::memcpy(&d, &bits, 8);
            } while (!std::isfinite(d));
            return JsonStore_createDouble(engine, store, d);
        }
        case 5: return JsonStore_createDouble(engine, store, double(int64_t(random() % 2000001) - 1000000));
        case 6:
        case 7: {
            const char* t = kTexts[random() % (sizeof kTexts / sizeof *kTexts)];
            return JsonStore_createString(engine, store, t);
        }
        case 8: {
            JsonCell* object = JsonStore_createObject(engine, store);
            int n = int(random() % 6);
            for (int i = 0; i < n; ++i) {
                std::string key = kTexts[random() % (sizeof kTexts / sizeof *kTexts)] + std::to_string(i);
                JsonStore_objectSet(engine, store, object, key.c_str(), Random_cell(engine, store, random, depth + 1),
                                    kJsonSetReleaseOnFailure, nullptr);
            }
            return object;
        }
        default: {
            JsonCell* array = JsonStore_createArray(engine, store);
            int n = int(random() % 20);
            for (int i = 0; i < n; ++i) {
                JsonCell* item = Random_cell(engine, store, random, depth + 1);
                JsonStore_arrayAppend(engine, store, array, &item, 1);
            }
            return array;
        }
    }
}

TEST_F(JsonWriterTest, RandomTreesRoundTrip) {
    std::mt19937_64 random(24);
    for (int round = 0; round < 200; ++round) {
        JsonCell* cell = Random_cell(engine, store(), random, 0);
        JsonValue* value = JsonValue_make(engine, store(), cell);
        ASSERT_NE(value, nullptr);
        expectRoundTrip(value->value, "round " + std::to_string(round));
        TypeRegistry_destroyObject(engine, value);
    }
}

TEST_F(JsonWriterTest, DoublesKeepTheirDigitsAndTheirKind) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {3.141592653589793, "3.141592653589793"}, {0.30000000000000004, "0.30000000000000004"},
        {5e-324, "5e-324"},                       {1.7976931348623157e308, "1.7976931348623157e+308"},
        {3.0, "3.0"},                             {-0.0, "-0.0"},
        {1e21, "1e+21"},                          {123456789012345680.0, "123456789012345680.0"},
        {0.1, "0.1"},                             {-2.5, "-2.5"},
    };
    for (const auto& c : cases) {
        // Held by a value: reading gives the builder another store.
        JsonValue* held = JsonValue_make(engine, store(), JsonStore_createDouble(engine, store(), c.value));
        ASSERT_NE(held, nullptr);
        JsonCell* cell = held->value;
        EXPECT_EQ(text(cell), c.text);
        JsonValue* again = read(text(cell));
        ASSERT_NE(again, nullptr) << c.text;
        ASSERT_EQ(again->value->kind, QU_JSON_NUMBER);
        EXPECT_EQ(again->value->subtype, QU_JSON_DOUBLE) << c.text;
        double back = reinterpret_cast<JsonNumberCell*>(again->value)->value.f64;
        EXPECT_EQ(std::memcmp(&back, &c.value, 8), 0) << c.text;
        TypeRegistry_destroyObject(engine, again);
        TypeRegistry_destroyObject(engine, held);
    }
    JsonCell* f = JsonStore_createFloat(engine, store(), 0.1f);
    EXPECT_EQ(text(f), "0.1");
    JsonStore_freeValue(engine, store(), f);
    // No JSON form for these: they print as null rather than as text the
    // reader refuses.
    JsonCell* nan = JsonStore_createDouble(engine, store(), std::nan(""));
    EXPECT_EQ(text(nan), "null");
    JsonStore_freeValue(engine, store(), nan);
}

TEST_F(JsonWriterTest, LayoutOfContainers) {
    JsonValue* array = read("[1,2,3,4,5,6,7,8,9,10]");
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(text(array->value), "[ 1, 2, 3, 4, 5, 6, 7, 8,\n 9, 10 ]");
    TypeRegistry_destroyObject(engine, array);
    JsonValue* object = read(R"({"a": 1, "b": {"c": [], "d": {}}})");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(text(object->value), "{\n \"a\": 1,\n \"b\": {\n  \"c\": [  ],\n  \"d\": { }\n }\n}");
    TypeRegistry_destroyObject(engine, object);
    // Keys are quoted as JSON strings, controls inside strings too.
    JsonValue* odd = read(R"({"k\u0001\"": "a\u001fb"})");
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(text(odd->value), "{\n \"k\\u0001\\\"\": \"a\\u001Fb\"\n}");
    expectRoundTrip(odd->value, "controls");
    TypeRegistry_destroyObject(engine, odd);
}

// The codec reads overlong forms as their value (C0 80 is U+0000, C0 8A a
// line feed, C0 A2 a quote); written raw they would put controls, quotes
// or backslashes into the string, which no reader takes. Both the plain and
// the 8-byte roads meet them.
TEST_F(JsonWriterTest, OverlongFormsOfControlsAndQuotesAreWrittenAsEscapes) {
    const struct {
        std::string bytes, written;
    } rows[] = {
        {"a\xC0\x80" "b", "\"a\\u0000b\""},
        {"0123456789\xC0\x80" "abcdefghij\xC0\x80", "\"0123456789\\u0000abcdefghij\\u0000\""},
        {"\xC0\x8A", "\"\\n\""},
        {"x\xC0\xA2y\xC1\x9Cz", "\"x\\\"y\\\\z\""},
        {"\xE0\x80\x8A\xF0\x80\x80\x8D", "\"\\n\\r\""},
        {"\xFE\x80\x80\x80\x80\xA2", "\"\\\"\""},                 // FE leads a six-byte form too
        {"\xC1\x81", "\"A\""},                                  // printable: the codec writes its value
        {"\xC0", "\"\xEF\xBF\xBD\""},                         // cut short: the replacement
        {"\xE0\xA4\x85", "\"\xE0\xA4\x85\""},               // a real three-byte form stays
    };
    for (const auto& row : rows) {
        // The builder's store: each read below replaces it.
        JsonCell* cell =
            JsonStore_createStringN(engine, store(), reinterpret_cast<const uint8_t*>(row.bytes.data()), uint32_t(row.bytes.size()));
        ASSERT_NE(cell, nullptr);
        std::string written = text(cell);
        EXPECT_EQ(written, row.written);
        JsonValue* again = read(written);
        EXPECT_NE(again, nullptr) << written;
        if (again) TypeRegistry_destroyObject(engine, again);
    }
}

TEST_F(JsonWriterTest, ByteImageAndDigest) {
    const struct {
        const char* json;
        std::string image;
    } cases[] = {
        {"1", std::string("\x02\x04\x01\0\0\0\0\0\0\0", 10)},
        {"true", "\x03\x01"},
        {"null", std::string("\0", 1)},
        {"{}", "\x04"},
        {"[]", "\x05"},
        {R"({"ab": "cd", "e": [false]})", std::string("\x04" "ab\x01" "cd" "e\x05\x03\0", 10)},
    };
    for (const auto& c : cases) {
        JsonValue* value = read(c.json);
        ASSERT_NE(value, nullptr);
        std::string bytes = image(value->value);
        EXPECT_EQ(bytes, c.image) << c.json;
        EXPECT_EQ(JsonValue_hash(engine, value), uint32_t(HashService_hash(engine, 0, bytes.data(), uint32_t(bytes.size()))))
            << c.json;
        TypeRegistry_destroyObject(engine, value);
    }
}

// Edits can nest deeper than the parser's limit: writing and freeing take
// no stack per level; copying refuses past the limit instead of recursing.
// A string printer takes the writer's blocks straight into its buffer; what
// it ends up with is what a printer into a stream gets through the printer's
// own road: long and short texts, texts a UTF-8 codec may change (surrogates
// as three bytes, U+FFFE, U+FFFF, malformed bytes) in keys and values, text
// around the value, and the printer's own indentation.
TEST_F(JsonWriterTest, AStringPrinterGetsWhatAStreamPrinterGets) {
    JsonStore* s = store();
    JsonCell* root = JsonStore_createObject(engine, s);
    const std::string texts[] = {"plain", std::string(20000, 'x') + "\n" + std::string(9000, 'y'), "caf\xC3\xA9 \xF0\x9F\x98\x80",
                                 "\xED\xA0\x80", "\xEF\xBF\xBE\xEF\xBF\xBF", "bad \xFF\xC0\x80 bytes", "\x01\"\\"};
    int i = 0;
    for (const std::string& t : texts) {
        JsonCell* array = JsonStore_createArray(engine, s);
        for (int k = 0; k < 20; ++k) {
            JsonCell* item = k % 3 ? JsonStore_createInt64(engine, s, k * 1000003) :
                                     JsonStore_createStringN(engine, s, reinterpret_cast<const uint8_t*>(t.data()), uint32_t(t.size()));
            ASSERT_TRUE(JsonStore_arrayAppend(engine, s, array, &item, 1));
        }
        std::string key = t.substr(0, 40) + std::to_string(i++);
        ASSERT_TRUE(JsonStore_objectSet(engine, s, root, key.c_str(), array, 0, nullptr));
    }
    for (int indent = 0; indent < 2; ++indent) {
        std::vector<uint8_t> memory(1u << 21);
        MemoryOutputStream stream;
        ASSERT_TRUE(MemoryOutputStream_init(engine, &stream, memory.data(), memory.size()));
        PrinterParams params{kPrinterToStream, &stream, nullptr, kLineEndLf, 0, 0};
        void* made = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, QU_TYPE_TEXT_PRINTER), &params,
                                                   sizeof params);
        ASSERT_NE(made, nullptr);
        auto* streamed = static_cast<TextPrinter*>(made);
        auto* fresh = static_cast<StringPrinter*>(create(QU_TYPE_STRING_PRINTER));
        ASSERT_NE(fresh, nullptr);
        auto* collected = reinterpret_cast<TextPrinter*>(fresh);
        for (TextPrinter* p : {streamed, collected}) {
            if (indent) TextPrinter_indent(engine, p);
            TextPrinter_printf(engine, p, "value:\n");
            JsonStore_writeText(engine, root, p);
            TextPrinter_printf(engine, p, "\nend");
            TextPrinter_flush(engine, p);
        }
        std::string expected(reinterpret_cast<const char*>(memory.data()), stream.position);
        // The text may hold a zero byte (C0 80 decodes to U+0000): take its length.
        const ByteBuffer* text = StringPrinter_getBuffer(engine, fresh);
        std::string got(reinterpret_cast<const char*>(text->bytes), text->length);
        TypeRegistry_destroyObject(engine, fresh);
        EXPECT_GT(expected.size(), 200000u);
        size_t differ = std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first - got.begin();
        EXPECT_TRUE(got == expected) << "indent " << indent << ": " << got.size() << " and " << expected.size()
                                     << " bytes, first difference at " << differ << ": "
                                     << got.substr(differ > 20 ? differ - 20 : 0, 60) << "\n  against "
                                     << expected.substr(differ > 20 ? differ - 20 : 0, 60);
        TypeRegistry_destroyObject(engine, made);
        InPlace_destroy(engine, &stream);
    }
    JsonStore_freeValue(engine, s, root);
}

TEST_F(JsonWriterTest, TreesDeeperThanTheParserAllows) {
    constexpr int kDepth = 200000;
    JsonCell* top = JsonStore_createArray(engine, store());
    JsonCell* inner = top;
    for (int i = 0; i < kDepth; ++i) {
        JsonCell* next = (i & 1) ? JsonStore_createArray(engine, store()) : JsonStore_createObject(engine, store());
        ASSERT_NE(next, nullptr);
        bool ok = inner->kind == QU_JSON_ARRAY ? JsonStore_arrayAppend(engine, store(), inner, &next, 1)
                                              : JsonStore_objectSet(engine, store(), inner, "k", next, 0, nullptr);
        ASSERT_TRUE(ok);
        inner = next;
    }
    EXPECT_EQ(image(top).size(), size_t(kDepth + 1) + size_t(kDepth / 2));
    clearError();
    EXPECT_EQ(JsonStore_cloneValue(engine, store(), top), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    JsonStore_freeValue(engine, store(), top);
}

// One limit: a copy takes the deepest trees the parser reads (1024 nested
// containers, the last empty or holding a scalar) and refuses one more.
TEST_F(JsonWriterTest, CopiesAcceptTheDepthsTheParserReadsBack) {
    auto* other = static_cast<JsonStore*>(create(kJsonStoreTypeId));
    ASSERT_NE(other, nullptr);
    for (int containers : {1024, 1025}) {
        for (int shape = 0; shape < 4; ++shape) {
            bool objects = shape & 1, leaf = shape & 2;
            std::string text = objects ? "{}" : "[]";
            if (leaf) text = objects ? "{\"k\":7}" : "[7]";
            for (int i = 1; i < containers; ++i) text = objects ? "{\"k\":" + text + "}" : "[" + text + "]";
            bool readable = parse(text);  // first: a parse starts a new store
            EXPECT_EQ(readable, containers <= 1024) << containers;
            JsonCell* inner = leaf ? JsonStore_createInt64(engine, store(), 7) : nullptr;
            JsonCell* top = nullptr;
            for (int i = 0; i < containers; ++i) {
                top = objects ? JsonStore_createObject(engine, store()) : JsonStore_createArray(engine, store());
                if (inner) {
                    ASSERT_TRUE(objects ? JsonStore_objectSet(engine, store(), top, "k", inner, 0, nullptr)
                                        : JsonStore_arrayAppend(engine, store(), top, &inner, 1));
                }
                inner = top;
            }
            for (JsonStore* into : {store(), other}) {
                clearError();
                JsonCell* copy = into == store() ? JsonStore_cloneValue(engine, store(), top)
                                                 : JsonStore_copyValueFrom(engine, other, store(), top);
                EXPECT_EQ(copy != nullptr, readable) << containers << " containers, shape " << shape;
                if (copy) JsonStore_freeValue(engine, into, copy);
                else EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
            }
            JsonStore_freeValue(engine, store(), top);
        }
    }
    TypeRegistry_destroyObject(engine, other);
}

TEST_F(JsonWriterTest, TextOfATreeDeeperThanTheParserAllows) {
    constexpr int kDepth = 3000;
    JsonCell* top = JsonStore_createObject(engine, store());
    JsonCell* inner = top;
    for (int i = 0; i < kDepth; ++i) {
        JsonCell* next = JsonStore_createObject(engine, store());
        ASSERT_TRUE(JsonStore_objectSet(engine, store(), inner, "k", next, 0, nullptr));
        inner = next;
    }
    std::string written = text(top);
    EXPECT_EQ(written.substr(0, 12), "{\n \"k\": {\n  ");
    EXPECT_EQ(std::count(written.begin(), written.end(), '{'), kDepth + 1);
    EXPECT_EQ(written.substr(written.size() - 5), "\n }\n}");
    JsonStore_freeValue(engine, store(), top);
}

}  // namespace
}  // namespace qu::test
