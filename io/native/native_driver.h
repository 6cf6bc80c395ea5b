// The native file driver over the platform's POSIX file layer: mounted
// under the prefix "" with the POSIX path style and UTF-8 texts. A '\' in a
// native text is taken as '/', as the path algebra takes it.
#pragma once

#include <quillora/quillora.h>

namespace qu {

// A DriverResult only the native driver answers: rename(2) met EXDEV, so
// the file system may copy and remove instead.
constexpr DriverResult kDriverCrossDevice = 4;

extern const FileSystemDriver NativeDriver_functions;

}  // namespace qu
