// A fixture that parses JSON text into a builder's store, keeps the
// diagnostics, and prints stored values in one canonical form for oracles.
#pragma once

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/json/json_writer.h"
#include "document/lexer/lexer.h"
#include "library/engine_create.h"
#include "tests/core/engine_test_support.h"

namespace qu::test {

// Builds a lexer, a builder and a string printer on the engine of the base fixture and drives them
// by hand. Text enters through parse, goes to the lexer, then through a parser made for that one
// run, and the finished tree hangs from the builder's top entry. The one printer collects
// diagnostics here and written text in derived tests, so it must be cleared before a new use and
// flushed before messages reads it. print and image turn a stored tree into strings that tests can
// compare. Two free functions list and load the suite's files.
class JsonTest : public EngineTest {
protected:
    Lexer* lexer = nullptr;
    JsonBuilder* builder = nullptr;
    StringPrinter* printer = nullptr;

    void SetUp() override {
        EngineTest::SetUp();
        // Comes before the creates below, which look their types up in the registry by id.
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
        lexer = static_cast<Lexer*>(create(kJsonLexerTypeId));
        builder = static_cast<JsonBuilder*>(create(kJsonBuilderTypeId));
        printer = static_cast<StringPrinter*>(create(QU_TYPE_STRING_PRINTER));
        ASSERT_TRUE(lexer && builder && printer);
        lexer->printer = reinterpret_cast<TextPrinter*>(printer);
    }
    void TearDown() override {
        // A member still null after a failed SetUp is skipped. The base's TearDown comes last
        // because the destroy calls still use the engine.
        for (void* object : {static_cast<void*>(lexer), static_cast<void*>(builder), static_cast<void*>(printer)})
            if (object) TypeRegistry_destroyObject(engine, object);
        EngineTest::TearDown();
    }
    void* create(uint32_t type) { return TypeRegistry_createDefault(engine, TypeRegistry_find(engine, type)); }
    // Looked up on each call, because a parse can give the builder another store.
    JsonStore* store() { return builder->store; }

    // Parses after the lexer was given its input; a fresh builder stack.
    // budget >= 0: allocations the parse itself may make before they fail.
    bool parseScanned(const char* sourceName = "t.json", int64_t budget = -1) {
        JsonBuilder_reset(engine, builder);
        // Cleared after the lexer was given its input, so messages holds only what the parse
        // itself prints.
        StringPrinter_clear(engine, printer);
        JsonParserParams params{builder, lexer, reinterpret_cast<TextPrinter*>(printer), sourceName};
        void* parser = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kJsonParserTypeId), &params,
                                                     sizeof params);
        EXPECT_NE(parser, nullptr);
        // Set after the parser was created and lifted before it is destroyed, so only
        // JsonParser_parse is charged. A budget of 0 makes its first allocation fail.
        CountingMemory::failAfter = budget;
        bool ok = parser && JsonParser_parse(engine, static_cast<JsonParser*>(parser));
        CountingMemory::failAfter = -1;
        TypeRegistry_destroyObject(engine, parser);
        TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
        return ok;
    }
    bool parse(const std::string& text, const char* sourceName = "t.json") {
        // The length is passed along, so a zero byte inside the text does not end the input. The
        // caller's string outlives parseScanned, which still works on this input.
        EXPECT_TRUE(Lexer_scanRange(engine, lexer, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size())));
        return parseScanned(sourceName);
    }
    std::string messages() {
        // The result is built from a plain pointer, so it stops at the first zero byte.
        const uint8_t* text = StringPrinter_getText(engine, printer);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    // Null when the builder's stack is empty. The cell stays the builder's, and a later parse
    // resets it.
    JsonCell* root() { return builder->top ? builder->top->value : nullptr; }
    // The byte image of a cell, as the digest sees it.
    std::string image(JsonCell* cell) {
        // Appends the bytes to a string where a real algorithm would mix them. The target is the
        // string passed last to JsonStore_writeBinary, which is what makes the cast valid.
        static const HashAlgorithm collect = {nullptr,
                                              [](EngineCore*, void* target, const void* bytes, uint32_t n) {
                                                  static_cast<std::string*>(target)->append(
                                                      static_cast<const char*>(bytes), n);
                                              },
                                              nullptr};
        std::string out;
        JsonStore_writeBinary(engine, cell, &collect, &out);
        return out;
    }

public:
    // Canonical text: no blanks, doubles with 17 digits, integers exact.
    std::string canonical(JsonCell* cell) {
        std::string out;
        print(cell, out);
        return out;
    }
    static void printString(const uint8_t* bytes, uint32_t length, std::string& out) {
        out += '"';
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t c = bytes[i];
            if (c == '"' || c == '\\') {
                out += '\\';
                out += char(c);
            } else if (c < 0x20) {
                char buffer[8];
                std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
                out += buffer;
            } else {
                out += char(c);
            }
        }
        out += '"';
    }
    static void printDouble(double value, std::string& out) {
        char buffer[40];
        // 17 significant digits tell two different doubles apart: 0.1 gives 0.10000000000000001. A
        // double 3.0 gives 3, the same text as the integer 3.
        std::snprintf(buffer, sizeof buffer, "%.17g", value);
        out += buffer;
    }
protected:
    // Recurses once per nesting level, so the depth of the tree is bounded by the stack.
    void print(JsonCell* cell, std::string& out) {
        char buffer[40];
        if (!cell) {
            // Keeps an empty slot distinct from a stored null.
            out += "<empty>";
            return;
        }
        switch (cell->kind) {
            case QU_JSON_NULL: out += "null"; break;
            case QU_JSON_BOOL: out += cell->subtype ? "true" : "false"; break;
            case QU_JSON_STRING: {
                uint32_t length;
                const uint8_t* bytes = JsonStore_stringBytes(cell, &length);
                printString(bytes, length, out);
                break;
            }
            case QU_JSON_NUMBER: {
                auto* n = reinterpret_cast<JsonNumberCell*>(cell);
                // Integers are not sent through a double, which would turn 9007199254740993 into
                // 9007199254740992.
                if (cell->subtype == QU_JSON_INT64) std::snprintf(buffer, sizeof buffer, "%" PRId64, n->value.i64);
                else if (cell->subtype == QU_JSON_UINT64) std::snprintf(buffer, sizeof buffer, "%" PRIu64, n->value.u64);
                else {
                    printDouble(n->value.f64, out);
                    // Leaves the switch here, past the append below, because buffer was not filled
                    // on this branch.
                    break;
                }
                out += buffer;
                break;
            }
            case QU_JSON_OBJECT: {
                out += '{';
                bool first = true;
                for (JsonMember* m = reinterpret_cast<JsonObjectCell*>(cell)->first; m; m = m->next) {
                    if (!first) out += ',';
                    first = false;
                    // Keys carry no length and end at their zero byte, unlike string values.
                    printString(m->key, uint32_t(std::strlen(reinterpret_cast<const char*>(m->key))), out);
                    out += ':';
                    print(m->value, out);
                }
                out += '}';
                break;
            }
            case QU_JSON_ARRAY: {
                auto* a = reinterpret_cast<JsonArrayCell*>(cell);
                out += '[';
                for (uint32_t i = 0; i < a->count; ++i) {
                    if (i) out += ',';
                    print(a->items[i], out);
                }
                out += ']';
                break;
            }
        }
    }
};

// The JSONTestSuite cases copied into the test data, by file name.
inline std::vector<std::string> JsonSuite_caseNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir(QU_DOCUMENT_TEST_DATA "/json_test_suite")) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            // The size test comes first, so the subtraction cannot wrap for short entries such as
            // "." and "..".
            if (name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0) names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps runs comparable. An unreadable directory gives an
    // empty list, which callers catch with a minimum count.
    std::sort(names.begin(), names.end());
    return names;
}

inline std::string JsonSuite_caseBytes(const std::string& name) {
    // Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an
    // empty string, just as an empty file does.
    std::ifstream in(QU_DOCUMENT_TEST_DATA "/json_test_suite/" + name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace qu::test
