// A model of binary document files written from the format description, not
// from the library: an encoder of byte images and a decoder that reads them
// back, so that stored files can be checked byte for byte and crafted files
// of every version can be made.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qu::test::bdom {

// Models a file as plain structs and converts it to and from bytes. encode writes the header, the
// string table and then the document node with everything below it; Decoder::file reads the same
// parts in the same order and accepts the input only if nothing is left over. Names stay raw
// 32-bit numbers on both sides and are not checked against the table, so a test can write any
// number it likes.
struct Attr {
    uint32_t name;
    uint8_t type;         // 0: a version 0 or 1 string without a type byte
    // For string types this includes the four length bytes: "ab" is 02 00 00 00 61 62. The decoder
    // rebuilds that form, so a decoded attribute can be encoded again unchanged.
    std::string payload;  // the bytes after the type byte
};

struct Node {
    uint8_t kind;  // 1 text, 3 element, 4 document
    uint32_t name = 0;
    std::string text{};
    std::vector<std::pair<std::string, std::string>> declarations{};
    std::vector<Attr> attributes{};
    std::vector<Node> children{};
};

struct File {
    uint8_t version = 2;
    std::vector<std::string> strings;
    Node document{4};
};

// Writes the lowest byte first, so 255 becomes FF 00 00 00.
inline void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
}
template <class T>
std::string le(T value) {
    std::string out(sizeof value, '\0');
    std::memcpy(out.data(), &value, sizeof value);  // the test host is little-endian, as the format
    return out;
}
inline std::string lengthPrefixed(const std::string& bytes) {
    std::string out;
    putU32(out, uint32_t(bytes.size()));
    return out + bytes;
}

// Text nodes end with their bytes, while elements and documents need a closing FF after their
// children. An element with name 1 and nothing else takes 11 bytes: 03, 01 00 00 00, FF 00 00 00
// to end the declarations, FF to end the attributes and FF to end the children.
inline void encodeNode(std::string& out, const Node& n) {
    out += char(n.kind);
    if (n.kind == 1) {
        out += lengthPrefixed(n.text);
        return;
    }
    if (n.kind == 3) {
        putU32(out, n.name);
        for (auto& [prefix, uri] : n.declarations) out += lengthPrefixed(prefix) + lengthPrefixed(uri);
        putU32(out, 255);
        for (const Attr& a : n.attributes) {
            out += char(0);
            putU32(out, a.name);
            if (a.type) out += char(a.type);
            out += a.payload;
        }
        out += char(0xFF);
    }
    for (const Node& c : n.children) encodeNode(out, c);
    out += char(0xFF);
}

// The explicit length 5 keeps the zero byte, which a plain C string would lose; the version is
// then the sixth byte.
inline std::string header(uint8_t version) { return std::string("BDOM\0", 5) + char(version); }

// The number 255 in place of a length ends the table, so a table string must not be exactly 255
// bytes long. The same holds for declaration prefixes.
inline std::string encodeTable(const std::vector<std::string>& strings) {
    std::string out;
    for (const std::string& s : strings) out += lengthPrefixed(s);
    putU32(out, 255);
    return out;
}

inline std::string encode(const File& f) {
    std::string out = header(f.version) + encodeTable(f.strings);
    encodeNode(out, f.document);
    return out;
}

class Decoder {
public:
    // Keeps a reference, so the string must outlive the decoder.
    explicit Decoder(const std::string& bytes) : b_(bytes) {}
    // Strings, declarations, attributes and children are appended to f, so pass a fresh File. On
    // failure it may be partly filled.
    bool file(File* f) {
        if (b_.compare(0, 5, std::string("BDOM\0", 5)) != 0 || b_.size() < 6) return false;
        f->version = uint8_t(b_[5]);
        at_ = 6;
        for (;;) {
            uint32_t length;
            if (!u32(&length)) return false;
            if (length == 255) break;
            std::string s;
            if (!take(length, &s)) return false;
            f->strings.push_back(s);
        }
        tableEnd = at_;
        uint8_t kind;
        return byte(&kind) && kind == 4 && node(&f->document, 4, f->version) && at_ == b_.size();
    }
    // Offset of the document's kind byte, just past the table's end mark; for an empty table it is
    // 6 + 4 = 10.
    size_t tableEnd = 0;

private:
    bool byte(uint8_t* out) {
        if (at_ >= b_.size()) return false;
        *out = uint8_t(b_[at_++]);
        return true;
    }
    bool u32(uint32_t* out) {
        // at_ stays within the size, so this subtraction cannot wrap, whereas adding a large
        // length to at_ could.
        if (b_.size() - at_ < 4) return false;
        std::memcpy(out, b_.data() + at_, 4);
        at_ += 4;
        return true;
    }
    bool take(uint64_t n, std::string* out) {
        if (b_.size() - at_ < n) return false;
        *out = b_.substr(at_, n);
        at_ += n;
        return true;
    }
    bool node(Node* n, uint8_t kind, uint8_t version) {
        n->kind = kind;
        uint32_t length;
        if (kind == 1) return u32(&length) && take(length, &n->text);
        if (kind == 3) {
            if (!u32(&n->name)) return false;
            for (;;) {
                std::string prefix, uri;
                if (!u32(&length)) return false;
                if (length == 255) break;
                // An empty prefix is accepted, but an empty uri is rejected.
                if (!take(length, &prefix) || !u32(&length) || length == 0 || !take(length, &uri)) return false;
                n->declarations.emplace_back(prefix, uri);
            }
            for (;;) {
                uint8_t k;
                if (!byte(&k)) return false;
                if (k == 0xFF) break;
                if (k != 0) return false;
                Attr a{};
                if (!u32(&a.name)) return false;
                if (version >= 2 && !byte(&a.type)) return false;
                // Indexed by type: -1 is rejected, -2 is a length-prefixed string and other
                // entries are the payload's byte count. Type 7 takes 4 bytes and type 3 takes
                // none. Before version 2 there is no type byte, so every value is read as a string
                // and type stays 0.
                static const int kSizes[] = {-1, -2, -2, 0, 8, 8, 1, 4, 4, 8, 4};
                int size = version < 2 ? -2 : a.type <= 10 ? kSizes[a.type] : -1;
                if (size == -1) return false;
                if (size == -2) {
                    std::string s;
                    if (!u32(&length) || !take(length, &s)) return false;
                    a.payload = lengthPrefixed(s);
                } else if (!take(uint64_t(size), &a.payload)) {
                    return false;
                }
                n->attributes.push_back(a);
            }
        }
        for (;;) {
            uint8_t k;
            if (!byte(&k)) return false;
            if (k == 0xFF) return true;
            if (k != 1 && k != 3) return false;
            // The child is filled in place; the recursion grows the child's own vectors and not
            // this one, so the pointer to it stays valid.
            n->children.emplace_back();
            if (!node(&n->children.back(), k, version)) return false;
        }
    }
    const std::string& b_;
    size_t at_ = 0;
};

}  // namespace qu::test::bdom
