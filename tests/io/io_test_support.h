// A file system over a fresh temporary directory, and paths made from UTF-8.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "core/engine_test_support.h"
#include "core/type/type_registry.h"
#include "io/filesystem/file_system.h"
#include "io/media/media_registry.h"
#include "library/engine_create.h"
#include "peer_support.h"

namespace qu::test {

class ModuleEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The registry fixtures look up their class with TypeRegistry_find, so the module's types
        // have to be in the engine first.
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
    }
    // A path that the test owns; freed at the end of the test.
    Path* path(const std::string& text, uint32_t style = QU_PATH_STYLE_GENERIC) {
        Path* p = Path_newFromUtf8(engine, style, text.c_str());
        EXPECT_NE(p, nullptr);
        paths.push_back(p);
        return p;
    }
    std::string text(Path* p) {
        ByteBuffer out{};
        const char* t = Path_utf8(engine, p, &out);
        // Copied before the free below, because `t` may point into `out.bytes`.
        std::string s = t ? t : "<null>";
        CoreServices_free(engine, out.bytes);
        return s;
    }
    void TearDown() override {
        // Path_free needs the engine, so the paths go before EngineTest::TearDown.
        for (Path* p : paths) Path_free(engine, p);
        paths.clear();
        EngineTest::TearDown();
    }
    std::vector<Path*> paths;
};

class FileSystemTest : public ModuleEngineTest {
protected:
    FileSystem* fs = nullptr;
    std::string root;

    void SetUp() override {
        ModuleEngineTest::SetUp();
        fs = FileSystem_new(engine);
        ASSERT_NE(fs, nullptr);
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array.
        char pattern[] = "/tmp/qu-io-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        // `root` is set only after mkdtemp succeeds, so an empty one means there is no directory
        // to delete.
        if (!root.empty()) {
            std::string command = "rm -rf '" + root + "'";
            EXPECT_EQ(system(command.c_str()), 0);
        }
        // Gives back the reference that came with FileSystem_new; SetUp takes no further one.
        if (fs) RefCountedObject_release(engine, fs);
        ModuleEngineTest::TearDown();
    }
    Path* at(const std::string& relative) { return path(root + "/" + relative); }
    std::string slurp(const std::string& relative) {
        std::string s;
        FILE* f = fopen((root + "/" + relative).c_str(), "rb");
        // A marker instead of an empty string, so that a comparison can tell a missing file from
        // an empty one.
        if (!f) return "<missing>";
        char b[4096];
        size_t n;
        while ((n = fread(b, 1, sizeof b, f)) > 0) s.append(b, n);
        fclose(f);
        return s;
    }
    void put(const std::string& relative, const std::string& content) {
        // Mode "wb" empties a file that exists, so a test can put the same name again and again.
        FILE* f = fopen((root + "/" + relative).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(content.data(), 1, content.size(), f);
        fclose(f);
    }
};

// A file-system fixture with a media registry of every handler over it.
class RegistryFileTest : public FileSystemTest {
protected:
    void SetUp() override {
        FileSystemTest::SetUp();
        MediaRegistryParams params{fs, 1};
        registry = static_cast<MediaRegistry*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, kMediaRegistryTypeId), &params, sizeof params));
        ASSERT_NE(registry, nullptr);
        // The fixture's own reference, given back in TearDown before the file system that the
        // registry was made with.
        RefCountedObject_retain(engine, registry);
    }
    void TearDown() override {
        RefCountedObject_release(engine, registry);
        FileSystemTest::TearDown();
    }
    MediaRegistry* registry = nullptr;
};

}  // namespace qu::test
