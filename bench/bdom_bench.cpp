// Binary document files against libxml2 on the same generated document
// (mixed content, attributes of every value type, about 20 MB stored):
// loading against xmlReadMemory of its XML text (both build a tree from
// bytes, and free it), storing against xmlDocDumpMemory. Aligning two lists
// of 1,000 children against a plain O(nm) edit distance with the same costs.
// Loading the BDOM file against this engine's own XML load of the document
// (both from memory, without history). A diff (and a patch) of two
// 100,000-node documents that differ in 1 % of their nodes, with GNU diff on
// their XML texts for information: that side runs a process on two files
// written before the timing starts, so its figure includes a process start.
// Single thread.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/ref_counted_object.h"
#include "core/stream/memory_storage.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/diff/dom_compare.h"
#include "document/diff/dom_diff.h"
#include "document/diff/dom_patch.h"
#include "document/extension/dom_extension_chain.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "document/xml/xml_media_handler.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Times loading, storing, aligning, diffing and patching of generated documents, with libxml2, GNU
// diff or a plain algorithm alongside for comparison. The inputs sit in function-local statics
// that are built on first use from fixed random seeds, so a benchmark asks for them before its
// timed loop and each run sees the same data. The generators build a tree and its XML text in
// step, which keeps the content equal for both sides of a comparison. One engine serves all trees,
// and whatever a benchmark loads or creates inside its loop is released there again.
const uint8_t* u8(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

// Created on the first call and kept for the whole process, because the trees held in the static
// diff inputs belong to it.
EngineCore* Bench_engine() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        if (!e || !Engine_registerModuleTypes(e)) std::abort();
        return e;
    }();
    return engine;
}

// The tree comes back with a reference already taken for the caller, who gives it up with
// RefCountedObject_release.
DomTree* newTree(EngineCore* engine) {
    DomTreeParams params{0, nullptr};
    return static_cast<DomTree*>(RefCountedObject_retain(
        engine, TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params)));
}

// Gives the engine's own text form of a typed value. It is read through the returned pointer and
// length rather than from buffer, and copied into a string because buffer ends with this call.
std::string valueText(EngineCore* engine, DomNodeRecord* node) {
    char buffer[kDocTextBuffer];
    uint32_t length = 0;
    const uint8_t* text = TypedValue_toText(engine, Dom_value(node), node->valueType, &length, buffer);
    return std::string(reinterpret_cast<const char*>(text), length);
}

struct Inputs {
    std::string bdom;
    std::string xml;
};

// Records of sections of items, each item with typed attributes and texts.
const Inputs& Inputs_get() {
    static const Inputs inputs = [] {
        EngineCore* engine = Bench_engine();
        DomTree* tree = newTree(engine);
        // The fixed seed gives the same document in every run, so figures from different runs can
        // be compared.
        std::mt19937 random(20);
        static const char* kWords[] = {"ink", "stroke", "pen", "a longer run of words in a text", "x"};
        DomNodeRecord* root = DomTree_createElement(engine, tree, u8("records"), nullptr);
        DomTree_appendChild(engine, tree, &tree->document->node, root);
        std::string xml = "<records>";
        // 4,000 sections of 50 items make 200,000 items, each with six attributes and one text.
        for (int s = 0; s < 4000; ++s) {
            DomNodeRecord* section = DomTree_createElement(engine, tree, u8("section"), nullptr);
            DomTree_appendChild(engine, tree, root, section);
            DomTree_setInt32Attribute(engine, tree, section, u8("id"), nullptr, s);
            xml += "<section id=\"" + std::to_string(s) + "\">";
            for (int i = 0; i < 50; ++i) {
                DomNodeRecord* item = DomTree_createElement(engine, tree, u8("item"), nullptr);
                DomTree_appendChild(engine, tree, section, item);
                // Widening before the multiplication forms the product in 64 bits: a draw near
                // 4.29 billion becomes about 4.29e12, far beyond a 32-bit value.
                DomTree_setInt64Attribute(engine, tree, item, u8("n"), nullptr, int64_t(random()) * 1000);
                // Sevenths such as 10 / 7 have no exact binary or short decimal form, whereas the
                // eighths used for f are exact: 999 / 8 is 124.875.
                DomTree_setDoubleAttribute(engine, tree, item, u8("w"), nullptr, double(random() % 100000) / 7.0);
                DomTree_setBoolAttribute(engine, tree, item, u8("on"), nullptr, uint8_t(random() % 2));
                DomTree_setFloatAttribute(engine, tree, item, u8("f"), nullptr, float(random() % 1000) / 8.0f);
                DomTree_setUInt32Attribute(engine, tree, item, u8("u"), nullptr, uint32_t(random()));
                DomTree_setAttributeString(engine, tree, item, u8("kind"), nullptr, u8(kWords[random() % 5]), nullptr);
                DomNodeRecord* text = DomTree_createText(engine, tree, u8(kWords[random() % 5]), nullptr);
                DomTree_appendChild(engine, tree, item, text);
                xml += "<item";
                // The XML is written from the attributes just set on the tree, so names, order and
                // value texts match it. Reading an attribute as a node record relies on the
                // attribute record starting with one. Nothing is escaped, so a word added to
                // kWords must not contain an ampersand, an angle bracket or a quote.
                for (DomAttributeRecord* a = Dom_element(item)->firstAttribute; a; a = a->next)
                    xml += std::string(" ") + reinterpret_cast<const char*>(a->name) + "=\"" +
                           valueText(engine, reinterpret_cast<DomNodeRecord*>(a)) + "\"";
                xml += ">" + valueText(engine, text) + "</item>";
            }
            xml += "</section>";
        }
        xml += "</records>";
        // 64 MiB of room for the stored form. The stream writes into this fixed block, so a larger
        // document needs a larger buffer; a failed write ends the program.
        std::vector<uint8_t> buffer(64u << 20);
        MemoryOutputStream stream;
        if (!MemoryOutputStream_init(engine, &stream, buffer.data(), buffer.size()) ||
            !Bdom_write(engine, tree, &stream.base))
            std::abort();
        RefCountedObject_release(engine, tree);
        // The stream position is the number of bytes written, so only the used part of the buffer
        // is kept.
        return Inputs{std::string(reinterpret_cast<char*>(buffer.data()), stream.position), xml};
    }();
    return inputs;
}

// Passes on the reader's result, null included, so checking it is left to the caller, as is
// releasing the tree.
DomTree* loadBdom(EngineCore* engine, const std::string& bytes) {
    MemoryInputStream stream;
    if (!MemoryInputStream_init(engine, &stream, bytes.data(), bytes.size())) std::abort();
    return Bdom_read(engine, &stream.base, false, nullptr);
}

void BM_BdomLoad(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const Inputs& in = Inputs_get();
    for (auto _ : state) {
        DomTree* tree = loadBdom(engine, in.bdom);
        if (!tree) std::abort();
        RefCountedObject_release(engine, tree);
    }
    // The rate counts bytes of the binary form, while the XML benchmarks count bytes of XML text.
    // Since the two sizes differ, compare the times rather than the rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bdom.size()));
}

void BM_Libxml2ReadMemory(benchmark::State& state) {
    const Inputs& in = Inputs_get();
    for (auto _ : state) {
        // XML_PARSE_NONET keeps the parser off the network. The length is cast because libxml2
        // takes it as an int.
        xmlDoc* doc = xmlReadMemory(in.xml.data(), int(in.xml.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
        if (!doc) std::abort();
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.xml.size()));
}

// The engine's XML reader on the same document, through its media handler.
void BM_XmlLoadOurs(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const Inputs& in = Inputs_get();
    MemoryStorage storage;
    if (!MemoryStorage_init(engine, &storage) || !Storage_write(engine, &storage.base, in.xml.data(), in.xml.size()))
        std::abort();
    for (auto _ : state) {
        // Writing the text, and then each load, moves the storage's position, so every iteration
        // goes back to the start before it reads.
        Storage_seek(engine, &storage.base, 0, kSeekFromStart);
        uint8_t shared = 0;
        void* tree = XmlMediaHandler_load(engine, nullptr, &storage.base, "nohist", nullptr, &shared);
        if (!tree) std::abort();
        RefCountedObject_release(engine, tree);
    }
    InPlace_destroy(engine, &storage);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.xml.size()));
}

void BM_BdomStore(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const Inputs& in = Inputs_get();
    // The tree to store is itself loaded from the binary form, before the timing starts.
    DomTree* tree = loadBdom(engine, in.bdom);
    // Sized from the known stored length with 4,096 bytes to spare, and allocated once, outside
    // the timed loop.
    std::vector<uint8_t> buffer(in.bdom.size() + 4096);
    for (auto _ : state) {
        // A stream set up anew starts at the beginning of the buffer, so each iteration overwrites
        // the result of the one before.
        MemoryOutputStream stream;
        if (!MemoryOutputStream_init(engine, &stream, buffer.data(), buffer.size()) ||
            !Bdom_write(engine, tree, &stream.base))
            std::abort();
        benchmark::DoNotOptimize(buffer.data());
    }
    RefCountedObject_release(engine, tree);
}

void BM_Libxml2DocDumpMemory(benchmark::State& state) {
    const Inputs& in = Inputs_get();
    xmlDoc* doc = xmlReadMemory(in.xml.data(), int(in.xml.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        // libxml2 allocates the output text itself, so this allocation and the xmlFree below count
        // towards its time, unlike the reused buffer in BM_BdomStore.
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        xmlFree(out);
    }
    xmlFreeDoc(doc);
}

// Two lists of 1,000 texts that differ in one in ten.
struct Lists {
    std::vector<std::string> a, b;
};
const Lists& Lists_get() {
    static const Lists lists = [] {
        Lists l;
        std::mt19937 random(1000);
        for (int i = 0; i < 1000; ++i) {
            // With only 50 different texts among 1,000 entries, most texts occur many times, so
            // equal texts alone don't settle which entries belong together.
            l.a.push_back("t" + std::to_string(random() % 50));
            // Nine draws in ten copy the entry from a. The tenth gets a text starting with "u",
            // which can't equal any entry of a, as those all start with "t".
            l.b.push_back(random() % 10 ? l.a.back() : "u" + std::to_string(random() % 50));
        }
        return l;
    }();
    return lists;
}

void BM_AlignChildren1000(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const Lists& l = Lists_get();
    DomTree* tree = newTree(engine);
    DomNodeRecord* a = DomTree_createElement(engine, tree, u8("a"), nullptr);
    DomNodeRecord* b = DomTree_createElement(engine, tree, u8("b"), nullptr);
    // Both lists hang under elements of one tree, which is why the call below passes the same tree
    // for either side.
    for (const std::string& s : l.a) DomTree_appendChild(engine, tree, a, DomTree_createText(engine, tree, u8(s.c_str()), nullptr));
    for (const std::string& s : l.b) DomTree_appendChild(engine, tree, b, DomTree_createText(engine, tree, u8(s.c_str()), nullptr));
    for (auto _ : state) {
        // Cleared for each iteration, then filled by the call. The pairs array belongs to the
        // caller and is freed below, or each iteration would leave one behind.
        DomAlignment alignment{};
        float distance = 0;
        if (!DomExtensionChain_alignChildren(engine, nullptr, a, tree, b, tree, &distance, &alignment)) std::abort();
        benchmark::DoNotOptimize(distance);
        CoreServices_free(engine, alignment.pairs);
    }
    RefCountedObject_release(engine, tree);
}

// The plain dynamic program with the same costs: 1 to insert or remove, 10
// times 0 or 1 to match two texts.
void BM_PlainEditDistance1000(benchmark::State& state) {
    const Lists& l = Lists_get();
    const size_t n = l.a.size(), m = l.b.size();
    for (auto _ : state) {
        // Cell i * (m + 1) + j holds the least cost of turning the first i texts of a into the
        // first j of b. For two lists of 1,000 that is 1001 * 1001 = 1,002,001 floats, allocated
        // within the timing.
        std::vector<float> d((n + 1) * (m + 1));
        // Row 0 starts from an empty list, so reaching j texts takes j inserts; likewise the first
        // cell of row i below stands for i removals.
        for (size_t j = 0; j <= m; ++j) d[j] = float(j);
        for (size_t i = 1; i <= n; ++i) {
            d[i * (m + 1)] = float(i);
            for (size_t j = 1; j <= m; ++j) {
                // Matching unequal texts costs 10, while removing one and inserting the other
                // costs 2, so the minimum below never picks an unequal match. For the lists t1 and
                // u1 the three choices are 1 + 1, 1 + 1 and 0 + 10, and the distance is 2.
                float match = d[(i - 1) * (m + 1) + j - 1] + (l.a[i - 1] == l.b[j - 1] ? 0.0f : 10.0f);
                d[i * (m + 1) + j] = std::min({d[(i - 1) * (m + 1) + j] + 1, d[i * (m + 1) + j - 1] + 1, match});
            }
        }
        benchmark::DoNotOptimize(d[n * (m + 1) + m]);
    }
}

// Two documents of 1,000 sections of 50 items, each item an element with
// two attributes and a text (about 101,000 element and text nodes); in B
// one item in 50 is changed: an attribute value, its text, its name, the
// item removed or one inserted before it (about 1 % of the nodes). The XML
// texts put each item on a line of its own.
struct DiffInputs {
    DomTree* a = nullptr;
    DomTree* b = nullptr;
    std::string xmlA, xmlB;
    // Counts elements and texts of A alone, without attributes: 1 root, 1,000 sections and 50,000
    // items of two nodes each give 101,001.
    int64_t nodes = 0;
    // Counts the edits made to B, one per chosen item, however many nodes the edit touches.
    int64_t changed = 0;
};

// Writes the same item that Item_add puts in the tree, with the attributes in the same order.
// Calls to the two go in pairs with equal arguments, or the XML and the tree drift apart. The
// texts go in unescaped, so they must be free of markup characters.
std::string Item_xml(const char* name, int n, const char* kind, const char* text) {
    return std::string("<") + name + " n=\"" + std::to_string(n) + "\" kind=\"" + kind + "\">" + text + "</" + name +
           ">\n";
}

void Item_add(EngineCore* engine, DomTree* tree, DomNodeRecord* parent, const char* name, int n, const char* kind,
              const char* text) {
    DomNodeRecord* item = DomTree_createElement(engine, tree, u8(name), nullptr);
    DomTree_appendChild(engine, tree, parent, item);
    DomTree_setInt32Attribute(engine, tree, item, u8("n"), nullptr, n);
    DomTree_setAttributeString(engine, tree, item, u8("kind"), nullptr, u8(kind), nullptr);
    DomTree_appendChild(engine, tree, item, DomTree_createText(engine, tree, u8(text), nullptr));
}

// A temporary file of a text, removed with the program.
struct BenchFile {
    std::string path;
    explicit BenchFile(const std::string& text) {
        // mkstemp puts the final name into this array, creates the file and opens it; the name is
        // then kept in path for the destructor.
        char name[] = "/tmp/qu_bench_diff_XXXXXX";
        int fd = mkstemp(name);
        // A short write counts as a failure as well, since a cut-off text would make the
        // comparison meaningless.
        if (fd < 0 || write(fd, text.data(), text.size()) != ssize_t(text.size())) std::abort();
        close(fd);
        path = name;
    }
    ~BenchFile() { unlink(path.c_str()); }
};

const DiffInputs& DiffInputs_get() {
    static const DiffInputs inputs = [] {
        EngineCore* engine = Bench_engine();
        DiffInputs d;
        d.a = newTree(engine);
        d.b = newTree(engine);
        std::mt19937 random(34);
        static const char* kKinds[] = {"ink", "stroke", "pen", "word"};
        static const char* kTexts[] = {"hello", "a line of handwriting", "ink", "x y z", "recognised"};
        DomNodeRecord* rootA = DomTree_createElement(engine, d.a, u8("doc"), nullptr);
        DomNodeRecord* rootB = DomTree_createElement(engine, d.b, u8("doc"), nullptr);
        DomTree_appendChild(engine, d.a, &d.a->document->node, rootA);
        DomTree_appendChild(engine, d.b, &d.b->document->node, rootB);
        d.xmlA = d.xmlB = "<doc>\n";
        d.nodes = 1;
        for (int s = 0; s < 1000; ++s) {
            DomNodeRecord* sectionA = DomTree_createElement(engine, d.a, u8("section"), nullptr);
            DomNodeRecord* sectionB = DomTree_createElement(engine, d.b, u8("section"), nullptr);
            DomTree_appendChild(engine, d.a, rootA, sectionA);
            DomTree_appendChild(engine, d.b, rootB, sectionB);
            DomTree_setInt32Attribute(engine, d.a, sectionA, u8("id"), nullptr, s);
            DomTree_setInt32Attribute(engine, d.b, sectionB, u8("id"), nullptr, s);
            std::string open = "<section id=\"" + std::to_string(s) + "\">\n";
            d.xmlA += open;
            d.xmlB += open;
            ++d.nodes;
            for (int i = 0; i < 50; ++i) {
                int n = int(random() % 100000);
                const char* kind = kKinds[random() % 4];
                const char* text = kTexts[random() % 5];
                Item_add(engine, d.a, sectionA, "item", n, kind, text);
                d.xmlA += Item_xml("item", n, kind, text);
                d.nodes += 2;
                // Non-zero in 49 of 50 draws, in which case B gets the same item as A. About 1,000
                // of the 50,000 items go on to the edits below.
                if (random() % 50) {
                    Item_add(engine, d.b, sectionB, "item", n, kind, text);
                    d.xmlB += Item_xml("item", n, kind, text);
                    continue;
                }
                ++d.changed;
                // A already has its item, so the cases affect B only. A break leads to the shared
                // add after the switch, whereas a continue moves on to the next item and skips
                // that add.
                switch (random() % 5) {
                    // Changes the attribute value by one, so an item with n 41 in A has 42 in B;
                    // the shared add then writes it.
                    case 0: n += 1; break;
                    case 1: text = "changed"; break;
                    case 2:
                        // The renamed item is added here because the shared add writes the name
                        // "item".
                        Item_add(engine, d.b, sectionB, "entry", n, kind, text);
                        d.xmlB += Item_xml("entry", n, kind, text);
                        continue;
                    case 3: continue;  // removed
                    default:
                        // The new item goes in first and the shared add then appends the unchanged
                        // one, so B holds two items where A holds one.
                        Item_add(engine, d.b, sectionB, "item", 7, "new", "inserted");
                        d.xmlB += Item_xml("item", 7, "new", "inserted");
                        break;
                }
                Item_add(engine, d.b, sectionB, "item", n, kind, text);
                d.xmlB += Item_xml("item", n, kind, text);
            }
            d.xmlA += "</section>\n";
            d.xmlB += "</section>\n";
        }
        d.xmlA += "</doc>\n";
        d.xmlB += "</doc>\n";
        return d;
    }();
    return inputs;
}

void BM_Diff100k(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const DiffInputs& d = DiffInputs_get();
    int64_t records = 0;
    for (auto _ : state) {
        DomChangeList* list = DomHistory_diff(engine, &d.a->document->node, &d.b->document->node, d.a, d.b, nullptr, nullptr);
        if (!list) std::abort();
        // Reset in each iteration, so the counter reports the records of one diff and not a sum
        // over all of them.
        records = 0;
        // Walking the change list is part of the measured time. The count appears next to the
        // number of edits, which shows how closely the diff's size follows what was changed.
        for (DomEditRecord* r = DomHistory_firstChange(engine, list); r; r = r->next) ++records;
        DomHistory_releaseChanges(engine, list);
    }
    state.counters["nodes"] = double(d.nodes);
    state.counters["changed"] = double(d.changed);
    state.counters["records"] = double(records);
}

void BM_CreatePatch100k(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const DiffInputs& d = DiffInputs_get();
    for (auto _ : state) {
        DomPatch* patch = DomHistory_createPatch(engine, &d.a->document->node, &d.b->document->node, d.a, d.b, nullptr);
        if (!patch) std::abort();
        benchmark::DoNotOptimize(patch->count);
        DomHistory_releasePatch(engine, patch);
    }
}

// GNU diff on the two XML texts, a process per iteration writing to /dev/null.
void BM_GnuDiff100kXml(benchmark::State& state) {
    const DiffInputs& d = DiffInputs_get();
    // Being static, the files are written on the first call only, although the library may call
    // this function several times to settle the iteration count. They are removed when the statics
    // are destroyed at program exit.
    static const BenchFile fileA(d.xmlA), fileB(d.xmlB);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // The argument list has to end with a null pointer. The casts are there because posix_spawnp
    // takes pointers to non-const characters.
    char* argv[] = {const_cast<char*>("diff"), const_cast<char*>(fileA.path.c_str()), const_cast<char*>(fileB.path.c_str()),
                    nullptr};
    for (auto _ : state) {
        pid_t pid;
        int status = 0;
        // waitpid blocks until diff has ended, so an iteration covers its whole run. diff exits
        // with 0 for equal files, 1 for differing ones and 2 for trouble; 1 is the expected result
        // here, and only higher values count as failure.
        if (posix_spawnp(&pid, "diff", &actions, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid ||
            !WIFEXITED(status) || WEXITSTATUS(status) > 1) {
            // Marks just this benchmark as failed, for instance where diff isn't installed, and
            // lets the others run. The break leads to the cleanup after the loop.
            state.SkipWithError("GNU diff did not run");
            break;
        }
    }
    posix_spawn_file_actions_destroy(&actions);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(d.xmlA.size() + d.xmlB.size()));
}

BENCHMARK(BM_BdomLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlLoadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BdomStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2DocDumpMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignChildren1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEditDistance1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Diff100k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CreatePatch100k)->Unit(benchmark::kMillisecond);
// The work happens in a child process, whose CPU time the benchmark's own thread doesn't show, so
// this one is measured by wall-clock time.
BENCHMARK(BM_GnuDiff100kXml)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
