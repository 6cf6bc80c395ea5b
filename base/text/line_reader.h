// The loop of the text line reader, apart from where its code points come
// from (the LineReader's character source) and how they are stored (a line
// output over the caller's buffer in its charset). TextUtils_readLine
// (text_utils.h), defined beside it, runs it over the engine's streams.
#pragma once

#include <cstdint>

#include "base/text/text_utils.h"

namespace qu {

// Where a line goes: the caller's text, in positions the output chooses
// (byte offsets for an encoded buffer).
struct LineOutput {
    void* context;
    bool (*append)(EngineCore* engine, void* context, uint32_t codePoint);
    uint32_t (*position)(void* context);                 // the current end
    void (*cut)(EngineCore* engine, void* context, uint32_t position);  // drops what follows
    bool (*isEmpty)(void* context);                      // also counts what the caller left there
};

// One line of the reader's source into the output. True when a line was
// read; false at the end of the data with nothing in the output, when an
// append fails, or when reading fails (that error stays recorded and the
// reader stays at the end).
bool LineReader_readLine(EngineCore* engine, LineReader* reader, const LineOutput* output);

}  // namespace qu
