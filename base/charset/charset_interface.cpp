// ICharset: the entry points applications call on charset objects. Each
// resolves the engine handle (clearing the calling thread's last error),
// then the references, checks what it is given and calls the Charset
// service.
#include "base/charset/charset_object.h"

#include "core/api/api_support.h"
#include "core/engine/core_services.h"
#include "core/engine/default_engine.h"
#include "core/object/reference_table.h"

namespace qu {
namespace {

bool recordReadable(EngineCore* engine, const MemoryStreamParams* record) {
    return record && CoreServices_isReadable(engine, record, sizeof *record);
}

// The object behind a reference the engine's table holds; NULL (error
// recorded) for NULL and for a reference it does not hold.
void* resolveHeld(EngineCore* engine, ObjectReference* reference) {
    if (!reference) return Api_fail(engine, QU_ERR_INVALID_OBJECT, nullptr);
    return ReferenceTable_resolve(engine, reference);
}

// A NULL reference is the default charset, which must exist; otherwise the
// reference must resolve. Answers the object (not yet known to be a Charset).
void* resolveOrDefault(EngineCore* engine, ObjectReference* reference) {
    if (!reference) return Charset_getDefault(engine, 1);
    return ReferenceTable_resolve(engine, reference);
}

}  // namespace

uint32_t ICharset_getReplacementCharacter(ObjectReference* handle, ObjectReference* reference) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return kNoCodePoint;
    void* object = resolveHeld(engine, reference);
    if (!object) return kNoCodePoint;
    if (!Charset_isCharset(engine, object)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, kNoCodePoint);
    return Charset_getReplacementCharacter(engine, static_cast<Charset*>(object));
}

bool ICharset_setReplacementCharacter(ObjectReference* handle, ObjectReference* reference, uint32_t codePoint) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return false;
    void* object = resolveHeld(engine, reference);
    if (!object) return false;
    if (!Charset_isCharset(engine, object)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, false);
    // Others that hold the charset rely on its replacement staying as it is.
    if (Counts_internal(RefCountedObject_getCounts(engine, object)) != 0)
        return Api_fail(engine, QU_ERR_NOT_MODIFIABLE, false);
    return Charset_setReplacementCharacter(engine, static_cast<Charset*>(object), codePoint);
}

bool ICharset_transcode(ObjectReference* handle, ObjectReference* fromReference, const MemoryStreamParams* source,
                        ObjectReference* toReference, MemoryStreamParams* target) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return false;
    void* from = resolveOrDefault(engine, fromReference);
    if (!from) return false;
    if (!Charset_isCharset(engine, from)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, false);
    if (!recordReadable(engine, source)) return Api_fail(engine, QU_ERR_INVALID_POINTER, false);
    void* to = resolveOrDefault(engine, toReference);
    if (!to) return false;
    if (!Charset_isCharset(engine, to)) return Api_fail(engine, QU_ERR_INVALID_OBJECT_KIND, false);
    if ((source->size != 0 && !CoreServices_isReadable(engine, source->data, 1)) ||
        !recordReadable(engine, target))
        return Api_fail(engine, QU_ERR_INVALID_POINTER, false);
    return Charset_transcode(engine, static_cast<Charset*>(from), source, static_cast<Charset*>(to), target);
}

int32_t ICharset_splitGraphemes(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* text,
                                uint32_t* ends, int32_t maximum) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    if (!engine) return -1;
    void* object = reference ? ReferenceTable_resolve(engine, reference) : nullptr;
    if (!object) {
        // An unknown reference stands for the default charset here.
        CoreServices_setError(engine, QU_ERR_NONE, nullptr);
        object = Charset_getDefault(engine, 1);
        if (!object) return -1;
    }
    if (!Charset_isCharset(engine, object)) return Api_fail(engine, QU_ERR_NOT_SUPPORTED, -1);
    if (!recordReadable(engine, text)) return Api_fail(engine, QU_ERR_INVALID_POINTER, -1);
    if (text->size == 0) return 0;
    if (!text->data) return Api_fail(engine, QU_ERR_INVALID_POINTER, -1);
    if (maximum < 0) return Api_fail(engine, QU_ERR_INVALID_ARGUMENT, -1);
    if (ends && maximum > 0 && !CoreServices_isWritable(engine, ends, uint64_t(maximum) * sizeof *ends))
        return Api_fail(engine, QU_ERR_INVALID_POINTER, -1);
    uint32_t count = Charset_splitGraphemes(engine, static_cast<Charset*>(object), text, ends, maximum);
    return count > 0x7FFFFFFFu ? 0x7FFFFFFF : int32_t(count);
}

bool ICharset_toUpper(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* language,
                      const MemoryStreamParams* text, MemoryStreamParams* target) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    return engine && Charset_toUpper(engine, reference, language, text, target);
}

bool ICharset_toLower(ObjectReference* handle, ObjectReference* reference, const MemoryStreamParams* language,
                      const MemoryStreamParams* text, MemoryStreamParams* target) {
    EngineCore* engine = Engine_resolveAndClear(handle, false);
    return engine && Charset_toLower(engine, reference, language, text, target);
}

const ICharsetFunctions ICharset_functions = {
    ICharset_getReplacementCharacter, ICharset_setReplacementCharacter, ICharset_transcode,
    ICharset_splitGraphemes,          ICharset_toUpper,                 ICharset_toLower,
};

}  // namespace qu
