// Binary document files against a model of the format written in the test:
// stored images byte for byte, crafted files of every version, every
// truncation, records of the wrong kind for their list, lengths beyond the
// input, strings the table could not end, nesting limits, and random
// documents that come back as they were stored.
#include <random>

#ifdef QU_HAVE_LIBXML2
#include <libxml/parser.h>
#include <libxml/tree.h>
#endif

#include "core/stream/memory_stream.h"
#include "core/text/string_printer.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/pool/string_pool.h"
#include "tests/document/bdom/bdom_test_codec.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {
namespace {

using bdom::Attr;
using bdom::Node;

// Turns trees into byte strings and back for the tests. Trees that load returns belong to the
// fixture, so a test must not release them and may use them only until the next TearDown.
class BdomTest : public DomTest {
public:
    // Loaded trees are released while the engine still exists, hence before the base class is torn
    // down. Clearing the list allows repeated calls: several tests call TearDown and SetUp in a
    // loop to get a fresh document, and the framework calls TearDown once more at the end.
    void TearDown() override {
        for (DomTree* t : loaded_) RefCountedObject_release(engine, t);
        loaded_.clear();
        DomTest::TearDown();
    }
    // The stored bytes; empty when the store failed.
    std::string store(DomTree* t) {
        // 4 MiB, which bounds the size of an image that can be stored here.
        std::vector<uint8_t> buffer(1u << 22);
        MemoryOutputStream stream;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &stream, buffer.data(), buffer.size()));
        if (!Bdom_write(engine, t, &stream.base)) return {};
        // The length comes from the stream position, because an image contains zero bytes that
        // would end a C string early.
        return std::string(reinterpret_cast<const char*>(buffer.data()), stream.position);
    }
    DomTree* load(const std::string& bytes, TextPrinter* printer = nullptr) {
        MemoryInputStream stream;
        EXPECT_TRUE(MemoryInputStream_init(engine, &stream, bytes.data(), bytes.size()));
        DomTree* loaded = Bdom_read(engine, &stream.base, false, printer);
        // Only a successful read is recorded, so a refused file leaves nothing to release.
        if (loaded) loaded_.push_back(loaded);
        return loaded;
    }
    // The index of a name in a decoded string table.
    static uint32_t indexOf(const bdom::File& f, const std::string& s) {
        for (uint32_t i = 0; i < f.strings.size(); ++i)
            if (f.strings[i] == s) return i;
        ADD_FAILURE() << "no string " << s;
        return ~0u;
    }
    std::vector<std::string> poolStrings(DomTree* t) {
        std::vector<std::string> out;
        // Each string is copied with the length kept in its pool entry, not up to a terminator, so
        // the comparison with the table covers its full bytes.
        StringPool_forEach(engine, reinterpret_cast<StringSet*>(t->pool), [](EngineCore*, void* c, const uint8_t* s) {
            static_cast<std::vector<std::string>*>(c)->emplace_back(reinterpret_cast<const char*>(s),
                                                                     StringPool_entryOf(s)->length);
            return 0u;
        }, &out);
        return out;
    }

private:
    std::vector<DomTree*> loaded_;
};

// What the stored image of a case must hold after its string table, given
// the table the file itself carries.
struct ImageCase {
    const char* name;
    std::function<void(BdomTest&)> build;
    // Called only after the store, because the name indices it needs are known once the file's
    // table has been decoded.
    std::function<Node(const bdom::File&)> expected;
};

// Kind 3 marks an element, 1 a text and 4 the document. The crafted files further down begin their
// records with the same numbers.
Node element(uint32_t name, std::vector<Attr> attributes = {}, std::vector<Node> children = {}) {
    Node n{3, name};
    n.attributes = std::move(attributes);
    n.children = std::move(children);
    return n;
}
Node text(const std::string& t) { return Node{1, 0, t}; }
Node document(std::vector<Node> children) {
    Node n{4};
    n.children = std::move(children);
    return n;
}

// These 32 bytes are expected as value type 1 when set as an attribute, while the 5 bytes of
// "short" get type 2.
const std::string kLong = "a text longer than fifteen bytes";

TEST_F(BdomTest, StoredImagesFollowTheLayoutAfterATableOfEveryPoolString) {
    const ImageCase cases[] = {
        {"empty document", [](BdomTest&) {}, [](const bdom::File&) { return document({}); }},
        {"one element",
         [](BdomTest& t) { t.append(t.doc, t.E("root")); },
         [](const bdom::File& f) { return document({element(indexOf(f, "root"))}); }},
        {"attributes of all ten value types",
         [](BdomTest& t) {
             // The attributes are set in the order of their type numbers, 1 to 10, and the image
             // must keep that order. The values are picked apart by range: 4000000000 does not fit
             // a signed 32-bit integer, nor 1ull << 63 a signed 64-bit one.
             DomNodeRecord* e = t.E("v");
             t.append(t.doc, e);
             t.setAttr(e, "ref", kLong.c_str());
             t.setAttr(e, "inline", "short");
             t.setAttr(e, "empty", "");
             DomTree_setInt64Attribute(t.engine, t.tree, e, u8("i64"), nullptr, -7);
             DomTree_setDoubleAttribute(t.engine, t.tree, e, u8("f64"), nullptr, 2.5);
             DomTree_setBoolAttribute(t.engine, t.tree, e, u8("bool"), nullptr, 1);
             DomTree_setInt32Attribute(t.engine, t.tree, e, u8("i32"), nullptr, -3);
             DomTree_setUInt32Attribute(t.engine, t.tree, e, u8("u32"), nullptr, 4000000000u);
             DomTree_setUInt64Attribute(t.engine, t.tree, e, u8("u64"), nullptr, 1ull << 63);
             DomTree_setFloatAttribute(t.engine, t.tree, e, u8("f32"), nullptr, 0.25f);
         },
         [](const bdom::File& f) {
             auto at = [&](const char* n, uint8_t type, std::string payload) {
                 return Attr{indexOf(f, n), type, std::move(payload)};
             };
             // The empty string has no payload at all, as type 3 already says everything. 2.5 and
             // 0.25 are exact in binary, so their bytes can be compared directly.
             return document({element(indexOf(f, "v"),
                                      {at("ref", 1, bdom::lengthPrefixed(kLong)), at("inline", 2, bdom::lengthPrefixed("short")),
                                       at("empty", 3, ""), at("i64", 4, bdom::le<int64_t>(-7)),
                                       at("f64", 5, bdom::le<double>(2.5)), at("bool", 6, std::string(1, '\1')),
                                       at("i32", 7, bdom::le<int32_t>(-3)), at("u32", 8, bdom::le<uint32_t>(4000000000u)),
                                       at("u64", 9, bdom::le<uint64_t>(1ull << 63)), at("f32", 10, bdom::le<float>(0.25f))})});
         }},
        {"texts, an integer text stored as its text",
         [](BdomTest& t) {
             DomNodeRecord* e = t.E("p");
             t.append(t.doc, e);
             t.append(e, t.T("one"));
             DomNodeRecord* number = t.T("");
             TypedValue seven{};
             seven.i64 = 7;
             // Replaces the empty text by the integer 7. The image below still expects a plain
             // text record holding "7", so the number's type is not kept for texts.
             DomTree_setTypedValue(t.engine, t.tree, number, &seven, kDocInt64);
             t.append(e, number);
             t.append(t.doc, t.T(kLong.c_str()));
         },
         [](const bdom::File& f) {
             return document({element(indexOf(f, "p"), {}, {text("one"), text("7")}), text(kLong)});
         }},
        {"declarations in the element record",
         [](BdomTest& t) {
             DomNodeRecord* e = t.E("svg");
             t.append(t.doc, e);
             DomTree_declareNamespace(t.engine, t.tree, e, u8(""), u8("urn:a"));
             t.append(e, t.E("g"));
         },
         [](const bdom::File& f) {
             Node root = element(indexOf(f, "svg"), {}, {element(indexOf(f, "g"))});
             // The declaration belongs to the element's own record and is not listed among its
             // children, where only g is expected.
             root.declarations = {{"", "urn:a"}};
             return document({root});
         }},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case keeps the strings of earlier cases out of the pool, which is
        // compared with the whole table.
        TearDown();
        SetUp();
        c.build(*this);
        std::string bytes = store(tree);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(bytes.substr(0, 6), bdom::header(2));
        bdom::File decoded;
        bdom::Decoder decoder(bytes);
        ASSERT_TRUE(decoder.file(&decoded));
        // Both lists are sorted because only their contents must agree; the order in the file is
        // free.
        std::vector<std::string> pool = poolStrings(tree), table = decoded.strings;
        std::sort(pool.begin(), pool.end());
        std::sort(table.begin(), table.end());
        EXPECT_EQ(table, pool);
        std::string image;
        bdom::encodeNode(image, c.expected(decoded));
        // What follows the table is compared byte for byte with an image encoded by the test,
        // using the indices of this very file.
        EXPECT_EQ(bytes.substr(decoder.tableEnd), image);
    }
}

TEST_F(BdomTest, FilesOfEveryVersionLoadAndVersionThreeIsRefused) {
    bdom::File f;
    // Nodes refer to these by position: 0 is root, 1 is name and 2 is n.
    f.strings = {"root", "name", "n"};
    Node root = element(0, {}, {text("hello"), element(2)});
    root.declarations = {{"", "urn:x"}, {"p", "urn:y"}};
    for (uint8_t version : {0, 1}) {
        SCOPED_TRACE(int(version));
        f.version = version;
        // For versions 0 and 1 the value is given as text, so it comes back as the string "42" in
        // quotes, unlike the typed values of version 2 below.
        root.attributes = {Attr{1, 0, bdom::lengthPrefixed("42")}};
        f.document = document({root});
        DomTree* loaded = load(bdom::encode(f));
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(snapshot(loaded), "<root name=\"42\">{ns}'hello'<n></n></root>");
        DomNodeRecord* top = Dom_firstChild(&loaded->document->node);
        // The snapshot shows a declaration only as {ns}, so the URI is checked separately.
        ASSERT_NE(DomTree_getDefaultNamespace(engine, loaded, top), nullptr);
        EXPECT_STREQ(reinterpret_cast<const char*>(DomTree_getDefaultNamespace(engine, loaded, top)->uri), "urn:x");
    }
    f.version = 2;
    // Both attributes use name index 1. The second replaces value and type together, which is why
    // the snapshot reads 9:5 and nothing of the int32 42 is left.
    root.attributes = {Attr{1, 7, bdom::le<int32_t>(42)}, Attr{1, 9, bdom::le<uint64_t>(5)}};
    f.document = document({root});
    DomTree* loaded = load(bdom::encode(f));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(snapshot(loaded), "<root name=9:5>{ns}'hello'<n></n></root>") << "a repeated name keeps the last value";
    // Only the version number changes from the file that just loaded, so the refusal is due to it.
    f.version = 3;
    EXPECT_EQ(load(bdom::encode(f)), nullptr);
}

TEST_F(BdomTest, EveryTruncationOfAValidFileFailsAndNamesTheMissingKindByte) {
    DomNodeRecord* e = E("root");
    append(doc, e);
    DomTree_declareNamespace(engine, tree, e, u8("q"), u8("urn:q"));
    setAttr(e, "a", kLong.c_str());
    DomTree_setDoubleAttribute(engine, tree, e, u8("d"), nullptr, 1.5);
    append(e, T("text"));
    append(e, E("child"));
    std::string bytes = store(tree);
    ASSERT_FALSE(bytes.empty());
    // The whole file has to load first; otherwise the failures below would prove nothing about the
    // missing bytes.
    ASSERT_NE(load(bytes), nullptr);
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
    ASSERT_NE(printer, nullptr);
    // Runs from the empty input to the file without its last byte, so cuts fall inside the header,
    // the table, lengths, payloads and list ends.
    for (size_t n = 0; n < bytes.size(); ++n) {
        SCOPED_TRACE(n);
        // Removes the message of the previous cut, so the text compared below belongs to this one.
        StringPrinter_clear(engine, printer);
        EXPECT_EQ(load(bytes.substr(0, n), &printer->base), nullptr);
        std::string said = reinterpret_cast<const char*>(StringPrinter_getText(engine, printer));
        // The last byte is the document's end of list: a kind byte.
        if (n == bytes.size() - 1) {
            EXPECT_EQ(said, "error: fail to read node type\n");
        }
    }
    TypeRegistry_destroyObject(engine, printer);
}

// Files whose records do not belong to the list they stand in: each would
// link a node where its kind has no place.
TEST_F(BdomTest, RecordsOfTheWrongKindForTheirListFailTheLoad) {
    std::string table = bdom::header(2) + bdom::encodeTable({"e", "a"});
    // Kind 0, name index 1 and value type 3, which has no payload: 6 bytes in all. The zero byte
    // is built with a count because a literal "\0" would convert to an empty string.
    std::string attribute = std::string(1, '\0') + bdom::le<uint32_t>(1) + char(3);
    // Kind 3, name index 0 and then 255 where the length of a prefix would stand, which ends the
    // declarations. The attribute list follows directly, so a record appended here is read as an
    // attribute until an 0xFF closes that list.
    std::string elementHead = std::string(1, '\3') + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(255);
    struct Case {
        const char* name;
        std::string body;
    };
    // After an element head the first 0xFF ends its attributes, the second its children and the
    // third the document's list. Where a record is placed among them decides which list it lands
    // in: an attribute after the first 0xFF, for example, stands among the children.
    const Case cases[] = {
        {"a top record that is an element", elementHead + "\xFF\xFF"},
        {"a top record that is a text", std::string(1, '\1') + bdom::le<uint32_t>(0)},
        {"an attribute in the document's list", "\4" + attribute + "\xFF"},
        {"an attribute in an element's child list", "\4" + elementHead + "\xFF" + attribute + "\xFF\xFF"},
        {"a text in an attribute list", "\4" + elementHead + std::string(1, '\1') + bdom::le<uint32_t>(0) + "\xFF\xFF\xFF"},
        {"an element in an attribute list", "\4" + elementHead + elementHead + "\xFF\xFF\xFF\xFF\xFF"},
        {"a document inside an element", "\4" + elementHead + "\xFF\4\xFF\xFF\xFF"},
        {"a document inside the document", "\4\4\xFF\xFF"},
        {"a namespace kind", "\4\2\xFF"},
        {"a name index out of range", "\4\3" + bdom::le<uint32_t>(2) + bdom::le<uint32_t>(255) + "\xFF\xFF\xFF"},
        {"an empty namespace URI",
         std::string("\4\3") + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(0) + "\xFF\xFF\xFF"},
        {"a NUL inside a namespace URI",
         std::string("\4\3") + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(3) +
             std::string("u\0v", 3) + bdom::le<uint32_t>(255) + "\xFF\xFF\xFF"},
        {"a value type of 11", "\4" + elementHead + std::string(1, '\0') + bdom::le<uint32_t>(1) + "\x0B\xFF\xFF\xFF"},
        {"a value type of 0", "\4" + elementHead + std::string(1, '\0') + bdom::le<uint32_t>(1) + std::string(1, '\0') + "\xFF\xFF\xFF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(table + c.body), nullptr);
    }
    // Shows that the shared pieces are sound, so the cases above fail for their one deviation and
    // not for a mistake in the table or the head.
    EXPECT_NE(load(table + "\4" + elementHead + attribute + "\xFF\xFF\xFF"), nullptr) << "the well-formed file";
}

TEST_F(BdomTest, LengthsBeyondTheInputFailBeforeMemoryIsTakenForThem) {
    auto huge = [](uint32_t length) { return bdom::le<uint32_t>(length); };
    std::string head = bdom::header(2);
    std::string elementHead = std::string(1, '\3') + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(255);
    // The oversized length stands in turn before a table string, a text, an attribute value, a
    // namespace prefix and a namespace URI, with at most four bytes behind it. For 0xFFFFFFFF,
    // adding one in 32 bits would wrap to 0 and make the length look small.
    const std::string files[] = {
        head + huge(0xFFFFFFF0u) + "abcd",
        head + bdom::encodeTable({"e"}) + "\4" + elementHead + "\xFF\1" + huge(0xFFFFFFFFu) + "x",
        head + bdom::encodeTable({"e"}) + "\4" + elementHead + std::string(1, '\0') + bdom::le<uint32_t>(0) + "\1" +
            huge(0xFFFFFF00u) + "x",
        head + bdom::encodeTable({"e"}) + "\4\3" + bdom::le<uint32_t>(0) + huge(0x7FFFFFFFu) + "p",
        head + bdom::encodeTable({"e"}) + "\4\3" + bdom::le<uint32_t>(0) + huge(0) + huge(0xFFFFFFFEu) + "u",
    };
    for (const std::string& file : files) {
        uint64_t live = engine->statistics.liveBytes, peak = engine->statistics.peakBytes;
        EXPECT_EQ(load(file), nullptr);
        // The peak may already be high from earlier work, so the bound is the larger of the old
        // peak and the live bytes plus 1 MiB. With 2 MiB live and an old peak of 2.5 MiB, the load
        // may reach 3 MiB.
        EXPECT_LE(engine->statistics.peakBytes, std::max(peak, live + (1u << 20)));
    }
}

// A string of 255 bytes would read as the end of the table: the store is
// refused, its neighbours in length are stored and read back.
TEST_F(BdomTest, AStringOfTheTableEndsLengthIsRefusedNotWrittenUnreadable) {
    for (size_t length : {254, 255, 256}) {
        SCOPED_TRACE(length);
        // The same string is tried as an element name and as a namespace prefix.
        for (bool asPrefix : {false, true}) {
            TearDown();
            SetUp();
            std::string name(length, 'n');
            DomNodeRecord* e = E(asPrefix ? "e" : name.c_str());
            append(doc, e);
            if (asPrefix) DomTree_declareNamespace(engine, tree, e, u8(name.c_str()), u8("urn:p"));
            std::string bytes = store(tree);
            if (length == 255) {
                EXPECT_TRUE(bytes.empty());
                EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
                continue;
            }
            DomTree* loaded = load(bytes);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(snapshot(loaded), snapshot(tree));
        }
    }
}

TEST_F(BdomTest, AUriOfTheTableEndsLengthLoadsButIsNotStoredAgain) {
    std::string uri(255, 'u');
    // The 255 that ends the declarations is looked for in place of a prefix length, so a URI of
    // 255 bytes is readable at this position.
    std::string file = bdom::header(2) + bdom::encodeTable({"e"}) + "\4\3" + bdom::le<uint32_t>(0) +
                       bdom::lengthPrefixed("p") + bdom::lengthPrefixed(uri) + bdom::le<uint32_t>(255) + "\xFF\xFF\xFF";
    DomTree* loaded = load(file);
    ASSERT_NE(loaded, nullptr);
    // Once loaded, the URI is among the pool's strings, and the writer puts those into the table,
    // where a length of 255 cannot be told from the end.
    EXPECT_TRUE(store(loaded).empty());
    EXPECT_EQ(lastError(), QU_ERR_NOT_SUPPORTED);
}

// Builds a file with depth elements, each the only child of the one before. A head is 10 bytes:
// kind, name index, the end of the declarations and the end of the attributes.
std::string nested(uint32_t depth) {
    std::string out = bdom::header(2) + bdom::encodeTable({"e"}) + "\4";
    std::string head = std::string(1, '\3') + bdom::le<uint32_t>(0) + bdom::le<uint32_t>(255) + "\xFF";
    for (uint32_t i = 0; i < depth; ++i) out += head;
    // One end for each element's child list plus one for the document: a depth of 2 gives two
    // heads followed by three 0xFF bytes.
    out.append(depth + 1, '\xFF');
    return out;
}

TEST_F(BdomTest, NestingDeeperThanTheLimitIsRefusedByReaderAndWriter) {
    DomTree* deepest = load(nested(kBdomDepthMax));
    ASSERT_NE(deepest, nullptr);
    EXPECT_EQ(store(deepest), nested(kBdomDepthMax));
    // One level too many tests the exact limit. A million levels make a file of about 11 MB, which
    // a reader recursing once per level without a limit could not be expected to survive.
    for (uint32_t depth : {kBdomDepthMax + 1, 1000000u}) {
        EXPECT_EQ(load(nested(depth)), nullptr);
        EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    }
    DomNodeRecord* at = doc;
    // The loop includes kBdomDepthMax, so it nests one element more than the limit allows.
    for (uint32_t i = 0; i <= kBdomDepthMax; ++i) {
        DomNodeRecord* e = E("e");
        append(at, e);
        at = e;
    }
    EXPECT_TRUE(store(tree).empty());
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
}

// Random documents of every value type and of mixed content.
void randomDocument(BdomTest& t, std::mt19937& rng, int nodes) {
    // Each new element joins this list and can be chosen as a parent later, which gives both wide
    // and deep trees. The document stays in it too, so there may be several top elements.
    std::vector<DomNodeRecord*> parents{t.doc};
    static const char* kNames[] = {"a", "b", "item", "x:y", "long-element-name"};
    for (int i = 0; i < nodes; ++i) {
        DomNodeRecord* parent = parents[rng() % parents.size()];
        // Texts go only below elements, so the direct children made for the document are elements.
        if (parent != t.doc && rng() % 3 == 0) {
            t.append(parent, t.T(std::to_string(rng() % 1000).append(rng() % 2 ? kLong : "").c_str()));
            continue;
        }
        DomNodeRecord* e = t.E(kNames[rng() % 5]);
        t.append(parent, e);
        parents.push_back(e);
        const uint8_t* name = DomTest::u8(kNames[rng() % 5]);
        // Results 0 to 5 set one attribute and 6 sets none. With at most one attribute per
        // element, a repeated name cannot arise here.
        switch (rng() % 7) {
            // The generator yields less than 2^32, so subtracting 2^40 always gives a negative
            // number that needs more than 32 bits.
            case 0: DomTree_setInt64Attribute(t.engine, t.tree, e, name, nullptr, int64_t(rng()) - (1ll << 40)); break;
            case 1: DomTree_setDoubleAttribute(t.engine, t.tree, e, name, nullptr, double(rng()) / 7.0); break;
            case 2: DomTree_setFloatAttribute(t.engine, t.tree, e, name, nullptr, float(rng() % 100) / 8.0f); break;
            case 3: DomTree_setBoolAttribute(t.engine, t.tree, e, name, nullptr, uint8_t(rng() % 2)); break;
            case 4: DomTree_setUInt32Attribute(t.engine, t.tree, e, name, nullptr, uint32_t(rng())); break;
            case 5: t.setAttr(e, reinterpret_cast<const char*>(name), rng() % 2 ? "v" : kLong.c_str()); break;
            default: break;
        }
        if (rng() % 9 == 0) DomTree_declareNamespace(t.engine, t.tree, e, DomTest::u8(rng() % 2 ? "" : "q"), DomTest::u8("urn:r"));
    }
}

TEST_F(BdomTest, RandomDocumentsComeBackAsTheyWereStored) {
    // The fixed seed makes each run build the same documents, so the round shown by a failure can
    // be repeated.
    std::mt19937 rng(34);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TearDown();
        SetUp();
        // Gives 0 to 199 nodes; with 0 the document stays empty.
        randomDocument(*this, rng, int(rng() % 200));
        std::string bytes = store(tree);
        ASSERT_FALSE(bytes.empty());
        bdom::File decoded;
        ASSERT_TRUE(bdom::Decoder(bytes).file(&decoded)) << "the test's own reader takes the file";
        // Decoding and encoding with the test's own codec must give back the same bytes, which
        // checks the writer without help from the reader under test.
        EXPECT_EQ(bdom::encode(decoded), bytes);
        DomTree* loaded = load(bytes);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(snapshot(loaded), snapshot(tree));
        EXPECT_EQ(store(loaded), store(loaded)) << "a loaded tree stores";
    }
}

TEST_F(BdomTest, MutatedFilesLoadOrFailWithoutHarm) {
    std::mt19937 rng(7);
    randomDocument(*this, rng, 60);
    std::string bytes = store(tree);
    ASSERT_FALSE(bytes.empty());
    for (int i = 0; i < 2000; ++i) {
        std::string mutated = bytes;
        // Overwrites 1 to 4 bytes at random positions and keeps the length. A position may be hit
        // twice or get its old value back, so some copies can still be valid.
        for (int k = 0, n = 1 + int(rng() % 4); k < n; ++k) mutated[rng() % mutated.size()] = char(rng());
        if (DomTree* loaded = load(mutated)) {
            bdom::File decoded;
            std::string again = store(loaded);
            // A tree read from a changed file may be one that the writer refuses, which store
            // reports as an empty string. Whatever it does write has to be readable by the test's
            // decoder.
            EXPECT_TRUE(again.empty() || bdom::Decoder(again).file(&decoded));
        }
    }
}


// Also used for attributes, which are cast to the same record, so it depends on value and
// valueType lying at the same place in both. The result is copied into a string because the text
// may lie in the local buffer.
std::string valueText(const DomNodeRecord* node) {
    char buffer[kDocTextBuffer];
    uint32_t length = 0;
    auto* text = TypedValue_toText(nullptr, &reinterpret_cast<const DomTextRecord*>(node)->value, node->valueType,
                                   &length, buffer);
    return text ? std::string(reinterpret_cast<const char*>(text), length) : std::string();
}

std::string escaped(const std::string& text) {
    std::string out;
    // Works from the source characters one at a time, so the ampersand of an inserted entity is
    // not escaped again: a<b&c becomes a&lt;b&amp;c. The quote matters because attribute values
    // are written between double quotes.
    for (char c : text) out += c == '<' ? "&lt;" : c == '&' ? "&amp;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// The tree as XML text, written by the test (recursion is fine at these depths).
void writeXml(EngineCore* engine, DomTree* tree, DomNodeRecord* node, std::string& out) {
    // Writes the children of node but not node itself, so a call with the document produces just
    // its content.
    for (DomNodeRecord* c = Dom_firstChild(node); c; c = c->next) {
        if (c->kind == QU_DOM_TEXT) out += escaped(valueText(c));
        if (c->kind != QU_DOM_ELEMENT) continue;
        out += "<" + Dom_label(c);
        DomTree_forEachNamespaceDeclaration(engine, tree, c, [](EngineCore*, const uint8_t* prefix, const uint8_t* uri, void* user) {
            auto& o = *static_cast<std::string*>(user);
            // An empty prefix is the default namespace and is written as xmlns without a colon.
            o += *prefix ? std::string(" xmlns:") + reinterpret_cast<const char*>(prefix) : std::string(" xmlns");
            o += "=\"" + escaped(reinterpret_cast<const char*>(uri)) + "\"";
            return true;
        }, &out);
        for (DomAttributeRecord* a = Dom_element(c)->firstAttribute; a; a = a->next)
            out += " " + std::string(reinterpret_cast<const char*>(a->name)) + "=\"" +
                   escaped(valueText(reinterpret_cast<DomNodeRecord*>(a))) + "\"";
        out += ">";
        writeXml(engine, tree, c, out);
        out += "</" + Dom_label(c) + ">";
    }
}

#ifdef QU_HAVE_LIBXML2
// libxml2 splits a name into prefix and local part, while the tree keeps "x:y" whole, so the two
// are joined again for the comparison. A default namespace has no prefix and leaves the local name
// alone.
std::string qualified(const xmlChar* name, const xmlNs* ns) {
    std::string local = reinterpret_cast<const char*>(name);
    return ns && ns->prefix ? std::string(reinterpret_cast<const char*>(ns->prefix)) + ":" + local : local;
}

// libxml2's reading of the text against the loaded tree, node by node.
void expectSame(xmlNode* theirs, DomNodeRecord* ours) {
    // Walks both child lists in step. A failed ASSERT leaves only the current call, so an outer
    // level still goes on with its remaining siblings.
    DomNodeRecord* c = Dom_firstChild(ours);
    while (c && c->kind == QU_DOM_NAMESPACE) c = c->next;
    for (xmlNode* x = theirs->children; x; x = x->next) {
        ASSERT_NE(c, nullptr) << "libxml2 has more children";
        if (x->type == XML_TEXT_NODE) {
            ASSERT_EQ(c->kind, QU_DOM_TEXT);
            std::string run = valueText(c);  // adjacent texts are one in XML
            while (c->next && c->next->kind == QU_DOM_TEXT) run += valueText(c = c->next);
            EXPECT_EQ(run, reinterpret_cast<const char*>(x->content));
        } else {
            ASSERT_EQ(c->kind, QU_DOM_ELEMENT);
            EXPECT_EQ(Dom_label(c), qualified(x->name, x->ns));
            DomAttributeRecord* a = Dom_element(c)->firstAttribute;
            // Attributes are compared pairwise in document order. Namespace declarations do not
            // disturb this, because libxml2 keeps them outside the properties list.
            for (xmlAttr* xa = x->properties; xa; xa = xa->next, a = a ? a->next : nullptr) {
                ASSERT_NE(a, nullptr);
                // The returned string is allocated by libxml2 and freed below. It can be null for
                // an empty value, which is then compared as "".
                xmlChar* value = xmlNodeListGetString(x->doc, xa->children, 1);
                EXPECT_EQ(reinterpret_cast<const char*>(a->name), qualified(xa->name, xa->ns));
                EXPECT_EQ(valueText(reinterpret_cast<DomNodeRecord*>(a)), value ? reinterpret_cast<const char*>(value) : "");
                xmlFree(value);
            }
            EXPECT_EQ(a, nullptr) << "ours has more attributes";
            expectSame(x, c);
        }
        c = c->next;
    }
    EXPECT_EQ(c, nullptr) << "ours has more children";
}
#endif

TEST_F(BdomTest, Libxml2ReadsTheSameContentFromTheXmlTextOfEachDocument) {
#ifndef QU_HAVE_LIBXML2
    GTEST_SKIP() << "libxml2 (libxml2-dev) is not installed";
#else
    std::mt19937 rng(3434);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        TearDown();
        SetUp();
        DomNodeRecord* top = E("top");  // one root, as XML wants
        append(doc, top);
        // Declares the prefix used by the name x:y, so that libxml2 can resolve it.
        DomTree_declareNamespace(engine, tree, top, u8("x"), u8("urn:x"));
        randomDocument(*this, rng, int(rng() % 150));
        // randomDocument adds siblings of top: move them under it.
        for (DomNodeRecord* c = top->next; c; c = top->next) {
            // Removing the node changes top->next, so the loop reads it afresh each time until
            // none is left. Appending in that order keeps the siblings in sequence.
            DomTree_removeChild(engine, tree, doc, c);
            append(top, c);
        }
        std::string xml;
        writeXml(engine, tree, doc, xml);
        // The XML comes from the original tree but is compared with the stored and reloaded one,
        // so a loss on either way through the binary format shows up.
        DomTree* loaded = load(store(tree));
        ASSERT_NE(loaded, nullptr);
        xmlDoc* parsed = xmlReadMemory(xml.data(), int(xml.size()), "random.xml", "UTF-8",
                                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_NE(parsed, nullptr) << xml;
        // Stands in for a parent node, since expectSame reads only its children. It lives on the
        // stack and merely borrows the list, which xmlFreeDoc releases with the document.
        xmlNode fake{};
        fake.children = parsed->children;
        expectSame(&fake, &loaded->document->node);
        xmlFreeDoc(parsed);
    }
#endif
}

}  // namespace
}  // namespace qu::test
