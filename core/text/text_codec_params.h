// The parameter block of text readers and writers.
#pragma once

#include <quillora/quillora.h>

#include <cstddef>
#include <cstdint>

#include "core/engine/core_services.h"

namespace qu {

struct TextCodecParams {
    void* stream;  // the InputStream or OutputStream; not owned
    const CharsetCodec* codec;
    uint32_t replacement;  // 0 means 26
    uint32_t reserved;
};
static_assert(sizeof(TextCodecParams) == 24, "parameter block of text readers and writers");
static_assert(offsetof(TextCodecParams, replacement) == 16, "parameter block layout");

constexpr uint32_t kTextDefaultReplacement = 26;

// The block when it has the right size and names a stream and a codec;
// NULL with the error recorded otherwise.
inline const TextCodecParams* TextCodecParams_accept(EngineCore* engine, const void* params, uint64_t size) {
    if (!params || size != sizeof(TextCodecParams)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR, nullptr);
    const auto* p = static_cast<const TextCodecParams*>(params);
    if (!p->stream || !p->codec) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, nullptr);
    return p;
}

inline uint32_t TextCodecParams_replacement(const TextCodecParams* p) {
    return p->replacement ? p->replacement : kTextDefaultReplacement;
}

}  // namespace qu
