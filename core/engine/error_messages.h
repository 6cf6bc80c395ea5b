// The fixed messages some error codes are recorded with.
#pragma once

namespace qu {

constexpr char kMessageInvalidEngine[] = "The engine reference is invalid.";        // QU_ERR_INVALID_ENGINE
constexpr char kMessageInvalidVersion[] = "The requested version is invalid.";      // QU_ERR_INVALID_VERSION
constexpr char kMessageNoSuchInterface[] = "The specified interface does not exist.";  // QU_ERR_NO_SUCH_INTERFACE
constexpr char kMessageNoFunctions[] = "The specified interface has no functions.";  // QU_ERR_NOT_SUPPORTED
constexpr char kMessageInvalidMemoryFunctions[] = "The memory functions are invalid.";  // QU_ERR_INVALID_ARGUMENT

}  // namespace qu
