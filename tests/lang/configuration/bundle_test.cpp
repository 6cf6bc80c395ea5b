// Configuration bundles: the two syntaxes against a reference model in
// Python over random files, the worked cases of each syntax, the lookups
// by section, and bundles loaded through the media registry, also from
// inside a zip archive.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/stream/memory_stream.h"
#include "document/json/json_store.h"
#include "lang/configuration/configuration_bundle.h"
#include "lang/configuration/configuration_test_support.h"

namespace qu::test {
namespace {

// Loads configuration files into bundles and compares what came out with expected text, codes and
// lookups. load() goes through the engine's default media registry and keeps hold of what it
// returns, so a test can use a bundle until its end without releasing it. dump() flattens a
// bundle's JSON document into one string, which the two syntax tests compare with a model's output
// or a literal. Those tests also clear the engine's error code before a load, so that the code
// read afterwards belongs to that load.
class BundleTest : public ConfigurationTest {
protected:
    // The bundle of a file through the default media registry, or NULL.
    ConfigurationBundle* load(const std::string& file) {
        // Tells whether the registry handed out a shared object; the two outcomes differ in who
        // has to take the reference.
        uint8_t shared = 0;
        void* object = MediaRegistry_load(engine, MediaRegistry_getDefault(engine), path(file), nullptr, &shared,
                                          out());
        // An unshared object gets its reference here, so that every entry of loaded owes exactly
        // one release, whichever way the registry answered.
        if (object && !shared) RefCountedObject_retain(engine, object);
        // A failed load adds nothing, so TearDown never meets a null entry.
        if (object) loaded.push_back(object);
        return static_cast<ConfigurationBundle*>(object);
    }
    void TearDown() override {
        // Bundles go before the base class is torn down, because the release still needs the
        // engine. A test must not release a bundle it got from load(), or this would be a second
        // release.
        for (void* object : loaded) RefCountedObject_release(engine, object);
        ConfigurationTest::TearDown();
    }
    std::vector<void*> loaded;
};

// Sections as name \x02 key \x03 value \x04 ..., each ended by \x01; a
// properties file is the one section "(root)".
std::string dump(EngineCore* engine, ConfigurationBundle* bundle) {
    std::string text;
    // Both syntaxes end up in the same JSON store, so one walk serves them; only the depth
    // differs, as the last branch shows.
    JsonStore* store = bundle->document->store;
    // Calls each(key, value) for the members in the order the store yields them. The text
    // therefore depends on member order, and the comparisons check that order too.
    auto members = [&](JsonCell* object, auto&& each) {
        // The iteration cursor; it must start as null and be passed unchanged from objectFirst to
        // objectNext.
        void* state = nullptr;
        for (JsonMember* m = JsonStore_objectFirst(engine, store, object, &state); m;
             m = JsonStore_objectNext(engine, store, object, &state))
            each(reinterpret_cast<const char*>(m->key), m->value);
    };
    auto section = [&](const std::string& name, JsonCell* object) {
        text += name + "\x02";
        members(object, [&](const char* key, JsonCell* value) {
            // Values are copied by length and not as C strings, so a zero byte inside a value
            // would not cut it short. Keys are read up to their terminator.
            uint32_t n = 0;
            const uint8_t* bytes = JsonStore_stringBytes(value, &n);
            text += std::string(key) + "\x03" + std::string(reinterpret_cast<const char*>(bytes), n) + "\x04";
        });
        // The end mark is written even for a section without members, so an empty properties file
        // still gives "(root)", \x02 and \x01 and not an empty string.
        text += "\x01";
    };
    // A properties document is itself the object of keys and values. In a manifest the top object
    // maps section names to such objects, so section serves as the callback of the outer walk.
    if (bundle->kind == QU_BUNDLE_KIND_PROPERTIES) section("(root)", bundle->document->value);
    else members(bundle->document->value, section);
    return text;
}

// Reads the bytes unchanged; binary mode keeps line ends as they were written. A file that cannot
// be opened reads as an empty string, which equals no model result, since the model always writes
// at least one section or a refusal.
std::string readFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The reference model of both syntaxes, and the generator of files that
// mix what each syntax must tell apart.
constexpr const char* kModel = R"PY(
import random, sys
root = sys.argv[1]
rnd = random.Random(44)

class Refused(Exception):
    pass

def lines_of(text):
    out, cur, i = [], [], 0
    while i < len(text):
        c = text[i]
        if c in '\n\u2028\u2029':
            out.append(''.join(cur)); cur = []
        elif c == '\r':
            out.append(''.join(cur)); cur = []
            if i + 1 < len(text) and text[i + 1] == '\n':
                i += 1
        else:
            cur.append(c)
        i += 1
    if cur:
        out.append(''.join(cur))
    return out

def set_member(members, key, value):
    for m in members:
        if m[0] == key:
            m[1] = value
            return
    members.append([key, value])

MB = ' \t\n\x0b\x0c\r'
def manifest(text):
    sections = [['#global', []]]
    state = {'cur': sections[0], 'pending': None, 'brk': False}
    def flush():
        if state['pending'] is None:
            return
        k, v = state['pending']; state['pending'] = None
        if state['brk']:
            state['brk'] = False
            if k != 'Name':
                raise Refused('CF')
            new = [v, []]
            for i, s in enumerate(sections):
                if s[0] == v:
                    sections[i] = new
                    break
            else:
                sections.append(new)
            state['cur'] = new
        else:
            set_member(state['cur'][1], k, v)
    seen = False
    for raw in lines_of(text):
        if not seen and raw == '':
            continue
        seen = True
        lead = raw != '' and raw[0] in MB
        t = raw.strip(MB)
        if t[:1] in ('#', '!'):
            continue
        if t == '':
            flush(); state['brk'] = True
            continue
        if not lead:
            flush()
            if ':' not in t:
                raise Refused('IO')
            k, v = t.split(':', 1)
            state['pending'] = [k, v.lstrip(MB)]
            continue
        if state['pending'] is None:
            raise Refused('IO')
        p = state['pending']
        p[1] = p[1] + '\n' + t if p[1] else t
    flush()
    return sections

PB = ' \t\x0c'
def properties(text):
    members = []
    for raw in lines_of(text):
        i = 0
        while i < len(raw) and raw[i] in PB:
            i += 1
        if i == len(raw) or raw[i] in '#!':
            continue
        j = i
        while j < len(raw) and raw[j] not in '=: \t\x0c':
            j += 1
        k = raw[i:j]
        if j < len(raw):
            j += 1
            while j < len(raw) and raw[j] in PB:
                j += 1
            v = raw[j:]
        else:
            v = ''
        set_member(members, k, v)
    return [['(root)', members]]

def dump(sections):
    return ''.join(n + '\x02' + ''.join(k + '\x03' + v + '\x04' for k, v in ms) + '\x01' for n, ms in sections)

KEYS = ['Name', 'Type', 'Configuration-Script', 'Bundle-Name', 'a', 'b', 'Name ', 'x.y']
WORDS = ['Text', 'AddResource r.res', 'caf\u00e9', '\u00fc', 'v=1', 'a:b', '', '  ', '#x', '!y', '\t']
ENDS = ['\n', '\r', '\r\n', '\u2028', '\u2029']
BLANKS = ['', ' ', '  ', '\t', '\x0c', '\x0b']

def line():
    r = rnd.random()
    b = rnd.choice(BLANKS)
    if r < 0.15:
        return rnd.choice(['', '   ', '\t'])
    if r < 0.25:
        return b + rnd.choice(['#', '!']) + ' comment ' + rnd.choice(WORDS)
    if r < 0.4:
        return rnd.choice([' ', '  ', '\t']) + rnd.choice(WORDS) + rnd.choice(WORDS)
    if r < 0.5:
        return 'Name: S' + str(rnd.randint(0, 3))
    if r < 0.55:
        return rnd.choice(WORDS)
    sep = rnd.choice([': ', ':', '=', ' = ', ' ', '\t:', ':\t'])
    return b + rnd.choice(KEYS) + sep + rnd.choice(WORDS) + rnd.choice(['', ' ', '\t'])

for case in range(300):
    text = ''.join(line() + rnd.choice(ENDS) for _ in range(rnd.randint(0, 14)))
    if rnd.random() < 0.3:
        text = text.rstrip('\n\r\u2028\u2029')
    for ext, model in (('conf', manifest), ('properties', properties)):
        base = '%s/case%03d.%s' % (root, case, ext)
        with open(base, 'wb') as f:
            f.write(text.encode('utf-8'))
        try:
            expect = dump(model(text))
        except Refused as e:
            expect = 'refused ' + str(e)
        with open(base + '.expect', 'wb') as f:
            f.write(expect.encode('utf-8'))
print('ok')
)PY";

// The model's generator has a fixed seed, so every run sees the same 300 texts. Each text is
// written twice, as .conf and as .properties, with the expected dump or refusal beside it, which
// makes 600 loads.
TEST_F(BundleTest, BothSyntaxesMatchTheReferenceModelOnRandomFiles) {
#ifndef QU_PYTHON_PROGRAM
    // The skip leaves the test body here, so nothing below runs without the interpreter.
    GTEST_SKIP() << "needs python3";
#endif
    // The script prints ok only after its last file, so a script that dies halfway stops the test
    // before any comparison.
    ASSERT_EQ(python(kModel), "ok\n");
    int refused = 0, loadedCount = 0;
    for (int i = 0; i < 300; ++i)
        for (const char* ext : {"conf", "properties"}) {
            char name[64];
            snprintf(name, sizeof name, "case%03d.%s", i, ext);
            std::string expect = readFile(root + "/" + name + ".expect");
            // Cleared before each load, otherwise the code of an earlier refused file could be
            // taken for this one's.
            CoreServices_setError(engine, 0, nullptr);
            ConfigurationBundle* bundle = load(root + "/" + name);
            // A prefix test. A real dump cannot be mistaken for a refusal, because it begins with
            // "#global" or "(root)".
            if (expect.rfind("refused ", 0) == 0) {
                ++refused;
                EXPECT_EQ(bundle, nullptr) << name;
                // The model knows two refusals: IO for a line without a colon or a continuation
                // with nothing to continue, and CF for a section that does not open with Name.
                EXPECT_EQ(lastError(), expect == "refused IO" ? QU_ERR_IO_FAILURE : QU_ERR_CONFIGURATION_FAILED)
                    << name;
                continue;
            }
            ++loadedCount;
            // The hexadecimal code in the message tells why a file was refused that the model
            // accepts.
            ASSERT_NE(bundle, nullptr) << name << " " << std::hex << lastError();
            EXPECT_EQ(dump(engine, bundle), expect) << name;
        }
    // Both outcomes occur, or the model proves nothing.
    EXPECT_GT(refused, 20);
    // The properties model never refuses, so its files alone count 300. One more means that at
    // least one manifest was accepted as well.
    EXPECT_GT(loadedCount, 300);
}

// One file text with either its expected dump or its expected error code. A nonzero code means the
// load must fail, and expected is then not looked at.
struct SyntaxCase {
    const char* name;
    const char* text;
    const char* expected;  // the dump with '|' for \x01, '{' for \x02, '=' for \x03, ';' for \x04; or a code
    uint32_t code;
};

// Swaps the four control separators for printable characters. The result can be ambiguous where a
// value holds such a character itself: the dump of "key = value" shows as "key== value", where the
// first sign is the separator and the second belongs to the value.
std::string readable(std::string text) {
    for (char& c : text) c = c == 1 ? '|' : c == 2 ? '{' : c == 3 ? '=' : c == 4 ? ';' : c;
    return text;
}

TEST_F(BundleTest, WorkedCasesOfBothSyntaxes) {
    // Some rows need a second look. In "key = value" the blank after key already ends the key, so
    // the value is "= value". A backslash at a line end joins nothing, so "  two" becomes a key
    // with an empty value. "Name : S" has the key "Name " with its blank and opens no section. A
    // second section S replaces the first, so B is gone. The split literal before "B: 2" keeps the
    // B from being read as part of the hex escape.
    const SyntaxCase cases[] = {
        {"p.properties", "key=value\n", "(root){key=value;|", 0},
        {"p.properties", "key = value\n", "(root){key== value;|", 0},
        {"p.properties", "key\n", "(root){key=;|", 0},
        {"p.properties", "  # comment\n! other\n\n", "(root){|", 0},
        {"p.properties", "a:b c  \n", "(root){a=b c  ;|", 0},
        {"p.properties", "a=1\nb=2\na=3\n", "(root){a=3;b=2;|", 0},
        {"p.properties", "a=one \\\n  two\n", "(root){a=one \\;two=;|", 0},
        {"m.conf", "Bundle-Name: b\n\nName: S\nType: Text\n", "#global{Bundle-Name=b;|S{Type=Text;|", 0},
        {"m.conf", "A: 1\n\nType: Text\n", "", QU_ERR_CONFIGURATION_FAILED},
        {"m.conf", "A: 1\n\nName : S\n", "", QU_ERR_CONFIGURATION_FAILED},
        {"m.conf", "Configuration-Script: AddResDir r\n AddResource x\n",
         "#global{Configuration-Script=AddResDir r\nAddResource x;|", 0},
        {"m.conf", "A: 1\n   # not a continuation\n", "#global{A=1;|", 0},
        {"m.conf", "A:\n  x\n  y\n", "#global{A=x\ny;|", 0},
        {"m.conf", "no colon here\n", "", QU_ERR_IO_FAILURE},
        {"m.conf", " leading continuation\n", "", QU_ERR_IO_FAILURE},
        {"m.conf", "\n\nA: 1\n", "#global{A=1;|", 0},
        {"m.conf", "A: 1\r\n\r\nName: S\r\nB: 2\r\n\r\nName: S\r\nC: 3", "#global{A=1;|S{C=3;|", 0},
        {"m.conf", "A: 1\xE2\x80\xA8" "B: 2\xE2\x80\xA9", "#global{A=1;B=2;|", 0},
    };
    for (const SyntaxCase& c : cases) {
        // Rows reuse two file names while bundles of earlier rows are still held, so every load
        // has to deliver the text just written and not an older bundle.
        put(c.name, c.text);
        CoreServices_setError(engine, 0, nullptr);
        ConfigurationBundle* bundle = load(root + "/" + c.name);
        if (c.code) {
            EXPECT_EQ(bundle, nullptr) << c.text;
            EXPECT_EQ(lastError(), c.code) << c.text;
            // A refused row has no bundle to dump.
            continue;
        }
        ASSERT_NE(bundle, nullptr) << c.text;
        EXPECT_EQ(readable(dump(engine, bundle)), c.expected) << c.text;
        // The code was cleared before the load, so this shows that a successful parse leaves none
        // behind.
        EXPECT_EQ(lastError(), QU_ERR_NONE) << c.text;
    }
}

// lang.lang carries both Language-Name and Bundle-Name; it must count as a language manifest and
// take its name from the former. plain.MF has neither key and is a plain manifest without a name.
TEST_F(BundleTest, KindsNamesAndTypesBySection) {
    put("lang.lang", "Language-Name: fr\nLanguage-Version: 2\nBundle-Name: x\nType: Shape\n\n"
                     "Name: plain\nConfiguration-Script: AddResDir .\n\nName: typed\nType: Equation\n"
                     "Input-Type: MULTIPLE_LINE_TEXT\nResult-Item-Type: WORD\n");
    put("bundle.conf", "Bundle-Name: b\nBundle-Version: 1.5\n\nName: c\nType: Gesture\n\nName: d\nType: text\n");
    put("plain.MF", "Type: Music\n");
    put("p.properties", "Type=Analyzer\n");
    ConfigurationBundle* lang = load(root + "/lang.lang");
    ConfigurationBundle* bundle = load(root + "/bundle.conf");
    ConfigurationBundle* plain = load(root + "/plain.MF");
    ConfigurationBundle* props = load(root + "/p.properties");
    // Checked together up front, since everything below dereferences these pointers.
    ASSERT_TRUE(lang && bundle && plain && props);
    EXPECT_EQ(lang->kind, QU_BUNDLE_KIND_LANGUAGE_MANIFEST);
    EXPECT_EQ(bundle->kind, QU_BUNDLE_KIND_BUNDLE_MANIFEST);
    EXPECT_EQ(plain->kind, QU_BUNDLE_KIND_MANIFEST);
    EXPECT_EQ(props->kind, QU_BUNDLE_KIND_PROPERTIES);
    uint32_t n = 0;
    // The table is taken from one bundle and used on all four, so the kinds are told apart by the
    // bundle passed in and not by the table.
    const ConfigurationBundleMethods* mt = ConfigurationBundle_methods(lang);
    EXPECT_STREQ(mt->getName(engine, lang, &n), "fr");
    // The length leaves out the terminator: "fr" gives 2.
    EXPECT_EQ(n, 2u);
    EXPECT_STREQ(mt->getVersion(engine, lang, &n), "2");
    EXPECT_STREQ(mt->getVersion(engine, bundle, &n), "1.5");
    EXPECT_EQ(mt->getName(engine, plain, &n), nullptr);
    // A null configuration asks for the section at the top of the file, a name for that section;
    // -1 means there is no such section. "plain" has no Type and gives 1, not the 2 of its file's
    // top section, whereas the top section of bundle.conf without a Type gives 0. "d" also gives
    // 0, because "text" in lower case is not taken for Text.
    struct TypeCase {
        ConfigurationBundle* bundle;
        const char* configuration;
        int32_t type;
    } types[] = {
        {lang, nullptr, 2}, {lang, "plain", 1},  {lang, "typed", 3},   {lang, "missing", -1},
        {bundle, "c", 6},   {bundle, "d", 0},    {bundle, nullptr, 0}, {plain, nullptr, 4},
        {props, nullptr, 5}, {props, "c", -1},
    };
    for (const TypeCase& t : types)
        EXPECT_EQ(mt->getType(engine, t.bundle, t.configuration), t.type) << (t.configuration ? t.configuration : "-");
    EXPECT_EQ(mt->getInputType(engine, lang, "typed"), QU_BUNDLE_INPUT_MULTIPLE_LINE_TEXT);
    EXPECT_EQ(mt->getResultItemType(engine, lang, "typed"), QU_BUNDLE_RESULT_WORD);
    // A section without Input-Type answers 0 and does not fail.
    EXPECT_EQ(mt->getInputType(engine, lang, "plain"), 0u);
    std::vector<std::string> names;
    EXPECT_TRUE(mt->forEachConfiguration(
        engine, lang,
        [](EngineCore*, const char* name, void* user) {
            // user is the names vector passed as the last argument; the lambda captures nothing,
            // so this is its only way to reach it.
            static_cast<std::vector<std::string>*>(user)->push_back(name);
            return true;
        },
        &names));
    // Only the sections opened by Name are visited, in file order; the keys at the top of the file
    // make no configuration.
    EXPECT_EQ(names, (std::vector<std::string>{"plain", "typed"}));
    // The source is the file it came from.
    EXPECT_EQ(text(lang->source), root + "/lang.lang");
}

TEST_F(BundleTest, ABundleInsideAZipArchiveLoadsAndKeepsItsArchivePath) {
#ifndef QU_PYTHON_PROGRAM
    GTEST_SKIP() << "needs python3";
#endif
    // The doubled backslashes reach Python as its own escapes and become the line ends of the two
    // files, while the single ones separate the script's statements. The script prints nothing, so
    // any output fails the test.
    ASSERT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/b.zip','w',zipfile.ZIP_DEFLATED)\n"
                     "z.writestr('conf/x.conf','Bundle-Name: z\\n\\nName: c\\nType: Text\\n')\n"
                     "z.writestr('conf/x.properties','k=v\\n')\nz.close()\n"),
              "");
    ConfigurationBundle* bundle = load(zipPath("b.zip", "conf/x.conf"));
    ASSERT_NE(bundle, nullptr);
    EXPECT_EQ(bundle->kind, QU_BUNDLE_KIND_BUNDLE_MANIFEST);
    // The source must name the archive as well as the entry inside it.
    EXPECT_EQ(text(bundle->source), zipPath("b.zip", "conf/x.conf"));
    EXPECT_EQ(ConfigurationBundle_getType(engine, bundle, "c"), 1);
    ConfigurationBundle* props = load(zipPath("b.zip", "conf/x.properties"));
    ASSERT_NE(props, nullptr);
    // Properties have no named sections, so the section is null; the last argument shows that the
    // length may be left out.
    EXPECT_STREQ(ConfigurationBundle_getValue(engine, props, nullptr, "k", nullptr), "v");
}

// The public table takes any input stream: a component parses a memory
// text, and a code pending from before fails no good text.
TEST_F(BundleTest, ParsersJudgeOnlyTheirOwnFailures) {
    const auto* functions = static_cast<const ConfigurationBundleFunctions*>(
        TypeRegistry_getRecord(engine, kConfigurationBundleTypeId)->publicTable);
    // An array and not a pointer, so that sizeof gives the text's length; the terminator is taken
    // off below and never reaches the parser.
    const char text[] = "A: 1\n\nName: S\nB: 2\n";
    MemoryInputStream in;
    // The stream lives on the stack, hence the matching InPlace_destroy at the end in place of a
    // release.
    ASSERT_TRUE(MemoryInputStream_init(engine, &in, text, sizeof text - 1));
    // Set on purpose: a parser that judged success by the engine's error code alone would refuse
    // this valid text.
    CoreServices_setError(engine, QU_ERR_NOT_FOUND, nullptr);
    JsonValue* document = functions->loadManifest(engine, reinterpret_cast<InputStream*>(&in));
    ASSERT_NE(document, nullptr);
    EXPECT_EQ(lastError(), QU_ERR_NOT_FOUND);  // the caller's code, neither failing the parse nor cleared
    TypeRegistry_destroyObject(engine, document);
    InPlace_destroy(engine, &in);
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

// Repeats each load with the allocation failure set later and later, until a load gets through.
// Every round must either fail with a code or succeed, and must leave as many live blocks as it
// found.
TEST_F(BundleTest, EveryAllocationFailureOfALoadIsClean) {
    put("b.conf", "Bundle-Name: b\nConfiguration-Script: one\n two\n\nName: c\nType: Text\n\nName: d\nA: 1\n");
    put("p.properties", "a=1\nb : 2\nc\n");
    for (const char* file : {"b.conf", "p.properties"}) {
        // A first load fills the engine's shared tables (interned keys).
        ASSERT_NE(load(root + "/" + file), nullptr);
        bool loadedOnce = false;
        for (int64_t n = 0; n < 2000 && !loadedOnce; ++n) {
            // Made before the count and before failures are switched on, so the path itself
            // neither fails nor shows up as a leak.
            Path* at = path(root + "/" + file);
            int64_t before = CountingMemory::liveBlocks.load();
            CountingMemory::failAfter = n;
            uint8_t shared = 0;
            // Calls the registry directly, because load() would keep the object until TearDown and
            // the block count could not return to its start.
            void* object = MediaRegistry_load(engine, MediaRegistry_getDefault(engine), at, nullptr, &shared, nullptr);
            // Switched off before anything else runs, so that the checks and the cleanup below can
            // allocate.
            CountingMemory::failAfter = -1;
            loadedOnce = object != nullptr;
            // Destroyed directly, since no reference was taken here, and before the count is
            // compared.
            if (object) TypeRegistry_destroyObject(engine, object);
            else EXPECT_NE(lastError(), QU_ERR_NONE) << file << " " << n;
            EXPECT_EQ(CountingMemory::liveBlocks.load(), before) << file << " " << n;
        }
        // If this fails, 2000 rounds were not enough to reach a complete load, and the later
        // allocations went untested.
        EXPECT_TRUE(loadedOnce) << file;
    }
}

}  // namespace
}  // namespace qu::test
