// ITextPrinter and IStringPrinter: the engine handle and the printer
// reference are resolved, the object must be a printer of the kind the
// interface serves, and the printer function is called.
#include "core/api/printer_entry_points.h"

#include "core/api/api_support.h"
#include "core/type/class_kit.h"
#include "core/text/string_printer.h"

namespace qu {

bool ITextPrinter_printf(ObjectReference* engine, ObjectReference* printer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool result = ITextPrinter_vprintf(engine, printer, format, arguments);
    va_end(arguments);
    return result;
}

bool ITextPrinter_vprintf(ObjectReference* handle, ObjectReference* reference, const char* format,
                          va_list arguments) {
    ApiCall call(handle);
    void* object = call.resolve(reference);
    if (!object) return false;
    // The format is checked before the kind of printer.
    if (!format) return call.fail(QU_ERR_INVALID_ARGUMENT);
    auto* printer = call.as<TextPrinter>(object, kTextPrinterTypeId);
    if (!printer) return false;
    return TextPrinter_vprintfReferences(call.engine(), printer, format, arguments);
}

bool ITextPrinter_flush(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    auto* printer = call.instanceOf<TextPrinter>(reference, kTextPrinterTypeId);
    if (!printer) return false;
    TextPrinter_flush(call.engine(), printer);
    return true;
}

bool ITextPrinter_isOk(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    auto* printer = call.instanceOf<TextPrinter>(reference, kTextPrinterTypeId);
    return printer && TextPrinter_isOk(call.engine(), printer);
}

bool IStringPrinter_clear(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    auto* printer = call.instanceOf<StringPrinter>(reference, kStringPrinterTypeId);
    if (!printer) return false;
    StringPrinter_clear(call.engine(), printer);
    return true;
}

const void* IStringPrinter_getText(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    auto* printer = call.instanceOf<StringPrinter>(reference, kStringPrinterTypeId);
    return printer ? StringPrinter_getText(call.engine(), printer) : nullptr;
}

const ITextPrinterFunctions ITextPrinter_functions = {
    ITextPrinter_printf,
    ITextPrinter_vprintf,
    ITextPrinter_flush,
    ITextPrinter_isOk,
};
const IStringPrinterFunctions IStringPrinter_functions = {
    IStringPrinter_clear,
    IStringPrinter_getText,
};

constinit const TypeRecord ITextPrinter_typeRecord = ClassKit_interface(kITextPrinterTypeId, &ITextPrinter_functions);
constinit const TypeRecord IStringPrinter_typeRecord =
    ClassKit_interface(kIStringPrinterTypeId, &IStringPrinter_functions);

}  // namespace qu
