// The types of the other modules that engines made for callers register
// (the default engine and child engines have only the core types), and the
// local group that the dispatch table's enumerateTypes walks.
#include "base/charset/charset_object.h"
#include "base/collections/string_set.h"
#include "base/iterator/iterator.h"
#include "core/engine/default_engine.h"
#include "library/engine_create.h"
#include "core/engine/engine_handle.h"
#include "core/api/entry_points.h"
#include "core/object/equatable.h"
#include "core/api/printer_entry_points.h"
#include "core/type/type_registry.h"
#include "ink/flat/flat_ink.h"
#include "ink/input/ink_input.h"
#include "ink/structured/structured_ink.h"
#include "core/engine/engine_core.h"
#include "io/filesystem/file_system.h"
#include "io/path/path.h"
#include "io/stream/file_stream.h"
#include "nn/random/random_service.h"

namespace qu {
namespace {

// Local group in the order enumerateTypes visits it. Registration puts 112
// History and 113 UserObject first.
constexpr const TypeRecord* kLocalGroup[] = {
    &EngineHandleObject_typeRecord,  // 29
    // 31 ink class: with the ink model.
    &InkInput_typeRecord,              // 102
    &FlatInk_typeRecord,               // 103
    &FlatInkFloat_typeRecord,          // 104
    &FlatInkInt32_typeRecord,          // 105
    &FlatInkInt16_typeRecord,          // 106
    &StructuredInk_typeRecord,         // 107
    &StructuredInkFloat_typeRecord,    // 108
    &StructuredInkInt32_typeRecord,    // 109
    &StructuredInkInt16_typeRecord,    // 110
    // 111, 114 candidate lists: with the ink model.
    &IIterator_typeRecord,  // 150
    &ICharset_typeRecord,   // 151
    &IAttachTarget_typeRecord,  // 152
    &IActivatable_typeRecord,   // 153
    &IRunnable_typeRecord,      // 164
    // 165 IInkViewSamples, 52 InkView: with the ink views.
    // 53 ObjectArchive: with the object archive.
    &IInk_typeRecord,                  // 154
    &IFlatInk_typeRecord,              // 155
    &IFlatInkFloat_typeRecord,         // 156
    &IFlatInkInt32_typeRecord,         // 157
    &IFlatInkInt16_typeRecord,         // 158
    &IStructuredInk_typeRecord,        // 159
    &IStructuredInkFloat_typeRecord,   // 160
    &IStructuredInkInt32_typeRecord,   // 161
    &IStructuredInkInt16_typeRecord,   // 162
    // 163 ink and candidate-list interface: with the ink model.
    &IInkTargetProvider_typeRecord,    // 30
    // 166, 171 ink and candidate-list interfaces: with the ink model.
    &ITextPrinter_typeRecord,    // 215
    &IStringPrinter_typeRecord,  // 216
    // 115, 116, 167-170, 61 history handlers, interfaces and group: with the history.
    &StringSet_typeRecord,  // 62
    // 63 IHistoryListener: with the history.
    &IEquatable_typeRecord,  // 97
};

// File and media group; the file cache takes the tables of its first two.
constexpr const TypeRecord* kFileGroup[] = {
    &Path_typeRecord,  // 220
    // 228 ValueService: with the values.
    &FileSystem_typeRecord,      // 200
    &CallbackStream_typeRecord,  // 201
    // 202-204 MediaRegistry, MediaHandler, MediaHandlerIterator: with the media registry.
    &MappedFile_typeRecord,       // 207
    &IFileSystem_typeRecord,      // 210
    &ICallbackStream_typeRecord,  // 211
    // 212-214 media interfaces: with the media registry.
    &IMappedFile_typeRecord,  // 217
    // 221, 222 lexer and parser bases: with the lexer.
    // 223, 229, 230 resource files, blobs, binary data: with the media types.
    // 225-227 zip archive, zip driver, recording file system: with the zip archive.
};

// Tail, after the four groups.
constexpr const TypeRecord* kTail[] = {
    // 256, 257, 260, 261, 264-266 configuration types: with the configuration manager.
    &kRandomServiceTypeRecord,  // 73
    // 95 NeuralNet: with the network object.
};

}  // namespace

bool Engine_registerModuleTypes(EngineCore* core) {
    // 112 History, 113 UserObject, filling the ink cache: with the history.
    for (const TypeRecord* record : kLocalGroup)
        if (!TypeRegistry_register(core, record)) return false;
    // Finding 112 and 113: with the history.
    for (const TypeRecord* record : kFileGroup)
        if (!TypeRegistry_register(core, record)) return false;
    core->typeCaches[kFileCache] = reinterpret_cast<uintptr_t>(FileCache_tables);
    // Path completes when found right after registration.
    if (!TypeRegistry_find(core, kPathTypeId)) return false;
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
