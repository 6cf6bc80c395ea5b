/*
 * Builds a small object in memory owned by the caller, through a class table, and checks what its
 * constructor finds, what a refusal leaves behind and when the guard destroys. The probe's
 * functions take orders and report through two globals, which the fixture resets before each test.
 */
#include "core/object/in_place.h"

#include <gtest/gtest.h>

#include "core/type/class_kit.h"

using namespace qu;

namespace {

// A class whose constructor can be told to refuse and whose destructor
// counts its runs.
struct Probe {
    const MethodTable* methods;
    // Holds what value was on entry to the constructor, before it is overwritten with 7.
    uint64_t seenAtConstruction;
    uint64_t value;
};

int gDestroyed = 0;
bool gRefuse = false;

bool Probe_construct(EngineCore*, void* object) {
    auto* probe = static_cast<Probe*>(object);
    probe->seenAtConstruction = probe->value;
    probe->value = 7;
    return !gRefuse;
}
void Probe_destroy(EngineCore*, void*) { ++gDestroyed; }

const MethodTable kProbeMethods = {Probe_destroy, nullptr};
const ConstructorTable kProbeConstructors = {Probe_construct, nullptr, nullptr};
const ClassTable kProbeClass = ClassKit_table(ClassKit_instanceSize<Probe>, &kProbeMethods, &kProbeConstructors);

class InPlaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDestroyed = 0;
        gRefuse = false;
    }
};

}  // namespace

TEST_F(InPlaceTest, ConstructionStartsFromZeroedMemoryWithTheMethodTable) {
    Probe probe;
    // Dirties the memory on purpose: without zeroing, the constructor would record 99 instead of
    // 0.
    probe.value = 99;
    ASSERT_TRUE(InPlace_construct(nullptr, &probe, sizeof probe, &kProbeClass));
    EXPECT_EQ(probe.methods, &kProbeMethods);
    EXPECT_EQ(probe.seenAtConstruction, 0u);
    EXPECT_EQ(probe.value, 7u);
    InPlace_destroy(nullptr, &probe);
    EXPECT_EQ(gDestroyed, 1);
}

// Every way out of a scope destroys what the guard holds, exactly once; a
// guard whose object was never built destroys nothing.
TEST_F(InPlaceTest, GuardDestroysOnlyWhatItHolds) {
    auto build = [](bool refuse) {
        gRefuse = refuse;
        Probe probe;
        InPlaceGuard guard(nullptr);
        if (!InPlace_construct(nullptr, &probe, sizeof probe, &kProbeClass)) return false;
        // Reached only after a successful construction. On a refusal the guard is still empty when
        // the scope ends, so the second call leaves gDestroyed at 1.
        guard.hold(&probe);
        return true;
    };
    EXPECT_TRUE(build(false));
    EXPECT_EQ(gDestroyed, 1);
    EXPECT_FALSE(build(true));
    EXPECT_EQ(gDestroyed, 1);
    gRefuse = false;
    {
        Probe probe;
        ASSERT_TRUE(InPlace_construct(nullptr, &probe, sizeof probe, &kProbeClass));
        // Declared after the probe, so it is destroyed before the probe's memory goes.
        InPlaceGuard guard(nullptr, &probe);
        EXPECT_EQ(gDestroyed, 1);
    }
    EXPECT_EQ(gDestroyed, 2);
}
