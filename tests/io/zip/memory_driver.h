// Files in memory under "mem://", mounted on a test's file system: archives
// without the disk, writes that fail after a budget, and a file whose
// first read ends the process (an interrupted commit).
#pragma once

#include <unistd.h>

#include <cstring>
#include <map>
#include <string>

#include <quillora/quillora.h>

namespace qu::test {

struct MemoryFiles {
    std::map<std::string, std::string> files;
    int64_t writeBudget = -1;   // bytes that may still be written; -1 unlimited
    std::string exitOnRead;     // a read of this file calls _exit(3)
    std::string failMoveOf;     // this file can be neither renamed nor read
};

// Holds the file's name and not a reference to its content, so a rename or erase in the map leaves
// no dangling pointer here.
struct MemoryStream {
    MemoryFiles* owner;
    std::string name;
    uint64_t position;
};

// Looks the content up afresh on each use. The map's operator[] creates a missing file as empty,
// so a stream whose file was erased brings it back.
inline std::string& memoryFile(MemoryStream* s) { return s->owner->files[s->name]; }

inline const StreamFunctions kMemoryStreamFunctions = {
    1,
    [](void* h) {
        // Frees the stream that the driver's open function allocated with new.
        delete static_cast<MemoryStream*>(h);
        return 0;
    },
    [](void* buffer, uint64_t size, uint64_t count, void* h) -> uint64_t {
        auto* s = static_cast<MemoryStream*>(h);
        // _exit ends the process at once, without destructors or exit handlers, so nothing can
        // tidy up a half-done commit.
        if (s->name == s->owner->exitOnRead) _exit(3);
        std::string& f = memoryFile(s);
        uint64_t n = size * count;
        if (s->position >= f.size()) return 0;
        // Shortens the read to what is left: with 10 bytes in the file and position 8, a request
        // for 4 gives 2.
        n = std::min<uint64_t>(n, f.size() - s->position);
        memcpy(buffer, f.data() + s->position, n);
        s->position += n;
        return n;
    },
    [](const void* bytes, uint64_t size, uint64_t count, void* h) -> uint64_t {
        auto* s = static_cast<MemoryStream*>(h);
        uint64_t n = size * count;
        if (s->owner->writeBudget >= 0) {
            // A write is taken whole or not at all, and a refused one costs nothing: with a budget
            // of 10, a write of 6 leaves 4, a second write of 6 returns 0, and one of 4 still
            // fits.
            if (int64_t(n) > s->owner->writeBudget) return 0;
            s->owner->writeBudget -= int64_t(n);
        }
        std::string& f = memoryFile(s);
        // Grows the file but never shrinks it. Writing 2 bytes at position 5 of a 3-byte file
        // makes it 7 long, with zeros at 3 and 4.
        if (f.size() < s->position + n) f.resize(s->position + n);
        memcpy(f.data() + s->position, bytes, n);
        s->position += n;
        return n;
    },
    [](void*) { return 0; },
    [](void* h) -> int64_t { return int64_t(static_cast<MemoryStream*>(h)->position); },
    [](void* h, int64_t offset, int origin) {
        auto* s = static_cast<MemoryStream*>(h);
        int64_t base = origin == 0 ? 0 : origin == 1 ? int64_t(s->position) : int64_t(memoryFile(s).size());
        // A position before the start is refused and the old one kept. One past the end is
        // accepted: reads there return 0 and a write fills the gap.
        if (base + offset < 0) return 1;
        s->position = uint64_t(base + offset);
        return 0;
    },
};

inline const FileSystemDriver kMemoryDriver = {
    0,
    nullptr,
    [](void* h, const void* native, uint32_t flags, void** stream, const StreamFunctions** functions) -> DriverResult {
        auto* owner = static_cast<MemoryFiles*>(h);
        std::string name = static_cast<const char*>(native);
        bool found = owner->files.count(name) != 0;
        // Reading is refused as well as renaming, so copying the content cannot stand in for the
        // failed move.
        if (name == owner->failMoveOf && !(flags & QU_OPEN_WRITE)) return QU_DRIVER_IO_ERROR;
        if (!found && !(flags & QU_OPEN_WRITE)) return QU_DRIVER_NOT_FOUND;
        // Opening for write alone empties an existing file, while read plus write keeps it, which
        // appending to an archive relies on. The lookup also creates a new file here, so it exists
        // before the first write.
        if ((flags & QU_OPEN_TRUNCATE) || (flags & 3) == QU_OPEN_WRITE || !found) owner->files[name].clear();
        *stream = new MemoryStream{owner, name, 0};
        *functions = &kMemoryStreamFunctions;
        return QU_DRIVER_OK;
    },
    nullptr,
    nullptr,
    nullptr,
    [](void* h, const void* native) { return static_cast<MemoryFiles*>(h)->files.count(static_cast<const char*>(native)) != 0; },
    [](void* h, const void* from, const void* to) -> DriverResult {
        auto* owner = static_cast<MemoryFiles*>(h);
        auto& files = owner->files;
        if (owner->failMoveOf == static_cast<const char*>(from)) return QU_DRIVER_IO_ERROR;
        auto it = files.find(static_cast<const char*>(from));
        if (it == files.end()) return QU_DRIVER_NOT_FOUND;
        // The content is copied out before the erase destroys it. This order also keeps the
        // content when both names are equal, and an existing target is overwritten.
        std::string content = it->second;
        files.erase(it);
        files[static_cast<const char*>(to)] = content;
        return QU_DRIVER_OK;
    },
    [](void* h, const void* native) -> DriverResult {
        return static_cast<MemoryFiles*>(h)->files.erase(static_cast<const char*>(native)) ? QU_DRIVER_OK
                                                                                           : QU_DRIVER_NOT_FOUND;
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace qu::test
