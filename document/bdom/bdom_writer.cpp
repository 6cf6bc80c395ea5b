// Writing a binary document tree: the pool's strings, then the node records
// depth first, walked through the links of the records so that no nesting
// costs native stack. A string the reader would take for the end of a table
// (255 bytes long) and a tree nested deeper than the reader reads are
// refused rather than written unreadable.
#include <new>
#include <unordered_map>

#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/pool/string_pool.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

// The six bytes that Bdom_read checks: the magic with its zero, then the version.
constexpr uint8_t kHead[6] = {'B', 'D', 'O', 'M', 0, kBdomVersion};

// Hashes the pointer and not the characters. That works because the table and the records take
// their names from the same pool, where a name is identified by its address.
struct NameHash {
    size_t operator()(DomName name) const { return std::hash<const void*>()(name); }
};
using NameIndex = std::unordered_map<DomName, uint32_t, NameHash, std::equal_to<DomName>,
                                     EngineAllocator<std::pair<const DomName, uint32_t>>>;

// State of one store. `ok` stays false after the first failure, and since write() returns it,
// callers may drop a result inside a loop or callback and still see the failure at the next write.
struct Store {
    EngineCore* engine;
    OutputStream* stream;
    DomTree* tree;
    NameIndex index;
    bool ok = true;

    // Records are gathered and handed to the stream in blocks: a stream call
    // per field would cost more than the field. Integers go out in the
    // file's byte order, little-endian, as the host holds them.
    EngineVector<uint8_t> block;
    static constexpr size_t kBlock = 1u << 16;

    bool flush() {
        if (ok && !block.empty() && !OutputStream_write(engine, stream, block.data(), 1, block.size()))
            ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
        // Cleared even after a failure, so that further writes cannot make the block grow.
        block.clear();
        return ok;
    }
    bool write(const void* bytes, uint64_t size, uint64_t count) {
        auto* from = static_cast<const uint8_t*>(bytes);
        uint64_t length = size * count;
        // With 60000 bytes gathered, 10000 more would pass 65536, so the block goes out first and
        // then holds just the 10000.
        if (block.size() + length > kBlock && !flush()) return false;
        // Too long to gather, so it goes straight to the stream. Any bytes gathered before it were
        // flushed by the test above, which keeps the output in order.
        if (length >= kBlock) {
            if (ok && !OutputStream_write(engine, stream, bytes, 1, length))
                ok = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
            return ok;
        }
        block.insert(block.end(), from, from + length);
        return ok;
    }
    bool writeByte(uint8_t byte) { return write(&byte, 1, 1); }
    bool writeU32(uint32_t value) { return write(&value, 4, 1); }
    bool writeString(const uint8_t* bytes, uint32_t length) {
        return writeU32(length) && (length == 0 || write(bytes, 1, length));
    }
    bool writeName(DomName name) {
        auto found = index.find(name);
        // The string table must have been written by now. A name that is not in it has no index
        // the reader could resolve.
        if (found == index.end()) return ok = Error_fail(engine, QU_ERR_NOT_FOUND);
        return writeU32(found->second);
    }

    // Pool callback that writes one string and gives it its index. It returns 0 on failure as
    // well; `ok` carries the error, and visits after it do nothing.
    static uint32_t addString(EngineCore*, void* context, const uint8_t* text) {
        auto* store = static_cast<Store*>(context);
        if (!store->ok || store->index.count(text)) return 0;
        uint32_t length = StringPool_entryOf(text)->length;
        if (length == kBdomEndOfTable) return store->ok = Error_fail(store->engine, QU_ERR_NOT_SUPPORTED);
        // The size before the insertion is the string's position in the file: the first gets 0,
        // the second 1. Reading numbers the names by arrival, so numbering and writing must go in
        // step.
        uint32_t next = uint32_t(store->index.size());
        store->index.emplace(text, next);
        store->writeString(text, length);
        return 0;
    }

    bool writeStringTable() {
        auto* pool = reinterpret_cast<StringSet*>(tree->pool);
        StringPool_forEach(engine, pool, addString, this);
        // The result also covers a failure inside the walk, because write() returns `ok`.
        return writeU32(kBdomEndOfTable);
    }

    static bool addDeclaration(EngineCore*, const uint8_t* prefix, const uint8_t* uri, void* context) {
        auto* store = static_cast<Store*>(context);
        uint32_t uriLength = uri ? StringPool_entryOf(uri)->length : 0;
        // A null or empty URI is refused here, since the reader rejects a URI length of 0.
        if (uriLength == 0) return store->ok = Error_fail(store->engine, QU_ERR_INVALID_STATE);
        return store->writeString(prefix, StringPool_entryOf(prefix)->length) && store->writeString(uri, uriLength);
    }

    bool writeAttribute(DomAttributeRecord* attribute) {
        uint8_t type = attribute->valueType;
        // Checked before a byte of the attribute is written. The switch below depends on it, as
        // its last case takes what is left to be eight bytes wide.
        if (!DocType_isValid(type)) return ok = Error_fail(engine, QU_ERR_INVALID_STATE);
        if (!writeByte(QU_DOM_ATTRIBUTE) || !writeName(attribute->name) || !writeByte(type)) return false;
        const TypedValue& value = attribute->value;
        switch (type) {
            case kDocStringRef: return writeString(value.ref.text, value.ref.length);
            // Inline strings lie in the value itself, but go out in the same form as referenced
            // ones: length, then bytes.
            case kDocStringInline: return writeString(value.bytes, TypedValue_inlineLength(&value));
            case kDocEmpty: return true;
            case kDocBool: return write(&value, 1, 1);
            case kDocInt32:
            case kDocUInt32:
            case kDocFloat: return write(&value, 4, 1);
            default: return write(&value, 8, 1);
        }
    }

    bool writeText(DomNodeRecord* node) {
        char buffer[kDocTextBuffer];
        uint32_t length = 0;
        // Text records have no type byte, so a typed value is turned into characters, with
        // `buffer` as room for the conversion. It is read back as a string.
        const uint8_t* text = TypedValue_toText(engine, Dom_value(node), node->valueType, &length, buffer);
        if (!text) length = 0;
        return writeByte(QU_DOM_TEXT) && writeString(text, length);
    }

    bool openElement(DomNodeRecord* node) {
        DomElementRecord* element = Dom_element(node);
        if (!writeByte(QU_DOM_ELEMENT) || !writeName(element->name)) return false;
        // When the callback failed, `ok` is already false and its error is kept. If `ok` is still
        // true the walk itself failed, and an error is set here.
        if (!DomTree_forEachNamespaceDeclaration(engine, tree, node, addDeclaration, this) && ok)
            ok = Error_failUnlessHeld(engine, QU_ERR_INVALID_STATE);
        if (!writeU32(kBdomEndOfTable)) return false;
        for (DomAttributeRecord* a = element->firstAttribute; a && ok; a = a->next) writeAttribute(a);
        // Ends the attribute list, and is written even when there are no attributes: the reader
        // expects this list before the children.
        return writeByte(kBdomEndOfList);
    }

    // The document's records; namespace-declaration nodes are no records of
    // their own, their declarations are in the element's.
    bool writeDocument() {
        DomNodeRecord* document = Dom_node(tree->document);
        if (!writeByte(QU_DOM_DOCUMENT)) return false;
        DomNodeRecord* parent = document;
        // `node` is the next record to write and `parent` the owner of its list. A null node means
        // that list is finished, which also covers an element without children.
        DomNodeRecord* node = Dom_firstChild(document);
        uint32_t depth = 0;
        while (ok) {
            if (!node) {  // the end of parent's child list
                // The mark that closes the document's own list is the last byte of the tree.
                if (!writeByte(kBdomEndOfList) || parent == document) break;
                // The sibling has to be taken before `parent` moves up, or the walk would go on
                // from the wrong level.
                node = parent->next;
                parent = parent->parent;
                --depth;
            } else if (node->kind == QU_DOM_ELEMENT) {
                // Matches the reader's limit: 1024 open elements are allowed, and one more is
                // refused.
                if (depth == kBdomDepthMax) return ok = Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
                if (!openElement(node)) break;
                parent = node;
                node = Dom_firstChild(node);
                ++depth;
            } else {
                // Nodes of other kinds are passed over without output.
                if (node->kind == QU_DOM_TEXT) writeText(node);
                node = node->next;
            }
        }
        return ok;
    }
};

}  // namespace

bool Bdom_write(EngineCore* engine, DomTree* tree, OutputStream* stream) {
    if (!tree || !tree->document || !stream) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    try {
        Store store{engine, stream, tree,
                    NameIndex(16, NameHash(), std::equal_to<DomName>(),
                              EngineAllocator<std::pair<const DomName, uint32_t>>(engine)),
                    true, EngineVector<uint8_t>{EngineAllocator<uint8_t>(engine)}};
        // Room for a full block at once. write() never gathers more than kBlock bytes, so the
        // vector does not have to grow later.
        store.block.reserve(Store::kBlock);
        // The order is that of the file. The final flush sends what is still gathered; a small
        // tree may reach the stream only there.
        return store.write(kHead, 1, sizeof kHead) && store.writeStringTable() && store.writeDocument() &&
               store.flush();
    } catch (const std::bad_alloc&) {
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
}

}  // namespace qu
