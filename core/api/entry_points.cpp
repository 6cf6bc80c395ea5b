// The attach-target, activation and running entry points.
#include "core/api/entry_points.h"

#include "core/stream/callback_guard.h"
#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/type/interface_record.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"

namespace qu {
namespace {

// A resolved call: the engine, the referenced object, the implementation
// table its class answers and the object that serves the interface (another
// one when the interface was attached to it at run time).
template <class Implementation>
struct EntryCall {
    EngineCore* engine = nullptr;
    void* object = nullptr;
    void* served = nullptr;
    const Implementation* impl = nullptr;
};

template <class Implementation>
bool Entry_resolve(ObjectReference* handle, ObjectReference* reference, uint32_t interfaceId,
                   EntryCall<Implementation>& call) {
    call.engine = Engine_resolveAndClear(handle, false);
    if (!call.engine) return false;
    call.object = ReferenceTable_resolve(call.engine, reference);
    if (!call.object) return false;
    call.impl = static_cast<const Implementation*>(
        Object_queryInstanceInterface(call.engine, call.object, interfaceId, &call.served));
    if (!call.impl || !call.served) {
        CoreServices_setError(call.engine, QU_ERR_NOT_SUPPORTED, nullptr);
        return false;
    }
    return true;
}

bool Progress_report(ProgressContext* context, uint32_t done, uint32_t total) {
    context->done = done;
    context->total = total;
    return Callback_guard(context->engine, false,
                          [&] { return context->callback(done, total, context->user); });
}

using Operation = bool (*)(EngineCore* engine, void* object, QuProgressAdapter progress, void* context);

// Runs a long operation with the caller's progress callback: a first report
// before anything happens (a stop there cancels the operation), and a last
// one when the operation succeeded without reporting its end.
bool Progress_run(EngineCore* engine, void* object, Operation operation, QuProgressAdapter adapter,
                  QuProgressCallback callback, void* user) {
    if (!callback) return operation(engine, object, nullptr, nullptr);
    ProgressContext context = {engine, callback, user, 0, 1};
    if (!Api_progressAdapter(0, 1, &context)) return false;  // cancelled before anything happened
    bool result = operation(engine, object, adapter, &context);
    if (result && context.done < context.total) {
        // Its answer changes nothing: the operation has ended.
        Callback_guard(engine, false, [&] { return callback(context.total, context.total, user); });
    }
    return result;
}

bool Activation_change(ObjectReference* handle, ObjectReference* reference, QuProgressCallback progress,
                       void* user, bool activate) {
    EntryCall<IActivatableImplementation> call;
    if (!Entry_resolve(handle, reference, kActivatableTypeId, call)) return false;
    Operation operation = activate ? call.impl->activate : call.impl->deactivate;
    if (!operation) {
        CoreServices_setError(call.engine, QU_ERR_NOT_SUPPORTED, nullptr);
        return false;
    }
    // Activation and deactivation refuse objects that another object holds.
    if (RefCountedObject_isHeld(call.engine, call.object)) {
        CoreServices_setError(call.engine, QU_ERR_NOT_MODIFIABLE, nullptr);
        return false;
    }
    if (call.impl->isActive(call.engine, call.served) == activate) {
        CoreServices_setError(call.engine, QU_ERR_INVALID_STATE, nullptr);
        return false;
    }
    return Progress_run(call.engine, call.served, operation, Api_progressAdapter, progress, user);
}

bool Attachment_change(ObjectReference* handle, ObjectReference* targetReference, ObjectReference* objectReference,
                       bool attach) {
    EntryCall<IAttachTargetImplementation> call;
    if (!Entry_resolve(handle, targetReference, kAttachTargetTypeId, call)) return false;
    void* object = ReferenceTable_resolve(call.engine, objectReference);
    if (!object) return false;
    if (object == call.object || object == call.served) {
        CoreServices_setError(call.engine, QU_ERR_INVALID_OBJECT_KIND, nullptr);
        return false;
    }
    auto operation = attach ? call.impl->attach : call.impl->detach;
    return operation(call.engine, call.served, object);
}

}  // namespace

bool Api_progressAdapter(uint32_t done, uint32_t total, void* raw) {
    auto* context = static_cast<ProgressContext*>(raw);
    bool goOn = Progress_report(context, done, total);
    if (!goOn && CoreServices_getError(context->engine, nullptr) == QU_ERR_NONE)
        CoreServices_setError(context->engine, QU_ERR_CANCELLED, nullptr);
    return goOn;
}

bool Api_runProgressAdapter(uint32_t done, uint32_t total, void* raw) {
    return Progress_report(static_cast<ProgressContext*>(raw), done, total);
}

bool IAttachTarget_attach(ObjectReference* engine, ObjectReference* target, ObjectReference* object) {
    return Attachment_change(engine, target, object, true);
}

bool IAttachTarget_detach(ObjectReference* engine, ObjectReference* target, ObjectReference* object) {
    return Attachment_change(engine, target, object, false);
}

int32_t IAttachTarget_getAttachedCount(ObjectReference* engine, ObjectReference* target) {
    EntryCall<IAttachTargetImplementation> call;
    if (!Entry_resolve(engine, target, kAttachTargetTypeId, call)) return -1;
    return call.impl->getAttachedCount(call.engine, call.served);
}

ObjectReference* IAttachTarget_getAttachedAt(ObjectReference* engine, ObjectReference* target, uint32_t index) {
    EntryCall<IAttachTargetImplementation> call;
    if (!Entry_resolve(engine, target, kAttachTargetTypeId, call)) return nullptr;
    void* object = call.impl->getAttachedAt(call.engine, call.served, index);
    if (!object) return nullptr;
    // The target still holds the object: an object without counts would get
    // an owned reference, whose release destroys it under the target.
    if (!RefCountedObject_isInstance(call.engine, object)) {
        CoreServices_setError(call.engine, QU_ERR_NOT_SUPPORTED, nullptr);
        return nullptr;
    }
    return ReferenceTable_makeReference(call.engine, object, kReferenceExternal);
}

int32_t IActivatable_isActive(ObjectReference* engine, ObjectReference* object) {
    EntryCall<IActivatableImplementation> call;
    if (!Entry_resolve(engine, object, kActivatableTypeId, call)) return -1;
    return call.impl->isActive(call.engine, call.served) ? 1 : 0;
}

bool IActivatable_activate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                           void* user) {
    return Activation_change(engine, object, progress, user, true);
}

bool IActivatable_deactivate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                             void* user) {
    return Activation_change(engine, object, progress, user, false);
}

bool IRunnable_run(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress, void* user) {
    EntryCall<IRunnableImplementation> call;
    if (!Entry_resolve(engine, object, kRunnableTypeId, call)) return false;
    return Progress_run(call.engine, call.served, call.impl->run, Api_runProgressAdapter, progress, user);
}

const IAttachTargetFunctions IAttachTarget_functions = {
    IAttachTarget_attach, IAttachTarget_detach, IAttachTarget_getAttachedCount, IAttachTarget_getAttachedAt,
};
const IActivatableFunctions IActivatable_functions = {
    IActivatable_isActive, IActivatable_activate, IActivatable_deactivate,
};
const IRunnableFunctions IRunnable_functions = {IRunnable_run};

constinit const TypeRecord IAttachTarget_typeRecord = InterfaceRecord(kAttachTargetTypeId, &IAttachTarget_functions);
constinit const TypeRecord IActivatable_typeRecord = InterfaceRecord(kActivatableTypeId, &IActivatable_functions);
constinit const TypeRecord IRunnable_typeRecord = InterfaceRecord(kRunnableTypeId, &IRunnable_functions);

}  // namespace qu
