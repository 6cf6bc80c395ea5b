// Entries written and read through "zip://" paths, and the oracles' output.
#pragma once

#include <stdio.h>

#include <string>

#include "base/charset/charset_registry.h"
#include "io/io_test_support.h"
#include "io/zip/memory_driver.h"
#include "io/zip/zip_archive.h"

namespace qu::test {

inline std::string runCommand(const std::string& command, int* status = nullptr) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return "<popen failed>";
    char b[4096];
    size_t n;
    while ((n = fread(b, 1, sizeof b, p)) > 0) out.append(b, n);
    int rc = pclose(p);
    if (status) *status = rc;
    return out;
}

class ZipTest : public FileSystemTest {
protected:
    MemoryFiles memory;
    void mountMemory() {
        const CharsetCodec* utf8 = CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
        EngineString* prefix = EngineString_new(engine, utf8);
        ByteBuffer scheme{reinterpret_cast<uint8_t*>(const_cast<char*>("mem://")), 6, 6};
        ASSERT_TRUE(EngineString_appendBytes(engine, prefix, &scheme, nullptr));
        ASSERT_TRUE(FileSystem_mount(engine, fs, prefix, QU_PATH_STYLE_POSIX, utf8, &memory, &kMemoryDriver));
        TypeRegistry_destroyObject(engine, prefix);
    }
    std::string zipPath(const std::string& archive, const std::string& entry) {
        return "zip://" + root + "/" + archive + "!/" + entry;
    }
    bool writeEntry(const std::string& name, const std::string& content, uint32_t flags = QU_OPEN_WRITE) {
        CallbackStream* s = FileSystem_open(engine, fs, path(name), flags);
        if (!s) return false;
        bool ok = CallbackStream_write(engine, &s->base, content.data(), content.size()) == content.size();
        ok = CallbackStream_close(engine, s) && ok;
        TypeRegistry_destroyObject(engine, s);
        return ok;
    }
    // The content, or "<fail>" when the stream could not be opened or a
    // read failed.
    std::string readEntry(const std::string& name) {
        CallbackStream* s = FileSystem_open(engine, fs, path(name), QU_OPEN_READ);
        if (!s) {
            CoreServices_setError(engine, 0, nullptr);
            return "<fail>";
        }
        std::string out;
        char b[8192];
        for (;;) {
            uint64_t n = CallbackStream_read(engine, &s->base, b, sizeof b);
            if (n == ~uint64_t(0)) {
                out = "<fail>";
                break;
            }
            if (n == 0) break;
            out.append(b, n);
        }
        TypeRegistry_destroyObject(engine, s);
        CoreServices_setError(engine, 0, nullptr);
        return out;
    }
    std::vector<std::string> list(const std::string& directory) {
        std::vector<std::string> names;
        ListOptions options{0, 1, 255, 1, 0, 0, 0};
        FileSystem_list(
            engine, fs, path(directory), &options,
            [](EngineCore* e, Path* entry, void* user) {
                ByteBuffer out{};
                const char* t = Path_utf8(e, entry, &out);
                static_cast<std::vector<std::string>*>(user)->push_back(t ? t : "<null>");
                CoreServices_free(e, out.bytes);
                return true;
            },
            &names);
        return names;
    }
    // Tests that call it skip first without python3 (QU_SKIP_WITHOUT).
    std::string python(const std::string& script) {
        std::string file = root + "/script.py";
        put("script.py", script);
        return runCommand(std::string(QU_PYTHON_PROGRAM) + " '" + file + "' '" + root + "' 2>&1");
    }
};

}  // namespace qu::test
