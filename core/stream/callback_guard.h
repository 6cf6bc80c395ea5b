// Calls into caller callbacks. A C++ exception thrown by a callback stops at
// this boundary and becomes QU_ERR_INVALID_CALLBACK; hardware faults are not
// caught (signal handlers would break hosts such as a Java VM).
#pragma once

#include <quillora/quillora.h>

#include "core/engine/core_services.h"

namespace qu {

template <class Result, class Call>
Result Callback_guard(EngineCore* engine, Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return Error_fail(engine, QU_ERR_INVALID_CALLBACK, failure);
    }
}

}  // namespace qu
