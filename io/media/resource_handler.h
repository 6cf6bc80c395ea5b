// Resource files (ResourceMediaHandler, type 223): exactly one stored object
// record, nothing before or after it. Loading maps the file so that objects
// able to borrow bytes load without copying them.
#pragma once

#include "io/media/media_registry.h"

namespace qu {

constexpr uint32_t kResourceMediaHandlerTypeId = QU_TYPE_RESOURCE_MEDIA_HANDLER;

bool ResourceMediaHandler_canStore(EngineCore* engine, MediaHandler* handler, void* object);
void* ResourceMediaHandler_loadFromPath(EngineCore* engine, MediaHandler* handler, Path* path, const char* options,
                                        MediaRegistry* registry, TextPrinter* printer, uint8_t* shared);
bool ResourceMediaHandler_storeToObjectWriter(EngineCore* engine, MediaHandler* handler, void* object,
                                              ObjectWriter* writer, const char* options, TextPrinter* printer);

extern const TypeRecord ResourceMediaHandler_typeRecord;

}  // namespace qu
