// Reading a binary document tree. Record kinds are held to the list being
// read (the document holds one top record, child lists texts and elements,
// attribute lists attributes), every stored length is checked against the
// bytes the input still holds before memory is taken for it, and nesting is
// followed through parent links, so a file can neither corrupt a node,
// ask for memory it cannot fill nor exhaust the native stack.
#include <cstring>
#include <new>

#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/stream/record_stream.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/bdom/bdom_media_handler.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"

namespace qu {
namespace {

// The zero is part of the magic, so the version is the sixth byte of the file.
constexpr uint8_t kMagic[5] = {'B', 'D', 'O', 'M', 0};
// Bytes taken per read of a long string: memory follows what arrives even
// from a source that cannot say how much it holds.
constexpr uint32_t kChunk = 1u << 16;

// State of one load. `names` maps a position in the file's string table to the interned name, and
// `text` is one buffer shared by all string reads: begin() and end() hold only until the next
// readBytes.
struct Load {
    EngineCore* engine;
    InputStream* stream;
    DomTree* tree;
    uint8_t version;
    EngineVector<DomName> names;
    EngineVector<uint8_t> text;  // the last string read, NUL-terminated

    bool fail() const { return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE); }

    bool read(void* out, uint64_t size, uint64_t count) {
        return InputStream_read(engine, stream, out, size, count) || fail();
    }
    // The four bytes land straight in the integer, so the file's byte order has to be the host's.
    bool readU32(uint32_t* out) { return read(out, 4, 1); }

    // A stored length and its bytes into `text`.
    bool readBytes(uint32_t length) {
        uint64_t left = InputStream_bytesLeft(engine, stream);
        // UINT64_MAX means the source gave no size. The length check is then skipped and the
        // chunked loop below is what limits the memory taken.
        if (left != UINT64_MAX && length > left) return fail();
        text.clear();
        for (uint32_t done = 0; done < length;) {
            // A length of 150000 is read as 65536, 65536 and 18928 bytes, and a source that ends
            // early fails before the later steps are allocated. A length of 0 takes no step and
            // leaves just the NUL.
            uint32_t step = length - done < kChunk ? length - done : kChunk;
            text.resize(done + step);
            if (!read(text.data() + done, 1, step)) return false;
            done += step;
        }
        text.push_back(0);
        return true;
    }
    bool readString() {
        uint32_t length;
        return readU32(&length) && readBytes(length);
    }
    const uint8_t* begin() const { return text.data(); }
    // Leaves out the closing NUL, so an empty string has begin() == end(). It needs a completed
    // readBytes before it: on an empty vector size() - 1 would wrap.
    const uint8_t* end() const { return text.data() + text.size() - 1; }

    bool readName(DomName* out) {
        uint32_t index;
        if (!readU32(&index)) return false;
        // The index comes from the file, so it is held to the names read so far before it is used.
        if (index >= names.size()) return fail();
        *out = names[index];
        return true;
    }

    // Reads strings until a length of 255, which is why no string of that length can stand in the
    // table. A name is pushed even if its text came before, because later records refer to names
    // by their position here.
    bool readStringTable() {
        for (;;) {
            uint32_t length;
            if (!readU32(&length)) return false;
            if (length == kBdomEndOfTable) return true;
            if (!readBytes(length)) return false;
            DomName name = DomTree_intern(engine, tree, begin(), end());
            if (!name) return false;
            names.push_back(name);
        }
    }

    // The declarations of an element until the u32 255.
    bool readDeclarations(DomNodeRecord* element, bool root) {
        EngineVector<uint8_t> prefix{EngineAllocator<uint8_t>(engine)};
        for (;;) {
            uint32_t length;
            if (!readU32(&length)) return false;
            if (length == kBdomEndOfTable) return true;
            // Prefixes and URIs are declared as NUL-terminated texts: one
            // holding a NUL would be declared as another text.
            if (!readBytes(length) || std::memchr(begin(), 0, length)) return fail();
            // The prefix gets its own buffer because reading the URI overwrites `text`. The copy
            // takes the NUL along, as the prefix is passed on without a length.
            prefix.assign(text.begin(), text.end());
            if (!readU32(&length)) return false;
            // A declaration without a URI is refused, and the writer never produces one.
            if (length == 0) return fail();
            if (!readBytes(length) || std::memchr(begin(), 0, length)) return fail();
            if (!DomTree_declareNamespace(engine, tree, element, prefix.data(), begin())) return false;
            // A prefix buffer of size 1 holds just the NUL, so this is the default namespace
            // declared on an element directly under the document. Its URI is also registered with
            // the tree.
            if (root && prefix.size() == 1 && !DomTree_registerNamespace(engine, tree, begin())) return false;
        }
    }

    bool readValue(DomNodeRecord* node) {
        // Files below version 2 have no type byte, so their values are read as strings.
        uint8_t type = kDocStringRef;
        if (version >= 2 && !read(&type, 1, 1)) return false;
        // Zeroed first because the narrower types fill only the first one or four bytes of it.
        TypedValue value{};
        switch (type) {
            case kDocStringRef:
            case kDocStringInline:
                // Both string types have the same form in the file, a length and the bytes, so one
                // path reads them.
                return readString() && DomTree_setValue(engine, tree, node, begin(), end());
            case kDocEmpty: break;
            case kDocInt64:
            case kDocDouble:
            case kDocUInt64:
                if (!read(&value, 8, 1)) return false;
                break;
            case kDocBool:
                if (!read(&value, 1, 1)) return false;
                break;
            case kDocInt32:
            case kDocUInt32:
            case kDocFloat:
                if (!read(&value, 4, 1)) return false;
                break;
            default: return fail();
        }
        // Reached by the empty and fixed-size types only; strings have returned above with their
        // own setter.
        return DomTree_setTypedValue(engine, tree, node, &value, type);
    }

    // A node made here and not yet linked goes back to its pool.
    bool discard(DomNodeRecord* node) {
        // For nodes that no parent holds yet: releasing the tree would not find them through its
        // links. Returns false so that a caller can fail in the same statement.
        DomTree_freeCell(engine, tree, node);
        return false;
    }

    bool readAttribute(DomNodeRecord* element) {
        DomName name;
        if (!readName(&name)) return false;
        DomNodeRecord* attribute = DomTree_createNode(engine, tree, QU_DOM_ATTRIBUTE, name);
        if (!attribute) return false;
        // The value is read before the attribute is linked, so a failure here must give the node
        // back by hand.
        if (!readValue(attribute)) return discard(attribute);
        DomTree_setAttributeNode(engine, tree, element, attribute);
        return true;
    }

    bool readText(DomNodeRecord* parent) {
        if (!readString()) return false;
        DomNodeRecord* node = DomTree_createText(engine, tree, begin(), end());
        if (!node) return false;
        DomTree_appendChild(engine, tree, parent, node);
        return true;
    }

    DomNodeRecord* readElement(DomNodeRecord* parent) {
        DomName name;
        if (!readName(&name)) return nullptr;
        DomNodeRecord* element = DomTree_createNode(engine, tree, QU_DOM_ELEMENT, name);
        if (!element) return nullptr;
        // Linked before its declarations are read: if those fail, the element already belongs to
        // the tree that Bdom_read releases, and no discard is needed.
        DomTree_appendChild(engine, tree, parent, element);
        if (!readDeclarations(element, parent->kind == QU_DOM_DOCUMENT)) return nullptr;
        return element;
    }

    bool readKind(uint8_t* kind, TextPrinter* printer) {
        if (InputStream_read(engine, stream, kind, 1, 1)) return true;
        TextPrinter_printf(engine, printer, "error: fail to read node type\n");
        return fail();
    }

    // The document record: its lists are walked through the parent links.
    bool readDocument(TextPrinter* printer) {
        uint8_t kind;
        if (!readKind(&kind, printer)) return false;
        if (kind != QU_DOM_DOCUMENT) return fail();
        // `current` is the node whose list is being read, and `inAttributes` tells which of its
        // two lists that is. An element starts with its attributes, then its children follow.
        auto* current = Dom_node(tree->document);
        bool inAttributes = false;
        uint32_t depth = 0;
        while (current) {
            if (!readKind(&kind, printer)) return false;
            if (kind == kBdomEndOfList) {
                // For a document with element a, attribute x and a text in a, the kinds run
                // document, element, attribute, end, text, end, end. The first end turns from a's
                // attributes to its children, the second climbs to the document and the third
                // leaves the loop.
                if (inAttributes) {
                    inAttributes = false;
                } else {
                    current = current->kind == QU_DOM_DOCUMENT ? nullptr : current->parent;
                    --depth;
                }
                continue;
            }
            if (inAttributes) {
                if (kind != QU_DOM_ATTRIBUTE) return fail();
                if (!readAttribute(current)) return false;
                continue;
            }
            if (kind == QU_DOM_TEXT) {
                if (!readText(current)) return false;
            } else if (kind == QU_DOM_ELEMENT) {
                // `depth` counts the open elements, so 1024 nested ones are read and the 1025th is
                // refused before its record is made.
                if (depth == kBdomDepthMax) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
                current = readElement(current);
                if (!current) return false;
                ++depth;
                inAttributes = true;
            } else {
                return fail();
            }
        }
        return true;
    }
};

bool Load_attachHistory(EngineCore* engine, DomTree* tree) {
    TypeHandle type = TypeRegistry_find(engine, kDomHistoryTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE);
    void* history = RefCountedObject_retainOrDestroy(engine, TypeRegistry_createDefault(engine, type));
    bool attached = history && DomTree_addListener(engine, tree, history, nullptr, 1);
    RefCountedObject_release(engine, history);
    return attached;
}

}  // namespace

DomTree* Bdom_read(EngineCore* engine, InputStream* stream, bool history, TextPrinter* printer) {
    if (!stream) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<DomTree*>(nullptr));
    DomTreeParams params{0, nullptr};
    void* created = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params,
                                                  sizeof params);
    // This reference is the one the caller receives on success and the one released on failure.
    auto* tree = static_cast<DomTree*>(RefCountedObject_retainOrDestroy(engine, created));
    if (!tree) return nullptr;
    bool ok = false;
    try {
        Load load{engine, stream, tree, 0, EngineVector<DomName>{EngineAllocator<DomName>(engine)},
                  EngineVector<uint8_t>{EngineAllocator<uint8_t>(engine)}};
        uint8_t head[6] = {};
        ok = load.read(head, 1, 6);
        // Versions 0 to 2 pass; a newer one is refused because its records could have a form
        // unknown here.
        if (ok && (std::memcmp(head, kMagic, sizeof kMagic) != 0 || head[5] > kBdomVersion)) ok = load.fail();
        // Has to be set before the records are read, since readValue decides by it whether a type
        // byte is there.
        load.version = head[5];
        ok = ok && load.readStringTable() && load.readDocument(printer);
    } catch (const std::bad_alloc&) {
        // The vectors of Load report a failed allocation by throwing; the exception stops here and
        // becomes an engine error. Load is gone by then, so its buffers are freed before the tree
        // is released.
        ok = Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
    // Attached once the tree is complete, so the history is not listening while the nodes are
    // being built.
    if (ok && history) ok = Load_attachHistory(engine, tree);
    if (ok) return tree;
    RefCountedObject_release(engine, tree);
    return nullptr;
}

}  // namespace qu
