// A string printer made through the registry, and printf into it answering
// the text, for tests of the format dialect and the printers.
#pragma once

#include <cstdarg>
#include <string>

#include "core/engine_test_support.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"

namespace qu::test {

class PrinterTest : public EngineTest {
protected:
    StringPrinter* printer = nullptr;

    void SetUp() override {
        EngineTest::SetUp();
        printer = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
        ASSERT_NE(printer, nullptr);
    }
    void TearDown() override {
        TypeRegistry_destroyObject(engine, printer);
        EngineTest::TearDown();
    }
    TextPrinter* text() { return &printer->base; }
    // The whole text of the printer.
    std::string contents() {
        const uint8_t* bytes = StringPrinter_getText(engine, printer);
        return std::string(reinterpret_cast<const char*>(bytes), printer->text.length);
    }
    // Clears the printer, prints the format and answers what it holds.
    std::string format(const char* format, ...) {
        StringPrinter_clear(engine, printer);
        va_list arguments;
        va_start(arguments, format);
        TextPrinter_vprintf(engine, text(), format, arguments);
        va_end(arguments);
        return contents();
    }
};

}  // namespace qu::test
