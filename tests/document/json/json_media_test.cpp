// JSON files through the media registry: documents written by Python's
// json module load and store back to the same content (kinds, member order
// and doubles bit for bit), a byte-order mark, the parser's messages with
// the file's name, a nesting bomb, and a JSON entry of a zip archive.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>

#include "core/text/string_printer.h"
#include "document/json/json_media_handler.h"
#include "document/json/json_value.h"
#include "io/io_test_support.h"
#include "io/media/media_registry.h"

namespace qu::test {
namespace {

// Writes the script to model.py under root, runs it with root and mode as its arguments, and
// returns everything it printed. A later call overwrites the script of an earlier one.
std::string runPython(const std::string& root, const std::string& script, const std::string& mode) {
#ifdef QU_PYTHON_PROGRAM
    FILE* f = fopen((root + "/model.py").c_str(), "wb");
    fwrite(script.data(), 1, script.size(), f);
    fclose(f);
    // The quotes keep a root with spaces as one argument, and an empty mode adds no argument at
    // all. Error output is merged in, so a Python traceback ends up in the returned text and shows
    // in the failed comparison.
    std::string command = std::string(QU_PYTHON_PROGRAM) + " '" + root + "/model.py' '" + root + "' " + mode + " 2>&1";
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char b[4096];
    size_t n;
    while (p && (n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    // The exit status is not looked at. Callers judge success by the text alone, which must be
    // exactly "ok\n".
    if (p) pclose(p);
    return out;
#else
    (void)root, (void)script, (void)mode;
    // This text can never equal the "ok\n" that callers expect, so a run without Python cannot
    // pass for a success.
    return "<no python>";
#endif
}

// gen: random documents from a seeded generator; check: each stored file
// against its source, strictly (int and float kinds, member order, float
// bits).
constexpr const char* kModel = R"PY(
import json, random, struct, sys
root, mode = sys.argv[1], sys.argv[2]
rnd = random.Random(3009)
N = 60
def text():
    alphabet = 'abc xyz"\\/\b\f\n\r\t\u00e9\u4e2d\U0001f600\u2028\x01\x1f'
    return ''.join(rnd.choice(alphabet) for _ in range(rnd.randint(0, 12)))
def number():
    r = rnd.random()
    if r < 0.3: return rnd.randint(-2**63, 2**63 - 1)
    if r < 0.4: return rnd.randint(2**63, 2**64 - 1)
    if r < 0.5: return rnd.randint(-1000, 1000)
    if r < 0.7: return struct.unpack('<d', struct.pack('<Q', rnd.getrandbits(64) & 0x7FEFFFFFFFFFFFFF))[0] * rnd.choice([1, -1])
    if r < 0.85: return rnd.uniform(-1e6, 1e6)
    return float(rnd.randint(-100, 100))
def value(depth):
    r = rnd.random()
    if depth > 5 or r < 0.5:
        return rnd.choice([None, True, False, number(), number(), text()])
    if r < 0.75:
        return [value(depth + 1) for _ in range(rnd.randint(0, 6))]
    keys = list(dict.fromkeys(text() for _ in range(rnd.randint(0, 6))))  # duplicate keys have no one meaning
    return [(k, value(depth + 1)) for k in keys]
def encode(v):
    if isinstance(v, list) and v and isinstance(v[0], tuple):
        return '{' + ','.join(json.dumps(k) + ':' + encode(x) for k, x in v) + '}'
    if isinstance(v, list) and not v and rnd.random() < 0.5:
        return '{}'
    if isinstance(v, list):
        return '[' + ', '.join(encode(x) for x in v) + ']'
    return json.dumps(v, ensure_ascii=rnd.random() < 0.5)
def strict(a, b):
    if type(a) is not type(b): return False
    if isinstance(a, float): return struct.pack('<d', a) == struct.pack('<d', b)
    if isinstance(a, list): return len(a) == len(b) and all(strict(x, y) for x, y in zip(a, b))
    if isinstance(a, tuple): return strict(list(a), list(b))
    return a == b
def load(name):
    with open(name, 'rb') as f:
        return json.loads(f.read().decode('utf-8'), object_pairs_hook=lambda pairs: ('obj', [list(p) for p in pairs]))
if mode == 'gen':
    for i in range(N):
        with open('%s/doc%02d.json' % (root, i), 'wb') as f:
            f.write(encode(value(0)).encode('utf-8'))
    print('ok')
else:
    def first_difference(a, b, at):
        if type(a) is not type(b) or not isinstance(a, (list, tuple)):
            return None if strict(a, b) else '%s: %r / %r' % (at, a, b)
        if len(a) != len(b):
            return '%s: %d / %d items' % (at, len(a), len(b))
        for i, (x, y) in enumerate(zip(a, b)):
            d = first_difference(x, y, at + [i])
            if d: return d
        return None
    bad = [(i, first_difference(load('%s/doc%02d.json' % (root, i)), load('%s/out%02d.json' % (root, i)), []))
           for i in range(N)]
    bad = [b for b in bad if b[1]]
    print('ok' if not bad else 'differ: %s' % bad)
)PY";

// Adds the default media registry and a string printer to the file system fixture. Load and store
// report their messages to the printer, and said() hands them to the test.
class JsonMediaTest : public FileSystemTest {
protected:
    MediaRegistry* registry = nullptr;
    StringPrinter* printer = nullptr;
    void SetUp() override {
        // The base fixture must be set up first, as the calls below need its engine.
        FileSystemTest::SetUp();
        registry = MediaRegistry_getDefault(engine);
        ASSERT_NE(registry, nullptr);
        printer = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
        ASSERT_NE(printer, nullptr);
    }
    void TearDown() override {
        // The printer may be null when SetUp stopped early. It is destroyed before the base
        // fixture is torn down, while the engine can still be used.
        if (printer) TypeRegistry_destroyObject(engine, printer);
        FileSystemTest::TearDown();
    }
    std::string said() {
        // Flushing comes first, so that text still waiting in the printer reaches the string. The
        // copy is taken before the clear, and the clear makes the next call return only newer
        // messages.
        TextPrinter_flush(engine, &printer->base);
        std::string text = reinterpret_cast<const char*>(StringPrinter_getText(engine, printer));
        StringPrinter_clear(engine, printer);
        return text;
    }
    // The loaded value (held by the caller), or NULL.
    JsonValue* load(const std::string& name, const char* mediaType = nullptr) {
        // The registry sets this when the loaded object is shared. The caller then needs a hold of
        // its own, so one is added; otherwise the returned reference is already the caller's.
        // Either way the test releases the value exactly once.
        uint8_t shared = 0;
        void* object = MediaRegistry_load(engine, registry, path(name), mediaType, &shared, &printer->base);
        if (object && !shared) RefCountedObject_retain(engine, object);
        return static_cast<JsonValue*>(object);
    }
};

TEST_F(JsonMediaTest, FilesFromPythonRoundTripThroughValues) {
#ifndef QU_PYTHON_PROGRAM
    GTEST_SKIP() << "needs python3";
#endif
    // The generator starts from a fixed seed, which keeps the documents repeatable from run to
    // run.
    ASSERT_EQ(runPython(root, kModel, "gen"), "ok\n");
    // The count must match N in the script. With fewer rounds here the check would look for out
    // files that were never stored.
    for (int i = 0; i < 60; ++i) {
        char in[32], out[32];
        // The two-digit names must agree with those the script uses: doc00.json to doc59.json, and
        // out00.json to out59.json.
        snprintf(in, sizeof in, "/doc%02d.json", i);
        snprintf(out, sizeof out, "/out%02d.json", i);
        JsonValue* value = load(root + in);
        ASSERT_NE(value, nullptr) << in << ": " << said();
        EXPECT_TRUE(MediaRegistry_store(engine, registry, value, path(root + out), nullptr, &printer->base)) << in;
        // The stored text reads back to the same value.
        JsonValue* again = load(root + out);
        ASSERT_NE(again, nullptr) << out << ": " << said();
        // The hash stands in for a full comparison here. The strict one, which also covers member
        // order and the bits of doubles, is left to the Python check after the loop.
        EXPECT_EQ(JsonValue_hash(engine, again), JsonValue_hash(engine, value)) << out;
        RefCountedObject_release(engine, again);
        RefCountedObject_release(engine, value);
    }
    // Python reads both files of each pair, so an error that the loader and the writer share
    // cannot hide. A float 1.0 stored as 1 would be reported, since the script compares types
    // before values.
    EXPECT_EQ(runPython(root, kModel, "check"), "ok\n");
}

TEST_F(JsonMediaTest, AByteOrderMarkLoadsLikeNone) {
    put("plain.json", "{\"a\": [1, 2.5, \"x\"]}");
    // The content is the same as in plain.json, with the three bytes of the UTF-8 mark in front.
    put("marked.json", "\xEF\xBB\xBF{\"a\": [1, 2.5, \"x\"]}");
    JsonValue* plain = load(root + "/plain.json");
    JsonValue* marked = load(root + "/marked.json");
    ASSERT_TRUE(plain && marked) << said();
    // Equal hashes show that the mark left no trace in the value.
    EXPECT_EQ(JsonValue_hash(engine, plain), JsonValue_hash(engine, marked));
    RefCountedObject_release(engine, plain);
    RefCountedObject_release(engine, marked);
}

TEST_F(JsonMediaTest, SyntaxErrorsNameTheFileLineAndColumn) {
    // Lines and columns count from 1. In "[1,]" the refused bracket is the fourth character, hence
    // 1:4. In the second case the 1 follows two spaces, "a" and another space, hence 2:7. The end
    // of the input is reported just past the last character, and a byte-order mark takes up no
    // column.
    const struct {
        const char* text;
        const char* where;  // line:column: message
    } cases[] = {
        {"[1,]", "1:4: error: invalid symbol\n"},
        {"{\n  \"a\" 1}", "2:7: error: expected a ':'\n"},
        {"\n\n[", "3:2: error: unexpected end of file\n"},
        {"", "1:1: error: unexpected end of file\n"},
        {"\xEF\xBB\xBF]", "1:1: error: invalid symbol\n"},
    };
    for (const auto& c : cases) {
        put("bad.json", c.text);
        // Clears the error of the case before, so that each case starts without one.
        CoreServices_setError(engine, 0, nullptr);
        EXPECT_EQ(load(root + "/bad.json"), nullptr) << c.text;
        // The whole output is compared, so one syntax error must produce exactly one message.
        // Reading it also empties the printer for the next case.
        EXPECT_EQ(said(), root + "/bad.json:" + c.where) << c.text;
    }
}

TEST_F(JsonMediaTest, TheMediaTypeChoosesTheHandlerWhateverTheExtension) {
    // The extension says nothing of JSON, so the media type passed to load has to select the
    // handler.
    put("data.txt", "{\"k\": true}");
    JsonValue* value = load(root + "/data.txt", "application/json");
    ASSERT_NE(value, nullptr) << said();
    // The type shows that the text was really parsed as JSON and not just loaded as something
    // else.
    EXPECT_EQ(JsonValue_getType(engine, value), uint32_t(QU_JSON_OBJECT));
    RefCountedObject_release(engine, value);
}

TEST_F(JsonMediaTest, DeepNestingIsRefusedAsALimit) {
    // The 100000 opening brackets are all closed again, so the text is valid JSON and only its
    // depth can be the reason for refusal.
    put("deep.json", std::string(100000, '[') + std::string(100000, ']'));
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_EQ(load(root + "/deep.json"), nullptr);
    // A limit has its own code, so callers can tell a document that is too deep from one that is
    // malformed.
    EXPECT_EQ(lastError(), QU_ERR_LIMIT_EXCEEDED);
    // Empties the printer; the wording of the message is not part of this test.
    said();
}

TEST_F(JsonMediaTest, AJsonEntryOfAZipArchiveLoads) {
#ifndef QU_PYTHON_PROGRAM
    GTEST_SKIP() << "needs python3";
#endif
    // The entry is stored deflated, so loading it has to unpack it as well as find it.
    ASSERT_EQ(runPython(root,
                        "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/j.zip','w',zipfile.ZIP_DEFLATED)\n"
                        "z.writestr('d/x.json','{\"n\": [1, 2, 3], \"s\": \"t\"}')\nz.close()\nprint('ok')\n",
                        ""),
              "ok\n");
    // The same text as a plain file gives the value to compare with.
    put("x.json", "{\"n\": [1, 2, 3], \"s\": \"t\"}");
    // The part before "!" is the path of the archive, and the part after it is the entry inside.
    JsonValue* fromZip = load("zip://" + root + "/j.zip!/d/x.json");
    JsonValue* native = load(root + "/x.json");
    ASSERT_TRUE(fromZip && native) << said();
    EXPECT_EQ(JsonValue_hash(engine, fromZip), JsonValue_hash(engine, native));
    RefCountedObject_release(engine, fromZip);
    RefCountedObject_release(engine, native);
}

}  // namespace
}  // namespace qu::test
