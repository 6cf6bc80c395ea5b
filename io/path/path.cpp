/*
 * Takes paths apart and puts them together as text, without asking the file system. Most
 * operations share one route: decode turns the encoded string into a vector of code points, a
 * helper such as directoryOf or normalizeText works on it, and assignCodePoints or utf8Result
 * encodes the outcome. On that route the input is decoded before the output is written, so
 * Path_join can write into its own base. guarded wraps these bodies and turns a failed vector
 * allocation into an engine error. The path's style selects the separators and the rule for
 * absolute paths; the append functions and Path_toNative work on the encoded bytes instead.
 */
#include "io/path/path.h"

#include <cstring>
#include <new>

#include "base/charset/charset_object.h"
#include "base/charset/charset_registry.h"
#include "base/charset/codec_support.h"
#include "base/charset/utf8_codec.h"
#include "core/engine/core_services.h"
#include "core/memory/engine_allocator.h"
#include "core/object/in_place.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

using CodePoints = EngineVector<uint32_t>;

// Both tables are indexed by path style, so their order must match the style constants. The
// lookups below answer '/' and ';' for a style beyond the tables.
constexpr uint32_t kWrittenSeparator[kPathStyleCount] = {'/', '\\', '/', '/'};
constexpr uint32_t kListSeparator[kPathStyleCount] = {';', ';', ':', ';'};

bool isSlash(uint32_t c) { return c == '/' || c == '\\'; }
// Setting bit 0x20 folds ASCII upper case onto lower case: 'C' (0x43) becomes 'c' (0x63), so one
// range test covers both.
bool isLetter(uint32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

uint32_t writtenSeparator(uint32_t style) { return style < kPathStyleCount ? kWrittenSeparator[style] : '/'; }
uint32_t listSeparator(uint32_t style) { return style < kPathStyleCount ? kListSeparator[style] : ';'; }

const CharsetCodec* codecOrUtf8(EngineCore* engine, const CharsetCodec* codec) {
    return codec ? codec : CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
}

void decode(EngineCore* engine, const Path* path, CodePoints& out) {
    StringIterator it = EngineString_begin(engine, &path->string);
    while (StringIterator_hasNext(&it)) out.push_back(StringIterator_next(engine, &it));
}

// Replaces the text but keeps the path's codec and style. The old text is given up first, so a
// failed insert does not bring it back. cps must not point into the path's own buffer.
bool assignCodePoints(EngineCore* engine, Path* path, const uint32_t* cps, size_t n) {
    path->string.buffer.length = 0;
    if (n == 0) return true;
    CodecIterator to = CodecWriter_atEnd(engine, &path->string.buffer, path->string.codec);
    return CodecWriter_insert(engine, &path->string.buffer, path->string.codec, &to, cps,
                              static_cast<uint32_t>(n));
}

// Texts handed back: UTF-8 in the caller's buffer, NUL-terminated.
const char* utf8Result(EngineCore* engine, ByteBuffer* out, const uint32_t* cps, size_t n) {
    out->length = 0;
    const CharsetCodec* utf8 = CharsetRegistry_byId(engine, QU_CHARSET_UTF8);
    // Storage is needed even for an empty text, because terminate still writes the closing NUL. An
    // empty result is thus an empty string, not null.
    if (!ByteBuffer_reserve(engine, 1, out, 0)) return nullptr;
    if (n) {
        CodecIterator to = CodecWriter_atEnd(engine, out, utf8);
        if (!CodecWriter_insert(engine, out, utf8, &to, cps, static_cast<uint32_t>(n))) return nullptr;
    }
    return reinterpret_cast<const char*>(utf8->terminate(engine, out));
}

// Runs body and answers failure when a vector cannot grow. Only std::bad_alloc is caught; as the
// function is noexcept, another exception leaving body ends the program.
template <class Body>
auto guarded(EngineCore* engine, decltype(std::declval<Body>()()) failure, Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY, failure);
    }
}

// A leading '/' counts in the generic and POSIX styles, a drive such as "C:" in the generic and
// Windows styles. No separator is asked for after the colon, so "C:x" is absolute there, while
// "\x" is not. Archive paths count as absolute whatever their text.
bool absoluteText(uint32_t style, const uint32_t* c, size_t n) {
    bool rule1 = n > 0 && c[0] == '/';
    bool rule2 = n > 1 && isLetter(c[0]) && c[1] == ':';
    switch (style) {
        case QU_PATH_STYLE_GENERIC: return rule1 || rule2;
        case QU_PATH_STYLE_WINDOWS: return rule2;
        case QU_PATH_STYLE_POSIX: return rule1;
        case QU_PATH_STYLE_ARCHIVE: return true;
        default: return false;
    }
}

// Length of the directory text: up to and including the last separator
// that is followed by further text; 0 when there is none.
size_t directoryLength(const uint32_t* c, size_t n) {
    size_t cut = 0;
    for (size_t i = 0; i < n;) {
        if (!isSlash(c[i])) {
            ++i;
            continue;
        }
        size_t start = i;
        while (i < n && isSlash(c[i])) ++i;
        // A run that reaches the end has no text after it and does not move the cut: "a/b/" keeps
        // the cut behind "a/".
        if (i == n) break;
        bool afterColon = start > 0 && c[start - 1] == ':';
        cut = (afterColon && i - start >= 2 ? start + 1 : start) + 1;
    }
    return cut;
}

// Gives "a/" for "a/b" and "." for a relative "a". An absolute text with nothing to cut, such as
// "/", is its own directory. out must be a different vector from c.
void directoryOf(uint32_t style, const CodePoints& c, CodePoints& out) {
    size_t cut = directoryLength(c.data(), c.size());
    if (cut) {
        out.assign(c.begin(), c.begin() + static_cast<ptrdiff_t>(cut));
    } else if (absoluteText(style, c.data(), c.size())) {
        out = c;
    } else {
        out.assign(1, '.');
    }
}

bool isDots(const uint32_t* c, size_t n, size_t dots) {
    if (n != dots) return false;
    for (size_t i = 0; i < n; ++i)
        if (c[i] != '.') return false;
    return true;
}

// Tells a real ".." component from a name that merely ends in two dots: in "a.." the character
// before the dots is neither a separator nor the end of the root.
bool endsWithDotDotComponent(const CodePoints& out, size_t rootLength, uint32_t style) {
    size_t n = out.size();
    if (n < rootLength + 2 || out[n - 1] != '.' || out[n - 2] != '.') return false;
    return n - 2 == rootLength || PathStyle_isSeparator(style, out[n - 3]);
}

// Rebuilds the text component by component in out. Separators are not copied when they are met;
// pending notes how many are owed, and they are written only once another component follows. That
// is why "a//b/" becomes "a/b". The root at the front of out, rootLength long, is never cut by a
// "..".
void normalizeText(uint32_t style, const CodePoints& c, CodePoints& out) {
    const size_t n = c.size();
    auto sep = [style](uint32_t ch) { return PathStyle_isSeparator(style, ch); };
    uint32_t written = writtenSeparator(style);
    // The generic style keeps the first separator it finds for the whole result: "a\b/c" becomes
    // "a\b\c".
    if (style == QU_PATH_STYLE_GENERIC) {
        written = '/';
        for (uint32_t ch : c)
            if (sep(ch)) {
                written = ch;
                break;
            }
    }
    out.clear();
    size_t i = 0;
    while (i < n && sep(c[i])) ++i;
    const bool leadingSeparator = i > 0;
    // One leading separator stays one, and two or more become two: "///a" gives "//a".
    if (i > 0) out.insert(out.end(), i >= 2 ? 2 : 1, written);
    const size_t rootLength = out.size();
    size_t pending = 0;
    bool schemeRoot = false;
    while (i < n) {
        size_t j = i;
        while (j < n && !sep(c[j])) ++j;
        size_t k = j;
        while (k < n && sep(c[k])) ++k;
        const uint32_t* comp = c.data() + i;
        size_t length = j - i;
        bool followed = k < n;
        if (isDots(comp, length, 1)) {
            // dropped together with its separator
        } else if (isDots(comp, length, 2)) {
            // A ".." that opens the text has nothing before it to remove and is kept. The branch
            // for a trailing ".." adds further ones, so "../../a" stays as it is.
            if (i == 0) {
                out.insert(out.end(), comp, comp + length);
            } else if (out.size() == rootLength) {
                // nothing to go up from
            } else if (endsWithDotDotComponent(out, rootLength, style)) {
                if (!sep(out.back())) out.push_back(written);
                out.insert(out.end(), comp, comp + length);
            } else {
                // Searches backwards for the start of the last component. In "x/y" the separator
                // at index 1 sets cut to 1 and leaves "x"; without a separator or colon the cut
                // falls back to the root.
                size_t cut = rootLength;
                for (size_t m = out.size(); m > rootLength; --m) {
                    uint32_t ch = out[m - 1];
                    // Text up to and including a colon survives the step up: "C:a/.." leaves "C:".
                    if (ch == ':') {
                        cut = m;
                        break;
                    }
                    if (sep(ch)) {
                        // the whole run goes: a separator left at the end
                        // would be dropped by the next normalisation
                        size_t runStart = m - 1;
                        while (runStart > rootLength && sep(out[runStart - 1])) --runStart;
                        cut = runStart;
                        break;
                    }
                }
                out.resize(cut);
            }
        } else {
            // The separators owed go in only between two components. After the root, or when out
            // is empty, they would double a separator or turn a relative text into an absolute
            // one.
            if (!out.empty() && !sep(out.back()))
                for (size_t p = 0; p < pending; ++p) out.push_back(written);
            out.insert(out.end(), comp, comp + length);
        }
        if (followed && isDots(comp, length, 1)) {
            // a dropped "." leaves the separators before it as they were
        } else if (followed) {
            size_t run = k - j;
            bool colon = length > 0 && comp[length - 1] == ':';
            // "scheme:///abs" keeps its third separator: the archive is an
            // absolute POSIX path.
            pending = !colon || run == 1 ? 1 : (run >= 3 && length > 2 ? 3 : 2);
        } else {
            pending = 0;
        }
        i = k;
    }
    // a scheme root: the first component ends with ':' and two separators follow
    for (size_t m = 0; m + 2 < out.size(); ++m) {
        if (sep(out[m])) break;
        if (out[m] == ':') {
            schemeRoot = m > 0 && sep(out[m + 1]) && sep(out[m + 2]);
            break;
        }
    }
    if (schemeRoot && n >= 2 && c[n - 1] != '!' && sep(c[n - 1]) && c[n - 2] == '!' && !out.empty() &&
        out.back() == '!')
        out.push_back(written);
    if (out.empty() && leadingSeparator) out.push_back(written);
}

}  // namespace

// In the POSIX and archive styles '\' is an ordinary character. The helpers built on isSlash
// accept both slashes whatever the style.
bool PathStyle_isSeparator(uint32_t style, uint32_t c) {
    if (style == QU_PATH_STYLE_POSIX || style == QU_PATH_STYLE_ARCHIVE) return c == '/';
    return isSlash(c);
}

// ---- Construction ------------------------------------------------------------

bool Path_construct(EngineCore* engine, void* object) {
    if (!EngineString_construct(engine, object)) return false;
    static_cast<Path*>(object)->pathStyle = QU_PATH_STYLE_GENERIC;
    return true;
}

// The text is copied by the string class; only the style is added here, after that copy has
// succeeded.
bool Path_copy(EngineCore* engine, void* target, const void* source) {
    if (!EngineString_copy(engine, target, source)) return false;
    static_cast<Path*>(target)->pathStyle = static_cast<const Path*>(source)->pathStyle;
    return true;
}

// The byte size alone tells which parameter struct was passed, so the three structs must keep
// different sizes. Another size leaves an empty generic path and still succeeds. When reading the
// parameters fails, the string is destroyed here, so the caller has nothing to clean up.
bool Path_createWithParams(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!Path_construct(engine, object)) return false;
    Path* path = static_cast<Path*>(object);
    bool ok = true;
    if (size == sizeof(PathParams)) {
        const PathParams* p = static_cast<const PathParams*>(params);
        path->pathStyle = p->pathStyle;
        // A null text is accepted in this form and gives an empty path; the PathTextParams form
        // below fails on null.
        if (p->text) {
            ByteBuffer decoded{};
            ok = Charset_decode(engine, p->charset, p->text, &decoded, path->string.codec, kDecodeAllowEmpty);
            if (ok) {
                // The decoded bytes move into the path, which owns them from here on, so the old
                // buffer is freed first and decoded is not freed afterwards.
                CoreServices_free(engine, path->string.buffer.bytes);
                path->string.buffer = decoded;
            } else {
                CoreServices_free(engine, decoded.bytes);
            }
        }
    } else if (size == sizeof(PathCodecParams)) {
        const PathCodecParams* p = static_cast<const PathCodecParams*>(params);
        path->pathStyle = p->pathStyle;
        // The codec is set before any text arrives, since text is stored in the path's own
        // encoding.
        path->string.codec = codecOrUtf8(engine, p->codec);
    } else if (size == sizeof(PathTextParams)) {
        const PathTextParams* p = static_cast<const PathTextParams*>(params);
        path->pathStyle = p->pathStyle;
        path->string.codec = codecOrUtf8(engine, p->codec);
        ok = p->text ? Path_appendText(engine, path, p->text, path->string.codec)
                     : Error_fail(engine, QU_ERR_INVALID_POINTER);
    }
    if (!ok) EngineString_destroy(engine, object);
    return ok;
}

void Path_destroy(EngineCore* engine, void* object) { EngineString_destroy(engine, object); }

namespace {
const MethodTable Path_methods = {Path_destroy, &Path_typeRecord};
const ConstructorTable Path_constructors = {Path_construct, Path_copy, Path_createWithParams};
}  // namespace

const ClassTable Path_classTable = ClassKit_table(ClassKit_instanceSize<Path>, &Path_methods, &Path_constructors);

// Creates a path on the heap, to be released with Path_free. A null codec becomes UTF-8 in
// Path_createWithParams.
Path* Path_new(EngineCore* engine, uint32_t style, const CharsetCodec* codec) {
    TypeHandle type = TypeRegistry_find(engine, kPathTypeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<Path*>(nullptr));
    PathCodecParams params{style, codec, {nullptr, nullptr}};
    return static_cast<Path*>(TypeRegistry_createWithParams(engine, type, &params, sizeof params));
}

// A null text gives an empty path. If the text cannot be stored, the half-made path is freed and
// null returned.
Path* Path_newFromUtf8(EngineCore* engine, uint32_t style, const char* text) {
    Path* path = Path_new(engine, style, nullptr);
    if (path && text && !Path_setUtf8(engine, path, text, static_cast<uint32_t>(strlen(text)))) {
        Path_free(engine, path);
        return nullptr;
    }
    return path;
}

// Builds the path in storage the caller provides, so it has to be destroyed in place, as
// Path_splitList does with its guard, and not with Path_free.
bool Path_init(EngineCore* engine, Path* path, uint32_t style, const CharsetCodec* codec) {
    PathCodecParams params{style, codec, {nullptr, nullptr}};
    return InPlace_constructWith(engine, path, sizeof *path, &Path_classTable, &params, sizeof params);
}

void Path_free(EngineCore* engine, Path* path) { TypeRegistry_destroyObject(engine, path); }

// For a UTF-8 path the result points into the path's own buffer and out is not used; otherwise the
// text is converted into out. The pointer therefore lasts only until the buffer behind it changes.
const char* Path_utf8(EngineCore* engine, Path* path, ByteBuffer* out) {
    if (path->string.codec->id == QU_CHARSET_UTF8) {
        if (!ByteBuffer_reserve(engine, 1, &path->string.buffer, path->string.buffer.length)) return nullptr;
        return reinterpret_cast<const char*>(path->string.codec->terminate(engine, &path->string.buffer));
    }
    return static_cast<const char*>(
        Path_toNative(engine, path, 0, CharsetRegistry_byId(engine, QU_CHARSET_UTF8), out));
}

bool Path_setUtf8(EngineCore* engine, Path* path, const char* text, uint32_t length) {
    path->string.buffer.length = 0;
    // source only borrows the caller's text, and the const_cast is there to fit ByteBuffer; it
    // must not be freed.
    ByteBuffer source{reinterpret_cast<uint8_t*>(const_cast<char*>(text)), length, length};
    return EngineString_appendBytes(engine, &path->string, &source, CharsetRegistry_byId(engine, QU_CHARSET_UTF8));
}

// ---- Operations ----------------------------------------------------------------

bool Path_isAbsolute(EngineCore* engine, const Path* path) {
    return guarded(engine, false, [&] {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        return absoluteText(path->pathStyle, c.data(), c.size());
    });
}

bool Path_assign(EngineCore* engine, Path* path, const Path* other) {
    // Without this test, assigning a path to itself would empty the source before it is read.
    if (path == other) return true;
    path->string.buffer.length = 0;
    if (!EngineString_appendBytes(engine, &path->string, &other->string.buffer, other->string.codec)) return false;
    // The style follows once the text has arrived. The codec is not taken over: the bytes are
    // appended along with the codec they are in.
    path->pathStyle = other->pathStyle;
    return true;
}

namespace {
bool needsSeparator(EngineCore* engine, const Path* path) {
    if (path->string.buffer.length == 0) return false;
    // Starts behind the last byte and steps back one character, so the last character is found in
    // multi-byte encodings as well.
    CodecIterator it{path->string.buffer.length, 0, QU_CODEC_DEFAULT_REPLACEMENT};
    uint32_t last = path->string.codec->previous(engine, &path->string.buffer, &it);
    return !PathStyle_isSeparator(path->pathStyle, last);
}
// Appending "x" gives "dir/x" for both "dir" and "dir/", and plain "x" for an empty path.
bool appendSeparatorIfNeeded(EngineCore* engine, Path* path) {
    return !needsSeparator(engine, path) || EngineString_appendCodePoint(engine, &path->string,
                                                                         writtenSeparator(path->pathStyle));
}
}  // namespace

bool Path_appendString(EngineCore* engine, Path* path, const EngineString* other) {
    // Must come before source is taken: adding the separator can move the buffer, which matters
    // when other is this path's own string.
    if (!appendSeparatorIfNeeded(engine, path)) return false;
    // Taken before appending: the other string may be this path itself.
    ByteBuffer source = other->buffer;
    return EngineString_appendBytes(engine, &path->string, &source, other->codec);
}

bool Path_appendText(EngineCore* engine, Path* path, const void* text, const CharsetCodec* codec) {
    if (!text) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    codec = codecOrUtf8(engine, codec);
    uint64_t length = Charset_unitLength(codec, static_cast<const uint8_t*>(text));
    // Checked before the path changes; it also keeps the casts to uint32_t below from cutting the
    // length.
    if (length > 0xFFFFFFF0u) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (!appendSeparatorIfNeeded(engine, path)) return false;
    ByteBuffer source{const_cast<uint8_t*>(static_cast<const uint8_t*>(text)), static_cast<uint32_t>(length),
                      static_cast<uint32_t>(length)};
    return EngineString_appendBytes(engine, &path->string, &source, codec);
}

// Appends relative to base and then the extension, in the style of base. With an empty relative
// part the result is base alone, and the extension is ignored.
bool Path_join(EngineCore* engine, Path* path, const Path* base, const Path* relative,
               const EngineString* extension) {
    return guarded(engine, false, [&] {
        const uint32_t style = base->pathStyle;
        CodePoints out{EngineAllocator<uint32_t>(engine)};
        CodePoints rel{EngineAllocator<uint32_t>(engine)};
        CodePoints ext{EngineAllocator<uint32_t>(engine)};
        decode(engine, base, out);
        if (relative) decode(engine, relative, rel);
        if (extension) {
            StringIterator it = EngineString_begin(engine, extension);
            while (StringIterator_hasNext(&it)) ext.push_back(StringIterator_next(engine, &it));
        }
        // Remembered now because out may become empty later, through a step up, and that case is
        // treated differently.
        const bool baseEmpty = out.empty();
        path->pathStyle = style;
        if (rel.empty()) return assignCodePoints(engine, path, out.data(), out.size());
        auto sep = [style](uint32_t ch) { return PathStyle_isSeparator(style, ch); };
        size_t i = 0;
        bool stepped = false;
        CodePoints directory{EngineAllocator<uint32_t>(engine)};
        while (i < rel.size() && rel[i] == '.') {
            size_t left = rel.size() - i;
            // A leading "./" adds nothing and is skipped: "./x" onto "a" gives "a/x".
            if (left >= 2 && sep(rel[i + 1])) {
                i += 2;
            } else if (left >= 2 && rel[i + 1] == '.') {
                // A ".." has to be followed by a separator; with ".." alone the join fails, and
                // the text of path is still as it was.
                if (left == 2 || !sep(rel[i + 2])) return false;
                // With no base to go up from, the three characters of "../" are kept, so "../x"
                // onto an empty base stays "../x".
                if (baseEmpty) {
                    out.insert(out.end(), rel.begin() + static_cast<ptrdiff_t>(i),
                               rel.begin() + static_cast<ptrdiff_t>(i + 3));
                } else {
                    directoryOf(style, out, directory);
                    // A base without a directory part goes away entirely:
                    // "../x" onto "a" is "x", not ".x".
                    if (directoryLength(directory.data(), directory.size()) == 0 &&
                        !absoluteText(style, directory.data(), directory.size()) && isDots(directory.data(), directory.size(), 1))
                        directory.clear();
                    // Each "../" cuts the base once more: "a/b/c" becomes "a/b/" and then "a/", so
                    // "../../x" gives "a/x".
                    out.swap(directory);
                    stepped = true;
                }
                i += 3;
            } else {
                break;
            }
        }
        // A plain join of "a" and "x" needs the separator added. After a step up from "a/b", out
        // is "a/" and already ends in one.
        if (!stepped && !baseEmpty && !out.empty() && !sep(out.back())) out.push_back(writtenSeparator(style));
        out.insert(out.end(), rel.begin() + static_cast<ptrdiff_t>(i), rel.end());
        if (!ext.empty()) {
            // The dot is supplied only when missing: "txt" and ".txt" both turn "a/b" into
            // "a/b.txt".
            if (ext[0] != '.') out.push_back('.');
            out.insert(out.end(), ext.begin(), ext.end());
        }
        return assignCodePoints(engine, path, out.data(), out.size());
    });
}

// Turns the raw texts into temporary paths with the style of path and joins those. A null base or
// relative text makes the construction fail; only the extension may be null.
bool Path_resolve(EngineCore* engine, Path* path, const void* base, const void* relative, const void* extension,
                  const CharsetCodec* codec) {
    Path parts[3];
    // Declared after parts, so the guards run while that storage still exists. A guard takes hold
    // only after its part was built, and an early return therefore destroys just the finished
    // ones.
    InPlaceGuard guards[3] = {InPlaceGuard(engine), InPlaceGuard(engine), InPlaceGuard(engine)};
    const void* texts[3] = {base, relative, extension};
    for (int k = 0; k < 3; ++k) {
        if (k == 2 && !extension) break;
        PathTextParams params{path->pathStyle, texts[k], codec, {nullptr, nullptr, nullptr}};
        if (!InPlace_constructWith(engine, &parts[k], sizeof parts[k], &Path_classTable, &params, sizeof params))
            return false;
        guards[k].hold(&parts[k]);
    }
    return Path_join(engine, path, &parts[0], &parts[1], extension ? &parts[2].string : nullptr);
}

// Gives the text from skip onwards as a terminated string in the wanted codec. skip is counted by
// the path's own codec, not in bytes of the result.
const void* Path_toNative(EngineCore* engine, Path* path, uint32_t skip, const CharsetCodec* codec,
                          ByteBuffer* out) {
    codec = codecOrUtf8(engine, codec);
    const CharsetCodec* own = path->string.codec;
    CodecIterator it;
    own->init(engine, &path->string.buffer, &it);
    if (skip) own->advance(engine, &path->string.buffer, &it, skip);
    if (own->id == codec->id) {
        // Makes room for the terminator, which may move the bytes. it.offset is an index and not a
        // pointer, so it remains valid and is added only afterwards. out stays unused on this
        // route.
        if (!ByteBuffer_reserve(engine, own->unitSize(), &path->string.buffer, path->string.buffer.length))
            return nullptr;
        own->terminate(engine, &path->string.buffer);
        return path->string.buffer.bytes + it.offset;
    }
    out->length = 0;
    if (!ByteBuffer_reserve(engine, codec->unitSize(), out, 0)) return nullptr;
    CodecIterator to = CodecWriter_atEnd(engine, out, codec);
    to.replacement = QU_CODEC_DEFAULT_REPLACEMENT;
    while (it.offset < path->string.buffer.length) {
        uint32_t cp = own->next(engine, &path->string.buffer, &it);
        if (!CodecWriter_insert(engine, out, codec, &to, &cp, 1)) return nullptr;
    }
    return codec->terminate(engine, out);
}

const char* Path_getExtension(EngineCore* engine, const Path* path, ByteBuffer* out) {
    return guarded(engine, static_cast<const char*>(nullptr), [&]() -> const char* {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        // start at the end means no extension, which gives an empty string. The last dot wins, and
        // a separator resets the search: "a.tar.gz" gives ".gz", "a.b/c" gives nothing.
        size_t start = c.size(), inComponent = 0;
        for (size_t i = 0; i < c.size(); ++i) {
            if (isSlash(c[i])) {
                inComponent = 0;
                start = c.size();
                continue;
            }
            // A dot that opens a component does not count, so ".profile" has no extension.
            if (c[i] == '.' && inComponent > 0) start = i;
            ++inComponent;
        }
        return utf8Result(engine, out, c.data() + start, c.size() - start);
    });
}

const char* Path_getDirectory(EngineCore* engine, const Path* path, ByteBuffer* out) {
    return guarded(engine, static_cast<const char*>(nullptr), [&]() -> const char* {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        CodePoints d{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        directoryOf(path->pathStyle, c, d);
        return utf8Result(engine, out, d.data(), d.size());
    });
}

const char* Path_getFileName(EngineCore* engine, const Path* path, ByteBuffer* out) {
    return guarded(engine, static_cast<const char*>(nullptr), [&]() -> const char* {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        size_t start = 0;
        // start moves to each character that follows a separator, so a trailing one is ignored:
        // "a/b/" gives "b".
        for (size_t i = 1; i < c.size(); ++i)
            if (isSlash(c[i - 1]) && !isSlash(c[i])) start = i;
        // start is still 0 behind a leading separator only when the text is nothing but
        // separators; the name is then empty.
        if (start == 0 && !c.empty() && isSlash(c[0])) start = c.size();
        size_t end = start;
        while (end < c.size() && !isSlash(c[end]) && c[end] != ':') ++end;
        return utf8Result(engine, out, c.data() + start, end - start);
    });
}

// Returns the text up to the first component, or null when there is no root; a failed allocation
// or conversion gives null too. "/a" gives "/" in the generic and POSIX styles.
const char* Path_getRoot(EngineCore* engine, const Path* path, ByteBuffer* out) {
    return guarded(engine, static_cast<const char*>(nullptr), [&]() -> const char* {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        const uint32_t style = path->pathStyle;
        if ((style == QU_PATH_STYLE_GENERIC || style == QU_PATH_STYLE_POSIX) && !c.empty() && c[0] == '/')
            return utf8Result(engine, out, c.data(), 1);
        if (style == QU_PATH_STYLE_POSIX || style >= kPathStyleCount) return nullptr;
        for (size_t i = 0; i < c.size(); ++i) {
            if (PathStyle_isSeparator(style, c[i])) return nullptr;
            if (c[i] != ':') continue;
            size_t k = i + 1;
            while (k < c.size() && PathStyle_isSeparator(style, c[k])) ++k;
            if (k == i + 1 || k >= c.size()) return nullptr;
            return utf8Result(engine, out, c.data(), k);
        }
        return nullptr;
    });
}

bool Path_splitList(EngineCore* engine, const Path* path, PathListCallback callback, void* user) {
    if (!callback) return Error_fail(engine, QU_ERR_INVALID_CALLBACK);
    // One element is refilled for every entry, so its content is valid only during the callback.
    // The guard destroys it on each way out.
    Path element;
    if (!Path_init(engine, &element, path->pathStyle, path->string.codec)) return false;
    InPlaceGuard guard(engine, &element);
    return guarded(engine, false, [&] {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        const uint32_t separator = listSeparator(path->pathStyle);
        size_t start = 0;
        // i runs one past the last character so that the final entry is delivered without a
        // separator behind it.
        for (size_t i = 0; i <= c.size(); ++i) {
            if (i < c.size() && c[i] != separator) continue;
            // An empty remainder at the end is not an entry: "a;" yields just "a", and an empty
            // list calls nothing. An empty entry in the middle, as in "a;;b", is passed on.
            if (i == c.size() && start == c.size()) break;
            if (!assignCodePoints(engine, &element, c.data() + start, i - start)) return false;
            // A callback that returns false stops the walk and makes the whole call return false.
            if (!callback(engine, &element, user)) return false;
            start = i + 1;
        }
        return true;
    });
}

bool Path_normalize(EngineCore* engine, Path* path) {
    return guarded(engine, false, [&] {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        CodePoints out{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        normalizeText(path->pathStyle, c, out);
        return assignCodePoints(engine, path, out.data(), out.size());
    });
}

// Strips prefix from the front and puts replacement, if given, in its place. "/data/x/y" without
// "/data/" gives "x/y", and with "C:/" as the replacement "C:/x/y". The caller owns the new path
// and frees it with Path_free; null means no match or a failure.
Path* Path_makeRelative(EngineCore* engine, const Path* path, const Path* prefix, const Path* replacement) {
    return guarded(engine, static_cast<Path*>(nullptr), [&]() -> Path* {
        CodePoints c{EngineAllocator<uint32_t>(engine)};
        CodePoints p{EngineAllocator<uint32_t>(engine)};
        CodePoints r{EngineAllocator<uint32_t>(engine)};
        decode(engine, path, c);
        decode(engine, prefix, p);
        if (replacement) decode(engine, replacement, r);
        size_t i = 0;
        for (; i < p.size(); ++i) {
            if (i >= c.size()) return nullptr;
            // Where the path has a separator of its style, the prefix may have either slash; other
            // characters must be equal, including case.
            bool match = c[i] == p[i] || (PathStyle_isSeparator(path->pathStyle, c[i]) && isSlash(p[i]));
            if (!match) return nullptr;
        }
        r.insert(r.end(), c.begin() + static_cast<ptrdiff_t>(i), c.end());
        // Created after the vectors have been filled, so a failed allocation in them cannot leak
        // the result.
        Path* result = Path_new(engine, path->pathStyle, path->string.codec);
        if (!result) return nullptr;
        if (!assignCodePoints(engine, result, r.data(), r.size()) || !Path_normalize(engine, result)) {
            Path_free(engine, result);
            return nullptr;
        }
        return result;
    });
}

// The entries are positional and must stay in the order in which PathFunctions declares them.
const PathFunctions Path_functions = {
    Path_isAbsolute,   Path_assign,       Path_appendString,  Path_appendText, Path_join,
    Path_resolve,      Path_toNative,     Path_getExtension,  Path_getDirectory,
    Path_getFileName,  Path_getRoot,      Path_splitList,     Path_normalize,  Path_makeRelative,
};

const TypeRecord Path_typeRecord =
    ClassKit_class(kPathTypeId, kEngineStringTypeId, &Path_classTable, {.publicTable = &Path_functions});


}  // namespace qu
