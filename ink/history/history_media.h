// The history media types: the binary history handler (116) declares
// "application/vnd.quillora.bist" (".bist") and accepts histories for
// storing, but neither reads nor writes history data.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kBinaryHistoryMediaHandlerTypeId = QU_TYPE_BINARY_HISTORY_MEDIA_HANDLER;

extern const TypeRecord BinaryHistoryMediaHandler_typeRecord;

}  // namespace qu
