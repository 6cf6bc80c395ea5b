// XPath queries over a 20 MB document against pugixml's xpath_query, both
// compiled once (ours through the tree's query cache) and both only counting
// the selected nodes; libxml2's xmlXPathEval for information. Then the
// selected nodes visited one by one: IXPath_select's iterator against
// pugixml's evaluate_node_set. The document: a root with about 127,000 a
// elements (x 0-9, a text attribute t), each with five b children (i 1-5)
// holding c elements and a text.
#include <benchmark/benchmark.h>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <pugixml.hpp>
#include <random>
#include <string>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/stream/memory_storage.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_media_handler.h"
#include "document/xpath/xpath_evaluator.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// Each library parses the generated text once into a tree that lives for the rest of the process,
// and the benchmarks then only run queries on it. The benchmark argument picks an entry of
// kQueries, and the label shows the query with its node count, so results can be compared between
// libraries as well as times. One engine serves both access paths: internal calls use the engine
// pointer and the tree, public calls use the handle and a reference to the same tree. The random
// generator has a fixed seed, and the size is checked only between whole a elements.
const std::string& Document_text() {
    static const std::string text = [] {
        std::mt19937 rng(33);
        static const char* words[] = {"pen", "ink", "xylem", "stroke", "box", "mix", "glyph", "tex"};
        std::string s = "<r>";
        while (s.size() < 20u << 20) {
            // The t value joins two of eight words, four of which contain an x, so
            // contains(@t,'x') matches about three quarters of the a elements.
            s += "<a x='" + std::to_string(rng() % 10) + "' t='" + words[rng() % 8] + words[rng() % 8] + "'>";
            for (int i = 1; i <= 5; ++i) {
                s += "<b i='" + std::to_string(i) + "'>";
                // The count n is drawn once per b element, giving it 0, 1 or 2 c children.
                for (uint32_t c = 0, n = rng() % 3; c < n; ++c) s += "<c w='" + std::to_string(rng() % 100) + "'/>";
                s += "text</b>";
            }
            s += "</a>";
        }
        return s + "</r>";
    }();
    return text;
}

// An engine made for callers: the select benchmark goes through the public tables.
ObjectReference* Handle_get() {
    static ObjectReference* handle = Engine_create(QU_ENGINE_VERSION, nullptr, 16, nullptr);
    return handle;
}

EngineCore* Engine_get() {
    // Resolved from the public handle instead of created anew, so the tree and its reference
    // belong to the engine that the handle names.
    static EngineCore* engine = QuilloraEngine->resolveEngine(Handle_get(), false);
    return engine;
}

// Loads the tree on first use and keeps it, so parsing never falls into a timing loop, and all
// benchmarks of this library query the same nodes.
DomTree* Tree_get() {
    static DomTree* tree = [] {
        EngineCore* engine = Engine_get();
        MemoryStorage storage;
        MemoryStorage_init(engine, &storage);
        const std::string& text = Document_text();
        Storage_write(engine, &storage.base, text.data(), text.size());
        // The load has to begin at the first byte, so the position goes back to the start after
        // writing.
        Storage_seek(engine, &storage.base, 0, kSeekFromStart);
        uint8_t shared = 0;
        auto* t = static_cast<DomTree*>(XmlMediaHandler_load(engine, nullptr, &storage.base, "nohist", nullptr, &shared));
        InPlace_destroy(engine, &storage);
        return t;
    }();
    return tree;
}

ObjectReference* TreeReference_get() {
    // Made once and reused, so BM_Ours_Select doesn't pay for creating a tree reference on each
    // pass.
    static ObjectReference* reference = ReferenceTable_makeReference(Engine_get(), Tree_get(), kReferenceExternal);
    return reference;
}

pugi::xml_document& Pugi_get() {
    static pugi::xml_document* doc = [] {
        auto* d = new pugi::xml_document;
        // load_string expects zero-terminated text, hence c_str(); the document is allocated once
        // and kept.
        d->load_string(Document_text().c_str());
        return d;
    }();
    return *doc;
}

xmlDocPtr Libxml_get() {
    static xmlDocPtr doc = xmlReadMemory(Document_text().data(), int(Document_text().size()), "bench.xml", nullptr, 0);
    return doc;
}

// The first and fourth queries compare x as a string and as a number. Since x is a single digit,
// both select the same nodes and show the price of the conversion. The second selects one b for
// each a element. DenseRange(0, 4) below must cover exactly the indexes of this array.
const char* const kQueries[] = {"//a[@x='5']", "/r/a/b[2]", "//a[contains(@t,'x')]", "//a[@x = 5]", "//b[@i = 2]/c"};

void BM_Ours(benchmark::State& state) {
    EngineCore* engine = Engine_get();
    DomTree* tree = Tree_get();
    const char* query = kQueries[state.range(0)];
    int32_t count = 0;
    for (auto _ : state) {
        // The query text is passed on every pass, so the time includes finding the compiled form
        // as well as counting.
        count = DomTree_methods(tree)->countMatches(engine, tree, nullptr, nullptr, query);
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::string(query) + " -> " + std::to_string(count));
}

void BM_Pugixml(benchmark::State& state) {
    pugi::xml_document& doc = Pugi_get();
    const char* text = kQueries[state.range(0)];
    pugi::xpath_query query(text);
    size_t count = 0;
    for (auto _ : state) {
        // pugixml builds the whole node set to learn its size, and the temporary set is freed
        // within the pass.
        count = query.evaluate_node_set(doc).size();
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::string(text) + " -> " + std::to_string(count));
}

void BM_Libxml2(benchmark::State& state) {
    xmlDocPtr doc = Libxml_get();
    const char* text = kQueries[state.range(0)];
    // All five queries start at the document root, so the context needs only the document and no
    // current node.
    xmlXPathContextPtr context = xmlXPathNewContext(doc);
    xmlXPathCompExprPtr compiled = xmlXPathCompile(reinterpret_cast<const xmlChar*>(text));
    int count = 0;
    for (auto _ : state) {
        xmlXPathObjectPtr result = xmlXPathCompiledEval(compiled, context);
        // libxml2 may leave nodesetval null for an empty selection, so that counts as zero.
        count = result && result->nodesetval ? result->nodesetval->nodeNr : 0;
        xmlXPathFreeObject(result);
        benchmark::DoNotOptimize(count);
    }
    xmlXPathFreeCompExpr(compiled);
    xmlXPathFreeContext(context);
    state.SetLabel(std::string(text) + " -> " + std::to_string(count));
}

// The cache hit alone: look-up and binding of a cached format, no evaluation work.
void BM_Ours_CacheHit(benchmark::State& state) {
    EngineCore* engine = Engine_get();
    DomTree* tree = Tree_get();
    XPathQueryState query{};
    for (auto _ : state) {
        // The value 5 travels as an argument beside the format, so the format text is the same on
        // every pass and can be found again.
        bool ok = DomTree_methods(tree)->compileQuery(engine, tree, &query, nullptr, nullptr, "/r[@x = %u]", 5u);
        benchmark::DoNotOptimize(ok);
    }
}

void BM_Pugixml_Reuse(benchmark::State& state) {
    pugi::xpath_variable_set variables;
    // The variable must exist with its type before the query is compiled, because pugixml resolves
    // variable names at that point.
    variables.add("x", pugi::xpath_type_number);
    pugi::xpath_query query("/r[@x = $x]", &variables);
    for (auto _ : state) {
        variables.set("x", 5.0);
        // Unlike the benchmark above, this also evaluates the query. The root r has no x
        // attribute, so the answer is false.
        benchmark::DoNotOptimize(query.evaluate_boolean(Pugi_get()));
    }
}

// Every selected node visited: our iterator through IXPath_select and
// IXPathIterator_next, pugixml's node set walked after evaluate_node_set.
void BM_Ours_Select(benchmark::State& state) {
    ObjectReference* handle = Handle_get();
    ObjectReference* tree = TreeReference_get();
    // Both function tables are fetched before the loop, so looking them up isn't timed.
    const auto* xpath = static_cast<const IXPathFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH));
    const auto* iterators =
        static_cast<const IXPathIteratorFunctions*>(quGetInterface(handle, QU_TYPE_IXPATH_ITERATOR));
    const char* query = kQueries[state.range(0)];
    int64_t count = 0;
    for (auto _ : state) {
        // Reset on each pass, so the label shows the count of one pass and not a running total.
        count = 0;
        ObjectReference* it = xpath->select(handle, tree, query);
        // The end is tested before the first step, so the iterator already stands on the first
        // node after select, and an empty selection counts zero. Any nonzero answer ends the loop.
        while (iterators->isAtEnd(handle, it) == 0) {
            ++count;
            iterators->next(handle, it);
        }
        // Each select hands out a new iterator reference, which is released within the pass and so
        // is timed.
        quReleaseObject(handle, it);
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::string(query) + " -> " + std::to_string(count));
}

void BM_Pugixml_NodeSet(benchmark::State& state) {
    pugi::xml_document& doc = Pugi_get();
    const char* text = kQueries[state.range(0)];
    pugi::xpath_query query(text);
    int64_t count = 0;
    for (auto _ : state) {
        count = 0;
        pugi::xpath_node_set nodes = query.evaluate_node_set(doc);
        // The condition groups as (node or attribute) ? 1 : 0. Reading both from each entry makes
        // the loop really visit it.
        for (const pugi::xpath_node& node : nodes) count += node.node() || node.attribute() ? 1 : 0;
        benchmark::DoNotOptimize(count);
    }
    state.SetLabel(std::string(text) + " -> " + std::to_string(count));
}

BENCHMARK(BM_Ours)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Libxml2)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours_CacheHit);
BENCHMARK(BM_Pugixml_Reuse);
BENCHMARK(BM_Ours_Select)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pugixml_NodeSet)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
