// The types of the other modules that engines made for callers register
// (the default engine and child engines have only the core types), and the
// local group that the dispatch table's enumerateTypes walks.
#include "base/charset/charset_object.h"
#include "base/collections/string_set.h"
#include "base/iterator/iterator.h"
#include "base/value/value_service.h"
#include "core/engine/default_engine.h"
#include "core/engine/engine_core.h"
#include "library/engine_create.h"
#include "core/engine/engine_handle.h"
#include "core/api/entry_points.h"
#include "core/object/equatable.h"
#include "core/api/printer_entry_points.h"
#include "core/type/type_registry.h"
#include "document/json/json_builder.h"
#include "document/json/json_interface.h"
#include "document/json/json_lexer.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "document/json/ordered_dictionary.h"
#include "document/lexer/lexer.h"
#include "document/pool/string_pool.h"
#include "ink/candidates/weighted_list.h"
#include "ink/flat/flat_ink.h"
#include "ink/input/ink_input.h"
#include "ink/processor/ink_processor.h"
#include "ink/structured/structured_ink.h"
#include "ink/view/ink_view.h"
#include "io/archive/object_archive.h"
#include "io/filesystem/file_system.h"
#include "io/media/blob.h"
#include "io/media/resource_handler.h"
#include "io/path/path.h"
#include "io/recording/recording_file_system.h"
#include "io/stream/file_stream.h"
#include "io/zip/zip_archive.h"
#include "io/zip/zip_driver.h"
#include "nn/net/neural_net.h"
#include "nn/random/random_service.h"

namespace qu {
namespace {

// Local group in the order enumerateTypes visits it. Registration puts 112
// History and 113 UserObject first.
constexpr const TypeRecord* kLocalGroup[] = {
    &EngineHandleObject_typeRecord,  // 29
    &InkProcessor_typeRecord,          // 31
    &InkInput_typeRecord,              // 102
    &FlatInk_typeRecord,               // 103
    &FlatInkFloat_typeRecord,          // 104
    &FlatInkInt32_typeRecord,          // 105
    &FlatInkInt16_typeRecord,          // 106
    &StructuredInk_typeRecord,         // 107
    &StructuredInkFloat_typeRecord,    // 108
    &StructuredInkInt32_typeRecord,    // 109
    &StructuredInkInt16_typeRecord,    // 110
    &WeightedCharacterList_typeRecord,  // 111
    &WeightedStringList_typeRecord,     // 114
    &IIterator_typeRecord,  // 150
    &ICharset_typeRecord,   // 151
    &IAttachTarget_typeRecord,  // 152
    &IActivatable_typeRecord,   // 153
    &IRunnable_typeRecord,      // 164
    &IInkViewSamples_typeRecord,  // 165
    &InkView_typeRecord,          // 52
    &ObjectArchive_typeRecord,    // 53
    &IInk_typeRecord,                  // 154
    &IFlatInk_typeRecord,              // 155
    &IFlatInkFloat_typeRecord,         // 156
    &IFlatInkInt32_typeRecord,         // 157
    &IFlatInkInt16_typeRecord,         // 158
    &IStructuredInk_typeRecord,        // 159
    &IStructuredInkFloat_typeRecord,   // 160
    &IStructuredInkInt32_typeRecord,   // 161
    &IStructuredInkInt16_typeRecord,   // 162
    &IInkProcessor_typeRecord,         // 163
    &IInkTargetProvider_typeRecord,    // 30
    &IWeightedCharacterList_typeRecord,  // 166
    &IWeightedStringList_typeRecord,     // 171
    &ITextPrinter_typeRecord,    // 215
    &IStringPrinter_typeRecord,  // 216
    // 115, 116, 167-170, 61 history handlers, interfaces and group: with the history.
    &StringSet_typeRecord,  // 62
    // 63 IHistoryListener: with the history.
    &IEquatable_typeRecord,  // 97
};

// The file cache: [0] Path (220), [1] ValueService (228).
constexpr const void* kFileCacheTables[] = {
    &Path_functions,
    &ValueService_functions,
};

// File and media group, Path and ValueService first for the file cache.
constexpr const TypeRecord* kFileGroup[] = {
    &Path_typeRecord,            // 220
    &ValueService_typeRecord,    // 228
    &FileSystem_typeRecord,      // 200
    &CallbackStream_typeRecord,  // 201
    &MediaRegistry_typeRecord,         // 202
    &MediaHandler_typeRecord,          // 203
    &MediaHandlerIterator_typeRecord,  // 204
    &MappedFile_typeRecord,       // 207
    &IFileSystem_typeRecord,      // 210
    &ICallbackStream_typeRecord,  // 211
    &IMediaRegistry_typeRecord,         // 212
    &IMediaHandler_typeRecord,          // 213
    &IMediaHandlerIterator_typeRecord,  // 214
    &IMappedFile_typeRecord,  // 217
    &Lexer_typeRecord,  // 221
    // 222 parser base: with the parsers.
    &ResourceMediaHandler_typeRecord,  // 223
    &Blob_typeRecord,                  // 229
    &BinaryMediaHandler_typeRecord,    // 230
    &ZipArchive_typeRecord,             // 225
    &ZipFileSystemService_typeRecord,   // 226
    &RecordingFileSystem_typeRecord,    // 227
};

// The JSON group, 3013 first for the JSON cache.
constexpr const TypeRecord* kJsonGroup[] = {
    &JsonValue_typeRecord,          // 3000
    &OrderedDictionary_typeRecord,  // 3005
    &JsonStore_typeRecord,          // 3013
    &JsonIterator_typeRecord,       // 3001
    &IJson_typeRecord,              // 3002
    &IJsonIterator_typeRecord,      // 3003
    // 3009 media handler: with the media types.
    &JsonLexer_typeRecord,    // 3007
    &IJsonEvents_typeRecord,  // 3010
    &JsonBuilder_typeRecord,  // 3011
    &JsonParser_typeRecord,   // 3012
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
    for (const TypeRecord* record : kFileGroup)
        if (!TypeRegistry_register(core, record)) return false;
    core->typeCaches[kFileCache] = TaggedWord_make(kFileCacheTables, false);
    // Path and the value service complete when found right after registration.
    if (!TypeRegistry_find(core, kPathTypeId)) return false;
    if (!TypeRegistry_find(core, kValueServiceTypeId)) return false;
    for (const TypeRecord* record : kJsonGroup)
        if (!TypeRegistry_register(core, record)) return false;
    // 3020-3056 document group, 3022, 3049, 3052 first for the document cache: with the document tree.
    if (!TypeRegistry_register(core, &StringPool_typeRecord)) return false;  // 3054, in the document group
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
