// The line reader entry point over the engine's streams. Reading code points
// from the stream types and appending them in the output charset both need
// the charset codecs; until those are part of the build the entry point
// refuses plainly instead of guessing an encoding. The loop itself is
// LineReader_readLine.
#include <quillora/quillora.h>

#include "base/text_utils.h"
#include "core/core_services.h"

namespace qu {

bool TextUtils_readLine(EngineCore* engine, LineReader*, void*, ByteBuffer*, const CharsetCodec*) {
    CoreServices_setError(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    return false;
}

}  // namespace qu
