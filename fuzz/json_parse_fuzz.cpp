// JSON text into a lexer, parser and builder: the parse must not crash,
// lose memory or disagree with a small model of the dialect's structure.
// The model counts the opening brackets outside strings: an accepted text
// holds at most that many containers (a repeated key replaces its value).
// Bytes without a 0 byte must read the same as a range and as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/engine/engine_core.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/lexer/lexer.h"
#include "library/engine_create.h"

namespace {

void* Memory_zeroed(uint64_t count, uint64_t size) { return std::calloc(count, size); }
void Memory_free(void* block) { std::free(block); }
void* Memory_allocate(uint64_t size) { return std::malloc(size); }
void* Memory_reallocate(void* block, uint64_t size) { return std::realloc(block, size); }
const MemoryFunctions kMemory = {1, 0, Memory_zeroed, Memory_free, Memory_allocate, Memory_reallocate, nullptr};

struct Counts {
    uint64_t containers = 0;
    uint64_t scalars = 0;
};

void Count(JsonCell* cell, Counts& counts) {
    if (!cell) return;
    if (cell->kind == QU_JSON_ARRAY) {
        ++counts.containers;
        auto* a = reinterpret_cast<JsonArrayCell*>(cell);
        for (uint32_t i = 0; i < a->count; ++i) Count(a->items[i], counts);
    } else if (cell->kind == QU_JSON_OBJECT) {
        ++counts.containers;
        for (JsonMember* m = reinterpret_cast<JsonObjectCell*>(cell)->first; m; m = m->next) Count(m->value, counts);
    } else {
        ++counts.scalars;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(&kMemory, nullptr, nullptr);
        if (!e || !Engine_registerModuleTypes(e)) std::abort();
        return e;
    }();
    if (size > (1u << 20)) return 0;
    auto* lexer = static_cast<Lexer*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonLexerTypeId)));
    auto* builder =
        static_cast<JsonBuilder*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kJsonBuilderTypeId)));
    if (!lexer || !builder) std::abort();
    // The bytes go in as a range (nothing past its end may be read) and, once
    // more, as NUL-terminated text cut at the first zero.
    bool hasZero = std::memchr(data, 0, size) != nullptr;
    bool accepted[2] = {false, false};
    Counts found[2];
    for (int pass = 0; pass < 2; ++pass) {
        JsonBuilder_reset(engine, builder);
        uint8_t* copy = static_cast<uint8_t*>(std::malloc(size + 1));
        std::memcpy(copy, data, size);
        copy[size] = 0;
        bool scanned = pass == 0 ? Lexer_scanRange(engine, lexer, copy, uint32_t(size)) : Lexer_scanString(engine, lexer, copy);
        if (!scanned) std::abort();
        JsonParserParams params{builder, lexer, nullptr, "fuzz"};
        void* parser = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params,
                                                     sizeof params);
        if (!parser) std::abort();
        bool ok = JsonParser_parse(engine, static_cast<JsonParser*>(parser));
        TypeRegistry_destroyObject(engine, parser);
        if (ok) {
            // An accepted text leaves exactly one value, whose count of
            // brackets matches the opening brackets outside strings.
            if (!builder->top || builder->top->below) std::abort();
            Counts counts;
            Count(builder->top->value, counts);
            const uint8_t* end = pass == 0 ? copy + size : copy + std::strlen(reinterpret_cast<char*>(copy));
            uint64_t opens = 0;
            bool inString = false;
            for (const uint8_t* p = copy; p < end; ++p) {
                if (inString) {
                    if (*p == '\\') ++p;
                    else if (*p == '"') inString = false;
                } else if (*p == '"') inString = true;
                else if (*p == '[' || *p == '{') ++opens;
            }
            if (counts.containers > opens) std::abort();
            found[pass] = counts;
        }
        accepted[pass] = ok;
        Lexer_detach(engine, lexer);
        std::free(copy);
    }
    if (!hasZero && (accepted[0] != accepted[1] || found[0].containers != found[1].containers ||
                     found[0].scalars != found[1].scalars))
        std::abort();
    TypeRegistry_destroyObject(engine, builder);
    TypeRegistry_destroyObject(engine, lexer);
    return 0;
}
