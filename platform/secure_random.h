// The operating system's secure random source, over getrandom.
#pragma once

#include <cstddef>

namespace qu::platform {

// Fills up to `count` bytes from the system's secure random source and
// answers how many it filled: all of them, or fewer when the source failed.
size_t SecureRandom_fill(void* out, size_t count);

}  // namespace qu::platform
