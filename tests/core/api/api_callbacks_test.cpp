// Caller callbacks that throw: the exception stops at the callback boundary
// and the operation fails with QU_ERR_INVALID_CALLBACK.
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

}  // namespace
}  // namespace qu
