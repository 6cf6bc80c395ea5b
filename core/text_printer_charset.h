// The charset objects printers are given: by reference (NULL for the
// engine's default) or by pointer. Reached through the type registry, so
// the printers need nothing of the charset code itself.
#pragma once

#include <quillora/quillora.h>

#include "base/charset_codec.h"

namespace qu {

// The codec of the charset behind the reference, or of the engine's default
// charset for NULL; NULL with the error recorded (QU_ERR_INVALID_OBJECT when
// there is no default, `notCharsetError` for an object of another class).
const CharsetCodec* PrinterCharset_resolveCodec(EngineCore* engine, ObjectReference* charset,
                                                uint32_t notCharsetError);
// The codec of a charset object, or of the engine's default charset for
// NULL; NULL when it is no charset (nothing recorded).
const CharsetCodec* PrinterCharset_codec(EngineCore* engine, const void* charset);

}  // namespace qu
