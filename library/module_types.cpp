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
#include "nn/random/random_service.h"

namespace qu {
namespace {

// Local group in the order enumerateTypes visits it. Registration puts 112
// History and 113 UserObject first.
constexpr const TypeRecord* kLocalGroup[] = {
    &EngineHandleObject_typeRecord,  // 29
    // 31 InkProcessor, 102 InkInput, 103-106 FlatInk*, 107-110 StructuredInk*,
    // 111 WeightedCharacterList, 114 WeightedStringList: gap (ink)
    &IIterator_typeRecord,  // 150
    &ICharset_typeRecord,   // 151
    &IAttachTarget_typeRecord,  // 152
    &IActivatable_typeRecord,   // 153
    &IRunnable_typeRecord,      // 164
    // 165 IInkViewSamples, 52 InkView: gap (ink)
    // 53 ObjectArchive: gap (files)
    // 154 IInk, 159-162 IStructuredInk*, 155-158 IFlatInk*, 163 IInkProcessor,
    // 30 IInkTargetProvider, 166 IWeightedCharacterList, 171 IWeightedStringList: gap (ink)
    &ITextPrinter_typeRecord,    // 215
    &IStringPrinter_typeRecord,  // 216
    // 112 History, 113 UserObject, 115 JsonHistoryMediaHandler,
    // 116 BinaryHistoryMediaHandler, 167 IHistory, 168 IHistoryOwner,
    // 169 IUserObject, 170 IUserObjectHolder, 61 HistoryGroup: gap (history)
    // 62 StringSet: gap (string sets)
    // 63 IHistoryListener: gap (history)
    &IEquatable_typeRecord,  // 97
};

// Tail, after the configuration types (256, 257, 260, 261, 264-266: gap).
constexpr const TypeRecord* kTail[] = {
    &kRandomServiceTypeRecord,  // 73
    // 95 NeuralNet: gap (network object)
};

}  // namespace

bool Engine_registerModuleTypes(EngineCore* core) {
    // 112 History, 113 UserObject (their public tables go to the ink cache): gap
    for (const TypeRecord* record : kLocalGroup)
        if (!TypeRegistry_register(core, record)) return false;
    // find 112 and 113: gap
    // File and media group (220 Path and 228 ValueService fill the file
    // cache, then 200-230 and 221 Lexer, 222 LrParser): gap
    // JSON group (3000, 3005, 3013 fill the JSON cache, then 3001-3012): gap
    // Document group (3022, 3049, 3052 fill the document cache, then 3020-3056): gap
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
