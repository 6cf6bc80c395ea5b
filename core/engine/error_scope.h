// The error record around a call that may recover from failures inside
// it: what the caller's record held on entry comes back when the call
// succeeds, so a step that failed and was handled leaves no stale code for
// the next one to stumble on.
#pragma once

#include "core/engine/core_services.h"

namespace qu {

class ErrorScope {
public:
    explicit ErrorScope(EngineCore* engine) : engine_(engine), entry_(Error_current(engine)) {}
    // Puts back the code held on entry (its message does not come back).
    void recover() const {
        if (Error_current(engine_) != entry_) CoreServices_setError(engine_, entry_, nullptr);
    }
    template <class T>
    T succeed(T value) const {
        recover();
        return value;
    }
    // Whether something inside the scope recorded a code.
    bool raised() const { return Error_current(engine_) != entry_; }

private:
    EngineCore* engine_;
    uint32_t entry_;
};

}  // namespace qu
