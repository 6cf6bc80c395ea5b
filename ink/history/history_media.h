// The history media types: the JSON history handler (115) declares
// "application/vnd.quillora.jist" (".jist") over a wrapped JSON handler, the
// binary one (116) "application/vnd.quillora.bist" (".bist"); both accept
// histories for storing, but neither reads nor writes history data.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kJsonHistoryMediaHandlerTypeId = QU_TYPE_JSON_HISTORY_MEDIA_HANDLER;
constexpr uint32_t kBinaryHistoryMediaHandlerTypeId = QU_TYPE_BINARY_HISTORY_MEDIA_HANDLER;

extern const TypeRecord JsonHistoryMediaHandler_typeRecord;
extern const TypeRecord BinaryHistoryMediaHandler_typeRecord;

}  // namespace qu
