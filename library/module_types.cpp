// The types of the other modules that engines made for callers register
// (the default engine and child engines have only the core types), and the
// local group that the dispatch table's enumerateTypes walks.
#include "base/charset/charset_object.h"
#include "base/iterator/iterator.h"
#include "core/engine/default_engine.h"
#include "library/engine_create.h"
#include "core/engine/engine_handle.h"
#include "core/api/entry_points.h"
#include "core/object/equatable.h"
#include "core/api/printer_entry_points.h"
#include "core/type/type_registry.h"
#include "nn/net/neural_net.h"
#include "nn/random/random_service.h"

namespace qu {
namespace {

// Local group in the order enumerateTypes visits it. Registration puts 112
// History and 113 UserObject first.
constexpr const TypeRecord* kLocalGroup[] = {
    &EngineHandleObject_typeRecord,  // 29
    // 31, 102-111, 114 ink classes and candidate lists: with the ink model.
    &IIterator_typeRecord,  // 150
    &ICharset_typeRecord,   // 151
    &IAttachTarget_typeRecord,  // 152
    &IActivatable_typeRecord,   // 153
    &IRunnable_typeRecord,      // 164
    // 165 IInkViewSamples, 52 InkView: with the ink views.
    // 53 ObjectArchive: with the object archive.
    // 154-163, 30, 166, 171 ink and candidate-list interfaces: with the ink model.
    &ITextPrinter_typeRecord,    // 215
    &IStringPrinter_typeRecord,  // 216
    // 115, 116, 167-170, 61 history handlers, interfaces and group: with the history.
    // 62 StringSet: with the string sets.
    // 63 IHistoryListener: with the history.
    &IEquatable_typeRecord,  // 97
};

// Tail, after the four groups.
constexpr const TypeRecord* kTail[] = {
    // 256, 257, 260, 261, 264-266 configuration types: with the configuration manager.
    &kRandomServiceTypeRecord,  // 73
    &kNeuralNetTypeRecord,     // 95
};

}  // namespace

bool Engine_registerModuleTypes(EngineCore* core) {
    // 112 History, 113 UserObject, filling the ink cache: with the history.
    for (const TypeRecord* record : kLocalGroup)
        if (!TypeRegistry_register(core, record)) return false;
    // Finding 112 and 113: with the history.
    // 200-230 file and media group, 220 and 228 first for the file cache: with the file system.
    // 3000-3013 JSON group, 3000, 3005, 3013 first for the JSON cache: with JSON.
    // 3020-3056 document group, 3022, 3049, 3052 first for the document cache: with the document tree.
    for (const TypeRecord* record : kTail)
        if (!TypeRegistry_register(core, record)) return false;
    return true;
}

bool Engine_enumerateBuiltinTypes(EngineCore* engine, QuTypeVisitor visitor, void* user) {
    if (!visitor) return false;
    for (const TypeRecord* record : kLocalGroup)
        if (!visitor(engine, record, user)) return false;
    return true;
}

}  // namespace qu
