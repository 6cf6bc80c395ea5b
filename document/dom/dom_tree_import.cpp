// Import re-creates a node from its record alone (names are texts, so the
// source tree and its pool are not needed); parsing runs the XML reader
// into a detached element and hands back its only child.
#include "document/dom/dom_tree_import.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "core/text/string_printer.h"
#include "core/text/text_printer.h"
#include "core/type/type_registry.h"
#include "document/lexer/lexer.h"
#include "document/tree/dom_tree.h"
#include "document/tree/typed_value.h"
#include "document/xml/xml_lexer.h"
#include "document/xml/xml_parser.h"
#include "document/xml/xml_sax_handler.h"

namespace qu {
namespace {

// Names in the records are null-terminated, while the create functions take a begin and an end.
// The text must not be null, since strlen reads it.
const uint8_t* End_of(const uint8_t* text) { return text + std::strlen(reinterpret_cast<const char*>(text)); }

// State for one walk over a namespace node's declarations, which passes its callback a single user
// pointer.
struct DeclarationCopy {
    DomTree* tree;
    DomNodeRecord* target;
    bool ok;
};

// A declaration without a URI counts as a failure and never reaches the tree. The outcome goes
// back to the walk and into ok, and the importer tests both.
bool Declaration_copy(EngineCore* engine, const uint8_t* prefix, const uint8_t* uri, void* user) {
    auto* copy = static_cast<DeclarationCopy*>(user);
    copy->ok = uri && DomTree_declareNamespace(engine, copy->tree, copy->target, prefix, uri);
    return copy->ok;
}

// Copies the element first, then its attributes, and its children only when deep is set. It
// recurses through DomTree_importNode: for <a><b>x</b></a> the copy of a asks for b, whose copy
// asks for the text x, and each child is appended once its own subtree is finished.
DomNodeRecord* Element_import(EngineCore* engine, DomTree* tree, DomNodeRecord* source, bool deep) {
    auto* element = Dom_element(source);
    DomNodeRecord* copy = DomTree_createElement(engine, tree, element->name, End_of(element->name));
    if (!copy) return nullptr;
    // A shallow import still takes the attributes along; only the children depend on deep. The 0
    // passed here has no effect, because an attribute has no use for it.
    for (DomAttributeRecord* a = element->firstAttribute; a; a = a->next) {
        DomNodeRecord* attribute = DomTree_importNode(engine, tree, reinterpret_cast<DomNodeRecord*>(a), 0);
        if (!attribute) {
            // The copy is not attached to anything yet, so it has to be destroyed here. The import
            // fails as a whole instead of returning an element that lacks this attribute.
            DomTree_destroyNode(engine, tree, copy);
            return nullptr;
        }
        DomTree_setAttributeNode(engine, tree, copy, attribute);
    }
    if (!deep) return copy;
    for (DomNodeRecord* c = element->firstChild; c; c = c->next) {
        DomNodeRecord* child = DomTree_importNode(engine, tree, c, 1);
        if (!child) {
            DomTree_destroyNode(engine, tree, copy);
            return nullptr;
        }
        // Appending in the order of the source's sibling chain keeps the children in document
        // order.
        DomTree_appendChild(engine, tree, copy, child);
    }
    return copy;
}

}  // namespace

// Chooses the way to copy by the record's kind. The result is attached nowhere, so the caller must
// place it or destroy it; null means that the import failed.
DomNodeRecord* DomTree_importNode(EngineCore* engine, DomTree* tree, DomNodeRecord* source, uint8_t deep) {
    if (!tree || !source) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<DomNodeRecord*>(nullptr));
    switch (source->kind) {
        case QU_DOM_ATTRIBUTE: {
            DomAttributeRecord* a = Dom_attribute(source);
            // The value is passed on with its type, not turned into text first as for a text node.
            return DomTree_createAttribute(engine, tree, a->name, End_of(a->name), &a->value, source->valueType);
        }
        case QU_DOM_TEXT: {
            char buffer[QU_DOC_TEXT_BUFFER];
            uint32_t length = 0;
            const uint8_t* text = TypedValue_toText(engine, &Dom_text(source)->value, source->valueType, &length, buffer);
            // The buffer above must outlive this call, since the converted text may lie in it. A
            // null text gets a null end, so no length is added to a null pointer.
            return DomTree_createText(engine, tree, text, text ? text + length : nullptr);
        }
        case QU_DOM_NAMESPACE: {
            DomNodeRecord* copy = DomTree_createNamespaceNode(engine, tree);
            if (!copy) return nullptr;
            // The walk fills the still empty copy one declaration at a time, and a failure on the
            // way destroys it with whatever it has received.
            DeclarationCopy declarations{tree, copy, true};
            if (!DomTree_forEachNamespaceDeclaration(engine, tree, source, Declaration_copy, &declarations) ||
                !declarations.ok) {
                DomTree_destroyNode(engine, tree, copy);
                return nullptr;
            }
            return copy;
        }
        case QU_DOM_ELEMENT: return Element_import(engine, tree, source, deep != 0);
        default: return Error_fail(engine, QU_ERR_INVALID_ARGUMENT, static_cast<DomNodeRecord*>(nullptr));
    }
}

DomTree* DomTree_newTreeFromNode(EngineCore* engine, DomNodeRecord* node) {
    if (!node) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<DomTree*>(nullptr));
    auto* tree = static_cast<DomTree*>(
        RefCountedObject_retainOrDestroy(engine, TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kDomTreeTypeId))));
    if (!tree) return nullptr;
    // The copy is always deep. From here on the function holds a reference to the new tree, which
    // it releases on failure and passes to the caller on success.
    DomNodeRecord* copy = DomTree_importNode(engine, tree, node, 1);
    if (!copy) {
        RefCountedObject_release(engine, tree);
        return nullptr;
    }
    DomTree_appendChild(engine, tree, &tree->document->node, copy);
    return tree;
}

DomNodeRecord* DomTree_parse(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd) {
    if (!tree || !text) return Error_fail(engine, QU_ERR_INVALID_POINTER, static_cast<DomNodeRecord*>(nullptr));
    // A null end means null-terminated text: "<a/>" then has length 4. An end equal to text gives
    // 0, which is refused below.
    uint64_t length = textEnd ? uint64_t(textEnd - text) : std::strlen(reinterpret_cast<const char*>(text));
    if (length == 0) {
        CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "DomTree cannot parse an empty string");
        return nullptr;
    }
    // Checked before the cast to 32 bits in the scan call, which would otherwise cut the length
    // short.
    if (length > UINT32_MAX) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED, static_cast<DomNodeRecord*>(nullptr));
    auto create = [&](uint32_t type) { return TypeRegistry_createDefault(engine, TypeRegistry_find(engine, type)); };
    auto* lexer = static_cast<Lexer*>(create(kXmlLexerTypeId));
    auto* parser = static_cast<XmlParser*>(create(kXmlParserTypeId));
    auto* handler = static_cast<XmlSaxHandler*>(create(kXmlSaxHandlerTypeId));
    auto* printer = static_cast<StringPrinter*>(create(kStringPrinterTypeId));
    DomNodeRecord* holder = nullptr;
    DomNodeRecord* result = nullptr;
    bool parsed = false;
    const uint8_t* temporary = reinterpret_cast<const uint8_t*>("temporary");
    // The chain stops at the first failure, leaves parsed false and falls through to the cleanup
    // below. The name has nine letters, so adding 9 gives its end.
    if (lexer && parser && handler && printer && XmlSaxHandler_useTree(engine, handler, tree) &&
        (holder = DomTree_createElement(engine, tree, temporary, temporary + 9)) &&
        Lexer_scanRange(engine, lexer, text, uint32_t(length))) {
        auto* diagnostics = reinterpret_cast<TextPrinter*>(printer);
        // Parsed nodes go under the holder, not under the tree's document, so the top-level nodes
        // can be counted before one is returned.
        XmlSaxHandler_setInsertionParent(engine, handler, holder);
        // Lexer and parser share one printer, so the report read after a failure can hold messages
        // from both.
        lexer->printer = parser->base.printer = diagnostics;
        lexer->sourceName = parser->base.sourceName = "DomTree parse";
        const LrParserMethods* m = LrParser_methods(&parser->base);
        m->clearStack(engine, &parser->base);
        m->setTarget(engine, &parser->base, handler);
        handler->parser = parser;
        int32_t code = 0, pushed = 0;
        do {
            code = XmlLexer_nextToken(engine, lexer);
            // A negative lexer code becomes the result and ends the loop without a push. Code 0 is
            // pushed as well before the loop ends: codes 7, 3, 0 make three pushes, codes 7, -1
            // only one.
            pushed = code >= 0 ? m->pushToken(engine, &parser->base, lexer->current) : code;
        } while (pushed >= 0 && code != 0);
        parsed = pushed >= 0;
        if (!parsed && CoreServices_getError(engine, nullptr) != QU_ERR_LIMIT_EXCEEDED) {
            // The reader's nesting bound keeps its own code; other failures carry the diagnostics.
            TextPrinter_flush(engine, diagnostics);
            const uint8_t* report = StringPrinter_getText(engine, printer);
            // The report is an argument, not the format, so percent signs in it are printed as
            // they are.
            CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "%s", report ? reinterpret_cast<const char*>(report) : "");
        }
    }
    if (parsed) {
        DomNodeRecord* only = Dom_element(holder)->firstChild;
        if (only && only->next) {
            CoreServices_setError(engine, QU_ERR_INVALID_ARGUMENT, "input string contains more than one root XML element");
        } else if (only) {
            // Must come before the holder is destroyed, or the result would go with it.
            DomTree_detachNode(engine, tree, only);
            result = only;
        }
    }
    if (holder) DomTree_destroyNode(engine, tree, holder);
    TypeRegistry_destroyObject(engine, parser);
    TypeRegistry_destroyObject(engine, lexer);
    TypeRegistry_destroyObject(engine, handler);
    // The printer goes last, because lexer and parser were given pointers to it.
    TypeRegistry_destroyObject(engine, printer);
    return result;
}

}  // namespace qu
