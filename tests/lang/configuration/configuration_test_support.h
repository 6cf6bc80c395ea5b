// A configuration manager over a temporary directory, a string printer for
// its messages, and fixture targets: classes registered under the target
// type ids that log every attach and detach and take the input-type
// property, as a recognizer of a component library would.
#pragma once

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "core/text/string_printer.h"
#include "core/type/type_registry.h"
#include "io/zip/zip_test_support.h"
#include "lang/configuration/configuration_manager.h"
#include "lang/configuration/resource_cache.h"

namespace qu::test {

// Gives each test a configuration manager, a printer that collects its messages and registered
// target classes, with helpers that make directories, run scripts and read back the output. The
// target functions are reached through tables: a type record leads to the class table with
// construction, interface query and property lookup, and the method table leads to destruction. A
// target holds a reference to each attached object until detach or destruction. SetUp registers
// the classes before any target is created, and TearDown gives the objects back before the base
// fixture ends.
constexpr uint32_t kMaxAttached = 256;

// base comes first because pointers to this struct are also passed on as reference-counted
// objects. The fields from attached onwards are plain data that the constructor clears in one go.
struct FixtureTarget {
    RefCountedObject base;
    void* attached[kMaxAttached];
    uint32_t attachedCount;
    uint32_t attachCalls;
    uint32_t detachCalls;
    uint32_t inputType;
};

// Room is checked before the retain, so an attach refused for a full array leaves no reference
// behind. An object attached twice takes two slots and two references.
inline bool FixtureTarget_attach(EngineCore* engine, void* target, void* object) {
    auto* t = static_cast<FixtureTarget*>(target);
    if (t->attachedCount == kMaxAttached || !RefCountedObject_retain(engine, object)) return false;
    t->attached[t->attachedCount++] = object;
    ++t->attachCalls;
    return true;
}
inline bool FixtureTarget_detach(EngineCore* engine, void* target, void* object) {
    auto* t = static_cast<FixtureTarget*>(target);
    ++t->detachCalls;
    for (uint32_t i = 0; i < t->attachedCount; ++i)
        if (t->attached[i] == object) {
            // The last entry fills the gap, so detaching changes the order: A, B, C without A
            // becomes C, B. An object attached twice loses one entry per call.
            t->attached[i] = t->attached[--t->attachedCount];
            RefCountedObject_release(engine, object);
            return true;
        }
    return false;
}
inline int32_t FixtureTarget_count(EngineCore*, void* target) {
    return int32_t(static_cast<FixtureTarget*>(target)->attachedCount);
}
inline void* FixtureTarget_get(EngineCore*, void* target, uint32_t index) {
    auto* t = static_cast<FixtureTarget*>(target);
    return index < t->attachedCount ? t->attached[index] : nullptr;
}
inline constexpr IAttachTargetImplementation kFixtureAttach = {FixtureTarget_attach, FixtureTarget_detach,
                                                              FixtureTarget_count, FixtureTarget_get};
inline bool FixtureTarget_setInputType(EngineCore*, void* context, const void* value) {
    static_cast<FixtureTarget*>(context)->inputType = *static_cast<const uint32_t*>(value);
    return true;
}
inline constexpr PropertyEntry kInputTypeEntry = {QU_PROP_TEXT_INPUT_TYPE, 4, nullptr, FixtureTarget_setInputType, 1};
// Other ids return false with entry and context left as they were. The context is the target
// itself, which the setter casts back.
inline bool FixtureTarget_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry,
                                       void** context) {
    if (id != QU_PROP_TEXT_INPUT_TYPE) return false;
    *entry = &kInputTypeEntry;
    *context = object;
    return true;
}
// The attached references go first and the base part last, since the array that lists them is part
// of the object being destroyed.
inline void FixtureTarget_destroy(EngineCore* engine, void* object) {
    auto* t = static_cast<FixtureTarget*>(object);
    for (uint32_t i = 0; i < t->attachedCount; ++i) RefCountedObject_release(engine, t->attached[i]);
    t->attachedCount = 0;
    RefCountedObject_destroy(engine, object);
}
inline bool FixtureTarget_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* t = static_cast<FixtureTarget*>(object);
    // Clears from attached to the end of the struct and leaves base alone, which was constructed
    // just above. A field with a constructor of its own could not stand in that range.
    std::memset(t->attached, 0, sizeof *t - offsetof(FixtureTarget, attached));
    return true;
}
inline const void* FixtureTarget_query(EngineCore*, uint32_t id) {
    return id == QU_TYPE_IATTACH_TARGET ? &kFixtureAttach : nullptr;
}

// One record per target type id the tests configure.
struct FixtureRecords {
    // Left empty by fixtureRecords; registerTargets fills these in before it registers the records
    // that lead to them.
    MethodTable methods[4];
    ClassTable classes[4];
    TypeRecord records[4];
};

inline const FixtureRecords& fixtureRecords() {
    static FixtureRecords r = [] {
        FixtureRecords made{};
        constexpr uint32_t ids[4] = {QU_TYPE_TEXT_RECOGNIZER, QU_TYPE_GESTURE_RECOGNIZER, QU_TYPE_SHAPE_RECOGNIZER, 305};
        // Static because the class tables keep its address after the lambda has returned.
        static const ConstructorTable constructors = {FixtureTarget_construct, nullptr, nullptr};
        for (int i = 0; i < 4; ++i) {
            made.classes[i] = ClassTable{ClassKit_instanceSize<FixtureTarget>, &made.methods[i], &constructors,
                                         FixtureTarget_query, FixtureTarget_findProperty, nullptr};
            made.records[i] = ClassKit_class(ids[i], kRefCountedObjectTypeId, &made.classes[i]);
        }
        return made;
    }();
    return r;
}

class ConfigurationTest : public ZipTest {
protected:
    ConfigurationManager* manager = nullptr;
    StringPrinter* printer = nullptr;
    std::vector<FixtureTarget*> targets;

    void SetUp() override {
        ZipTest::SetUp();
        ASSERT_TRUE(registerTargets());
        manager = static_cast<ConfigurationManager*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kConfigurationManagerTypeId)));
        ASSERT_NE(manager, nullptr);
        ASSERT_TRUE(RefCountedObject_retain(engine, manager));
        printer = static_cast<StringPrinter*>(
            TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId)));
        ASSERT_NE(printer, nullptr);
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    // The null checks matter because an ASSERT in SetUp can leave early, and TearDown still runs
    // then. The clock is set back here so that one set by a test does not reach the next.
    void TearDown() override {
        ResourceCache_setClock(nullptr);
        for (FixtureTarget* t : targets) RefCountedObject_release(engine, t);
        if (printer) TypeRegistry_destroyObject(engine, printer);
        if (manager) RefCountedObject_release(engine, manager);
        EXPECT_EQ(chdir("/"), 0);
        ZipTest::TearDown();
    }
    // The target classes of the suite; suites with a fixture of their own
    // register theirs instead.
    virtual bool registerTargets() {
        auto& records = const_cast<FixtureRecords&>(fixtureRecords());
        for (int i = 0; i < 4; ++i) {
            records.methods[i] = MethodTable{FixtureTarget_destroy, &records.records[i]};
            if (!TypeRegistry_register(engine, &records.records[i])) return false;
        }
        return true;
    }
    const ConfigurationManagerMethods* m() { return ConfigurationManager_methods(manager); }
    TextPrinter* out() { return &printer->base; }
    // Flushes first so that buffered output is included, copies the text and then clears the
    // printer, so each call returns what was printed since the last one.
    std::string said() {
        TextPrinter_flush(engine, out());
        std::string text = reinterpret_cast<const char*>(StringPrinter_getText(engine, printer));
        StringPrinter_clear(engine, printer);
        return text;
    }
    // The fixture keeps the reference until TearDown, so a test must not release the pointer it
    // gets.
    FixtureTarget* target(uint32_t typeId = QU_TYPE_TEXT_RECOGNIZER) {
        auto* t = static_cast<FixtureTarget*>(TypeRegistry_createDefault(engine, TypeRegistry_find(engine, typeId)));
        EXPECT_NE(t, nullptr);
        if (t) {
            RefCountedObject_retain(engine, t);
            targets.push_back(t);
        }
        return t;
    }
    void mkdirs(const std::string& relative) {
        std::string command = "mkdir -p '" + root + "/" + relative + "'";
        // An ASSERT here leaves just this helper; the test goes on with the failure recorded.
        ASSERT_EQ(system(command.c_str()), 0);
    }
    void addDirectory(const std::string& relative) {
        ASSERT_TRUE(m()->addResourceDirectory(engine, manager, (root + "/" + relative).c_str()));
    }
    // Runs a script in a run of its own on the target (NULL: a Text run
    // without one); the messages, then the result.
    bool run(const std::string& script, FixtureTarget* on = nullptr, Path* source = nullptr) {
        RunContext context;
        if (on) EXPECT_TRUE(m()->beginRun(engine, manager, &context, on, nullptr, out()));
        else m()->initRunContext(engine, manager, &context, QU_TARGET_KIND_TEXT, nullptr, out());
        bool ok = m()->runScript(engine, manager, &context, script.c_str(), source);
        // Read before endRun and put back after it, so a test that calls lastError() sees what the
        // script left and not what ending the run may set.
        uint32_t code = lastError();
        m()->endRun(engine, manager, &context);
        CoreServices_setError(engine, code, nullptr);
        return ok;
    }
};

}  // namespace qu::test
