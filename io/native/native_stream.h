// Open native files: a descriptor with one buffer, either filled by reads
// or waiting to be written. A file opened to start empty is written beside
// its target and renamed over it when it closes, so a file is never shrunk
// under a live mapping of it.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// Opens the file for the driver's open slot; a DriverResult.
DriverResult NativeStream_open(EngineCore* engine, const char* path, uint32_t flags, void** stream, const StreamFunctions** functions);
// errno as a DriverResult: ENOENT (and ENOTDIR) give not found, ENOMEM out
// of memory, everything else an input/output error.
DriverResult NativeStream_result(int error);

// Marks the stream failed: its close keeps the old file and reports the
// failure (a copy that broke off must not replace its target).
void NativeStream_abandon(void* stream);

extern const StreamFunctions NativeStream_functions;

}  // namespace qu
