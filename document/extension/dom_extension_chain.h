// DomExtensionChain (type 3040) and DomExtension (3041): a chain per
// namespace URI of a document collects the registered extensions serving
// that URI and the element and attribute declarations they make.
#pragma once

#include <quillora/quillora.h>

namespace qu {

constexpr uint32_t kDomExtensionChainTypeId = QU_TYPE_DOM_EXTENSION_CHAIN;
constexpr uint32_t kDomExtensionTypeId = QU_TYPE_DOM_EXTENSION;

using ::DomExtensionChain;

bool DomExtensionChain_declareElement(EngineCore* engine, DomExtensionChain* chain, const DomElementDescriptor* parent,
                                      const DomElementDescriptor* element);
bool DomExtensionChain_declareAttribute(EngineCore* engine, DomExtensionChain* chain,
                                        const DomElementDescriptor* parent, const DomAttributeDescriptor* attribute);
const DomElementDescriptor* DomExtensionChain_elementInfo(EngineCore* engine, DomExtensionChain* chain,
                                                          DomNodeRecord* node);
const DomAttributeDescriptor* DomExtensionChain_attributeInfo(EngineCore* engine, DomExtensionChain* chain,
                                                              DomNodeRecord* attribute);

extern const DomExtensionChainFunctions DomExtensionChain_functions;
extern const TypeRecord DomExtensionChain_typeRecord;
extern const TypeRecord DomExtension_typeRecord;

}  // namespace qu
