// Dictionary (type 38): the abstract base of the string-keyed dictionaries,
// TrieDictionary (39) and HashDictionary (40). Keys are engine strings,
// values u64 (0 for a new entry); entries stay valid until removed or until
// the dictionary is destroyed. Not reference counted; no locks.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kDictionaryTypeId = QU_TYPE_DICTIONARY;
constexpr uint32_t kTrieDictionaryTypeId = QU_TYPE_TRIE_DICTIONARY;
constexpr uint32_t kHashDictionaryTypeId = QU_TYPE_HASH_DICTIONARY;

using ::Dictionary;
using ::DictionaryCallback;
using ::DictionaryEntry;
using ::DictionaryMethods;

// A key's bytes in a wanted codec: the string's own bytes when it is in that
// codec, else a converted copy that lives as long as this value.
class DictionaryKey {
public:
    explicit DictionaryKey(EngineCore* engine) : engine_(engine) {}
    ~DictionaryKey();
    DictionaryKey(const DictionaryKey&) = delete;
    DictionaryKey& operator=(const DictionaryKey&) = delete;

    // False (error recorded) when memory runs out or a code point of the key
    // has no form in the codec: writing the replacement in its place would
    // make distinct keys one.
    bool convert(const EngineString* key, const CharsetCodec* codec);
    const uint8_t* bytes() const { return bytes_; }
    uint32_t length() const { return length_; }

private:
    EngineCore* engine_;
    ByteBuffer converted_{};
    const uint8_t* bytes_ = nullptr;
    uint32_t length_ = 0;
};

inline const DictionaryMethods* Dictionary_methods(const Dictionary* dictionary) {
    return reinterpret_cast<const DictionaryMethods*>(dictionary->methods);
}

extern const TypeRecord Dictionary_typeRecord;

}  // namespace qu
