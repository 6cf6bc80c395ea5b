// Parsing JSON text into a store against RapidJSON's Document::Parse at full
// precision (it copies strings and builds a tree: the fair peer) and
// simdjson's DOM (the ceiling, for information), on a 20 MB mixed document
// and a 17 MB document of numbers from a seeded generator; then indented
// writing (bytes of output per second) and releasing a parsed document.
// Single thread.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <simdjson.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/engine/engine_core.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_value.h"
#include "document/json/json_writer.h"
#include "document/lexer/lexer.h"
#include "library/engine_create.h"
#include "bench/json_documents.h"

namespace {

using namespace qu;
using qu::bench::Mixed_document;

// Integers and decimals of every size, eight to a row.
std::string Numbers_document(size_t bytes) {
    std::mt19937_64 random(17);
    std::string out = "[";
    char buffer[64];
    while (out.size() < bytes) {
        out += out.size() > 1 ? ",[" : "[";
        for (int i = 0; i < 8; ++i) {
            if (i) out += ',';
            switch (random() % 4) {
                case 0: std::snprintf(buffer, sizeof buffer, "%" PRId64, int64_t(random())); break;
                case 1: std::snprintf(buffer, sizeof buffer, "%d", int(random() % 10000)); break;
                case 2: std::snprintf(buffer, sizeof buffer, "%.17g", double(random()) / double(random() | 1)); break;
                default: std::snprintf(buffer, sizeof buffer, "%.6e", double(random() % 1000000) * 1e-3); break;
            }
            out += buffer;
        }
        out += ']';
    }
    out += "]";
    return out;
}

const std::string& Document(int which) {
    static const std::string mixed = Mixed_document(20u << 20);
    static const std::string numbers = Numbers_document(17u << 20);
    return which == 0 ? mixed : numbers;
}

void* Memory_zeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void Memory_free(void* block) { std::free(block); }
void* Memory_allocate(uint64_t size) { return std::malloc(size); }
void* Memory_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
const MemoryFunctions kMemory = {1, 0, Memory_zeroed, Memory_free, Memory_allocate, Memory_reallocate, nullptr};

// A whole text into a store and the store released again, as an application
// reads a document: the same work as a RapidJSON Document parsed and destroyed.
void BM_QuilloraStore(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    EngineCore* engine = EngineCore_create(&kMemory, nullptr, nullptr);
    Engine_registerModuleTypes(engine);
    for (auto _ : state) {
        JsonValue* value = JsonValue_read(engine, text.c_str(), nullptr);
        if (!value) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(value);
        if (value) TypeRegistry_destroyObject(engine, value);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    EngineCore_destroy(engine);
}

// The token-by-token road (lexer, parser, builder events), for information:
// what readers of streams and callers of the lexer get.
void BM_QuilloraTokenRoad(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    EngineCore* engine = EngineCore_create(&kMemory, nullptr, nullptr);
    Engine_registerModuleTypes(engine);
    auto* lexer = static_cast<Lexer*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonLexerTypeId)));
    auto* builder =
        static_cast<JsonBuilder*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonBuilderTypeId)));
    JsonParserParams params{builder, lexer, nullptr, nullptr};
    auto* parser = static_cast<JsonParser*>(
        TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params, sizeof params));
    for (auto _ : state) {
        JsonBuilder_reset(engine, builder);
        Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
        if (!JsonParser_parse(engine, parser)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(builder->top);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
    TypeRegistry_destroyObject(engine, parser);
    TypeRegistry_destroyObject(engine, builder);
    TypeRegistry_destroyObject(engine, lexer);
    EngineCore_destroy(engine);
}

// Releasing a parsed store alone, against destroying a RapidJSON Document
// (its nodes and its allocator's chunks).
void BM_QuilloraRelease(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    EngineCore* engine = EngineCore_create(&kMemory, nullptr, nullptr);
    Engine_registerModuleTypes(engine);
    for (auto _ : state) {
        state.PauseTiming();
        JsonValue* value = JsonValue_read(engine, text.c_str(), nullptr);
        if (!value) state.SkipWithError("parse failed");
        state.ResumeTiming();
        if (value) TypeRegistry_destroyObject(engine, value);
    }
    EngineCore_destroy(engine);
}

void BM_RapidJsonRelease(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        auto* document = new rapidjson::Document;
        document->Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
        if (document->HasParseError()) state.SkipWithError("parse failed");
        state.ResumeTiming();
        delete document;
    }
}

void BM_RapidJsonFullPrecision(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    for (auto _ : state) {
        rapidjson::Document document;
        document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
        if (document.HasParseError()) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(document.IsArray());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

void BM_SimdjsonDom(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    simdjson::dom::parser parser;
    simdjson::padded_string padded(text);
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(padded).get(root)) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(root.is_array());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}

// Writing the parsed documents as indented text into memory: the store's
// writer into a string printer (one blank of indentation a level) against
// RapidJSON's PrettyWriter with a one-space indent into a StringBuffer.
void BM_QuilloraWriteText(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    EngineCore* engine = EngineCore_create(&kMemory, nullptr, nullptr);
    Engine_registerModuleTypes(engine);
    JsonValue* value = JsonValue_read(engine, text.c_str(), nullptr);
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    if (!value || !printer) state.SkipWithError("setup failed");
    size_t written = 0;
    for (auto _ : state) {
        StringPrinter_clear(engine, printer);
        JsonStore_writeText(engine, value->value, reinterpret_cast<TextPrinter*>(printer));
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        written = StringPrinter_getBuffer(engine, printer)->length;
        benchmark::DoNotOptimize(written);
    }
    state.counters["output_MB"] = double(written) / double(1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations() * written));
    TypeRegistry_destroyObject(engine, printer);
    TypeRegistry_destroyObject(engine, value);
    EngineCore_destroy(engine);
}

void BM_RapidJsonPrettyWriter(benchmark::State& state) {
    const std::string& text = Document(int(state.range(0)));
    rapidjson::Document document;
    document.Parse<rapidjson::kParseFullPrecisionFlag>(text.c_str(), text.size());
    if (document.HasParseError()) state.SkipWithError("parse failed");
    size_t written = 0;
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        writer.SetIndent(' ', 1);
        document.Accept(writer);
        written = buffer.GetSize();
        benchmark::DoNotOptimize(buffer.GetString());
    }
    state.counters["output_MB"] = double(written) / double(1 << 20);
    state.SetBytesProcessed(int64_t(state.iterations() * written));
}

// 0: the mixed document, 1: the numbers. Every side runs warm: a warm-up
// iteration first, then several timed ones.
#define QU_JSON_BENCHMARK(name) \
    BENCHMARK(name)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinWarmUpTime(0.5)->MinTime(2.0)
QU_JSON_BENCHMARK(BM_QuilloraWriteText);
QU_JSON_BENCHMARK(BM_RapidJsonPrettyWriter);
QU_JSON_BENCHMARK(BM_QuilloraStore);
QU_JSON_BENCHMARK(BM_QuilloraTokenRoad);
QU_JSON_BENCHMARK(BM_RapidJsonFullPrecision);
QU_JSON_BENCHMARK(BM_SimdjsonDom);
// Each timed release needs an untimed parse first, and a release takes
// milliseconds: a fixed count of them, each after a warm parse.
BENCHMARK(BM_QuilloraRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_RapidJsonRelease)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
