// XML text into a tree and a tree back into text, on one seeded 20 MB
// document (typed attributes, namespaces, mixed content, references,
// comments): this reader with "nohist" against libxml2's xmlReadMemory
// (copies and builds a tree: the fair peer) and pugixml's load_buffer (in
// place: the ceiling); the writer against xmlDocDumpMemory and pugixml's
// save. Single thread; each side starts from the same bytes in memory.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <string>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/ref_counted_object.h"
#include "core/stream/memory_storage.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_media_handler.h"
#include "library/engine_create.h"

namespace {

using namespace qu;

// One generated document feeds six benchmarks: three parse it into a tree and three write an
// already parsed tree back to text. The read loops include freeing each tree, while the write
// loops reuse a tree parsed before timing starts. The engine and the text are built on first use
// and shared for the rest of the process. For this library the text goes into a memory storage
// first, and loading always starts from its beginning. The size is 20,971,520 bytes, a lower limit
// for the generator and not an exact length.
constexpr size_t kTargetBytes = 20u << 20;

// Builds the text once by a random walk that opens, fills and closes elements, so the three
// libraries parse the same bytes.
const std::string& Document_text() {
    static const std::string text = [] {
        std::mt19937 random(2026);
        static const char* const kNames[] = {"ink:stroke", "point", "label", "ink:group", "text", "box"};
        std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<doc xmlns=\"urn:doc\" xmlns:ink=\"urn:ink\" version=\"3\">\n";
        // Stays one above the number of open elements, because doc itself counts as level 1. It
        // sets the indentation, two spaces per level, and limits nesting.
        int depth = 1;
        std::vector<std::string> open;
        while (out.size() < kTargetBytes) {
            // Values 0 to 3 open an element, 4 to 6 write a point, 7 and 8 write a text, and 9
            // closes an element. At depth 12 the values 0 to 3 fall through to the point branch,
            // so nesting stops growing there.
            uint32_t move = random() % 10;
            if (move < 4 && depth < 12) {
                const char* name = kNames[random() % 6];
                // std::to_string prints a double with six decimals, so 12345 / 100.0 is written as
                // 123.450000. The last attribute uses single quotes, so parsers meet both quote
                // styles.
                out += std::string(depth * 2, ' ') + "<" + name + " id=\"" + std::to_string(random() % 1000000) +
                       "\" x=\"" + std::to_string(double(random() % 100000) / 100.0) + "\" visible=\"" +
                       (random() % 2 ? "true" : "false") + "\" ink:t=\"-" + std::to_string(random() % 5000) +
                       "\" name='n" + std::to_string(random() % 1000) + "'>";
                open.push_back(name);
                ++depth;
                out += "\n";
            } else if (move < 7) {
                // The digits after "0." are not padded: 57 gives 0.57, not 0.057.
                out += std::string(depth * 2, ' ') + "<point x=\"" + std::to_string(random() % 4096) + "\" y=\"" +
                       std::to_string(random() % 4096) + "\" p=\"0." + std::to_string(random() % 1000) + "\"/>\n";
            } else if (move < 9) {
                // Puts an entity, a two-byte UTF-8 character, a child element between pieces of
                // text, and a hexadecimal character reference into one element.
                out += std::string(depth * 2, ' ') + "<text lang=\"en\">word " + std::to_string(random() % 100000) +
                       " &amp; caf\xc3\xa9 <b>bold</b> tail &#x41;</text>\n";
            } else if (!open.empty()) {
                // Lowered before the indentation is written, so the end tag lines up with its
                // start tag.
                --depth;
                out += std::string(depth * 2, ' ') + "</" + open.back() + ">\n";
                open.pop_back();
            } else {
                out += "  <!-- section -->\n";
            }
        }
        // Closes what is still open, innermost first, so the document is well formed wherever the
        // size limit stopped the loop.
        while (!open.empty()) {
            out += "</" + open.back() + ">\n";
            open.pop_back();
        }
        return out + "</doc>\n";
    }();
    return text;
}

EngineCore* Engine_get() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        // Runs before the engine is returned, so loading and the printer's type look-up find the
        // module types registered.
        Engine_registerModuleTypes(e);
        return e;
    }();
    return engine;
}

// Rewinds first, so one storage can be loaded again on each pass. The caller owns the returned
// tree and must release it; the shared output is not used here.
void* Ours_load(EngineCore* engine, MemoryStorage* storage) {
    Storage_seek(engine, &storage->base, 0, kSeekFromStart);
    uint8_t shared = 0;
    return XmlMediaHandler_load(engine, nullptr, &storage->base, "nohist", nullptr, &shared);
}

void BM_ReadOurs(benchmark::State& state) {
    EngineCore* engine = Engine_get();
    const std::string& text = Document_text();
    MemoryStorage storage;
    MemoryStorage_init(engine, &storage);
    // The storage is filled outside the loop, so copying the text into it isn't timed.
    Storage_write(engine, &storage.base, text.data(), text.size());
    for (auto _ : state) {
        void* tree = Ours_load(engine, &storage);
        if (!tree) state.SkipWithError("the document did not load");
        benchmark::DoNotOptimize(tree);
        // Released inside the loop, so freeing the tree counts here just as xmlFreeDoc does for
        // libxml2 and the document's destructor does for pugixml.
        RefCountedObject_release(engine, tree);
    }
    InPlace_destroy(engine, &storage);
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_ReadLibxml2(benchmark::State& state) {
    const std::string& text = Document_text();
    for (auto _ : state) {
        // The length parameter is an int, which the roughly 20 MB text fits easily. The file name
        // only labels the document, and XML_PARSE_NONET forbids network access.
        xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "bench.xml", nullptr, XML_PARSE_NONET);
        benchmark::DoNotOptimize(doc);
        xmlFreeDoc(doc);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_ReadPugixml(benchmark::State& state) {
    const std::string& text = Document_text();
    for (auto _ : state) {
        pugi::xml_document doc;
        // load_buffer takes const bytes and parses a copy of its own, so the shared text is
        // unchanged for the next pass.
        benchmark::DoNotOptimize(doc.load_buffer(text.data(), text.size()));
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_WriteOurs(benchmark::State& state) {
    EngineCore* engine = Engine_get();
    const std::string& text = Document_text();
    MemoryStorage storage;
    MemoryStorage_init(engine, &storage);
    Storage_write(engine, &storage.base, text.data(), text.size());
    void* tree = Ours_load(engine, &storage);
    // The storage is gone before the first store, so the loop must be able to work from the tree
    // alone.
    InPlace_destroy(engine, &storage);
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    for (auto _ : state) {
        // Emptied on each pass; otherwise every store would append another document to the text of
        // the previous one.
        StringPrinter_clear(engine, printer);
        // The cast is valid only while a StringPrinter begins with its TextPrinter part.
        if (!XmlMediaHandler_store(engine, nullptr, tree, reinterpret_cast<TextPrinter*>(printer), nullptr, nullptr))
            state.SkipWithError("the store failed");
    }
    TypeRegistry_destroyObject(engine, printer);
    RefCountedObject_release(engine, tree);
}

void BM_WriteLibxml2(benchmark::State& state) {
    const std::string& text = Document_text();
    // Parsed once before the loop, so only serializing is timed.
    xmlDocPtr doc = xmlReadMemory(text.data(), int(text.size()), "bench.xml", nullptr, XML_PARSE_NONET);
    for (auto _ : state) {
        xmlChar* out = nullptr;
        int size = 0;
        xmlDocDumpMemory(doc, &out, &size);
        benchmark::DoNotOptimize(out);
        // xmlDocDumpMemory allocates a new buffer on each call and leaves it to the caller, so it
        // is freed on every pass and that cost is timed.
        xmlFree(out);
    }
    xmlFreeDoc(doc);
}

void BM_WritePugixml(benchmark::State& state) {
    const std::string& text = Document_text();
    pugi::xml_document doc;
    doc.load_buffer(text.data(), text.size());
    for (auto _ : state) {
        std::ostringstream out;
        doc.save(out);
        // str() returns a copy of the written text, so the time includes that copy as well as
        // growing a fresh stream.
        benchmark::DoNotOptimize(out.str().size());
    }
}

BENCHMARK(BM_ReadOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadPugixml)->Unit(benchmark::kMillisecond);
// The write benchmarks set no byte count, so they are compared by time per pass and not by
// throughput.
BENCHMARK(BM_WriteOurs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteLibxml2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WritePugixml)->Unit(benchmark::kMillisecond);

}  // namespace
