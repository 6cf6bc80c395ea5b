// Exported functions: loading and storing objects through caller callbacks
// (the file functions are in library/, over the media registry).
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
