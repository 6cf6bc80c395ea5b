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
#include "document/json/json_media_handler.h"
#include "document/json/json_parser.h"
#include "document/json/json_store.h"
#include "document/json/json_value.h"
#include "document/json/ordered_dictionary.h"
#include "document/lexer/lexer.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/dom/dom_interfaces.h"
#include "document/dom/dom_node.h"
#include "document/dom/dom_tree_view.h"
#include "document/extension/dom_extension_chain.h"
#include "document/history/dom_history.h"
#include "document/pool/string_pool.h"
#include "document/parser/lr_parser.h"
#include "document/tree/dom_cursor.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_lexer.h"
#include "document/xml/xml_media_handler.h"
#include "document/xml/xml_parser.h"
#include "document/xml/xml_sax_handler.h"
#include "document/xpath/dom_string_map.h"
#include "document/xpath/xpath_evaluator.h"
#include "document/xpath/xpath_iterator.h"
#include "document/xpath/xpath_lexer.h"
#include "document/xpath/xpath_parser.h"
#include "ink/candidates/weighted_list.h"
#include "ink/flat/flat_ink.h"
#include "ink/history/history.h"
#include "ink/history/history_group.h"
#include "ink/history/history_media.h"
#include "ink/user/user_object.h"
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
#include "lang/configuration/bundle_handlers.h"
#include "lang/configuration/configuration_bundle.h"
#include "lang/configuration/configuration_context.h"
#include "lang/configuration/configuration_manager.h"
#include "nn/net/neural_net.h"
#include "nn/random/random_service.h"

namespace qu {
namespace {

// Local group in the order enumerateTypes visits it. Registration puts 112
// History and 113 UserObject first (enumerateTypes visits them there too).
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
    &JsonHistoryMediaHandler_typeRecord,    // 115
    &BinaryHistoryMediaHandler_typeRecord,  // 116
    &IHistory_typeRecord,       // 167
    &IHistoryOwner_typeRecord,  // 168
    &IUserObject_typeRecord,        // 169
    &IUserObjectHolder_typeRecord,  // 170
    &HistoryGroup_typeRecord,   // 61
    &StringSet_typeRecord,  // 62
    &IHistoryListener_typeRecord,  // 63
    &IEquatable_typeRecord,  // 97
};

// The ink cache: [0] History (112), [1] UserObject (113).
constexpr const void* kInkCacheTables[] = {
    &History_functions,
    &UserObject_functions,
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
    &LrParser_typeRecord,  // 222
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
    &JsonMediaHandler_typeRecord,  // 3009
    &JsonLexer_typeRecord,    // 3007
    &IJsonEvents_typeRecord,  // 3010
    &JsonBuilder_typeRecord,  // 3011
    &JsonParser_typeRecord,   // 3012
};

// The document group in its order; the types of later parts join it there.
constexpr const TypeRecord* kDocumentGroup[] = {
    &DomTree_typeRecord,            // 3020
    &DomNode_typeRecord,            // 3021
    &XPathIterator_typeRecord,      // 3022
    &IDomTree_typeRecord,           // 3030
    &IDomNode_typeRecord,           // 3031
    &IXPath_typeRecord,             // 3032
    &IXPathIterator_typeRecord,     // 3033
    &IDomTreeListener_typeRecord,   // 3034
    &DomExtensionChain_typeRecord,  // 3040
    &DomExtension_typeRecord,       // 3041
    &DomHistory_typeRecord,         // 3042
    &XmlLexer_typeRecord,           // 3043
    &XmlParser_typeRecord,          // 3044
    &XmlSaxHandler_typeRecord,      // 3045
    &XmlMediaHandler_typeRecord,    // 3046
    &IXmlHandler_typeRecord,        // 3047
    &DomCursor_typeRecord,          // 3048
    &XPathEvaluator_typeRecord,     // 3049
    &XPathLexer_typeRecord,         // 3050
    &XPathParser_typeRecord,        // 3051
    &DomStringMap_typeRecord,       // 3052
    &StringPool_typeRecord,         // 3054
    &DomTreeView_typeRecord,        // 3055
    &BdomMediaHandler_typeRecord,   // 3056
};

// Tail, after the four groups.
constexpr const TypeRecord* kTail[] = {
    &ConfigurationManager_typeRecord,    // 256
    &ConfigurationContext_typeRecord,    // 257
    &IConfigurationManager_typeRecord,   // 260
    &IConfigurationContext_typeRecord,   // 261
    &ConfigurationBundle_typeRecord,     // 264
    &PropertiesMediaHandler_typeRecord,  // 265
    &ManifestMediaHandler_typeRecord,    // 266
    &kRandomServiceTypeRecord,  // 73
    &kNeuralNetTypeRecord,     // 95
};

}  // namespace

bool Engine_registerModuleTypes(EngineCore* core) {
    if (!TypeRegistry_register(core, &History_typeRecord)) return false;     // 112
    if (!TypeRegistry_register(core, &UserObject_typeRecord)) return false;  // 113
    core->typeCaches[kInkCache] = TaggedWord_make(kInkCacheTables, false);
    for (const TypeRecord* record : kLocalGroup)
        if (!TypeRegistry_register(core, record)) return false;
    if (!TypeRegistry_find(core, kHistoryTypeId)) return false;
    if (!TypeRegistry_find(core, kUserObjectTypeId)) return false;
    for (const TypeRecord* record : kFileGroup)
        if (!TypeRegistry_register(core, record)) return false;
    core->typeCaches[kFileCache] = TaggedWord_make(kFileCacheTables, false);
    // Path and the value service complete when found right after registration.
    if (!TypeRegistry_find(core, kPathTypeId)) return false;
    if (!TypeRegistry_find(core, kValueServiceTypeId)) return false;
    for (const TypeRecord* record : kJsonGroup)
        if (!TypeRegistry_register(core, record)) return false;
    // 3022, 3049, 3052 first for the document cache: with the queries.
    for (const TypeRecord* record : kDocumentGroup)
        if (!TypeRegistry_register(core, record)) return false;
    for (const TypeRecord* record : kTail)
        if (!TypeRegistry_register(core, record)) return false;
    return true;
}

bool Engine_enumerateBuiltinTypes(EngineCore* engine, QuTypeVisitor visitor, void* user) {
    if (!visitor) return false;
    if (!visitor(engine, &History_typeRecord, user) || !visitor(engine, &UserObject_typeRecord, user)) return false;
    for (const TypeRecord* record : kLocalGroup)
        if (!visitor(engine, record, user)) return false;
    return true;
}

}  // namespace qu
