/*
 * Runs tables of short cases through the path functions and compares the resulting text, one table
 * for each path style. A case names an operation, its input and the expected text; a single runner
 * turns answers, missing results, failures and lists into strings, so that one comparison serves
 * them all. The tests after the tables call the functions directly, for what a table cannot
 * express: extensions, prefix replacement, the parameter records a path can be created from, and
 * the function table behind the type. Those tests also show which results the caller has to free.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/charset/charset_registry.h"
#include "io/io_test_support.h"
#include "io/path/path.h"
#include "core/api/api_support.h"
#include "core/object/reference_table.h"

namespace qu::test {
namespace {

// Unscoped, so a failure message prints the operation as a number: a failing join shows as op 1, a
// failing split as op 7.
enum Op { kNormalize, kJoin, kDirectory, kFileName, kExtension, kRoot, kAbsolute, kSplit };

struct PathCase {
    Op op;
    const char* input;
    const char* second;  // relative text of a join
    const char* expected;  // "<null>" for no result; "1"/"0" for answers; split elements joined by '|'
};

class PathTest : public ModuleEngineTest {
protected:
    std::string run(uint32_t style, const PathCase& c) {
        Path* p = path(c.input, style);
        // Zeroed because the free at the end runs for all operations, including those that never
        // touch the buffer.
        ByteBuffer out{};
        std::string result;
        // Copies the text before the buffer is freed, and keeps a null result apart from an empty
        // one: "a/b" has no root and gives <null>, while "dir.d/file" has an empty extension.
        auto take = [&](const char* t) { result = t ? t : "<null>"; };
        switch (c.op) {
            case kNormalize:
                // Normalising changes the path in place, so the result is read back from p itself.
                result = Path_normalize(engine, p) ? text(p) : "<fail>";
                break;
            case kJoin: {
                // The join writes to a third path, which starts empty and has the same style as
                // its two inputs.
                Path* target = path("", style);
                Path* relative = path(c.second, style);
                result = Path_join(engine, target, p, relative, nullptr) ? text(target) : "<fail>";
                break;
            }
            case kDirectory: take(Path_getDirectory(engine, p, &out)); break;
            case kFileName: take(Path_getFileName(engine, p, &out)); break;
            case kExtension: take(Path_getExtension(engine, p, &out)); break;
            case kRoot: take(Path_getRoot(engine, p, &out)); break;
            case kAbsolute: result = Path_isAbsolute(engine, p) ? "1" : "0"; break;
            case kSplit: {
                std::vector<std::string> parts;
                Path_splitList(
                    engine, p,
                    [](EngineCore* e, Path* element, void* user) {
                        // The callback has no captures, so the vector arrives through the user
                        // pointer. The element's text is copied before its buffer is freed.
                        ByteBuffer b{};
                        const char* t = Path_utf8(e, element, &b);
                        static_cast<std::vector<std::string>*>(user)->push_back(t ? t : "");
                        CoreServices_free(e, b.bytes);
                        return true;
                    },
                    &parts);
                // The bar goes before each element but the first, so a, empty, b reads "a||b". An
                // empty list and a list of one empty element both give an empty string.
                for (size_t i = 0; i < parts.size(); ++i) result += (i ? "|" : "") + parts[i];
                break;
            }
        }
        CoreServices_free(engine, out.bytes);
        return result;
    }
    // Uses EXPECT so that one bad row does not hide the rest. The null check is needed because
    // most rows have no second text and a null must not be streamed.
    void check(uint32_t style, const std::vector<PathCase>& cases) {
        for (const PathCase& c : cases)
            EXPECT_EQ(run(style, c), c.expected) << "op " << c.op << " of '" << c.input << "' ('"
                                                 << (c.second ? c.second : "") << "') in style " << style;
    }
};

// Both slashes separate here, and drives and scheme prefixes are recognised. A leading ".." is
// kept in "../../b", but in "a/../../b" the surplus one is dropped, leaving "b". A join accepts
// "../x" but fails for "..x" and for a bare "..".
TEST_F(PathTest, GenericStyle) {
    // Directories keep their final separator, and one at the end of the input is ignored: "a/b/"
    // gives "a/". A drive without a separator, "C:", has no root, yet "c:x" counts as absolute.
    // Splitting keeps an empty element in the middle but not one after the last semicolon.
    check(QU_PATH_STYLE_GENERIC, {
        {kNormalize, "/a/../b", nullptr, "/b"},
        {kNormalize, "a/../b", nullptr, "b"},
        {kNormalize, "a/../../b", nullptr, "b"},
        {kNormalize, "a//b/./c/", nullptr, "a/b/c"},
        {kNormalize, "../../b", nullptr, "../../b"},
        {kNormalize, "C:a/..", nullptr, "C:"},
        {kNormalize, "/..", nullptr, "/"},
        {kNormalize, "zip://f.zip!/", nullptr, "zip://f.zip!/"},
        {kNormalize, "zip:///tmp/a.zip!/x/../y", nullptr, "zip:///tmp/a.zip!/y"},
        {kNormalize, "//server/share/./x", nullptr, "//server/share/x"},
        {kNormalize, "a\\b\\..\\c", nullptr, "a\\c"},
        {kNormalize, "a/..b/c", nullptr, "a/..b/c"},
        {kNormalize, "a/.", nullptr, "a"},
        // stable under a second normalisation
        {kNormalize, "\\:\\z.a\\..", nullptr, "\\:"},
        {kNormalize, "zip://a/..", nullptr, "zip:"},
        {kNormalize, "::\\/./:.!!\\", nullptr, "::\\\\:.!!"},
        {kJoin, "", "./x", "x"},
        {kJoin, "", "../x", "../x"},
        {kJoin, "/a/b", "../../x", "/x"},
        {kJoin, "a/b", "../c", "a/c"},
        {kJoin, "a/b/", "../c", "a/c"},
        {kJoin, "a", "../x", "x"},
        {kJoin, "a", "b", "a/b"},
        {kJoin, "a/", "b", "a/b"},
        {kJoin, "a", "..x", "<fail>"},
        {kJoin, "a", "..", "<fail>"},
        {kJoin, "a", "", "a"},
        {kDirectory, "file", nullptr, "."},
        {kDirectory, "/", nullptr, "/"},
        {kDirectory, "a/b/c", nullptr, "a/b/"},
        {kDirectory, "a/b/", nullptr, "a/"},
        {kDirectory, "zip://x", nullptr, "zip://"},
        {kDirectory, "C:\\x", nullptr, "C:\\"},
        {kFileName, "a/b/c", nullptr, "c"},
        {kFileName, "a/b/", nullptr, "b"},
        {kFileName, "zip://a.zip!/e", nullptr, "e"},
        {kExtension, "dir.d/file", nullptr, ""},
        {kExtension, "archive.tar.gz", nullptr, ".gz"},
        {kExtension, ".hidden", nullptr, ""},
        {kExtension, "a.", nullptr, "."},
        {kExtension, "x/r.res", nullptr, ".res"},
        {kRoot, "/x", nullptr, "/"},
        {kRoot, "C:\\x", nullptr, "C:\\"},
        {kRoot, "zip://a", nullptr, "zip://"},
        {kRoot, "a/b", nullptr, "<null>"},
        {kRoot, "C:", nullptr, "<null>"},
        {kAbsolute, "c:x", nullptr, "1"},
        {kAbsolute, "/x", nullptr, "1"},
        {kAbsolute, "x", nullptr, "0"},
        {kSplit, "a;;b", nullptr, "a||b"},
        {kSplit, "a;b;", nullptr, "a|b"},
        {kSplit, "", nullptr, ""},
    });
}

// Forward slashes are accepted but come out as backslashes, and surplus ".." elements stop at the
// drive root. A leading slash alone gives neither a root nor an absolute path, unlike in the
// generic style.
TEST_F(PathTest, WindowsStyle) {
    check(QU_PATH_STYLE_WINDOWS, {
        {kNormalize, "a/b/../c", nullptr, "a\\c"},
        {kNormalize, "C:\\a\\..\\..\\b", nullptr, "C:\\b"},
        {kJoin, "C:\\a", "b", "C:\\a\\b"},
        {kDirectory, "C:", nullptr, "C:"},
        {kDirectory, "x", nullptr, "."},
        {kRoot, "C:\\x", nullptr, "C:\\"},
        {kRoot, "/x", nullptr, "<null>"},
        {kAbsolute, "c:x", nullptr, "1"},
        {kAbsolute, "/x", nullptr, "0"},
        {kSplit, "a;b", nullptr, "a|b"},
    });
}

// The backslash is an ordinary character: "a\b" is a single element, so "a\b/../c" becomes "c".
// Drives mean nothing, and lists split at the colon instead of the semicolon.
TEST_F(PathTest, PosixStyle) {
    check(QU_PATH_STYLE_POSIX, {
        {kNormalize, "/tmp//x/./y/../z/", nullptr, "/tmp/x/z"},
        {kNormalize, "a\\b/../c", nullptr, "c"},
        {kNormalize, "/a/../..", nullptr, "/"},
        {kJoin, "/a/b", "../c", "/a/c"},
        {kJoin, "a\\b", "c", "a\\b/c"},
        {kRoot, "/x", nullptr, "/"},
        {kRoot, "C:/x", nullptr, "<null>"},
        {kAbsolute, "c:x", nullptr, "0"},
        {kAbsolute, "/x", nullptr, "1"},
        {kSplit, "a:b", nullptr, "a|b"},
        {kSplit, "a;b", nullptr, "a;b"},
    });
}

// Every path tried here is absolute, even the empty one. The directory of a bare name is the name
// itself, where the generic and Windows styles give ".".
TEST_F(PathTest, ArchiveStyle) {
    check(QU_PATH_STYLE_ARCHIVE, {
        {kNormalize, "d/./e/../f", nullptr, "d/f"},
        {kDirectory, "e", nullptr, "e"},
        {kDirectory, "d/e", nullptr, "d/"},
        {kAbsolute, "", nullptr, "1"},
        {kAbsolute, "x", nullptr, "1"},
        {kSplit, "a;b", nullptr, "a|b"},
    });
}

TEST_F(PathTest, StylesOutsideTheTableAreNeverAbsolute) {
    // Style 7 has no table entry. The path would be absolute in the generic and POSIX styles, so
    // "0" comes from the style. The row's own expected text is not read by run.
    EXPECT_EQ(run(7, {kAbsolute, "/x", nullptr, ""}), "0");
}

TEST_F(PathTest, JoinAddsExtensionAndResolveJoinsTexts) {
    Path* target = path("");
    Path* base = path("dir");
    Path* relative = path("name");
    EngineString* ext = EngineString_new(engine, CharsetRegistry_byId(engine, QU_CHARSET_UTF8));
    ASSERT_NE(ext, nullptr);
    // Borrows the literal's three bytes without its terminator; the cast is there only because the
    // field is not const.
    ByteBuffer source{reinterpret_cast<uint8_t*>(const_cast<char*>("res")), 3, 3};
    ASSERT_TRUE(EngineString_appendBytes(engine, ext, &source, nullptr));
    ASSERT_TRUE(Path_join(engine, target, base, relative, ext));
    // The extension was given as "res", so the join supplied the dot.
    EXPECT_EQ(text(target), "dir/name.res");
    TypeRegistry_destroyObject(engine, ext);
    // Reuses the target, whose old text must be replaced and not extended. Here the extension
    // brings its own dot, and no second one may appear.
    ASSERT_TRUE(Path_resolve(engine, target, "/a/b", "../c", ".txt", nullptr));
    EXPECT_EQ(text(target), "/a/c.txt");
}

TEST_F(PathTest, MakeRelativeReplacesAMatchingPrefix) {
    Path* p = path("/root/sub/file");
    // The result is a new path that the caller frees. The source stays unchanged, which is why p
    // can serve all three calls.
    Path* result = Path_makeRelative(engine, p, path("/root/"), path("zip://a.zip!/"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(text(result), "zip://a.zip!/sub/file");
    Path_free(engine, result);
    // A prefix that does not match gives null rather than a copy of the path.
    EXPECT_EQ(Path_makeRelative(engine, p, path("/other/"), path("")), nullptr);
    // The prefix is written with backslashes and the path with slashes, so separators must compare
    // as equal.
    Path* relative = Path_makeRelative(engine, p, path("\\root\\"), path(""));
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(text(relative), "sub/file");
    Path_free(engine, relative);
}

TEST_F(PathTest, ParameterFormsAndNativeText) {
    // 24 bytes: decoded through the default charset
    MemoryStreamParams textRecord{reinterpret_cast<const uint8_t*>("a/b"), ~uint64_t(0)};
    const char* name = "UTF-8";
    void* charset = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, QU_TYPE_CHARSET), name, 8);
    ASSERT_NE(charset, nullptr);
    // This reference is used by both parameter records below, so it is released only at the end of
    // the test.
    ObjectReference* charsetRef = Api_handOut(engine, charset);
    ASSERT_NE(charsetRef, nullptr);
    PathParams params{QU_PATH_STYLE_POSIX, &textRecord, charsetRef};
    TypeHandle type = TypeRegistry_find(engine, kPathTypeId);
    // The size passed in tells the parameter forms apart, so it must be that of the record
    // actually used.
    auto* p = static_cast<Path*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
    ASSERT_NE(p, nullptr) << std::hex << lastError();
    EXPECT_EQ(p->pathStyle, QU_PATH_STYLE_POSIX);
    EXPECT_EQ(text(p), "a/b");
    // to UTF-16LE, skipping a two-code-point prefix
    ByteBuffer out{};
    // Skipping "a/" leaves only "b", followed by a 16-bit zero that the conversion has to write.
    // The text is checked before its buffer is freed.
    auto* wide = static_cast<const uint16_t*>(
        Path_toNative(engine, p, 2, CharsetRegistry_byId(engine, QU_CHARSET_UTF16_LE), &out));
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide[0], 'b');
    EXPECT_EQ(wide[1], 0);
    CoreServices_free(engine, out.bytes);
    TypeRegistry_destroyObject(engine, p);
    // NULL bytes with a length: refused
    MemoryStreamParams bad{nullptr, 3};
    PathParams badParams{0, &bad, charsetRef};
    // A null pointer is refused only because the length of 3 claims there are bytes behind it; the
    // error code is checked too.
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &badParams, sizeof badParams), nullptr);
    EXPECT_EQ(lastError(), QU_ERR_INVALID_POINTER);
    // 48 bytes with a NULL text fails; an unknown size gives an empty path
    clearError();
    PathTextParams nullText{0, nullptr, nullptr, {nullptr, nullptr, nullptr}};
    EXPECT_EQ(TypeRegistry_createWithParams(engine, type, &nullText, sizeof nullText), nullptr);
    // Sixteen bytes match neither of the record sizes above. Creation still succeeds, with an
    // empty path.
    uint64_t other[2] = {};
    auto* empty = static_cast<Path*>(TypeRegistry_createWithParams(engine, type, other, sizeof other));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->string.buffer.length, 0u);
    TypeRegistry_destroyObject(engine, empty);
    ReferenceTable_release(engine, charsetRef, true);
}

TEST_F(PathTest, FileCacheHoldsThePathTable) {
    // The low bit of the cache entry is not part of the address and must be masked off before the
    // entry is used as a pointer.
    auto* tables = reinterpret_cast<const void* const*>(engine->typeCaches[kFileCache] & ~uintptr_t(1));
    ASSERT_NE(tables, nullptr);
    // Compares addresses, not contents: the cache and the registry must both lead to the same
    // table object.
    EXPECT_EQ(tables[0], &Path_functions);
    EXPECT_EQ(TypeRegistry_getFunctionTable(engine, kPathTypeId), &Path_functions);
}

}  // namespace
}  // namespace qu::test
