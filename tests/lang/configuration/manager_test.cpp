// The configuration manager: bundle lookup and listings against a small
// model of their rules over generated trees (native and inside archives),
// runs and applying, and the mends: a corrupt bundle before a good one, a
// file planted in the working directory, an archive bundle that climbs out
// with "..", the main section's script run once.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "io/media/blob.h"
#include "lang/configuration/configuration_test_support.h"

namespace qu::test {
namespace {

// Fixture for the manager tests. It adds to ConfigurationTest helpers that turn lookups and
// listings into plain vectors of strings, so a whole result can be compared in one check, and the
// model check that the native and the archive test share.
class ManagerTest : public ConfigurationTest {
protected:
    // Leaves the test with exactly one reference to the bundle. An object that comes back with
    // shared unset is retained here, while a shared one is taken as already carrying its
    // reference. Null goes back to the caller, who has to check it.
    ConfigurationBundle* loadBundle(const std::string& file) {
        uint8_t shared = 0;
        void* object = MediaRegistry_load(engine, MediaRegistry_getDefault(engine), path(file), nullptr, &shared,
                                          out());
        if (object && !shared) RefCountedObject_retain(engine, object);
        if (object) held.push_back(object);
        return static_cast<ConfigurationBundle*>(object);
    }
    // Gives the names of the bundles found, in the order of the lookup. A failed lookup becomes
    // the single entry "<failed>", so callers compare failures and successes in the same way. The
    // array and a reference to each bundle in it belong to the caller, so both are given back
    // here.
    std::vector<std::string> foundNames(const std::string& name) {
        ConfigurationBundleArray found{};
        std::vector<std::string> names;
        if (!m()->findBundles(engine, manager, name.c_str(), out(), &found)) return {"<failed>"};
        for (uint32_t i = 0; i < found.count; ++i) {
            uint32_t n = 0;
            const char* bundleName = ConfigurationBundle_methods(found.items[i])->getName(engine, found.items[i], &n);
            // A std::string must not be built from null, so a bundle without a name gets a visible
            // marker instead.
            names.push_back(bundleName ? bundleName : "<unnamed>");
            RefCountedObject_release(engine, found.items[i]);
        }
        CoreServices_free(engine, found.items);
        return names;
    }
    // The lambda captures nothing, so that it converts to a plain function pointer, and the vector
    // travels through the user pointer. Returning true asks for the next name. The result is
    // sorted, so tests using it check which names are listed and how often, but not their order.
    std::vector<std::string> listing() {
        std::vector<std::string> names;
        EXPECT_TRUE(m()->listBundles(
            engine, manager,
            [](EngineCore*, const char* name, void* user) {
                static_cast<std::vector<std::string>*>(user)->push_back(name);
                return true;
            },
            &names));
        std::sort(names.begin(), names.end());
        return names;
    }
    // The text of the blob attached at an index, or "<none>".
    std::string attachedText(FixtureTarget* t, uint32_t index = 0) {
        if (index >= t->attachedCount) return "<none>";
        // The cast holds only where the attached resource is a Blob, as with the text files these
        // tests write. The length comes from size, as the bytes need not end in a zero.
        auto* blob = static_cast<Blob*>(t->attached[index]);
        return std::string(reinterpret_cast<const char*>(blob->bytes), blob->size);
    }
    // The references go back first, while the engine they are released through is still there; the
    // base teardown comes last.
    void TearDown() override {
        for (void* object : held) RefCountedObject_release(engine, object);
        ConfigurationTest::TearDown();
    }
    // One owned reference for each bundle from loadBundle, released in TearDown.
    std::vector<void*> held;

    // The rules: directory by directory, ".conf" before ".lang"; listings give
    // each file name once, so the two files of one name give it twice.
    void checkLookupAgainstTheModel(bool inArchive) {
        // Fixed seeds, 44 for the native tree and 45 for the archive, so a failure comes back with
        // the same files on the next run.
        std::mt19937 random(44 + inArchive);
        const std::vector<std::string> dirs = {"d0", "d1", "d2", "d3"};
        const std::vector<std::string> names = {"alpha", "beta", "gamma"};
        std::set<std::string> files;  // "dN/file"
        for (const std::string& d : dirs) {
            // With readme.txt in it a directory exists even when no bundle file is drawn for it,
            // so addResourceDirectory can be asserted for all four. Its extension also makes it a
            // file the listing has to leave out.
            files.insert(d + "/readme.txt");  // every directory exists
            // Each of the four suffixes is drawn with a chance of about two in five. ".CONF" and
            // ".conf.bak" are decoys: the model never expects them, so a lookup that ignores case
            // or accepts a longer suffix shows up as an extra name.
            for (const std::string& n : names)
                for (const char* suffix : {".conf", ".lang", ".CONF", ".conf.bak"})
                    if (random() % 5 < 2) files.insert(d + "/" + n + suffix);
        }
        std::string zipScript = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/tree.zip','w')\n";
        for (const std::string& f : files) {
            // The bundle is named after its own path, so a name such as "d1/beta.lang" tells which
            // directory and which suffix the lookup took it from.
            std::string content = "Bundle-Name: " + f + "\n\nName: cfg\nConfiguration-Script: AddResDir .\n";
            if (inArchive) {
                // Triple quotes let the real line feeds of the content stand inside the Python
                // literal.
                zipScript += "z.writestr('" + f + "', '''" + content + "''')\n";
            } else {
                mkdirs(f.substr(0, f.find('/')));
                put(f, content);
            }
        }
        if (inArchive) {
            ASSERT_EQ(python(zipScript + "z.close()\n"), "");
        }
        // The same directory name becomes a path inside tree.zip or a path below the root, so
        // everything after this runs unchanged for both forms.
        auto directory = [&](const std::string& d) {
            return inArchive ? zipPath("tree.zip", d) : root + "/" + d;
        };
        // The order of these calls is the search order the model counts on: d0 first, d3 last.
        for (const std::string& d : dirs)
            ASSERT_TRUE(m()->addResourceDirectory(engine, manager, directory(d).c_str()));
        for (const std::string& n : names) {
            // With d0/beta.lang, d2/beta.conf and d2/beta.lang present, the expected list for
            // "beta" is exactly those three in that order.
            std::vector<std::string> expected;
            for (const std::string& d : dirs)
                for (const char* suffix : {".conf", ".lang"})
                    if (files.count(d + "/" + n + suffix)) expected.push_back(d + "/" + n + suffix);
            if (expected.empty()) {
                EXPECT_EQ(foundNames(n), std::vector<std::string>{"<failed>"}) << n;
                EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_BUNDLE);
                EXPECT_EQ(said(), "error: no such configuration bundle " + n + "\n");
                // There is no last file to look up by path, and back() on an empty vector would be
                // undefined.
                continue;
            }
            EXPECT_EQ(foundNames(n), expected) << n;
            EXPECT_EQ(lastError(), QU_ERR_NONE);
            // A name that is a file path yields exactly that file.
            std::string last = expected.back();
            // For "d2/beta.lang" the first two characters select the directory and the rest,
            // "/beta.lang", is appended to its full path. Taking the last match matters: when
            // there are several, a plain lookup of the name would have begun with another file.
            EXPECT_EQ(foundNames(directory(last.substr(0, 2)) + last.substr(2)), std::vector<std::string>{last});
        }
        // A set, because the same file name in several directories is listed once.
        std::set<std::string> fileNames;
        for (const std::string& f : files) {
            // Drops the "dN/" in front, which is three characters for every directory used here.
            std::string file = f.substr(3);
            // Searching from the end gives ".bak" for "beta.conf.bak", which is then rejected. The
            // comparison is exact, so ".CONF" is rejected too.
            size_t dot = file.rfind('.');
            std::string extension = dot == std::string::npos ? "" : file.substr(dot);
            if (extension == ".conf" || extension == ".lang") fileNames.insert(file);
        }
        std::vector<std::string> expectedListing;
        // Both accepted suffixes are five characters long. "beta.conf" and "beta.lang" are
        // different file names and both become "beta", which is why a name may stand in the
        // listing twice.
        for (const std::string& file : fileNames) expectedListing.push_back(file.substr(0, file.size() - 5));
        std::sort(expectedListing.begin(), expectedListing.end());
        EXPECT_EQ(listing(), expectedListing);
    }
};


TEST_F(ManagerTest, NativeBundleLookupFollowsTheModel) { checkLookupAgainstTheModel(false); }

TEST_F(ManagerTest, ArchiveBundleLookupFollowsTheModel) {
#ifndef QU_PYTHON_PROGRAM
    // GTEST_SKIP returns from the test, so the call below is not reached without Python.
    GTEST_SKIP() << "needs python3";
#endif
    checkLookupAgainstTheModel(true);
}

TEST_F(ManagerTest, ACorruptBundleBeforeAGoodOneLeavesNoStaleCode) {
    mkdirs("d1");
    mkdirs("d2");
    put("r", "resource");
    // A line without a colon is no header, so this file gives no bundle. It stands in the
    // directory that is searched first.
    put("d1/b.conf", "no colon on this line\n");
    // The absolute path makes the outcome depend only on the bundle chosen, not on any resource
    // directory.
    put("d2/b.conf", "Bundle-Name: good\n\nName: c\nConfiguration-Script: AddResource " + root + "/r\n");
    addDirectory("d1");
    addDirectory("d2");
    EXPECT_EQ(foundNames("b"), std::vector<std::string>{"good"});
    // The corrupt file was met during the search, but a search that ends with a bundle must not
    // leave its error behind.
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    FixtureTarget* t = target();
    EXPECT_TRUE(m()->configureObject(engine, manager, "b", "c", t, out())) << said();
    EXPECT_EQ(lastError(), QU_ERR_NONE);
    EXPECT_EQ(attachedText(t), "resource");
    // Only a search that finds files and no bundle among them fails.
    put("d2/b.conf", "Name: in the wrong place\n\nType: Text\n");
    // Both files exist and neither is a bundle, so the error differs from the one for a name with
    // no file at all. The good bundle found earlier does not come back either, as the changed file
    // is read afresh.
    EXPECT_EQ(foundNames("b"), std::vector<std::string>{"<failed>"});
    EXPECT_EQ(lastError(), QU_ERR_CONFIGURATION_FAILED);
}

TEST_F(ManagerTest, WithoutAConfigurationNameTheMainScriptRunsOnce) {
    put("r", "resource");
    put("b.conf", "Bundle-Name: b\nConfiguration-Script: AddResource " + root + "/r\n\nName: c\n"
                  "Configuration-Script: AddResource " + root + "/r\n");
    ConfigurationBundle* bundle = loadBundle(root + "/b.conf");
    ASSERT_NE(bundle, nullptr);
    FixtureTarget* once = target();
    // With null for the name only the script of the main section runs: one AddResource, one attach
    // call.
    EXPECT_TRUE(m()->configureTarget(engine, manager, bundle, nullptr, once, out())) << said();
    EXPECT_EQ(once->attachCalls, 1u);
    FixtureTarget* both = target();
    // With a name the main script runs and then the configuration's own. Both add the same file,
    // which still makes two attach calls.
    EXPECT_TRUE(m()->configureTarget(engine, manager, bundle, "c", both, out())) << said();
    EXPECT_EQ(both->attachCalls, 2u);
}

TEST_F(ManagerTest, ABundlesResourcesComeFromItsDirectoriesNotTheWorkingDirectory) {
    mkdirs("bundles/res");
    mkdirs("other");
    put("r", "planted");  // in the working directory
    put("bundles/res/r", "the bundle's");
    // The space before AddResource continues the Configuration-Script value, so each script has
    // two commands. "../other" exists but holds no "r", which leaves "lacking" with nothing to
    // find except the planted file.
    put("bundles/b.conf", "Bundle-Name: b\n\nName: c\nConfiguration-Script: AddResDir res\n AddResource r\n\n"
                          "Name: lacking\nConfiguration-Script: AddResDir ../other\n AddResource r\n");
    addDirectory("bundles");
    FixtureTarget* t = target();
    EXPECT_TRUE(m()->configureObject(engine, manager, "b", "c", t, out())) << said();
    EXPECT_EQ(attachedText(t), "the bundle's");
    // A bundle without the file does not take the planted one.
    FixtureTarget* lacking = target();
    EXPECT_FALSE(m()->configureObject(engine, manager, "b", "lacking", lacking, out()));
    // The return value alone would not show that nothing was attached on the way to the failure.
    EXPECT_EQ(lacking->attachCalls, 0u);
    EXPECT_EQ(lastError(), QU_ERR_CONFIGURATION_COMMAND_FAILED);
    // Takes the messages of the expected failure away, so that they do not mix with those printed
    // by a later check.
    said();
    // A caller's own script has no source: the working directory is its choice.
    FixtureTarget* caller = target();
    EXPECT_TRUE(run("AddResource r", caller)) << said();
    EXPECT_EQ(attachedText(caller), "planted");
}

TEST_F(ManagerTest, AnArchiveBundleStaysInsideItsArchive) {
#ifndef QU_PYTHON_PROGRAM
    GTEST_SKIP() << "needs python3";
#endif
    put("r", "planted");
    mkdirs("outside");
    put("outside/r", "outside");
    // Two levels of escaping: a doubled backslash before n reaches Python as an escape inside its
    // literal, while a single one ends a line of the Python program itself.
    ASSERT_EQ(python("import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1]+'/b.zip','w')\n"
                     "z.writestr('bundles/res/r', 'the archive\\'s')\n"
                     "z.writestr('bundles/b.conf', 'Bundle-Name: b\\n\\n"
                     "Name: own\\nConfiguration-Script: AddResDir res\\n AddResource r\\n\\n"
                     "Name: around\\nConfiguration-Script: AddResDir ../bundles/./res\\n AddResource r\\n\\n"
                     "Name: climb\\nConfiguration-Script: AddResDir ../..\\n\\n"
                     "Name: climbName\\nConfiguration-Script: AddResDir res\\n AddResource ../../../outside/r\\n')\n"
                     "z.close()\n"),
              "");
    ASSERT_TRUE(m()->addResourceDirectory(engine, manager, zipPath("b.zip", "bundles").c_str()));
    FixtureTarget* own = target();
    EXPECT_TRUE(m()->configureObject(engine, manager, "b", "own", own, out())) << said();
    EXPECT_EQ(attachedText(own), "the archive's");
    FixtureTarget* around = target();
    // "../bundles/./res" steps up to the root of the archive and back down to bundles/res. Dots
    // are resolved within the archive, so ".." is accepted as long as the path does not leave it.
    EXPECT_TRUE(m()->configureObject(engine, manager, "b", "around", around, out())) << said();
    EXPECT_EQ(attachedText(around), "the archive's");
    FixtureTarget* climb = target();
    // The bundle lies one level deep. The first ".." reaches the root of the archive and the
    // second would leave it, so AddResDir itself fails.
    EXPECT_FALSE(m()->configureObject(engine, manager, "b", "climb", climb, out()));
    EXPECT_EQ(lastError(), QU_ERR_CONFIGURATION_COMMAND_FAILED);
    EXPECT_EQ(said(), "error: AddResDir ../.. failed\nscript exits with 1 error\n");
    FixtureTarget* climbName = target();
    // From bundles/res two steps up reach the archive's root, and the third would lead to the
    // directory that holds b.zip, where outside/r really exists. The command therefore fails
    // because of the archive's boundary and not because the file is absent.
    EXPECT_FALSE(m()->configureObject(engine, manager, "b", "climbName", climbName, out()));
    EXPECT_EQ(lastError(), QU_ERR_CONFIGURATION_COMMAND_FAILED);
    EXPECT_EQ(said(), "error: AddResource ../../../outside/r failed\nscript exits with 1 error\n");
    EXPECT_EQ(climbName->attachCalls, 0u);
    // Natively a bundle may reach beside its directory.
    mkdirs("bundles");
    // The step out of the directory that an archive bundle may not take past its root works for a
    // bundle on disk.
    put("bundles/n.conf", "Bundle-Name: n\n\nName: c\nConfiguration-Script: AddResDir ../outside\n AddResource r\n");
    addDirectory("bundles");
    FixtureTarget* native = target();
    EXPECT_TRUE(m()->configureObject(engine, manager, "n", "c", native, out())) << said();
    EXPECT_EQ(attachedText(native), "outside");
}

TEST_F(ManagerTest, ConfigureByNamesAppliesTheFirstBundleWithTheConfiguration) {
    mkdirs("d1");
    mkdirs("d2");
    // Each file contains its own name, so the attached text tells which bundle's script ran.
    for (const char* name : {"r1", "r2", "r3", "r4"}) put(name, name);
    // Comes first in the search but has no "c", so the manager has to go on to the next bundle
    // instead of failing here.
    put("d1/x.conf", "Bundle-Name: 1\n\nName: other\nConfiguration-Script: AddResource " + root + "/r1\n");
    // The first bundle in search order with a "c". It opens with Language-Name instead of
    // Bundle-Name and still counts as a bundle.
    put("d1/x.lang", "Language-Name: 2\n\nName: c\nConfiguration-Script: AddResource " + root + "/r2\n");
    put("d2/x.conf", "Bundle-Name: 3\n\nName: c\nConfiguration-Script: AddResource " + root + "/r3\n");
    // Has a main script but no "c". If bundles without the configuration ran their main scripts,
    // r4 would be attached as well.
    put("d2/x.lang", "Bundle-Name: 4\nConfiguration-Script: AddResource " + root + "/r4\n");
    addDirectory("d1");
    addDirectory("d2");
    FixtureTarget* t = target();
    EXPECT_TRUE(m()->configureObject(engine, manager, "x", "c", t, out())) << said();
    EXPECT_EQ(attachedText(t), "r2");
    // One call shows that the search ends at the first match: the "c" of d2/x.conf is not applied
    // too.
    EXPECT_EQ(t->attachCalls, 1u);
    FixtureTarget* none = target();
    // Here bundles named "x" exist and only the configuration is missing, which gives a different
    // error from the unknown bundle name below.
    EXPECT_FALSE(m()->configureObject(engine, manager, "x", "zz", none, out()));
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONFIGURATION);
    EXPECT_EQ(said(), "error: no such configuration zz\n");
    EXPECT_FALSE(m()->configureObject(engine, manager, "nope", "c", none, out()));
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_BUNDLE);
    EXPECT_EQ(said(), "error: no such configuration bundle nope\n");
    // Scripts: the main section's first, then a line feed; none without a main script.
    ByteBuffer script{};
    ASSERT_TRUE(m()->getConfigurationScript(engine, manager, "x", "c", &script, out()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(script.bytes), script.length), "AddResource " + root + "/r2");
    put("d1/x.lang", "Configuration-Script: main\n\nName: c\nConfiguration-Script: own\n");
    // Only the length is reset, so the second script starts at the front of the buffer. The memory
    // is kept for the second call and freed once, after the last use.
    script.length = 0;
    ASSERT_TRUE(m()->getConfigurationScript(engine, manager, "x", "c", &script, out()));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(script.bytes), script.length), "main\nown");
    CoreServices_free(engine, script.bytes);
    // A configuration without a Type has type 0, so a missing one is reported as -1 and the two
    // cannot be confused.
    EXPECT_EQ(m()->configurationType(engine, manager, "x", "other", out()), 0);
    EXPECT_EQ(m()->configurationType(engine, manager, "x", "missing", out()), -1);
    EXPECT_EQ(lastError(), QU_ERR_NO_SUCH_CONFIGURATION);
    // Configuration names across the bundles, each once.
    std::vector<std::string> names;
    EXPECT_TRUE(m()->listConfigurations(
        engine, manager, "x",
        [](EngineCore*, ConfigurationBundle*, const char* name, void* user) {
            static_cast<std::vector<std::string>*>(user)->push_back(name);
            return true;
        },
        &names));
    // The order is that of first appearance: "other" from d1/x.conf, then "c" from d1/x.lang. The
    // second "c", in d2/x.conf, is not repeated.
    EXPECT_EQ(names, (std::vector<std::string>{"other", "c"}));
}

TEST_F(ManagerTest, RunsTakeTheirKindFromTheTargetAndApplyingChecksIt) {
    RunContext run;
    EXPECT_TRUE(m()->beginRun(engine, manager, &run, target(QU_TYPE_GESTURE_RECOGNIZER), nullptr, out()));
    EXPECT_EQ(run.kind, QU_TARGET_KIND_GESTURE);
    m()->endRun(engine, manager, &run);
    // A target whose type belongs to no kind is refused at the start of the run. The context is
    // the one already ended above, so it can be used again, and endRun is called after the refusal
    // as well.
    EXPECT_FALSE(m()->beginRun(engine, manager, &run, target(305), nullptr, out()));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_OBJECT_KIND);
    m()->endRun(engine, manager, &run);
    // Three cases for the type check: a type that does not fit a text target, one that does, and a
    // configuration with no type that still carries an Input-Type.
    put("t.conf", "Bundle-Name: t\n\nName: shape\nType: Shape\n\nName: line\nType: Text\n"
                  "Input-Type: SINGLE_LINE_TEXT\nConfiguration-Script: AddResDir .\n\nName: any\n"
                  "Input-Type: MULTIPLE_LINE_TEXT\nConfiguration-Script: AddResDir .\n");
    ConfigurationBundle* bundle = loadBundle(root + "/t.conf");
    ASSERT_NE(bundle, nullptr);
    FixtureTarget* text = target();
    EXPECT_FALSE(m()->configureTarget(engine, manager, bundle, "shape", text, out()));
    EXPECT_EQ(lastError(), QU_ERR_INVALID_STATE);
    EXPECT_EQ(said(), "error: invalid configuration type\n");
    EXPECT_TRUE(m()->configureTarget(engine, manager, bundle, "line", text, out()));
    EXPECT_EQ(text->inputType, QU_INPUT_TYPE_SINGLE_LINE_TEXT);
    // Type 0 suits any target; only a Text configuration sets the input type.
    EXPECT_TRUE(m()->configureTarget(engine, manager, bundle, "any", text, out()));
    // "any" asks for MULTIPLE_LINE_TEXT, so the value left by "line" proves that its Input-Type
    // was not applied.
    EXPECT_EQ(text->inputType, QU_INPUT_TYPE_SINGLE_LINE_TEXT);
    // Clears the error left by the refused "shape", so that the check at the end speaks only for
    // the two settings scripts.
    CoreServices_setError(engine, 0, nullptr);
    EXPECT_TRUE(m()->runSettingsScript(engine, manager, QU_TARGET_KIND_TEXT, "", nullptr, out()));
    EXPECT_TRUE(m()->runSettingsScript(engine, manager, QU_TARGET_KIND_TEXT, "AddResDir x", nullptr, out()));
    EXPECT_EQ(lastError(), QU_ERR_NONE);
}

}  // namespace
}  // namespace qu::test

namespace qu::test {
namespace {

// Every allocation of a configuration fails in turn: each attempt fails
// cleanly and gives back what it took, until one succeeds.
TEST_F(ManagerTest, EveryAllocationFailureOfAConfigurationIsClean) {
    mkdirs("bundles/res");
    put("bundles/res/r", "resource");
    // Covers a main script, a resource that loads and a mutable one that does not exist. The
    // missing r2 is skipped without failing the script.
    put("bundles/b.conf", "Bundle-Name: b\nConfiguration-Script: AddResDir res\n\nName: c\n"
                          "Configuration-Script: AddResource r\n AddMutableResource r2\n");
    addDirectory("bundles");
    ASSERT_TRUE(m()->setVariable(engine, manager, "v", "x"));
    FixtureTarget* t = target();
    // Back to nothing held: the target's resources and the cache.
    auto settle = [&] {
        // The test gives back the target's references itself, so the count must drop to zero or
        // they could be released a second time. The purge follows, so neither the target nor the
        // cache keeps a resource alive.
        for (uint32_t i = 0; i < t->attachedCount; ++i) RefCountedObject_release(engine, t->attached[i]);
        t->attachedCount = 0;
        ASSERT_TRUE(m()->purgeResources(engine, manager, 0));
    };
    // A first configuration fills the engine's shared tables.
    ASSERT_TRUE(m()->configureObject(engine, manager, "b", "c", t, out())) << said();
    settle();
    bool succeeded = false;
    // Each attempt lets one more allocation through before the failure. The bound only stops a
    // configuration that never succeeds, which the check after the loop then reports.
    for (int64_t n = 0; n < 5000 && !succeeded; ++n) {
        // Taken after settle, so the attempt starts with no resource held and any difference at
        // the end is a block it did not give back.
        int64_t before = CountingMemory::liveBlocks.load();
        CountingMemory::failAfter = n;
        succeeded = m()->configureObject(engine, manager, "b", "c", t, nullptr);
        // Failures are switched off before the checks and settle, which must be able to allocate
        // normally.
        CountingMemory::failAfter = -1;
        if (!succeeded) {
            EXPECT_NE(lastError(), QU_ERR_NONE) << n;
        }
        if (succeeded) {
            // Only "r" is attached, as r2 has no file. A success with another count would mean
            // that a failed allocation was swallowed.
            EXPECT_EQ(t->attachedCount, 1u);
        }
        settle();
        // Checked for the successful attempt as well as for the failed ones.
        EXPECT_EQ(CountingMemory::liveBlocks.load(), before) << n;
    }
    EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace qu::test
