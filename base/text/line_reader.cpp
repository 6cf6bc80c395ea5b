#include "base/text/line_reader.h"

#include <quillora/quillora.h>

#include "core/engine/core_services.h"

namespace qu {

namespace {

constexpr uint32_t kLineSeparator = 0x2028;
constexpr uint32_t kParagraphSeparator = 0x2029;

bool isLineEnd(uint32_t c) { return c == 13 || c == 10 || c == kLineSeparator || c == kParagraphSeparator; }
bool isBlank(uint32_t c) { return c == 9 || c == 11 || c == 12 || c == 32 || c == 160; }

// The pending code point, else one from the source; *fromSource tells which.
uint32_t nextCodePoint(EngineCore* engine, LineReader* reader, bool* fromSource) {
    uint32_t c = reader->pending;
    if (fromSource) *fromSource = c == 0;
    if (c != 0) {
        if (c != kLineEndOfSource) reader->pending = 0;
        return c;
    }
    return reader->characterSource(engine, reader->source);
}

// After a CR: one LF belongs to it; anything else is kept for later.
// Answers the LF when it was consumed, else 0.
uint32_t takeLineFeedAfterReturn(EngineCore* engine, LineReader* reader) {
    bool fromSource;
    uint32_t c = nextCodePoint(engine, reader, &fromSource);
    if (c == 10) return c;
    // The line is whole either way; a failed read stays recorded.
    if (c == kLineEndOfSource && fromSource && CoreServices_getError(engine, nullptr) == QU_ERR_END_OF_DATA)
        CoreServices_setError(engine, 0, nullptr);
    reader->pending = c;
    return 0;
}

}  // namespace

bool LineReader_readLine(EngineCore* engine, LineReader* reader, const LineOutput* output) {
    uint32_t lastNonBlank = output->position(output->context);
    bool skippingBlanks = (reader->flags & kLineSkipLeadingBlanks) != 0;
    bool trimTrailing = (reader->flags & kLineTrimTrailingBlanks) != 0;
    for (;;) {
        bool fromSource;
        uint32_t c = nextCodePoint(engine, reader, &fromSource);
        if (c == kLineEndOfSource) {
            reader->pending = kLineEndOfSource;
            // The source clears the thread's error before it reads, so what is
            // recorded now is the outcome of that read.
            uint32_t code = fromSource ? CoreServices_getError(engine, nullptr) : 0;
            if (code == QU_ERR_END_OF_DATA) {
                CoreServices_setError(engine, 0, nullptr);
            } else if (code != 0) {
                // A failed read is not the end of the data: the caller must
                // not take a cut-off line for a whole one.
                return false;
            }
            if (trimTrailing) output->cut(engine, output->context, lastNonBlank);
            return !output->isEmpty(output->context);
        }
        if (isLineEnd(c)) {
            reader->lineNumber++;
            if (trimTrailing) output->cut(engine, output->context, lastNonBlank);
            if ((reader->flags & kLineSkipEmpty) && output->isEmpty(output->context)) {
                if (c == 13) takeLineFeedAfterReturn(engine, reader);
                continue;
            }
            if ((reader->flags & kLineKeepEnd) && !output->append(engine, output->context, c)) return false;
            if (c == 13) {
                uint32_t lineFeed = takeLineFeedAfterReturn(engine, reader);
                if (lineFeed && (reader->flags & kLineKeepEnd) && !output->append(engine, output->context, lineFeed))
                    return false;
            }
            return true;
        }
        bool blank = isBlank(c);
        if (blank && skippingBlanks) continue;
        skippingBlanks = false;
        if (!output->append(engine, output->context, c)) return false;
        if (!blank) lastNonBlank = output->position(output->context);
    }
}

}  // namespace qu
