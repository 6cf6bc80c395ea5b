// Text services of charset objects on caller text: splitting into grapheme
// clusters and case mapping with a language tag.
#include <cstring>

#include "base/unicode/case_mapping.h"
#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "core/engine/core_services.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

struct LanguagePrefix {
    // Two letters and the terminator; only the letters are compared.
    char text[3];
    uint32_t language;
};
constexpr LanguagePrefix kLanguagePrefixes[] = {
    {"lt", kCasingLanguageLithuanian},
    {"tr", kCasingLanguageTurkish},
    {"az", kCasingLanguageAzerbaijani},
};

// Destroys the strings made on the way out of a case mapping.
struct OwnedString {
    // The destructor also runs on early returns, and with a NULL string when creation failed.
    EngineCore* engine;
    EngineString* string;
    ~OwnedString() { TypeRegistry_destroyObject(engine, string); }
};

// Decodes the text into a string in the charset's own codec, maps that string to a new one and
// encodes the result into target. Tag, text and target all use the one charset behind reference.
// Both strings are temporary and go when the function returns.
bool mapCaseOfText(EngineCore* engine, ObjectReference* reference, const MemoryStreamParams* tag,
                   const MemoryStreamParams* text, MemoryStreamParams* target, uint32_t mode) {
    Charset* charset = Charset_resolve(engine, reference, QU_ERR_NOT_SUPPORTED);
    if (!charset) return false;
    if (!text || !CoreServices_isReadable(engine, text, sizeof *text))
        return Error_fail(engine, QU_ERR_INVALID_POINTER);
    OwnedString source{engine, EngineString_new(engine, charset->codec)};
    if (!source.string ||
        !Charset_decodeInto(engine, charset, text, &source.string->buffer, source.string->codec, kDecodeAllowEmpty))
        return false;
    uint32_t language = Charset_parseLanguage(engine, reference, tag);
    if (language == kNoLanguage) return false;
    OwnedString mapped{engine, EngineString_mapCase(engine, source.string, language, mode)};
    return mapped.string && Charset_encode(engine, mapped.string, reference, target);
}

}  // namespace

uint32_t Charset_splitGraphemes(EngineCore* engine, const Charset* charset, const MemoryStreamParams* text,
                                uint32_t* ends, int32_t maximum) {
    // The end is sought in whole code units, so the zero byte inside a UTF-16 "a" does not end the
    // text: the little-endian bytes 61 00 00 00 give a length of 2.
    uint64_t length = text->size == kTextUnknownSize ? Charset_unitLength(charset->codec, text->data) : text->size;
    // Buffer lengths have 32 bits. The 0 returned here is also the count for an empty text, so
    // only the recorded error tells them apart.
    if (length > 0xFFFFFFFFu) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, 0);
    // Borrows the caller's bytes without a copy, so nothing is freed afterwards.
    ByteBuffer buffer{const_cast<uint8_t*>(text->data), uint32_t(length), uint32_t(length)};
    GraphemeIterator it;
    UnicodeData_graphemesBegin(engine, &it, &buffer, charset->codec);
    uint32_t count = 0;
    while (UnicodeData_graphemesHasNext(engine, &it)) {
        UnicodeData_graphemesNext(engine, &it, nullptr, 0);
        // Counting goes on once ends is full: five clusters with a maximum of 2 fill two entries
        // and return 5. The 64-bit comparison makes a negative maximum store nothing; in 32 bits
        // it would turn into a huge unsigned one.
        if (ends && int64_t(count) < int64_t(maximum)) ends[count] = it.next.offset;
        if (count < 0xFFFFFFFFu) ++count;
    }
    return count;
}

uint32_t Charset_parseLanguage(EngineCore* engine, ObjectReference* reference, const MemoryStreamParams* tag) {
    if (!tag) return kCasingLanguageAny;
    if (!CoreServices_isReadable(engine, tag, sizeof *tag))
        return Error_fail(engine, QU_ERR_INVALID_POINTER, kNoLanguage);
    Charset* charset = Charset_resolve(engine, reference, QU_ERR_NOT_SUPPORTED);
    if (!charset) return kNoLanguage;
    ByteBuffer scratch{nullptr, 0, 0};
    // The tag is brought to UTF-8 so that its bytes can be compared with the prefixes, whatever
    // charset it came in.
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, kCharsetUtf8);
    uint32_t language = kNoLanguage;
    if (Charset_decodeInto(engine, charset, tag, &scratch, utf8, kDecodeAllowEmpty)) {
        const char* text = reinterpret_cast<const char*>(utf8->terminate(engine, &scratch));
        language = kCasingLanguageAny;
        // Only the first two bytes count, and case matters: "tr-TR" selects Turkish, while "TR",
        // "en" or an empty tag keeps kCasingLanguageAny.
        for (const LanguagePrefix& prefix : kLanguagePrefixes)
            if (std::strncmp(text, prefix.text, 2) == 0) language = prefix.language;
    }
    // Frees the scratch bytes whether or not decoding succeeded; text must not be used after this.
    CoreServices_free(engine, scratch.bytes);
    return language;
}

bool Charset_toUpper(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* language,
                     const MemoryStreamParams* text, MemoryStreamParams* target) {
    return mapCaseOfText(engine, charset, language, text, target, kCaseUpper);
}

bool Charset_toLower(EngineCore* engine, ObjectReference* charset, const MemoryStreamParams* language,
                     const MemoryStreamParams* text, MemoryStreamParams* target) {
    return mapCaseOfText(engine, charset, language, text, target, kCaseLower);
}

}  // namespace qu
