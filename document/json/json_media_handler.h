// JSON files (JsonMediaHandler, type 3009): ".json" and "application/json"
// load into JsonValue objects and store from them as indented text. The
// parser's diagnostics name the file, so a caller's printer shows where a
// file is wrong.
#pragma once

#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kJsonMediaHandlerTypeId = QU_TYPE_JSON_MEDIA_HANDLER;

void* JsonMediaHandler_loadFromStream(EngineCore* engine, MediaHandler* handler, Storage* storage,
                                      const char* options, TextPrinter* printer, uint8_t* shared);
bool JsonMediaHandler_storeToPrinter(EngineCore* engine, MediaHandler* handler, void* object, TextPrinter* target,
                                     const char* options, TextPrinter* printer);

extern const TypeRecord JsonMediaHandler_typeRecord;

}  // namespace qu
