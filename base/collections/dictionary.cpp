// The abstract dictionary class and the key conversion its kinds share.
#include "base/collections/dictionary.h"

#include "base/charset/codec_support.h"
#include "core/engine/core_services.h"
#include "core/object/object.h"
#include "core/type/class_kit.h"

namespace qu {
namespace {

const DictionaryMethods Dictionary_methodTable = {
    {Object_destroy, &Dictionary_typeRecord}, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
const ConstructorTable Dictionary_constructors = {Object_construct, nullptr, nullptr};
const ClassTable Dictionary_classTable =
    ClassKit_table(ClassKit_instanceSize<Dictionary>, &Dictionary_methodTable.header, &Dictionary_constructors);

}  // namespace

DictionaryKey::~DictionaryKey() { CoreServices_free(engine_, converted_.bytes); }

bool DictionaryKey::convert(const EngineString* key, const CharsetCodec* codec) {
    if (!key || !key->codec) return Error_fail(engine_, QU_ERR_INVALID_ARGUMENT);
    // Borrows the key's own bytes unchecked, so the key must outlive the use of bytes().
    if (key->codec->id == codec->id) {
        bytes_ = key->buffer.bytes;
        length_ = key->buffer.length;
        return true;
    }
    converted_.length = 0;
    CodecIterator to = CodecWriter_atEnd(engine_, &converted_, codec);
    CodecIterator from;
    key->codec->init(engine_, &key->buffer, &from);
    while (from.offset < key->buffer.length) {
        uint32_t codePoint = key->codec->next(engine_, &key->buffer, &from);
        // The insert moves the iterator past the new bytes, so their start is kept for the
        // read-back.
        uint32_t at = to.offset;
        if (!CodecWriter_insert(engine_, &converted_, codec, &to, &codePoint, 1)) return false;
        // Read back what was written: a code point the codec cannot hold
        // comes back as the replacement.
        CodecIterator check;
        codec->init(engine_, &converted_, &check);
        // init steps over a leading mark. With 'A' first in UTF-16, at is 0 but the mark fills
        // bytes 0 and 1, so the check starts at 2; later code points start at their own offset.
        if (check.offset < at) check.offset = at;
        // Having nothing to read back fails too: a first U+FEFF going to UTF-16 is stored as the
        // mark alone, so offset and length are both 2.
        if (check.offset >= converted_.length || codec->next(engine_, &converted_, &check) != codePoint)
            return Error_fail(engine_, QU_ERR_INVALID_ARGUMENT);
    }
    // Set only after every code point has passed, so a failed first conversion leaves bytes()
    // null.
    bytes_ = converted_.bytes;
    length_ = converted_.length;
    return true;
}

const TypeRecord Dictionary_typeRecord =
    ClassKit_abstractClass(kDictionaryTypeId, kObjectTypeId, &Dictionary_classTable);

}  // namespace qu
