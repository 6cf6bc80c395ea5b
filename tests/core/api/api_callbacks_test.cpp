// Caller callbacks that throw: the exception stops at the callback boundary
// and the operation fails with QU_ERR_INVALID_CALLBACK. Progress callbacks
// that record a code of their own before they answer.
#include <gtest/gtest.h>

#include <stdexcept>

#include "core/engine/default_engine.h"
#include "core/api/entry_points.h"

namespace qu {
namespace {

class ApiCallbackTest : public ::testing::Test {
protected:
    ObjectReference* handle = nullptr;
    void SetUp() override {
        handle = quCreateEngine(QU_ENGINE_VERSION, nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
    }
    void TearDown() override { EXPECT_TRUE(quDestroyEngine(handle)); }
};

TEST_F(ApiCallbackTest, ThrowingReadFailsTheLoad) {
    auto read = [](void*, uint64_t, void*) -> uint64_t { throw std::runtime_error("read"); };
    EXPECT_EQ(quLoadObject(handle, read, nullptr), nullptr);
    EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_CALLBACK);
}

TEST_F(ApiCallbackTest, ThrowingProgressStopsTheOperation) {
    EngineCore* engine = Engine_resolve(handle, false, true);
    auto progress = [](uint32_t, uint32_t, void*) -> bool { throw 7; };
    for (auto adapter : {Api_progressAdapter, Api_runProgressAdapter}) {
        ProgressContext context = {engine, progress, nullptr, 0, 1};
        EXPECT_FALSE(adapter(3, 4, &context));
        EXPECT_EQ(quGetError(handle), QU_ERR_INVALID_CALLBACK);  // not overwritten by a cancel
        EXPECT_EQ(context.done, 3u);
        EXPECT_EQ(context.total, 4u);
        quSetError(handle, QU_ERR_NONE);
    }
}

// A stop through the activation adapter is a cancel even when the callback
// recorded another code first; the run adapter leaves the callback's code,
// as does going on.
TEST_F(ApiCallbackTest, AStopThroughTheActivationAdapterIsACancel) {
    EngineCore* engine = Engine_resolve(handle, false, true);
    struct Case {
        QuProgressAdapter adapter;
        bool goOn;
        uint32_t left;
    };
    const Case cases[] = {
        {Api_progressAdapter, false, QU_ERR_CANCELLED},
        {Api_runProgressAdapter, false, QU_ERR_OUT_OF_RANGE},
        {Api_progressAdapter, true, QU_ERR_OUT_OF_RANGE},
        {Api_runProgressAdapter, true, QU_ERR_OUT_OF_RANGE},
    };
    for (const Case& c : cases) {
        // The callback records through the exported functions, as an
        // application would, and answers as the case says.
        struct Caller {
            ObjectReference* handle;
            bool goOn;
        } caller = {handle, c.goOn};
        auto progress = [](uint32_t, uint32_t, void* user) -> bool {
            auto* self = static_cast<Caller*>(user);
            quSetError(self->handle, QU_ERR_OUT_OF_RANGE);
            return self->goOn;
        };
        ProgressContext context = {engine, progress, &caller, 0, 1};
        EXPECT_EQ(c.adapter(2, 5, &context), c.goOn);
        EXPECT_EQ(quGetError(handle), c.left);
        quSetError(handle, QU_ERR_NONE);
    }
}

}  // namespace
}  // namespace qu
