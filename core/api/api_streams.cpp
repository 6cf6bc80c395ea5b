// Exported functions: loading and storing objects through caller callbacks
// and through files.
#include "core/api/api_support.h"
#include "core/object/in_place.h"
#include "core/stream/callback_guard.h"
#include "core/stream/callback_stream.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/stream_base.h"

using namespace qu;

namespace {

// On the caller's stack for one call.
struct ApiCallbackContext {
    EngineCore* engine;
    void* callback;  // QuReadCallback or QuWriteCallback
    void* user;
};

uint64_t Api_readAdapter(void* buffer, uint64_t size, void* raw) {
    auto* context = static_cast<ApiCallbackContext*>(raw);
    auto read = reinterpret_cast<QuReadCallback>(context->callback);
    uint64_t delivered = Callback_guard(context->engine, uint64_t(0), [&] { return read(buffer, size, context->user); });
    // More than was asked means the callback wrote past the buffer or lies.
    if (delivered > size) return Error_fail(context->engine, QU_ERR_IO_FAILURE, uint64_t(0));
    return delivered;
}

uint64_t Api_writeAdapter(const void* buffer, uint64_t size, void* raw) {
    auto* context = static_cast<ApiCallbackContext*>(raw);
    auto write = reinterpret_cast<QuWriteCallback>(context->callback);
    uint64_t taken = Callback_guard(context->engine, uint64_t(0), [&] { return write(buffer, size, context->user); });
    return taken > size ? 0 : taken;
}

// Until the media registry exists no file can be loaded or stored; the
// arguments are still checked so that callers see their own mistakes first.
bool FileArguments_check(const ApiCall& call, ObjectReference* charset, const MemoryStreamParams* path) {
    if (!path) return call.fail(QU_ERR_INVALID_POINTER);
    if (!path->data) return call.fail(path->size == 0 ? QU_ERR_INVALID_ARGUMENT : QU_ERR_INVALID_POINTER);
    bool empty = path->size == 0 || (path->size == UINT64_MAX && path->data[0] == 0);
    if (empty) return call.fail(QU_ERR_INVALID_ARGUMENT);
    if (charset && !call.object(charset)) return false;
    CoreServices_setError(call.engine(), QU_ERR_NOT_SUPPORTED, "Files cannot be loaded or stored: no media registry.");
    return false;
}

}  // namespace

QU_API ObjectReference* quLoadObject(ObjectReference* handle, QuReadCallback read, void* user) {
    ApiCall call(handle);
    if (!call) return nullptr;
    if (!read) return call.fail(QU_ERR_INVALID_CALLBACK, nullptr);
    EngineCore* engine = call.engine();
    ApiCallbackContext context = {engine, reinterpret_cast<void*>(read), user};
    StreamCallbackParams params = {reinterpret_cast<void*>(&Api_readAdapter), &context};
    CallbackInputStream stream;
    if (!InPlace_constructWith(engine, &stream, sizeof stream, &CallbackInputStream_classTable, &params,
                               sizeof params))
        return nullptr;
    void* object = ObjectReader_loadObject(engine, &stream.base, 0);
    InPlace_destroy(engine, &stream);
    return Api_handOut(engine, object);
}

QU_API bool quStoreObject(ObjectReference* handle, ObjectReference* reference, QuWriteCallback write, void* user) {
    ApiCall call(handle);
    void* object = call.object(reference);
    if (!object) return false;
    if (!write) return call.fail(QU_ERR_INVALID_CALLBACK);
    EngineCore* engine = call.engine();
    ApiCallbackContext context = {engine, reinterpret_cast<void*>(write), user};
    StreamCallbackParams params = {reinterpret_cast<void*>(&Api_writeAdapter), &context};
    CallbackOutputStream stream;
    if (!InPlace_constructWith(engine, &stream, sizeof stream, &CallbackOutputStream_classTable, &params,
                               sizeof params))
        return false;
    bool stored = ObjectWriter_storeObject(engine, &stream.base, object, 0);
    InPlace_destroy(engine, &stream);
    return stored;
}

QU_API ObjectReference* quLoadObjectFromFile(ObjectReference* handle, ObjectReference* charset,
                                             const MemoryStreamParams* path, const MemoryStreamParams* mediaType) {
    ApiCall call(handle);
    if (call) FileArguments_check(call, charset, path);
    return nullptr;
}

QU_API bool quStoreObjectToFile(ObjectReference* handle, ObjectReference* reference, ObjectReference* charset,
                                const MemoryStreamParams* path, const MemoryStreamParams* mediaType) {
    ApiCall call(handle);
    return call.object(reference) && FileArguments_check(call, charset, path);
}
