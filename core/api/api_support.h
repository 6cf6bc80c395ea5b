// What the exported functions and the interface entry points share: the
// prologue that resolves the engine handle and the references a call takes,
// and handing new objects out as references.
#pragma once

#include <quillora/quillora.h>

#include "core/engine/core_services.h"

namespace qu {

// An object and what it answers for an interface: the implementation table
// of its class and the object that serves the interface (another one when
// the interface was attached to the object at run time).
template <class Implementation>
struct ServedInterface {
    void* object = nullptr;
    void* served = nullptr;
    const Implementation* impl = nullptr;
};

// One call of an exported function or an interface entry point. Making it
// resolves the engine handle, which clears the calling thread's last error
// (an invalid handle is recorded in the default engine). Each step below
// records why it fails and answers NULL or false; on a call whose handle did
// not resolve they answer so at once and record nothing, so a prologue reads
//     ApiCall call(handle);
//     auto* printer = call.instanceOf<TextPrinter>(reference, kTextPrinterTypeId);
//     if (!printer) return false;
class ApiCall {
public:
    explicit ApiCall(ObjectReference* handle, bool allowDefaultEngine = false);

    explicit operator bool() const { return engine_ != nullptr; }
    EngineCore* engine() const { return engine_; }

    // The object behind a reference that the engine's table holds
    // (QU_ERR_INVALID_OBJECT otherwise).
    void* resolve(ObjectReference* reference) const;
    // As resolve, refusing a reference that holds an engine
    // (QU_ERR_INVALID_OBJECT_KIND): the exported functions act on objects.
    void* object(ObjectReference* reference) const;
    // The object when it is an instance of the type; NULL with `code`
    // recorded otherwise, and NULL for no object.
    template <class T = void>
    T* as(void* object, uint32_t typeId, uint32_t code = QU_ERR_NOT_SUPPORTED) const {
        return static_cast<T*>(checkInstance(object, typeId, code));
    }
    // The referenced object when it is an instance of the type.
    template <class T = void>
    T* instanceOf(ObjectReference* reference, uint32_t typeId, uint32_t code = QU_ERR_NOT_SUPPORTED) const {
        return as<T>(resolve(reference), typeId, code);
    }
    // What the referenced object answers for the interface; false with
    // QU_ERR_NOT_SUPPORTED when nothing serves it.
    template <class Implementation>
    bool implementation(ObjectReference* reference, uint32_t interfaceId,
                        ServedInterface<Implementation>& found) const {
        found.impl = static_cast<const Implementation*>(serve(reference, interfaceId, &found.object, &found.served));
        return found.impl != nullptr;
    }
    // Records the code and answers the failure value; only on a resolved call.
    template <class Result = bool>
    Result fail(uint32_t code, Result failure = Result{}) const {
        return Error_fail(engine_, code, failure);
    }

private:
    void* checkInstance(void* object, uint32_t typeId, uint32_t code) const;
    const void* serve(ObjectReference* reference, uint32_t interfaceId, void** object, void** served) const;

    EngineCore* engine_;
};

// The object behind a reference, refusing one that holds an engine; for code
// that already runs inside a call (ApiCall::object).
void* Api_resolveObject(EngineCore* engine, ObjectReference* reference);
// A new reference to a new object for the caller: external for a
// reference-counted object, owned otherwise (it has no counts to take).
// When no reference can be made the object is destroyed and NULL answered.
ObjectReference* Api_handOut(EngineCore* engine, void* object);

// The exported creation function refuses a NULL parameter block: a
// constructor reads the block it is given. A parameter constructor that takes
// no block as a choice of its own (a Charset without a name is UTF-8) says so
// with a static entry beside it, which lists itself while the library loads.
using ParamsConstructor = bool (*)(EngineCore* engine, void* object, const void* params, uint64_t size);
struct NullBlockConstructor {
    explicit NullBlockConstructor(ParamsConstructor constructor);
    ParamsConstructor constructor;
    const NullBlockConstructor* next;
};
bool Api_acceptsNullBlock(ParamsConstructor constructor);

}  // namespace qu
