// Entry points of the attach-target (152), activation (153) and running
// (164) interfaces: their public tables check the engine handle and the
// references, find the class's implementation table through the
// instance-aware interface query and call it with the object that serves
// the interface. Long operations report progress through the caller's
// callback, which can cancel them.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kAttachTargetTypeId = QU_TYPE_IATTACH_TARGET;
constexpr uint32_t kActivatableTypeId = QU_TYPE_IACTIVATABLE;
constexpr uint32_t kRunnableTypeId = QU_TYPE_IRUNNABLE;

// On the entry point's stack for one call.
struct ProgressContext {
    EngineCore* engine;
    QuProgressCallback callback;
    void* user;
    uint32_t done;   // the values of the last report; 0 and 1 before the first
    uint32_t total;
};

// Records QU_ERR_CANCELLED when the callback asks to stop.
bool Api_progressAdapter(uint32_t done, uint32_t total, void* context);
// Records nothing on a stop: the run implementation reports it itself.
bool Api_runProgressAdapter(uint32_t done, uint32_t total, void* context);

bool IAttachTarget_attach(ObjectReference* engine, ObjectReference* target, ObjectReference* object);
bool IAttachTarget_detach(ObjectReference* engine, ObjectReference* target, ObjectReference* object);
int32_t IAttachTarget_getAttachedCount(ObjectReference* engine, ObjectReference* target);
ObjectReference* IAttachTarget_getAttachedAt(ObjectReference* engine, ObjectReference* target, uint32_t index);
int32_t IActivatable_isActive(ObjectReference* engine, ObjectReference* object);
bool IActivatable_activate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                           void* user);
bool IActivatable_deactivate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                             void* user);
bool IRunnable_run(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress, void* user);

extern const IAttachTargetFunctions IAttachTarget_functions;
extern const IActivatableFunctions IActivatable_functions;
extern const IRunnableFunctions IRunnable_functions;
extern const TypeRecord IAttachTarget_typeRecord;
extern const TypeRecord IActivatable_typeRecord;
extern const TypeRecord IRunnable_typeRecord;

}  // namespace qu
