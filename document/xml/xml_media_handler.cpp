/*
 * Loads XML text into a document tree and writes trees back as XML. Loading guesses the encoding
 * from the first four bytes, hands the lexer the characters they held as a UTF-8 prefix, and puts
 * a decoding reader in front of input that is not UTF-8. Tokens then go one by one from the lexer
 * to the parser, whose target handler works on the tree. A history recorder is attached only once
 * parsing has succeeded. Storing obtains a tree from the given object and passes it to the XML
 * writer. No state is kept between calls, as each load creates and destroys its own helpers.
 */
#include "document/xml/xml_media_handler.h"

#include <cstring>

#include "base/charset/charset_registry.h"
#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "document/dom/dom_media_object.h"
#include "document/history/dom_history.h"
#include "document/lexer/lexer.h"
#include "document/tree/dom_tree.h"
#include "document/xml/xml_lexer.h"
#include "document/xml/xml_parser.h"
#include "document/xml/xml_sax_handler.h"
#include "document/xml/xml_writer.h"

namespace qu {
namespace {

constexpr uint32_t kXmlReadChunk = 64u << 10;
// Ids passed to CharsetRegistry_byId, except that UTF-8 needs no decoder. None may be 0, because a
// charset of 0 marks a rejected encoding.
constexpr int32_t kUtf8 = 5, kUtf16Be = 8, kUtf16Le = 9, kUtf32Be = 11, kUtf32Le = 12;
constexpr const char* kBadUtf32 = "%s: error: bad encoding (UTF-32 with invalid octet order)\n";
constexpr const char* kEbcdic = "%s: error: unsupported encoding EBCDIC\n";

const MediaTypeInfo kXmlInfo = {"Extensible Markup Language", "text/xml", ".xml", nullptr};

// Takes one 16-bit unit, writes up to three bytes and returns their count, so out needs room for
// three. For example, 0x20AC becomes E2 82 AC.
uint32_t Utf8_encode(uint32_t unit, uint8_t* out) {
    if (unit < 0x80) {
        out[0] = uint8_t(unit);
        return 1;
    }
    if (unit < 0x800) {
        out[0] = uint8_t(0xC0 | unit >> 6);
        out[1] = uint8_t(0x80 | (unit & 0x3F));
        return 2;
    }
    // A lone surrogate (the first half of a pair split by the detection) reads as U+FFFD.
    if (unit >= 0xD800 && unit < 0xE000) unit = 0xFFFD;
    out[0] = uint8_t(0xE0 | unit >> 12);
    out[1] = uint8_t(0x80 | (unit >> 6 & 0x3F));
    out[2] = uint8_t(0x80 | (unit & 0x3F));
    return 3;
}

bool Is(const uint8_t* b, uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return b[0] == b0 && b[1] == b1 && b[2] == b2 && b[3] == b3;
}

const MediaTypeInfo* XmlMediaHandler_info(EngineCore*, MediaHandler*) { return &kXmlInfo; }
bool XmlMediaHandler_flag(EngineCore*, MediaHandler*) { return false; }
uint32_t XmlMediaHandler_objectType(EngineCore*, MediaHandler*) { return QU_TYPE_REF_COUNTED_OBJECT; }

void* Create(EngineCore* engine, uint32_t type) { return TypeRegistry_createDefault(engine, TypeRegistry_find(engine, type)); }

}  // namespace

XmlEncoding XmlEncoding_detect(const uint8_t b[4]) {
    // Without a known pattern the input is taken as UTF-8. All four bytes go into the prefix,
    // because they have already been read from the storage and would otherwise be lost.
    XmlEncoding e{kUtf8, {b[0], b[1], b[2], b[3]}, 4, nullptr};
    auto none = [&](int32_t charset) { e.charset = charset, e.prefixLength = 0; };
    // Used when the four bytes are markup and not a byte order mark: the characters they stood for
    // are given back in UTF-8. The prefix has no terminator, so only prefixLength tells where it
    // ends.
    auto text = [&](int32_t charset, const char* prefix) {
        e.charset = charset;
        e.prefixLength = uint32_t(std::strlen(prefix));
        std::memcpy(e.prefix, prefix, e.prefixLength);
    };
    // The order matters: FF FE 00 00 also begins with the UTF-16 little-endian mark FF FE, so the
    // UTF-32 marks must be tested first. After a UTF-16 mark one unit is left over: FE FF 00 3C
    // gives the prefix "<".
    if (Is(b, 0x00, 0x00, 0xFE, 0xFF)) none(kUtf32Be);
    else if (Is(b, 0xFF, 0xFE, 0x00, 0x00)) none(kUtf32Le);
    else if (Is(b, 0x00, 0x00, 0xFF, 0xFE) || Is(b, 0xFE, 0xFF, 0x00, 0x00)) e.charset = 0, e.message = kBadUtf32;
    else if (b[0] == 0xFE && b[1] == 0xFF) e.charset = kUtf16Be, e.prefixLength = Utf8_encode(uint32_t(b[2] << 8 | b[3]), e.prefix);
    else if (b[0] == 0xFF && b[1] == 0xFE) e.charset = kUtf16Le, e.prefixLength = Utf8_encode(uint32_t(b[3] << 8 | b[2]), e.prefix);
    else if (b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) e.prefix[0] = b[3], e.prefixLength = 1;
    else if (Is(b, 0x00, 0x00, 0x00, 0x3C)) text(kUtf32Be, "<");
    else if (Is(b, 0x3C, 0x00, 0x00, 0x00)) text(kUtf32Le, "<");
    else if (Is(b, 0x00, 0x00, 0x3C, 0x00) || Is(b, 0x00, 0x3C, 0x00, 0x00)) e.charset = 0, e.message = kBadUtf32;
    else if (Is(b, 0x00, 0x3C, 0x00, 0x3F)) text(kUtf16Be, "<?");
    else if (Is(b, 0x3C, 0x00, 0x3F, 0x00)) text(kUtf16Le, "<?");
    else if (Is(b, 0x4C, 0x6F, 0xA7, 0x94)) e.charset = 0, e.message = kEbcdic;
    return e;
}

// On success the caller receives the tree with the reference taken here. On failure the result is
// null and both helpers and tree are given up. The shared flag is set to 1 before anything can
// fail.
void* XmlMediaHandler_load(EngineCore* engine, MediaHandler*, Storage* storage, const char* options,
                           TextPrinter* printer, uint8_t* shared) {
    if (shared) *shared = 1;
    if (!storage) return Error_fail(engine, QU_ERR_INVALID_POINTER, nullptr);
    // A plain substring search, so "nohist" anywhere in the options turns history off. Null
    // options leave it on.
    bool history = !(options && std::strstr(options, "nohist"));
    auto* lexer = static_cast<Lexer*>(Create(engine, kXmlLexerTypeId));
    auto* parser = static_cast<XmlParser*>(Create(engine, kXmlParserTypeId));
    auto* handler = static_cast<XmlSaxHandler*>(Create(engine, kXmlSaxHandlerTypeId));
    DomTreeParams params{0, nullptr};
    void* created = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kDomTreeTypeId), &params, sizeof params);
    auto* tree = static_cast<DomTree*>(created ? RefCountedObject_retain(engine, created) : nullptr);
    TextReader* textReader = nullptr;
    // Captures by reference, so it also covers the text reader, which is created later, and can
    // run when only some helpers exist.
    auto cleanUp = [&] {
        if (textReader) TypeRegistry_destroyObject(engine, textReader);
        if (parser) TypeRegistry_destroyObject(engine, parser);
        if (lexer) TypeRegistry_destroyObject(engine, lexer);
        if (handler) TypeRegistry_destroyObject(engine, handler);
    };
    auto fail = [&]() -> void* {
        cleanUp();
        if (tree) RefCountedObject_release(engine, tree);
        return nullptr;
    };
    if (!lexer || !parser || !handler || !tree || !XmlSaxHandler_useTree(engine, handler, tree)) return fail();

    const char* name = "<>";
    uint8_t first[4];
    uint64_t got = Storage_read(engine, storage, first, 4);
    // Fewer than four bytes count as a read failure. The shortest well-formed UTF-8 document, such
    // as <a/>, has exactly four.
    if (got != 4) {
        CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
        return fail();
    }
    XmlEncoding encoding = XmlEncoding_detect(first);
    if (!encoding.charset) {
        if (printer) TextPrinter_printf(engine, printer, encoding.message, name);
        CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
        return fail();
    }
    void* source = storage;
    // The decoder continues after the four bytes already read. That is a whole number of UTF-16 or
    // UTF-32 units, so it starts on a unit boundary.
    if (encoding.charset != kUtf8) {
        TextCodecParams reader{Storage_reader(storage), CharsetRegistry_byId(engine, encoding.charset), 0, 0};
        textReader = static_cast<TextReader*>(TypeRegistry_createWithParams(
            engine, TypeRegistry_find(engine, QU_TYPE_TEXT_READER), &reader, sizeof reader));
        if (!textReader) return fail();
        source = textReader;
    }
    if (!Lexer_scanStream(engine, lexer, source, encoding.prefix, encoding.prefixLength)) return fail();
    // The whole input is read in any case: large reads spare the refills
    // that move the unfinished token to the front of the buffer.
    if (!ByteBuffer_reserve(engine, 1, &lexer->buffer, kXmlReadChunk) ||
        !Lexer_methods(lexer)->resetToSource(engine, lexer))
        return fail();
    lexer->printer = parser->base.printer = printer;
    lexer->sourceName = parser->base.sourceName = name;
    const LrParserMethods* m = LrParser_methods(&parser->base);
    m->clearStack(engine, &parser->base);
    m->setTarget(engine, &parser->base, handler);
    handler->parser = parser;
    auto nextToken = Lexer_methods(lexer)->nextToken;
    int32_t result;
    for (;;) {
        int32_t code = nextToken(engine, lexer);
        // The end token, code 0, is pushed as well, so the parser can finish or reject an
        // incomplete document before the loop stops. A negative code from the lexer skips the
        // parser and ends the loop.
        result = code >= 0 ? m->pushToken(engine, &parser->base, lexer->current) : code;
        if (result < 0 || code == 0) break;
    }
    // The helpers are finished with on either outcome. From here on their pointers are stale, so
    // fail must not be called again and the later exits release the tree themselves.
    cleanUp();
    if (result < 0) {
        if (tree) RefCountedObject_release(engine, tree);
        return nullptr;
    }
    if (history) {
        void* recorder = Create(engine, kDomHistoryTypeId);
        // Added after parsing, so the recorder is not a listener while the document is being
        // built. If it cannot be attached, it is destroyed here and the load fails as a whole.
        if (!recorder || !DomTree_addListener(engine, tree, recorder, nullptr, 1)) {
            if (recorder) TypeRegistry_destroyObject(engine, recorder);
            RefCountedObject_release(engine, tree);
            return nullptr;
        }
    }
    return tree;
}

bool XmlMediaHandler_store(EngineCore* engine, MediaHandler*, void* object, TextPrinter* output, const char*,
                           TextPrinter* diagnostics) {
    if (!object || !output) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    bool copy = false;
    // Sets copy when the tree must be released after writing; otherwise no reference is given up
    // here.
    DomTree* tree = DomMediaHandler_treeToStore(engine, object, &copy);
    if (!tree) return false;
    XmlWriterContext context{tree, output, diagnostics, 0, 0, {0, 0, 0}};
    bool ok = XmlWriter_writeDocument(engine, &context);
    // Flushed before the printer's state is read, so that a failure in writing out the last
    // buffered text also makes the store fail.
    TextPrinter_flush(engine, output);
    if (copy) RefCountedObject_release(engine, tree);
    return ok && TextPrinter_isOk(engine, output);
}

namespace {

const XmlMediaHandlerMethods XmlMediaHandler_methods = {
    {
        .header = {MediaHandler_destroy, &XmlMediaHandler_typeRecord},
        .info = XmlMediaHandler_info,
        .flag = XmlMediaHandler_flag,
        .objectType = XmlMediaHandler_objectType,
        .canStore = DomMediaHandler_canStore,
        .charset = MediaHandler_defaultCharset,
        .loadFromStream = XmlMediaHandler_load,
        .storeToPrinter = XmlMediaHandler_store,
    },
    XmlWriter_functions,
};

const ClassTable XmlMediaHandler_classTable = ClassKit_table(
    ClassKit_instanceSize<MediaHandler>, &XmlMediaHandler_methods.handler.header, &MediaHandler_constructors,
    {.queryInterface = ClassKit_queryOne<kIMediaHandlerTypeId, &IMediaHandler_functions>});

}  // namespace

// The writer functions are reachable in two ways: as the public table here and as the second
// member of the method table.
const TypeRecord XmlMediaHandler_typeRecord = ClassKit_class(kXmlMediaHandlerTypeId, kMediaHandlerTypeId,
                                                             &XmlMediaHandler_classTable,
                                                             {.publicTable = &XmlWriter_functions});

}  // namespace qu
