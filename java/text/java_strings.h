// Texts between Java strings and the engine. Java strings are UTF-16; paths
// and media types go to the engine as standard UTF-8 (not the JVM's
// modified UTF-8, which writes a character outside the basic plane as two
// surrogate sequences), and engine texts come back through the engine's
// own UTF-8 and UTF-16LE codecs.
#pragma once

#include "java/binding/jni_binding.h"

namespace qu {

// A Java string as NUL-terminated UTF-8 in engine memory, freed with the
// holder; a null string holds nothing and is kOk.
class JniUtf8Text {
public:
    enum Status { kOk, kRefused, kNoMemory };
    JniUtf8Text(JNIEnv* env, EngineCore* engine, jstring text);
    ~JniUtf8Text();
    JniUtf8Text(const JniUtf8Text&) = delete;
    JniUtf8Text& operator=(const JniUtf8Text&) = delete;

    // kRefused for U+0000 (it would cut the text short) or an unpaired
    // surrogate; kNoMemory with the error recorded.
    Status status() const { return status_; }
    // The text record {bytes, NUL-terminated}.
    MemoryStreamParams record() const { return {bytes_, ~uint64_t(0)}; }

private:
    EngineCore* engine_;
    uint8_t* bytes_ = nullptr;
    Status status_ = kOk;
};

// A Java string of the NUL-terminated UTF-8 text at the address; NULL for
// address 0, malformed UTF-8 or no memory.
jstring JniString_fromUtf8(JNIEnv* env, const char* text);

}  // namespace qu
