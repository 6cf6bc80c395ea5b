// The attach-target, activation and running entry points.
#include "core/api/entry_points.h"

#include <optional>

#include "core/api/api_support.h"
#include "core/stream/callback_guard.h"
#include "core/engine/core_services.h"
#include "core/type/class_kit.h"
#include "core/object/ref_counted_object.h"
#include "core/object/reference_table.h"

namespace qu {
namespace {

// The caller's answer to a report; none when the callback faulted (the
// fault is recorded).
std::optional<bool> Progress_report(ProgressContext* context, uint32_t done, uint32_t total) {
    context->done = done;
    context->total = total;
    return Callback_guard(context->engine, std::optional<bool>(),
                          [&]() -> std::optional<bool> { return context->callback(done, total, context->user); });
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
    ApiCall call(handle);
    ServedInterface<IActivatableImplementation> activatable;
    if (!call.implementation(reference, kActivatableTypeId, activatable)) return false;
    Operation operation = activate ? activatable.impl->activate : activatable.impl->deactivate;
    if (!operation) return call.fail(QU_ERR_NOT_SUPPORTED);
    // Activation and deactivation refuse objects that another object holds.
    if (RefCountedObject_isHeld(call.engine(), activatable.object)) return call.fail(QU_ERR_NOT_MODIFIABLE);
    if (activatable.impl->isActive(call.engine(), activatable.served) == activate)
        return call.fail(QU_ERR_INVALID_STATE);
    return Progress_run(call.engine(), activatable.served, operation, Api_progressAdapter, progress, user);
}

bool Attachment_change(ObjectReference* handle, ObjectReference* targetReference, ObjectReference* objectReference,
                       bool attach) {
    ApiCall call(handle);
    ServedInterface<IAttachTargetImplementation> target;
    if (!call.implementation(targetReference, kAttachTargetTypeId, target)) return false;
    void* object = call.resolve(objectReference);
    if (!object) return false;
    if (object == target.object || object == target.served) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    auto operation = attach ? target.impl->attach : target.impl->detach;
    return operation(call.engine(), target.served, object);
}

}  // namespace

bool Api_progressAdapter(uint32_t done, uint32_t total, void* raw) {
    auto* context = static_cast<ProgressContext*>(raw);
    std::optional<bool> goOn = Progress_report(context, done, total);
    // A stop that the caller asks for is a cancel, whatever it recorded first.
    if (goOn && !*goOn) CoreServices_setError(context->engine, QU_ERR_CANCELLED, nullptr);
    return goOn.value_or(false);
}

bool Api_runProgressAdapter(uint32_t done, uint32_t total, void* raw) {
    return Progress_report(static_cast<ProgressContext*>(raw), done, total).value_or(false);
}

bool IAttachTarget_attach(ObjectReference* engine, ObjectReference* target, ObjectReference* object) {
    return Attachment_change(engine, target, object, true);
}

bool IAttachTarget_detach(ObjectReference* engine, ObjectReference* target, ObjectReference* object) {
    return Attachment_change(engine, target, object, false);
}

int32_t IAttachTarget_getAttachedCount(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ServedInterface<IAttachTargetImplementation> target;
    if (!call.implementation(reference, kAttachTargetTypeId, target)) return -1;
    return target.impl->getAttachedCount(call.engine(), target.served);
}

ObjectReference* IAttachTarget_getAttachedAt(ObjectReference* handle, ObjectReference* reference, uint32_t index) {
    ApiCall call(handle);
    ServedInterface<IAttachTargetImplementation> target;
    if (!call.implementation(reference, kAttachTargetTypeId, target)) return nullptr;
    void* object = target.impl->getAttachedAt(call.engine(), target.served, index);
    if (!object) return nullptr;
    // The target still holds the object: an object without counts would get
    // an owned reference, whose release destroys it under the target.
    if (!RefCountedObject_isInstance(call.engine(), object)) return call.fail(QU_ERR_NOT_SUPPORTED, nullptr);
    return ReferenceTable_makeReference(call.engine(), object, kReferenceExternal);
}

int32_t IActivatable_isActive(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    ServedInterface<IActivatableImplementation> activatable;
    if (!call.implementation(reference, kActivatableTypeId, activatable)) return -1;
    return activatable.impl->isActive(call.engine(), activatable.served) ? 1 : 0;
}

bool IActivatable_activate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                           void* user) {
    return Activation_change(engine, object, progress, user, true);
}

bool IActivatable_deactivate(ObjectReference* engine, ObjectReference* object, QuProgressCallback progress,
                             void* user) {
    return Activation_change(engine, object, progress, user, false);
}

bool IRunnable_run(ObjectReference* handle, ObjectReference* reference, QuProgressCallback progress, void* user) {
    ApiCall call(handle);
    ServedInterface<IRunnableImplementation> runnable;
    if (!call.implementation(reference, kRunnableTypeId, runnable)) return false;
    return Progress_run(call.engine(), runnable.served, runnable.impl->run, Api_runProgressAdapter, progress, user);
}

const IAttachTargetFunctions IAttachTarget_functions = {
    IAttachTarget_attach, IAttachTarget_detach, IAttachTarget_getAttachedCount, IAttachTarget_getAttachedAt,
};
const IActivatableFunctions IActivatable_functions = {
    IActivatable_isActive, IActivatable_activate, IActivatable_deactivate,
};
const IRunnableFunctions IRunnable_functions = {IRunnable_run};

constinit const TypeRecord IAttachTarget_typeRecord = ClassKit_interface(kAttachTargetTypeId, &IAttachTarget_functions);
constinit const TypeRecord IActivatable_typeRecord = ClassKit_interface(kActivatableTypeId, &IActivatable_functions);
constinit const TypeRecord IRunnable_typeRecord = ClassKit_interface(kRunnableTypeId, &IRunnable_functions);

}  // namespace qu
