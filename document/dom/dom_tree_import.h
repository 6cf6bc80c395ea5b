// The DomTree slots that copy nodes in from other trees and parse XML
// fragments into detached nodes.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

DomNodeRecord* DomTree_importNode(EngineCore* engine, DomTree* tree, DomNodeRecord* source, uint8_t deep);
DomTree* DomTree_newTreeFromNode(EngineCore* engine, DomNodeRecord* node);
DomNodeRecord* DomTree_parse(EngineCore* engine, DomTree* tree, const uint8_t* text, const uint8_t* textEnd);

}  // namespace qu
