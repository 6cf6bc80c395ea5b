// Binary document trees (BdomMediaHandler, type 3056): ".bdom" files hold
// a string table of the tree's pool and the node records depth first, with
// attribute values in their typed form. Loading gives a DomTree; storing
// takes one.
#pragma once

#include "io/media/media_handler.h"

namespace qu {

constexpr uint32_t kBdomMediaHandlerTypeId = QU_TYPE_BDOM_MEDIA_HANDLER;
constexpr uint8_t kBdomVersion = 2;
// Deepest element nesting read or written: a file may not take the reader,
// the writer or a comparison of what it gives that far down.
constexpr uint32_t kBdomDepthMax = 1024;
// The u32 that ends the string table and an element's declarations.
constexpr uint32_t kBdomEndOfTable = 255;
constexpr uint8_t kBdomEndOfList = 0xFF;

void* BdomMediaHandler_load(EngineCore* engine, MediaHandler* handler, ObjectReader* reader, const char* options,
                            TextPrinter* printer, uint8_t* shared);
bool BdomMediaHandler_store(EngineCore* engine, MediaHandler* handler, void* object, ObjectWriter* writer,
                            const char* options, TextPrinter* printer);

// The reader and the writer over plain streams (the handler's slots pass the
// object reader's and writer's current streams).
DomTree* Bdom_read(EngineCore* engine, InputStream* stream, bool history, TextPrinter* printer);
bool Bdom_write(EngineCore* engine, DomTree* tree, OutputStream* stream);

extern const TypeRecord BdomMediaHandler_typeRecord;

}  // namespace qu
