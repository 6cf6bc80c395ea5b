#include "platform/secure_random.h"

#include <cerrno>
#include <sys/random.h>

namespace qu::platform {

size_t SecureRandom_fill(void* out, size_t count) {
    auto* bytes = static_cast<unsigned char*>(out);
    size_t filled = 0;
    while (filled < count) {
        // Reads above 256 bytes may be cut short by signals; ask in steps.
        size_t step = count - filled < 256 ? count - filled : 256;
        ssize_t got = getrandom(bytes + filled, step, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    return filled;
}

}  // namespace qu::platform
