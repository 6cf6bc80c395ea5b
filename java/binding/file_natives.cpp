// Natives that load and store objects through files. Paths and media types
// reach the engine as standard UTF-8 in its default charset.
#include <initializer_list>

#include "java/text/java_strings.h"

using namespace qu;

namespace {

// The path and the media type of one call, converted; false with the
// error recorded on the engine (QU_ERR_INVALID_ARGUMENT for a text the
// engine cannot be given) when either is unusable.
struct FileTexts {
    FileTexts(JNIEnv* env, EngineCore* engine, jstring pathText, jstring typeText)
        : path(env, engine, pathText), type(env, engine, typeText), hasType(typeText != nullptr) {}

    bool usable(ObjectReference* handle) const {
        for (JniUtf8Text::Status status : {path.status(), type.status()}) {
            if (status == JniUtf8Text::kOk) continue;
            if (status == JniUtf8Text::kRefused) QuilloraEngine->setError(handle, QU_ERR_INVALID_ARGUMENT);
            return false;
        }
        return true;
    }

    JniUtf8Text path;
    JniUtf8Text type;  // empty without a media type
    bool hasType;
};

}  // namespace

QU_NATIVE(jlong, quLoadObjectFromFile)(JNIEnv* env, jclass, jlong engine, jstring path, jstring mediaType) {
    if (!path) return 0;
    ObjectReference* handle = JniBinding_pointer(engine);
    EngineCore* core = QuilloraEngine->resolveEngine(handle, false);
    if (!core) return 0;
    FileTexts texts(env, core, path, mediaType);
    if (!texts.usable(handle)) return 0;
    MemoryStreamParams pathRecord = texts.path.record(), typeRecord = texts.type.record();
    return JniBinding_handle(quLoadObjectFromFile(handle, nullptr, &pathRecord, texts.hasType ? &typeRecord : nullptr));
}

QU_NATIVE(jboolean, quStoreObjectToFile)(JNIEnv* env, jclass, jlong engine, jlong object, jstring path,
                                         jstring mediaType) {
    if (!path) return JNI_FALSE;
    ObjectReference* handle = JniBinding_pointer(engine);
    EngineCore* core = QuilloraEngine->resolveEngine(handle, false);
    if (!core) return JNI_FALSE;
    FileTexts texts(env, core, path, mediaType);
    if (!texts.usable(handle)) return JNI_FALSE;
    MemoryStreamParams pathRecord = texts.path.record(), typeRecord = texts.type.record();
    return JniBinding_boolean(quStoreObjectToFile(handle, JniBinding_pointer(object), nullptr, &pathRecord,
                                                  texts.hasType ? &typeRecord : nullptr));
}
