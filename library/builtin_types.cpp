// The built-in types every engine registers, in registration order; a
// one-line comment holds the place of each type still to come.
#include <cstring>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/crypto/crypto_service.h"
#include "base/collections/dictionary.h"
#include "base/collections/hash_dictionary.h"
#include "base/collections/trie_dictionary.h"
#include "base/string/engine_string.h"
#include "base/hash/hash_service.h"
#include "base/math/math_functions.h"
#include "base/packed/packed_int_array.h"
#include "base/quantizer/quantizer.h"
#include "base/uuid/uuid.h"
#include "base/iterator/iterator.h"
#include "base/text/text_utils.h"
#include "base/unicode/unicode_data.h"
#include "core/object/async_task.h"
#include "core/thread/clock.h"
#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"
#include "core/stream/stream_records.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/text/text_reader.h"
#include "core/text/text_writer.h"
#include "core/type/type_registry.h"
#include "io/filesystem/assert_service.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"
#include "lang/alphabet/dynamic_alphabet.h"
#include "lang/graph/symbol_graph.h"
#include "lang/predicate/symbol_predicate.h"

namespace qu {
namespace {

struct DispatchedType {
    ServiceSlot slot;
    const TypeRecord* record;
};

// Phase 1: services and classes whose public tables the dispatch carries.
constexpr DispatchedType kDispatchedTypes[] = {
    {kSlotObject, &Object_typeRecord},                      // 3
    {kSlotRefCountedObject, &RefCountedObject_typeRecord},  // 4
    {kSlotReferenceTable, &ReferenceTable_typeRecord},      // 5
    {kSlotObjectReader, &ObjectReader_typeRecord},          // 15
    {kSlotTextReader, &TextReader_typeRecord},              // 26
    {kSlotTextWriter, &TextWriter_typeRecord},              // 27
    {kSlotTextPrinter, &TextPrinter_typeRecord},            // 205
    {kSlotClock, &Clock_typeRecord},  // 57
    {kSlotEngineString, &EngineString_typeRecord},        // 34
    {kSlotCharsetRegistry, &CharsetRegistry_typeRecord},  // 36
    {kSlotUnicodeData, &UnicodeData_typeRecord},          // 96
    {kSlotCharset, &Charset_typeRecord},                  // 101
    {kSlotMathFunctions, &MathFunctions_typeRecord},  // 12
    {kSlotTextUtils, &TextUtils_typeRecord},  // 55
    {kSlotPackedIntArray, &PackedIntArray_typeRecord},  // 58
    {kSlotHashService, &HashService_typeRecord},  // 60
};

// Phase 2: further core types, not dispatched.
constexpr const TypeRecord* kFurtherCoreTypes[] = {
    &Waitable_typeRecord,   // 6
    &AsyncTask_typeRecord,  // 7
    &InputStream_typeRecord,           // 13
    &OutputStream_typeRecord,          // 14
    &ObjectWriter_typeRecord,          // 16
    &ISerializable_typeRecord,         // 17
    &CallbackInputStream_typeRecord,   // 18
    &CallbackOutputStream_typeRecord,  // 19
    &MemoryInputStream_typeRecord,     // 20
    &MemoryOutputStream_typeRecord,    // 21
    &SwappedInputStream_typeRecord,    // 22
    &SwappedOutputStream_typeRecord,   // 23
    &RecordInputStream_typeRecord,     // 24
    &RecordOutputStream_typeRecord,    // 25
    &Storage_typeRecord,               // 33
    &MemoryStorage_typeRecord,         // 51
    &CountingOutputStream_typeRecord,  // 59
    &StringPrinter_typeRecord,         // 206
    &IPrintable_typeRecord,            // 224
    &Dictionary_typeRecord,      // 38
    &TrieDictionary_typeRecord,  // 39
    &HashDictionary_typeRecord,  // 40
    &Alphabet_typeRecord,         // 41
    &DynamicAlphabet_typeRecord,  // 42
    &CompiledAlphabet_typeRecord,  // 43
    &SymbolGraph_typeRecord,       // 44
    &SymbolPredicate_typeRecord,      // 48
    &DictionaryPredicate_typeRecord,  // 49
    &StringSetPredicate_typeRecord,   // 50
    &Iterator_typeRecord,  // 8
    &CryptoService_typeRecord,  // 10
    &AssertService_typeRecord,  // 54
    &Quantizer_typeRecord,      // 28
    &Uuid_typeRecord,           // 98
};

const TypeRecord* Hook_offer(EngineCore* core, TypeRegistrationHook hook, void* user, const TypeRecord* record,
                             bool dispatched) {
    return hook ? hook(core, record, dispatched, user) : record;
}

// The engine's own dispatch: a private copy once a record is substituted.
bool Dispatch_store(EngineCore* core, ServiceSlot slot, const TypeRecord* offered, const TypeRecord* used) {
    if (used != offered && !TaggedWord_isOwned(core->services)) {
        auto* copy = static_cast<ServiceDispatch*>(CoreServices_allocateZeroed(core, sizeof(ServiceDispatch), 1));
        if (!copy) return false;
        std::memcpy(copy, EngineCore_dispatch(core), sizeof(ServiceDispatch));
        core->services = TaggedWord_make(copy, true);
    }
    ServiceDispatch_store(EngineCore_dispatch(core), slot, used->publicTable);
    return true;
}

}  // namespace

bool EngineCore_registerBuiltinTypes(EngineCore* core, TypeRegistrationHook hook, void* user) {
    for (const DispatchedType& type : kDispatchedTypes) {
        const TypeRecord* record = Hook_offer(core, hook, user, type.record, true);
        if (!record) continue;
        if (!TypeRegistry_register(core, record) || !Dispatch_store(core, type.slot, type.record, record))
            return false;
    }
    for (const TypeRecord* builtin : kFurtherCoreTypes) {
        const TypeRecord* record = Hook_offer(core, hook, user, builtin, false);
        if (record && !TypeRegistry_register(core, record)) return false;
    }
    // Phase 3: complete the dispatched types.
    for (const DispatchedType& type : kDispatchedTypes) {
        const TypeRecord* record = Hook_offer(core, hook, user, type.record, true);
        if (record && !TypeRegistry_find(core, record->id)) return false;
    }
    return true;
}

}  // namespace qu
