// Objects made in memory of the caller's (a stack frame, a member), not
// through the registry: streams, readers and writers that live only for one
// call, and the guard that destroys them on every way out.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// Zeroes the memory, sets the method table and runs the constructor. false
// when the constructor refused (it recorded why); the memory then holds no
// object.
bool InPlace_construct(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable);
bool InPlace_constructWith(EngineCore* engine, void* memory, uint64_t size, const ClassTable* classTable,
                           const void* params, uint64_t paramsSize);
// Runs the object's destructor chain; the memory stays the caller's.
inline void InPlace_destroy(EngineCore* engine, void* object) {
    (*static_cast<const MethodTable* const*>(object))->destroy(engine, object);
}

// Destroys the object it holds when it goes out of scope: a failure path
// after construction needs no destroy of its own.
class InPlaceGuard {
public:
    explicit InPlaceGuard(EngineCore* engine, void* object = nullptr) : engine_(engine), object_(object) {}
    ~InPlaceGuard() {
        if (object_) InPlace_destroy(engine_, object_);
    }
    InPlaceGuard(const InPlaceGuard&) = delete;
    InPlaceGuard& operator=(const InPlaceGuard&) = delete;

    // Takes on an object constructed after the guard was made.
    void hold(void* object) { object_ = object; }

private:
    EngineCore* engine_;
    void* object_;
};

}  // namespace qu
