// Texts that callers of the public interfaces hand in and take out: a
// (charset or NULL, text record) pair read as NUL-terminated UTF-8, and
// UTF-8 written back into the caller's record in the caller's charset.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

// A caller's text as NUL-terminated UTF-8: the bytes themselves when they
// are UTF-8 and NUL-terminated, else a decoded copy that lives as long as
// this object. False (the error recorded) when the charset or the text is
// bad or memory fails.
class Utf8Argument {
public:
    Utf8Argument(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* text, bool allowEmpty);
    ~Utf8Argument();
    Utf8Argument(const Utf8Argument&) = delete;
    Utf8Argument& operator=(const Utf8Argument&) = delete;

    explicit operator bool() const { return text_ != nullptr; }
    const char* text() const { return text_; }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(text_); }
    const uint8_t* end() const { return bytes() + length_; }
    uint64_t length() const { return length_; }

private:
    EngineCore* engine_;
    ByteBuffer buffer_{};
    const char* text_ = nullptr;
    uint64_t length_ = 0;
};

// UTF-8 bytes out into the caller's record in the caller's charset.
bool Utf8Argument_encode(EngineCore* engine, const uint8_t* bytes, uint32_t length, ObjectReference* charset,
                         MemoryStreamParams* output);

}  // namespace qu
