// Binary document files against libxml2 on the same generated document
// (mixed content, attributes of every value type, about 20 MB stored):
// loading against xmlReadMemory of its XML text (both build a tree from
// bytes, and free it), storing against xmlDocDumpMemory. Aligning two lists
// of 1,000 children against a plain O(nm) edit distance with the same costs.
// Single thread.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/ref_counted_object.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/diff/dom_compare.h"
#include "document/extension/dom_extension_chain.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

const uint8_t* u8(const char* text) { return reinterpret_cast<const uint8_t*>(text); }

EngineCore* Bench_engine() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        if (!e || !Engine_registerModuleTypes(e)) std::abort();
        return e;
    }();
    return engine;
}

DomTree* newTree(EngineCore* engine) {
    DomTreeParams params{0, nullptr};
    return static_cast<DomTree*>(RefCountedObject_retain(
        engine, TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params)));
}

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
        std::mt19937 random(20);
        static const char* kWords[] = {"ink", "stroke", "pen", "a longer run of words in a text", "x"};
        DomNodeRecord* root = DomTree_createElement(engine, tree, u8("records"), nullptr);
        DomTree_appendChild(engine, tree, &tree->document->node, root);
        std::string xml = "<records>";
        for (int s = 0; s < 4000; ++s) {
            DomNodeRecord* section = DomTree_createElement(engine, tree, u8("section"), nullptr);
            DomTree_appendChild(engine, tree, root, section);
            DomTree_setInt32Attribute(engine, tree, section, u8("id"), nullptr, s);
            xml += "<section id=\"" + std::to_string(s) + "\">";
            for (int i = 0; i < 50; ++i) {
                DomNodeRecord* item = DomTree_createElement(engine, tree, u8("item"), nullptr);
                DomTree_appendChild(engine, tree, section, item);
                DomTree_setInt64Attribute(engine, tree, item, u8("n"), nullptr, int64_t(random()) * 1000);
                DomTree_setDoubleAttribute(engine, tree, item, u8("w"), nullptr, double(random() % 100000) / 7.0);
                DomTree_setBoolAttribute(engine, tree, item, u8("on"), nullptr, uint8_t(random() % 2));
                DomTree_setFloatAttribute(engine, tree, item, u8("f"), nullptr, float(random() % 1000) / 8.0f);
                DomTree_setUInt32Attribute(engine, tree, item, u8("u"), nullptr, uint32_t(random()));
                DomTree_setAttributeString(engine, tree, item, u8("kind"), nullptr, u8(kWords[random() % 5]), nullptr);
                DomNodeRecord* text = DomTree_createText(engine, tree, u8(kWords[random() % 5]), nullptr);
                DomTree_appendChild(engine, tree, item, text);
                xml += "<item";
                for (DomAttributeRecord* a = Dom_element(item)->firstAttribute; a; a = a->next)
                    xml += std::string(" ") + reinterpret_cast<const char*>(a->name) + "=\"" +
                           valueText(engine, reinterpret_cast<DomNodeRecord*>(a)) + "\"";
                xml += ">" + valueText(engine, text) + "</item>";
            }
            xml += "</section>";
        }
        xml += "</records>";
        std::vector<uint8_t> buffer(64u << 20);
        MemoryOutputStream stream;
        if (!MemoryOutputStream_init(engine, &stream, buffer.data(), buffer.size()) ||
            !Bdom_write(engine, tree, &stream.base))
            std::abort();
        RefCountedObject_release(engine, tree);
        return Inputs{std::string(reinterpret_cast<char*>(buffer.data()), stream.position), xml};
    }();
    return inputs;
}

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
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.bdom.size()));
}

void BM_Libxml2ReadMemory(benchmark::State& state) {
    const Inputs& in = Inputs_get();
    for (auto _ : state) {
        xmlDoc* doc = xmlReadMemory(in.xml.data(), int(in.xml.size()), "bench.xml", "UTF-8", XML_PARSE_NONET);
        if (!doc) std::abort();
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.xml.size()));
}

void BM_BdomStore(benchmark::State& state) {
    EngineCore* engine = Bench_engine();
    const Inputs& in = Inputs_get();
    DomTree* tree = loadBdom(engine, in.bdom);
    std::vector<uint8_t> buffer(in.bdom.size() + 4096);
    for (auto _ : state) {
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
            l.a.push_back("t" + std::to_string(random() % 50));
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
    for (const std::string& s : l.a) DomTree_appendChild(engine, tree, a, DomTree_createText(engine, tree, u8(s.c_str()), nullptr));
    for (const std::string& s : l.b) DomTree_appendChild(engine, tree, b, DomTree_createText(engine, tree, u8(s.c_str()), nullptr));
    for (auto _ : state) {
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
        std::vector<float> d((n + 1) * (m + 1));
        for (size_t j = 0; j <= m; ++j) d[j] = float(j);
        for (size_t i = 1; i <= n; ++i) {
            d[i * (m + 1)] = float(i);
            for (size_t j = 1; j <= m; ++j) {
                float match = d[(i - 1) * (m + 1) + j - 1] + (l.a[i - 1] == l.b[j - 1] ? 0.0f : 10.0f);
                d[i * (m + 1) + j] = std::min({d[(i - 1) * (m + 1) + j] + 1, d[i * (m + 1) + j - 1] + 1, match});
            }
        }
        benchmark::DoNotOptimize(d[n * (m + 1) + m]);
    }
}

BENCHMARK(BM_BdomLoad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2ReadMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BdomStore)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2DocDumpMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AlignChildren1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainEditDistance1000)->Unit(benchmark::kMillisecond);

}  // namespace
