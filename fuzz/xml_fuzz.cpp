// Bytes as an XML file read through the XML media handler from a memory
// storage (any of its encodings); a tree that loads must store, and what it
// stores must load back and store to the same bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/stream/memory_storage.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_media_handler.h"
#include "fuzz/fuzz_support.h"

namespace {

void* Load(EngineCore* engine, const uint8_t* data, size_t size, const char* options) {
    qu::MemoryStorage storage;
    FUZZ_CHECK(qu::MemoryStorage_init(engine, &storage));
    qu::Storage_write(engine, &storage.base, data, size);
    qu::Storage_seek(engine, &storage.base, 0, qu::kSeekFromStart);
    uint8_t shared = 0;
    void* tree = qu::XmlMediaHandler_load(engine, nullptr, &storage.base, options, nullptr, &shared);
    FUZZ_CHECK(shared == 1);
    qu::InPlace_destroy(engine, &storage);
    return tree;
}

// The stored text, or "" with ok false when the writer refuses the tree.
std::string Store(EngineCore* engine, void* tree, bool* ok) {
    auto* printer = static_cast<::StringPrinter*>(
        qu::TypeRegistry_createDefault(engine, qu::TypeRegistry_find(engine, QU_TYPE_STRING_PRINTER)));
    FUZZ_CHECK(printer != nullptr);
    *ok = qu::XmlMediaHandler_store(engine, nullptr, tree, reinterpret_cast<TextPrinter*>(printer), nullptr, nullptr);
    // By its length: character data may hold zero bytes, which the reader took.
    const ByteBuffer* text = qu::StringPrinter_getBuffer(engine, printer);
    std::string result = text && text->bytes ? std::string(reinterpret_cast<const char*>(text->bytes), text->length) : "";
    qu::TypeRegistry_destroyObject(engine, printer);
    return result;
}

// A negative zero is written "-0", which reads back as the integer 0 and is
// written "0" then: the one value whose text settles a round later.
std::string Zero_unsigned(std::string text) {
    for (const char* form : {"\"-0\"", "'-0'", ">-0<"}) {
        for (size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 1)) text.erase(at + 1, 1);
    }
    return text;
}

// Two texts side by side (a comment or instruction between them was not
// kept) are written as one text, which reads back as one node.
bool Texts_meet(DomTree* tree) {
    DomNodeRecord* root = reinterpret_cast<DomNodeRecord*>(tree->document);
    DomNodeRecord* node = qu::Dom_firstChild(root);
    while (node) {
        if (node->kind == QU_DOM_TEXT) {
            DomNodeRecord* after = node->next;
            while (after && after->kind == QU_DOM_NAMESPACE) after = after->next;
            if (after && after->kind == QU_DOM_TEXT) return true;
        }
        if (node->kind == QU_DOM_ELEMENT && qu::Dom_firstChild(node)) {
            node = qu::Dom_firstChild(node);
            continue;
        }
        while (node && node != root && !node->next) node = node->parent;
        node = node && node != root ? node->next : nullptr;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = qu::fuzz::Fuzz_engine();
    const char* options = size && (data[0] & 1) ? "" : "nohist";
    void* tree = Load(engine, data, size, options);
    if (tree) {
        bool ok = false;
        std::string first = Store(engine, tree, &ok);
        // A loaded document has exactly one root with readable names, within the bound.
        FUZZ_CHECK(ok);
        void* again = Load(engine, reinterpret_cast<const uint8_t*>(first.data()), first.size(), "nohist");
        FUZZ_CHECK(again != nullptr);
        std::string second = Store(engine, again, &ok);
        FUZZ_CHECK(ok);
        if (Texts_meet(static_cast<DomTree*>(tree))) {
            // The merged texts are written by their own rules: one round later it settles.
            void* third = Load(engine, reinterpret_cast<const uint8_t*>(second.data()), second.size(), "nohist");
            FUZZ_CHECK(third != nullptr);
            std::string settled = Store(engine, third, &ok);
            FUZZ_CHECK(ok && Zero_unsigned(settled) == Zero_unsigned(second));
            qu::RefCountedObject_release(engine, third);
        } else {
            FUZZ_CHECK(Zero_unsigned(second) == Zero_unsigned(first));
        }
        qu::RefCountedObject_release(engine, again);
        qu::RefCountedObject_release(engine, tree);
    }
    qu::CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    return 0;
}
