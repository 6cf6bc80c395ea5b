/*
 * Converts text in both directions across JNI. JniUtf8Text encodes a Java string with its own
 * strict UTF-16 to UTF-8 loop into engine memory that its destructor frees, and reports the
 * outcome in a status that callers must test before they use the bytes. JniString_fromUtf8 goes
 * the other way through the engine's charset codecs, in one pass or two, and quNewStringUTF
 * exposes it to Java for a native address.
 */
#include "java/text/java_strings.h"

#include <cstring>

#include "base/charset/caller_text.h"
#include "base/charset/charset_registry.h"
#include "core/engine/core_services.h"
#include "core/memory/growth_rule.h"

namespace qu {
namespace {

bool isHigh(jchar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLow(jchar unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Standard UTF-8 of the units into out (room for 3 bytes a unit and the
// terminator); false at U+0000 or an unpaired surrogate.
bool Utf16_toUtf8(const jchar* units, jsize count, uint8_t* out) {
    for (jsize i = 0; i < count; ++i) {
        uint32_t c = units[i];
        if (c == 0) return false;
        if (isHigh(units[i])) {
            if (i + 1 >= count || !isLow(units[i + 1])) return false;
            // The low half is consumed here by ++i. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
            // = 0x1F600, which the last branch writes as four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
        } else if (isLow(units[i])) {
            return false;
        }
        if (c < 0x80) {
            *out++ = uint8_t(c);
        } else if (c < 0x800) {
            *out++ = uint8_t(0xC0 | c >> 6);
            *out++ = uint8_t(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = uint8_t(0xE0 | c >> 12);
            *out++ = uint8_t(0x80 | (c >> 6 & 0x3F));
            *out++ = uint8_t(0x80 | (c & 0x3F));
        } else {
            *out++ = uint8_t(0xF0 | c >> 18);
            *out++ = uint8_t(0x80 | (c >> 12 & 0x3F));
            *out++ = uint8_t(0x80 | (c >> 6 & 0x3F));
            *out++ = uint8_t(0x80 | (c & 0x3F));
        }
    }
    *out = 0;
    return true;
}

}  // namespace

JniUtf8Text::JniUtf8Text(JNIEnv* env, EngineCore* engine, jstring text) : engine_(engine) {
    if (!text) return;
    jsize count = env->GetStringLength(text);
    const jchar* units = env->GetStringChars(text, nullptr);
    if (!units) {
        status_ = kNoMemory;  // OutOfMemoryError pending
        return;
    }
    // Three bytes a unit is the worst case: a surrogate pair takes four bytes for two units. The
    // extra byte holds the terminator, so an empty string still gets a block.
    bytes_ = static_cast<uint8_t*>(CoreServices_allocate(engine, 1, uint64_t(count) * 3 + 1));
    // A refused text leaves a partly written block without terminator; it stays owned by bytes_
    // and goes with the destructor.
    if (!bytes_) status_ = kNoMemory;
    else if (!Utf16_toUtf8(units, count, bytes_)) status_ = kRefused;
    env->ReleaseStringChars(text, units);
}

JniUtf8Text::~JniUtf8Text() { CoreServices_free(engine_, bytes_); }

jstring JniString_fromUtf8(JNIEnv* env, const char* text) {
    if (!text) return nullptr;
    EngineCore* engine = QuilloraEngine->resolveEngine(nullptr, true);
    if (!engine) return nullptr;
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
    const CharsetCodec* utf16 = CharsetRegistry_byId(engine, QU_CHARSET_UTF16_LE);
    uint64_t length = std::strlen(text);
    MemoryStreamParams source = {reinterpret_cast<const uint8_t*>(text), length};
    // Starts at length + 1 bytes and grows by the growth rule to what the
    // first pass counted; the second pass then fits.
    uint32_t capacity = 0;
    uint8_t* units = nullptr;
    if (!GrowthRule_reserve(engine, units, capacity, length + 1)) return nullptr;
    MemoryStreamParams target = {units, capacity};
    bool converted = CallerText_transcode(engine, utf8, kDefaultReplacement, &source, utf16, kDefaultReplacement,
                                          &target);
    // A size above the capacity means the output did not fit. Three ASCII letters need 6 bytes as
    // UTF-16, more than the length + 1 = 4 first asked for.
    if (converted && target.size > capacity) {
        uint64_t needed = target.size;
        converted = GrowthRule_reserve(engine, units, capacity, needed);
        // The record is rebuilt because growing may move the block and the first pass left its
        // count in size.
        target = {units, capacity};
        converted = converted && CallerText_transcode(engine, utf8, kDefaultReplacement, &source, utf16,
                                                      kDefaultReplacement, &target);
    }
    jstring string = nullptr;
    if (converted) {
        // The units are little-endian, as jchar is on this platform.
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UTF-16LE units are jchar values");
        string = env->NewString(reinterpret_cast<const jchar*>(units), static_cast<jsize>(target.size / 2));
    }
    CoreServices_free(engine, units);
    return string;
}

}  // namespace qu

using namespace qu;

QU_NATIVE(jstring, quNewStringUTF)(JNIEnv* env, jclass, jlong address) {
    return JniString_fromUtf8(env, JniBinding_pointer<const char>(address));
}
