// XML tests: documents read through the media handler from a memory
// storage, the diagnostics kept, trees shown in the tree tests' snapshot
// form, and trees written back to text.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/object/in_place.h"
#include "core/stream/memory_storage.h"
#include "core/text/string_printer.h"
#include "document/lexer/lexer.h"
#include "document/xml/xml_lexer.h"
#include "document/xml/xml_media_handler.h"
#include "document/xml/xml_namespaces.h"
#include "document/xml/xml_parser.h"
#include "document/xml/xml_sax_handler.h"
#include "document/xml/xml_writer.h"
#include "tests/document/tree/dom_test_support.h"

namespace qu::test {

class XmlTest : public DomTest {
public:
    StringPrinter* printer = nullptr;
    std::vector<DomTree*> loaded;

    void SetUp() override {
        DomTest::SetUp();
        printer = static_cast<StringPrinter*>(create(QU_TYPE_STRING_PRINTER));
        ASSERT_NE(printer, nullptr);
    }
    void TearDown() override {
        for (DomTree* t : loaded) RefCountedObject_release(engine, t);
        loaded.clear();
        if (printer) TypeRegistry_destroyObject(engine, printer);
        DomTest::TearDown();
    }
    void* create(uint32_t type) { return TypeRegistry_createDefault(engine, TypeRegistry_find(engine, type)); }
    TextPrinter* diagnostics() { return reinterpret_cast<TextPrinter*>(printer); }

    // The bytes read as a file; NULL when the load fails.
    DomTree* loadBytes(const std::string& bytes, const char* options = "nohist") {
        StringPrinter_clear(engine, printer);
        MemoryStorage storage;
        EXPECT_TRUE(MemoryStorage_init(engine, &storage));
        Storage_write(engine, &storage.base, bytes.data(), bytes.size());
        Storage_seek(engine, &storage.base, 0, kSeekFromStart);
        uint8_t shared = 0;
        auto* tree = static_cast<DomTree*>(
            XmlMediaHandler_load(engine, nullptr, &storage.base, options, diagnostics(), &shared));
        InPlace_destroy(engine, &storage);
        TextPrinter_flush(engine, diagnostics());
        EXPECT_EQ(shared, 1);
        if (tree) loaded.push_back(tree);
        return tree;
    }
    std::string messages() {
        const uint8_t* text = StringPrinter_getText(engine, printer);
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    // The tree of a document, or "!" and the messages when it does not load.
    std::string read(const std::string& text) {
        DomTree* t = loadBytes(text);
        return t ? snapshot(t) : "!" + messages();
    }
    // The written text, or "!" and the diagnostics when the store fails.
    std::string write(DomTree* t) {
        auto* out = static_cast<StringPrinter*>(create(QU_TYPE_STRING_PRINTER));
        StringPrinter_clear(engine, printer);
        bool ok = XmlMediaHandler_store(engine, nullptr, t, reinterpret_cast<TextPrinter*>(out), nullptr, diagnostics());
        TextPrinter_flush(engine, diagnostics());
        // By its length: character data may hold zero bytes.
        const ByteBuffer* text = StringPrinter_getBuffer(engine, out);
        std::string result = text && text->bytes ? std::string(reinterpret_cast<const char*>(text->bytes), text->length) : "";
        TypeRegistry_destroyObject(engine, out);
        return ok ? result : "!" + messages();
    }
    static constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
};

}  // namespace qu::test
