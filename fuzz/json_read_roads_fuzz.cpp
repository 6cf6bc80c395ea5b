// JSON text read by both roads, the whole-text reader and the lexer, parser
// and builder token by token: they must agree on acceptance, the byte image
// and the text of the value, the messages with their positions and the
// error code, and neither may lose memory.
#include <string>

#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "document/json/json_writer.h"
#include "fuzz/fuzz_support.h"

namespace {

using namespace qu;

// A refused text leaves image and text empty, so comparing all five fields works for refusals as
// well as for accepted texts.
struct Outcome {
    bool accepted = false;
    uint32_t error = 0;
    std::string messages, image, text;
};

std::string Printed(EngineCore* engine, StringPrinter* printer) {
    // The flush comes before the text is fetched, so output still held back by the printer is part
    // of the result.
    TextPrinter_flush(engine, reinterpret_cast<TextPrinter*>(printer));
    const uint8_t* text = StringPrinter_getText(engine, printer);
    // A null text becomes an empty string, because std::string must not be built from a null
    // pointer.
    return text ? reinterpret_cast<const char*>(text) : "";
}

Outcome Read(EngineCore* engine, StringPrinter* printer, const char* text, bool direct) {
    // Stands in for a digest: its one non-null function appends the bytes it is given to the
    // std::string passed as target. The binary writer therefore yields the whole image, and two
    // values are compared byte for byte instead of by hash.
    static const HashAlgorithm collect = {nullptr,
                                          [](EngineCore*, void* target, const void* bytes, uint32_t n) {
                                              static_cast<std::string*>(target)->append(
                                                  static_cast<const char*>(bytes), n);
                                          },
                                          nullptr};
    auto* to = reinterpret_cast<TextPrinter*>(printer);
    Outcome out;
    // Both roads share one printer and one error slot. Clearing them here keeps the first road's
    // messages and error out of the second road's outcome.
    StringPrinter_clear(engine, printer);
    CoreServices_setError(engine, 0, nullptr);
    JsonValue* value = direct ? JsonValue_read(engine, text, to) : JsonValue_readTokens(engine, text, to);
    // Error and messages are taken before the value is written out, since the text writer below
    // reuses the same printer.
    out.error = CoreServices_getError(engine, nullptr);
    out.messages = Printed(engine, printer);
    if (value) {
        out.accepted = true;
        JsonStore_writeBinary(engine, value->value, &collect, &out.image);
        StringPrinter_clear(engine, printer);
        JsonStore_writeText(engine, value->value, to);
        out.text = Printed(engine, printer);
        TypeRegistry_destroyObject(engine, value);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    if (size > (1u << 20)) return 0;
    EngineCore* engine = fuzz::Fuzz_engine();
    auto* printer = static_cast<StringPrinter*>(
        TypeRegistry_createDefault(engine, TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    FUZZ_CHECK(printer != nullptr);
    // The copy supplies the terminating 0 byte that the raw input lacks and both readers rely on.
    std::string text(reinterpret_cast<const char*>(data), size);  // read up to its first 0 byte
    Outcome tokens = Read(engine, printer, text.c_str(), false);
    Outcome direct = Read(engine, printer, text.c_str(), true);
    FUZZ_CHECK(direct.accepted == tokens.accepted);
    FUZZ_CHECK(direct.error == tokens.error);
    FUZZ_CHECK(direct.messages == tokens.messages);
    FUZZ_CHECK(direct.image == tokens.image);
    FUZZ_CHECK(direct.text == tokens.text);
    TypeRegistry_destroyObject(engine, printer);
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
