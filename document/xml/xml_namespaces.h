// The namespace URI rewrite of the reader: documents written against the
// former namespace URL prefix are read as if they named the current one.
// Both prefixes are settings of this build, named here once.
#pragma once

#include <cstdint>

namespace qu {

inline constexpr char kXmlFormerNamespacePrefix[] = "http://schemas.quillora.org/";
inline constexpr char kXmlCurrentNamespacePrefix[] = "https://ns.quillora.io/";
static_assert(sizeof kXmlFormerNamespacePrefix - 1 == 28 && sizeof kXmlCurrentNamespacePrefix - 1 == 23,
              "the rewrite replaces 28 bytes by 23");

// Room of the rewritten URI, its 0 byte included.
constexpr uint32_t kXmlRewrittenUriRoom = 512;

// The URI to use for (uri, length): `buffer` with the prefix replaced, or
// `uri` itself when it does not begin with the former prefix or when the
// rewritten form would not fit the buffer. `uri` is NUL-terminated.
const uint8_t* XmlNamespace_rewrite(const uint8_t* uri, uint32_t length, uint8_t (&buffer)[kXmlRewrittenUriRoom]);

}  // namespace qu
