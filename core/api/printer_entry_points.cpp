// ITextPrinter and IStringPrinter: the engine handle and the printer
// reference are resolved, the object must be a printer of the kind the
// interface serves, and the printer function is called.
#include "core/api/printer_entry_points.h"

#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/type/interface_record.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

// The printer behind the reference when it is an instance of `typeId`;
// NULL with the error recorded otherwise.
template <class Printer>
Printer* Printer_resolve(ObjectReference* handle, ObjectReference* reference, uint32_t typeId, bool formatGiven,
                         EngineCore** engineOut) {
    EngineCore* engine = *engineOut = Engine_resolveAndClear(handle, false);
    if (!engine) return nullptr;
    void* object = ReferenceTable_resolve(engine, reference);
    if (!object) return nullptr;
    if (!formatGiven) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
        return nullptr;
    }
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!type || !Object_isInstanceOf(engine, object, type)) {
        CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr);
        return nullptr;
    }
    return static_cast<Printer*>(object);
}

}  // namespace

bool ITextPrinter_printf(ObjectReference* engine, ObjectReference* printer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool result = ITextPrinter_vprintf(engine, printer, format, arguments);
    va_end(arguments);
    return result;
}

bool ITextPrinter_vprintf(ObjectReference* handle, ObjectReference* reference, const char* format,
                          va_list arguments) {
    EngineCore* engine;
    auto* printer = Printer_resolve<TextPrinter>(handle, reference, kTextPrinterTypeId, format != nullptr, &engine);
    if (!printer) return false;
    TextPrinter_vprintf(engine, printer, format, arguments);
    return true;
}

bool ITextPrinter_flush(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine;
    auto* printer = Printer_resolve<TextPrinter>(handle, reference, kTextPrinterTypeId, true, &engine);
    if (!printer) return false;
    TextPrinter_flush(engine, printer);
    return true;
}

bool ITextPrinter_isOk(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine;
    auto* printer = Printer_resolve<TextPrinter>(handle, reference, kTextPrinterTypeId, true, &engine);
    return printer && TextPrinter_isOk(engine, printer);
}

bool IStringPrinter_clear(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine;
    auto* printer = Printer_resolve<StringPrinter>(handle, reference, kStringPrinterTypeId, true, &engine);
    if (!printer) return false;
    StringPrinter_clear(engine, printer);
    return true;
}

const void* IStringPrinter_getText(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine;
    auto* printer = Printer_resolve<StringPrinter>(handle, reference, kStringPrinterTypeId, true, &engine);
    return printer ? StringPrinter_getText(engine, printer) : nullptr;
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

constinit const TypeRecord ITextPrinter_typeRecord = InterfaceRecord(kITextPrinterTypeId, &ITextPrinter_functions);
constinit const TypeRecord IStringPrinter_typeRecord =
    InterfaceRecord(kIStringPrinterTypeId, &IStringPrinter_functions);

}  // namespace qu
