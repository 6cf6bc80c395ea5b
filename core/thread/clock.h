// The engine clock (type 57): microseconds since 1970-01-01 00:00:00 UTC,
// read from the monotonic counter aligned once to the system time, and its
// fixed text form YYYY-MM-DD hh:mm:ss.ffffff.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kClockTypeId = QU_TYPE_CLOCK;
constexpr uint32_t kClockTextLength = 26;  // plus the NUL

int64_t Clock_now(EngineCore* engine);
// Writes 26 characters and a NUL into a buffer of at least 27 bytes and
// answers it; answers NULL (buffer emptied) when the year would not have
// four digits.
char* Clock_format(EngineCore* engine, int64_t time, char* buffer);
// -1 when the text does not have exactly the form Clock_format writes.
int64_t Clock_parse(EngineCore* engine, const char* text, uint32_t length);

using ::ClockFunctions;

extern const ClockFunctions Clock_functions;
extern const TypeRecord Clock_typeRecord;

}  // namespace qu
