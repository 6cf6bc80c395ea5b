/*
 * Receives the parser's events and either builds a DomTree from them or forwards them to a
 * caller's handler object. The mode is chosen once, by XmlSaxHandler_useTree or
 * XmlSaxHandler_setHandler, and has to be set before parsing for the events to have an effect.
 * Both modes follow the open element in currentElement and check each end tag against it. The text
 * buffer is shared: it collects character data, and in forwarding mode it also holds an element's
 * name or an instruction for the callback, so each use starts by emptying it. An event that
 * returns false stops the parse.
 */
#include "document/xml/xml_sax_handler.h"

#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/text/text_printer.h"
#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "document/tree/dom_cursor.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_namespaces.h"
#include "document/xml/xml_parser.h"

namespace qu {

// A URI of 30 bytes with the former prefix leaves 2 bytes after it and becomes 25 bytes plus the
// terminator. The rest may be up to 488 bytes long, as 23 + 488 + 1 is 512. The result may point
// into buffer, so it is valid no longer than that array.
const uint8_t* XmlNamespace_rewrite(const uint8_t* uri, uint32_t length, uint8_t (&buffer)[kXmlRewrittenUriRoom]) {
    constexpr uint32_t former = sizeof kXmlFormerNamespacePrefix - 1;
    constexpr uint32_t current = sizeof kXmlCurrentNamespacePrefix - 1;
    if (length < former || std::memcmp(uri, kXmlFormerNamespacePrefix, former) != 0) return uri;
    uint32_t rest = length - former;
    // The sum is taken in 64 bits so that a very long URI cannot wrap around and pass the test.
    if (uint64_t(current) + rest + 1 > kXmlRewrittenUriRoom) return uri;
    std::memcpy(buffer, kXmlCurrentNamespacePrefix, current);
    std::memcpy(buffer + current, uri + former, rest);
    buffer[current + rest] = 0;
    return buffer;
}

namespace {

const uint8_t kEmpty[] = "";

// Reports through the parser's printer if there is one and returns false in each case, so that
// callers can return its result directly.
bool Handler_outOfMemory(EngineCore* engine, XmlSaxHandler* h) {
    LrParser* parser = h->parser ? &h->parser->base : nullptr;
    if (parser && parser->printer)
        TextPrinter_printf(engine, parser->printer, "%s: fatal error: out of memory\n",
                           parser->sourceName ? parser->sourceName : "");
    return false;
}

bool Text_append(EngineCore* engine, XmlSaxHandler* h, const uint8_t* bytes, uint32_t length) {
    ByteBuffer& text = h->text;
    // The strict comparison keeps one byte free: with capacity 16 and length 10, 5 more bytes are
    // copied here while 6 go to ByteBuffer_append. A null source takes the slower path as well.
    if (bytes && text.bytes && uint64_t(text.length) + length < text.capacity) {  // room, with the terminator's
        std::memcpy(text.bytes + text.length, bytes, length);
        text.length += length;
        return true;
    }
    if (ByteBuffer_append(engine, 1, &h->text, bytes, length)) return true;
    return Handler_outOfMemory(engine, h);
}

// The buffer's bytes, NUL-terminated.
const char* Text_terminated(XmlSaxHandler* h) {
    if (!h->text.bytes) return "";
    h->text.bytes[h->text.length] = 0;
    return reinterpret_cast<const char*>(h->text.bytes);
}

// Answers null for an element directly under the document, which is how currentElement becomes
// null again after the root element ends.
DomNodeRecord* Element_parentElement(DomNodeRecord* node) {
    DomNodeRecord* parent = node ? node->parent : nullptr;
    return parent && parent->kind == QU_DOM_ELEMENT ? parent : nullptr;
}

// Forwarding mode keeps the open elements as a detached chain in the
// handler's tree, so that an end tag is checked against its start tag; an
// element goes as soon as it ends.
bool Open_push(EngineCore* engine, XmlSaxHandler* h, const uint8_t* name, uint32_t length) {
    DomNodeRecord* element = DomTree_createElement(engine, h->tree, name, name + length);
    if (!element) return false;
    // The outermost element has no parent and stays detached; deeper ones hang below the one that
    // was open before.
    if (h->currentElement) DomTree_appendChild(engine, h->tree, h->currentElement, element);
    h->currentElement = element;
    return true;
}

void Open_pop(EngineCore* engine, XmlSaxHandler* h) {
    DomNodeRecord* element = h->currentElement;
    if (!element) return;
    DomNodeRecord* parent = Element_parentElement(element);
    // Unlinked from its parent before it is destroyed, so that the parent keeps no link to a freed
    // node. The chain thus holds just the elements still open.
    if (parent) DomTree_removeChild(engine, h->tree, parent, element);
    DomTree_destroyNode(engine, h->tree, element);
    h->currentElement = parent;
}

bool XmlSaxHandler_startDocument(EngineCore* engine, XmlSaxHandler* h) {
    // Several grammar rules send this event; the flag lets the first one through and makes later
    // calls do nothing.
    if (h->documentStarted) return true;
    h->documentStarted = 1;
    // Forwarding needs a tree as well, for the chain of open elements and the name lookup. The
    // reference taken here is given back by the destructor.
    if (!h->tree) {
        DomTreeParams params{0, nullptr};
        void* tree = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params,
                                                   sizeof params);
        if (!tree) return false;
        h->tree = static_cast<DomTree*>(RefCountedObject_retain(engine, tree));
    }
    if (h->mode == kXmlSaxForward && h->callerFunctions->startDocument)
        return h->callerFunctions->startDocument(engine, h->callerObject);
    return true;
}

bool XmlSaxHandler_endDocument(EngineCore* engine, XmlSaxHandler* h) {
    if (h->mode == kXmlSaxForward && h->callerFunctions->endDocument)
        return h->callerFunctions->endDocument(engine, h->callerObject);
    return true;
}

// Serves the events that neither mode uses: comments, the XML declaration and the doctype name.
bool XmlSaxHandler_ignoreText(EngineCore*, XmlSaxHandler*, const uint8_t*, uint32_t) { return true; }
bool XmlSaxHandler_externalId(EngineCore*, XmlSaxHandler*, const uint8_t*, const uint8_t*) { return true; }
bool XmlSaxHandler_endDoctype(EngineCore*, XmlSaxHandler*) { return true; }

bool XmlSaxHandler_processingInstruction(EngineCore* engine, XmlSaxHandler* h, const uint8_t* target,
                                         uint32_t targetLength, const uint8_t* data, uint32_t dataLength) {
    if (h->mode != kXmlSaxForward || !h->callerFunctions->processingInstruction) return true;
    h->text.length = 0;
    // Target and data go into one buffer with a 0 byte between them, taken from the terminator of
    // kEmpty. Target "a" with data "b c" gives "a", 0, "b c", and the data starts at offset 2.
    // Both pointers are taken after the last append, since growing may move the buffer.
    if (!Text_append(engine, h, target, targetLength) || !Text_append(engine, h, kEmpty, 1) ||
        !Text_append(engine, h, data, dataLength))
        return false;
    const char* both = Text_terminated(h);
    bool ok = h->callerFunctions->processingInstruction(engine, h->callerObject, both, both + targetLength + 1);
    h->text.length = 0;
    return ok;
}

bool XmlSaxHandler_startElement(EngineCore* engine, XmlSaxHandler* h, const uint8_t* name, uint32_t length,
                                uint32_t) {
    if (h->mode == kXmlSaxBuild) {
        DomNodeRecord* element = DomTree_createElement(engine, h->tree, name, name + length);
        if (!element) return false;
        // The parent is the open element, else the node set by the caller, else the document. The
        // document is stored as insertionParent too, because the namespace event compares with it
        // to recognise a top-level element.
        DomNodeRecord* parent = h->currentElement ? h->currentElement : h->insertionParent;
        if (!parent) parent = h->insertionParent = &DomTree_getDocument(engine, h->tree)->node;
        DomTree_appendChild(engine, h->tree, parent, element);
        h->currentElement = element;
        return true;
    }
    if (h->mode != kXmlSaxForward) return true;
    h->text.length = 0;
    // The name stays in the text buffer until XmlSaxHandler_endStartTag passes it on, so nothing
    // in between may write to that buffer.
    if (!Text_append(engine, h, name, length) || !Open_push(engine, h, name, length)) return false;
    // The caller's startElement can run only when the attributes are known. Until then they are
    // collected on the element of this cursor, which is separate from the one in the chain of open
    // elements.
    DomCursor* cursor = DomCursor_create(engine, h->tree);
    if (!cursor) return false;
    h->cursor = static_cast<DomCursor*>(RefCountedObject_retain(engine, cursor));
    return true;
}

bool XmlSaxHandler_namespaceDeclaration(EngineCore* engine, XmlSaxHandler* h, const uint8_t* prefix, uint32_t,
                                        const uint8_t* uri, uint32_t uriLength) {
    if (!uri) uri = kEmpty;
    // A URI is kept as NUL-terminated text: one holding a NUL would be
    // declared shorter than it was written.
    if (std::memchr(uri, 0, uriLength)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    // The rewritten URI lives in this local array, so a callback that wants to keep it has to copy
    // it.
    uint8_t buffer[kXmlRewrittenUriRoom];
    const uint8_t* used = XmlNamespace_rewrite(uri, uriLength, buffer);
    // Forwarding passes the declaration on and leaves the tree alone. A caller without this
    // callback counts as success.
    if (h->mode == kXmlSaxForward)
        return !h->callerFunctions->namespaceDeclaration ||
               h->callerFunctions->namespaceDeclaration(engine, h->callerObject, reinterpret_cast<const char*>(prefix),
                                                        reinterpret_cast<const char*>(used));
    if (h->mode != kXmlSaxBuild || !h->currentElement) return true;
    DomNodeRecord* declaration = DomTree_declareNamespace(engine, h->tree, h->currentElement, prefix, used);
    if (!declaration) return false;
    h->lastNamespace = declaration;
    // An empty prefix on a top-level element is the document's default namespace; on a nested
    // element it is declared above but not recorded as defaultNamespace.
    if (!*prefix && h->currentElement->parent == h->insertionParent) {
        DomExtensionChain* chain = DomTree_registerNamespace(engine, h->tree, used);
        if (!chain) return false;
        h->defaultNamespace = chain;
    }
    return true;
}

// Attribute events go to the current element (mode 1) or the cursor (mode 2).
template <typename Value, bool (*Tree)(EngineCore*, DomTree*, DomNodeRecord*, const uint8_t*, const uint8_t*, Value)>
bool XmlSaxHandler_typedAttribute(EngineCore* engine, XmlSaxHandler* h, const uint8_t* name, uint32_t length, uint32_t,
                                  Value value) {
    // The whole name, its prefix included, is handed on; the prefix length is ignored. With no
    // mode set the attribute is dropped and the event still succeeds.
    if (h->mode == kXmlSaxBuild && h->currentElement)
        return Tree(engine, h->tree, h->currentElement, name, name + length, value);
    if (h->mode == kXmlSaxForward && h->cursor)
        return Tree(engine, h->tree, h->cursor->element, name, name + length, value);
    return true;
}

bool XmlSaxHandler_stringAttribute(EngineCore* engine, XmlSaxHandler* h, const uint8_t* name, uint32_t length,
                                   uint32_t, const uint8_t* value, uint32_t valueLength) {
    // A missing value is stored as an empty string. The length is reset with it, as the end of the
    // value is computed from it below.
    if (!value) value = kEmpty, valueLength = 0;
    DomNodeRecord* element = h->mode == kXmlSaxBuild ? h->currentElement
                             : h->mode == kXmlSaxForward && h->cursor ? h->cursor->element
                                                                      : nullptr;
    if (!element) return true;
    return DomTree_setAttributeString(engine, h->tree, element, name, name + length, value, value + valueLength);
}

bool XmlSaxHandler_endStartTag(EngineCore* engine, XmlSaxHandler* h, uint8_t empty) {
    if (h->mode == kXmlSaxBuild) {
        // An empty element ends here, so its parent is current again. Otherwise the element stays
        // current and takes the content that follows.
        if (empty && h->currentElement) h->currentElement = Element_parentElement(h->currentElement);
        return true;
    }
    if (h->mode != kXmlSaxForward || !h->cursor) return true;
    const char* name = Text_terminated(h);
    // The cursor now has its attributes, so the caller's startElement is sent, followed for an
    // empty element by endElement with the same name. The name points into the text buffer, which
    // is therefore emptied only after both calls.
    bool ok = !h->callerFunctions->startElement ||
              h->callerFunctions->startElement(engine, h->callerObject, name, h->cursor);
    if (ok && empty && h->callerFunctions->endElement) ok = h->callerFunctions->endElement(engine, h->callerObject, name);
    // The clean-up below runs even if a callback failed. The handler drops its reference to the
    // cursor here, so the pointer given to startElement is meant for the duration of that call.
    if (empty) Open_pop(engine, h);
    RefCountedObject_release(engine, h->cursor);
    h->cursor = nullptr;
    h->text.length = 0;
    return ok;
}

bool XmlSaxHandler_endElement(EngineCore* engine, XmlSaxHandler* h, const uint8_t* name, uint32_t length, uint32_t) {
    if (h->mode == kXmlSaxForward) {
        DomNodeRecord* open = h->currentElement;
        // The tree keeps one copy of each name, so equal names have equal addresses and a pointer
        // comparison is enough. In "<a></b>" the lookup of "b" gives null or another address than
        // that of "a", and the event fails.
        const uint8_t* id = open ? DomTree_lookUp(engine, h->tree, name, name + length) : nullptr;
        if (!id || id != Dom_element(open)->name) return false;
        // The element is gone after this, so the name for the callback is taken from the end tag
        // and not from the element.
        Open_pop(engine, h);
        if (!h->callerFunctions->endElement) return true;
        h->text.length = 0;
        if (!Text_append(engine, h, name, length)) return false;
        bool ok = h->callerFunctions->endElement(engine, h->callerObject, Text_terminated(h));
        h->text.length = 0;
        return ok;
    }
    if (h->mode != kXmlSaxBuild) return true;
    DomNodeRecord* current = h->currentElement;
    if (!current) return false;
    const uint8_t* id = DomTree_lookUp(engine, h->tree, name, name + length);
    if (!id || id != Dom_element(current)->name) return false;
    // Climbs one level; text and elements that follow belong to the parent.
    h->currentElement = Element_parentElement(current);
    return true;
}

// Starts a run with no bytes and no mark of content. nonBlank decides later whether the blanks of
// the run are kept.
bool XmlSaxHandler_beginText(EngineCore*, XmlSaxHandler* h) {
    h->text.length = 0;
    h->nonBlank = 0;
    return true;
}

// Mode 2: held blanks go out first, as one text.
bool Forward_held(EngineCore* engine, XmlSaxHandler* h) {
    // An empty buffer sends nothing, so the caller does not get empty texts from here.
    if (!h->text.length) return true;
    bool ok = !h->callerFunctions->characters || h->callerFunctions->characters(engine, h->callerObject, Text_terminated(h));
    h->text.length = 0;
    return ok;
}

// Sends the piece at once. The buffer has to be empty on entry, or the bytes in it would go out in
// the same call.
bool Forward_text(EngineCore* engine, XmlSaxHandler* h, const uint8_t* text, uint32_t length) {
    if (!Text_append(engine, h, text, length)) return false;
    return Forward_held(engine, h);
}

bool XmlSaxHandler_appendText(EngineCore* engine, XmlSaxHandler* h, const uint8_t* text, uint32_t length) {
    if (h->mode == kXmlSaxForward) {
        // Blanks held back so far turn out to belong to real text, so they go out first and the
        // order is kept. Two blanks followed by "a" make two calls, one with the blanks and one
        // with "a".
        if (!Forward_held(engine, h)) return false;
        h->nonBlank = 1;
        return Forward_text(engine, h, text, length);
    }
    if (h->mode != kXmlSaxBuild) return true;
    // CDATA comes through here too, so a section of blanks counts as content, and blanks next to
    // an empty section are kept as well.
    h->nonBlank = 1;
    return Text_append(engine, h, text, length);
}

bool XmlSaxHandler_whitespace(EngineCore* engine, XmlSaxHandler* h, const uint8_t* text, uint32_t length) {
    if (h->mode == kXmlSaxForward) {
        // Once the run has content, blanks are sent straight away. Before that they are only held,
        // because the run may turn out to be nothing but the indentation between two tags.
        if (h->nonBlank) return Forward_text(engine, h, text, length);
        return Text_append(engine, h, text, length);
    }
    if (h->mode != kXmlSaxBuild) return true;
    return Text_append(engine, h, text, length);
}

bool XmlSaxHandler_endText(EngineCore* engine, XmlSaxHandler* h) {
    bool ok = true;
    // Builds one text node from the whole run, with leading and trailing blanks: a blank, "a" and
    // a blank give a node of 3 bytes. Runs of blanks alone and text outside an element make no
    // node.
    if (h->mode == kXmlSaxBuild && h->text.length && h->nonBlank && h->currentElement) {
        DomNodeRecord* text = DomTree_createText(engine, h->tree, h->text.bytes, h->text.bytes + h->text.length);
        if (text) DomTree_appendChild(engine, h->tree, h->currentElement, text);
        else ok = Handler_outOfMemory(engine, h);
    }
    // In forwarding mode this is where blanks still held are dropped without a call.
    h->text.length = 0;
    return ok;
}

bool XmlSaxHandler_construct(EngineCore* engine, void* object) {
    auto* h = static_cast<XmlSaxHandler*>(object);
    if (!Object_construct(engine, h)) return false;
    // Clears everything after the methods pointer, which has to be the first member and must
    // survive. The destructor and the mode tests rely on these zeros.
    std::memset(reinterpret_cast<uint8_t*>(h) + sizeof h->methods, 0, sizeof *h - sizeof h->methods);
    return true;
}

void XmlSaxHandler_destroy(EngineCore* engine, void* object) {
    auto* h = static_cast<XmlSaxHandler*>(object);
    // A cursor is still held here if parsing stopped between a start tag's name and its end.
    if (h->cursor) RefCountedObject_release(engine, h->cursor);
    if (h->tree) RefCountedObject_release(engine, h->tree);
    CoreServices_free(engine, h->text.bytes);
    Object_destroy(engine, h);
}

// The parser calls by slot, so the order is that of XmlSaxHandlerMethods. Plain and prefixed
// events share one function, since the tree calls take the full name.
const XmlSaxHandlerMethods XmlSaxHandler_methodTable = {
    {XmlSaxHandler_destroy, &XmlSaxHandler_typeRecord},
    XmlSaxHandler_startDocument,
    XmlSaxHandler_endDocument,
    XmlSaxHandler_ignoreText,
    XmlSaxHandler_ignoreText,
    XmlSaxHandler_externalId,
    XmlSaxHandler_endDoctype,
    XmlSaxHandler_processingInstruction,
    XmlSaxHandler_ignoreText,
    XmlSaxHandler_startElement,
    XmlSaxHandler_startElement,
    XmlSaxHandler_namespaceDeclaration,
    XmlSaxHandler_stringAttribute,
    XmlSaxHandler_stringAttribute,
    XmlSaxHandler_typedAttribute<uint8_t, DomTree_setBoolAttribute>,
    XmlSaxHandler_typedAttribute<uint8_t, DomTree_setBoolAttribute>,
    XmlSaxHandler_typedAttribute<int64_t, DomTree_setInt64Attribute>,
    XmlSaxHandler_typedAttribute<int64_t, DomTree_setInt64Attribute>,
    XmlSaxHandler_typedAttribute<uint64_t, DomTree_setUInt64Attribute>,
    XmlSaxHandler_typedAttribute<uint64_t, DomTree_setUInt64Attribute>,
    XmlSaxHandler_typedAttribute<double, DomTree_setDoubleAttribute>,
    XmlSaxHandler_typedAttribute<double, DomTree_setDoubleAttribute>,
    XmlSaxHandler_endStartTag,
    XmlSaxHandler_endElement,
    XmlSaxHandler_endElement,
    XmlSaxHandler_beginText,
    XmlSaxHandler_appendText,
    XmlSaxHandler_whitespace,
    XmlSaxHandler_appendText,
    XmlSaxHandler_endText,
};

const ConstructorTable XmlSaxHandler_constructors = {XmlSaxHandler_construct, nullptr, nullptr};
const ClassTable XmlSaxHandler_classTable =
    ClassKit_table(ClassKit_instanceSize<XmlSaxHandler>, &XmlSaxHandler_methodTable.header, &XmlSaxHandler_constructors);

}  // namespace

// Chooses building mode. It fails once a mode is set, so a handler cannot change from one to the
// other. The handler holds its own reference to the tree and gives it back when destroyed.
bool XmlSaxHandler_useTree(EngineCore* engine, XmlSaxHandler* h, DomTree* tree) {
    if (!h || !tree) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (h->mode != kXmlSaxUnset) return Error_fail(engine, QU_ERR_INVALID_STATE);
    if (h->tree) RefCountedObject_release(engine, h->tree);
    h->tree = static_cast<DomTree*>(RefCountedObject_retain(engine, tree));
    h->mode = kXmlSaxBuild;
    return true;
}

// The node is stored without a check or a reference, so it has to stay alive while the parser
// runs. Null means the document, which the first start tag then fills in. It has to be set before
// that tag to take effect for the root element.
void XmlSaxHandler_setInsertionParent(EngineCore*, XmlSaxHandler* h, DomNodeRecord* node) {
    if (h) h->insertionParent = node;
}

// Chooses forwarding mode. The object must answer to the IXmlHandler interface; the tests come
// before the first assignment, so a failed call leaves the handler unchanged.
bool XmlSaxHandler_setHandler(EngineCore* engine, XmlSaxHandler* h, void* object) {
    if (!h || !object) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    auto* functions = static_cast<const IXmlHandlerFunctions*>(Object_queryInterface(engine, object, kIXmlHandlerTypeId));
    if (!functions) return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (h->mode != kXmlSaxUnset) return Error_fail(engine, QU_ERR_INVALID_STATE);
    // Kept as a plain pointer: the destructor does not release it, and the caller has to keep the
    // object alive until the last event.
    h->callerObject = object;
    h->callerFunctions = functions;
    h->mode = kXmlSaxForward;
    return true;
}

// The functions offered to users of the type, reached through publicTable in the record below and
// separate from the event slots that the parser calls.
const XmlSaxHandlerFunctions XmlSaxHandler_functions = {XmlSaxHandler_useTree, XmlSaxHandler_setInsertionParent,
                                                        XmlSaxHandler_setHandler};

const TypeRecord XmlSaxHandler_typeRecord = ClassKit_class(kXmlSaxHandlerTypeId, kObjectTypeId, &XmlSaxHandler_classTable,
                                                           {.publicTable = &XmlSaxHandler_functions});
const TypeRecord IXmlHandler_typeRecord = ClassKit_interface(kIXmlHandlerTypeId, nullptr);

}  // namespace qu
