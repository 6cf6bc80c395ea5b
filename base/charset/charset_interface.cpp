// ICharset: the entry points applications call on charset objects. Each
// resolves the engine handle (clearing the calling thread's last error),
// then the references, checks what it is given and calls the Charset
// service.
#include "base/charset/charset_object.h"

#include "core/api/api_support.h"
#include "core/engine/core_services.h"

namespace qu {
namespace {

bool recordReadable(EngineCore* engine, const MemoryStreamParams* record) {
    return record && CoreServices_isReadable(engine, record, sizeof *record);
}

// A NULL reference is the default charset, which must exist; otherwise the
// reference must resolve. Answers the object (not yet known to be a Charset).
void* resolveOrDefault(const ApiCall& call, ObjectReference* reference) {
    // The engine may be used only when the handle resolved, hence the test of call before the
    // default charset is fetched.
    if (!reference) return call ? Charset_getDefault(call.engine(), 1) : nullptr;
    return call.resolve(reference);
}

}  // namespace

// Failures answer kNoCodePoint, which is no valid code point. A NULL reference does not stand for
// the default charset here, since resolveOrDefault is not used.
uint32_t ICharset_getReplacementCharacter(ObjectReference* handle, ObjectReference* reference) {
    ApiCall call(handle);
    void* object = call.resolve(reference);
    if (!object) return kNoCodePoint;
    // A resolved reference may be an object of another type, so this check has to come before the
    // cast.
    if (!Charset_isCharset(call.engine(), object)) return call.fail(QU_ERR_NOT_SUPPORTED, kNoCodePoint);
    return Charset_getReplacementCharacter(call.engine(), static_cast<Charset*>(object));
}

bool ICharset_setReplacementCharacter(ObjectReference* handle, ObjectReference* reference, uint32_t codePoint) {
    ApiCall call(handle);
    void* object = call.resolve(reference);
    if (!object) return false;
    if (!Charset_isCharset(call.engine(), object)) return call.fail(QU_ERR_NOT_SUPPORTED);
    // Others that hold the charset rely on its replacement staying as it is.
    if (Counts_internal(RefCountedObject_getCounts(call.engine(), object)) != 0)
        return call.fail(QU_ERR_NOT_MODIFIABLE);
    return Charset_setReplacementCharacter(call.engine(), static_cast<Charset*>(object), codePoint);
}

// The order of checks decides which error the caller sees. A wrong object type is reported as
// QU_ERR_NOT_SUPPORTED for the source charset but as QU_ERR_INVALID_OBJECT_KIND for the target
// charset.
bool ICharset_transcode(ObjectReference* handle, ObjectReference* fromReference, const MemoryStreamParams* source,
                        ObjectReference* toReference, MemoryStreamParams* target) {
    ApiCall call(handle);
    EngineCore* engine = call.engine();
    void* from = resolveOrDefault(call, fromReference);
    if (!from) return false;
    if (!Charset_isCharset(engine, from)) return call.fail(QU_ERR_NOT_SUPPORTED);
    if (!recordReadable(engine, source)) return call.fail(QU_ERR_INVALID_POINTER);
    void* to = resolveOrDefault(call, toReference);
    if (!to) return false;
    if (!Charset_isCharset(engine, to)) return call.fail(QU_ERR_INVALID_OBJECT_KIND);
    // Only the first byte of the text is probed, because the size may be the all-ones value that
    // means the text ends at its first zero. An empty text may have a null pointer. Whether the
    // target record is writable is checked in Charset_transcode.
    if ((source->size != 0 && !CoreServices_isReadable(engine, source->data, 1)) ||
        !recordReadable(engine, target))
        return call.fail(QU_ERR_INVALID_POINTER);
    return Charset_transcode(engine, static_cast<Charset*>(from), source, static_cast<Charset*>(to), target);
}

int32_t ICharset_splitGraphemes(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* text,
                                uint32_t* ends, int32_t maximum) {
    ApiCall call(handle);
    // A bad handle must fail here, as a null object further down is taken for an unknown reference
    // and replaced by the default charset.
    if (!call) return -1;
    EngineCore* engine = call.engine();
    void* object = reference ? call.resolve(reference) : nullptr;
    if (!object) {
        // An unknown reference stands for the default charset here.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        object = Charset_getDefault(engine, 1);
        if (!object) return -1;
    }
    if (!Charset_isCharset(engine, object)) return call.fail(QU_ERR_NOT_SUPPORTED, -1);
    if (!recordReadable(engine, text)) return call.fail(QU_ERR_INVALID_POINTER, -1);
    // Empty text answers 0 before the data pointer, maximum and ends are looked at, so none of
    // them can make it fail.
    if (text->size == 0) return 0;
    if (!text->data) return call.fail(QU_ERR_INVALID_POINTER, -1);
    if (maximum < 0) return call.fail(QU_ERR_INVALID_ARGUMENT, -1);
    // The product is formed in 64 bits: a maximum of 0x7FFFFFFF gives 0x1FFFFFFFC bytes, which 32
    // bits would cut off. A null ends skips the check and is passed on as it is.
    if (ends && maximum > 0 && !CoreServices_isWritable(engine, ends, uint64_t(maximum) * sizeof *ends))
        return call.fail(QU_ERR_INVALID_POINTER, -1);
    uint32_t count = Charset_splitGraphemes(engine, static_cast<Charset*>(object), text, ends, maximum);
    // Clamped because a count such as 0x80000000 would turn negative in the cast and look like the
    // -1 that reports failure.
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(count);
}

bool ICharset_toUpper(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* language,
                      const MemoryStreamParams* text, MemoryStreamParams* target) {
    ApiCall call(handle);
    // Only the handle is checked here. The reference goes on unresolved and the records unchecked,
    // so those checks are left to the service.
    return call && Charset_toUpper(call.engine(), reference, language, text, target);
}

bool ICharset_toLower(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* language,
                      const MemoryStreamParams* text, MemoryStreamParams* target) {
    ApiCall call(handle);
    return call && Charset_toLower(call.engine(), reference, language, text, target);
}

// The entries are matched by position, so their order must follow the members of
// ICharsetFunctions. Two functions of the same signature, such as the last two, could be swapped
// without a compile error.
const ICharsetFunctions ICharset_functions = {
    ICharset_getReplacementCharacter, ICharset_setReplacementCharacter, ICharset_transcode,
    ICharset_splitGraphemes,          ICharset_toUpper,                 ICharset_toLower,
};

}  // namespace qu
