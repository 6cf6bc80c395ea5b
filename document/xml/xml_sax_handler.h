// XmlSaxHandler (type 3045): hears the XML reader's events. Mode 1 builds
// them into a DomTree; mode 2 forwards them to a caller's object that
// implements IXmlHandler, with each start tag's attributes on a DomCursor.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kXmlSaxHandlerTypeId = QU_TYPE_XML_SAX_HANDLER;
constexpr uint32_t kIXmlHandlerTypeId = QU_TYPE_IXML_HANDLER;

struct XmlParser;

enum XmlSaxMode : uint32_t { kXmlSaxUnset = 0, kXmlSaxBuild = 1, kXmlSaxForward = 2 };

}  // namespace qu

struct XmlSaxHandler {
    const MethodTable* methods;
    qu::XmlParser* parser;  // its printer and source name are the handler's
    uint32_t mode;
    DomTree* tree;  // held
    DomNodeRecord* insertionParent;
    void* callerObject;
    const IXmlHandlerFunctions* callerFunctions;
    uint8_t documentStarted;
    DomNodeRecord* lastNamespace;
    DomNodeRecord* currentElement;
    DomCursor* cursor;
    ByteBuffer text;
    uint8_t nonBlank;
    DomExtensionChain* defaultNamespace;
};
static_assert(sizeof(XmlSaxHandler) == 120, "the handler is 120 bytes");

namespace qu {

using ::XmlSaxHandlerFunctions;
using ::XmlSaxHandlerMethods;

inline const XmlSaxHandlerMethods* XmlSaxHandler_methods(const XmlSaxHandler* handler) {
    return reinterpret_cast<const XmlSaxHandlerMethods*>(handler->methods);
}

bool XmlSaxHandler_useTree(EngineCore* engine, XmlSaxHandler* handler, DomTree* tree);
void XmlSaxHandler_setInsertionParent(EngineCore* engine, XmlSaxHandler* handler, DomNodeRecord* node);
bool XmlSaxHandler_setHandler(EngineCore* engine, XmlSaxHandler* handler, void* object);

extern const XmlSaxHandlerFunctions XmlSaxHandler_functions;
extern const TypeRecord XmlSaxHandler_typeRecord;
extern const TypeRecord IXmlHandler_typeRecord;

}  // namespace qu
