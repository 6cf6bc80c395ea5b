/* Quillora engine: the LALR(1) parser base and the XML reader and writer.
 * The records a component library needs to drive the reader itself: the
 * parser's slots and tables, the event handler's slots and public table,
 * the caller's event interface, the attribute cursor and the writer. */
#ifndef QUILLORA_XML_H
#define QUILLORA_XML_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_services.h"
#include "quillora_json.h"
#include "quillora_dom.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- LrParser (QU_TYPE_LR_PARSER, abstract) ------------------------------------------------ */
typedef struct LrParser {
    /* In a derived parser this addresses an LrParserMethods, whose first member is the
       MethodTable. That shared start is what makes the cast to the longer table valid. */
    const MethodTable* methods;
    TextPrinter* printer;   /* diagnostics; set by the creator */
    const char* sourceName; /* "<>" at construction */
} LrParser;
/* No stack field exists at this level. Storage belongs to the derived parser, and code working on
   any parser goes through stackDepth and stackEntry. */
QU_STATIC_ASSERT(sizeof(LrParser) == 3 * sizeof(void*), "LrParser fields");

/* One entry of a parser's stack as stackEntry reports it. */
typedef struct LrStackEntryView {
    uint32_t state;
    uint32_t symbol;
    /* Check symbol before casting this pointer, since terminals and nonterminals put different
       things behind it. */
    void* value; /* a terminal's retained LexerToken; a nonterminal's value is the parser's */
} LrStackEntryView;
QU_STATIC_ASSERT(sizeof(LrStackEntryView) == 16, "LrStackEntryView layout");

/* The generated tables a derived parser's slots read. Rules are {lhs, right-side length,
 * offset in ruleSymbols}; items {rule, dot} with itemStart[state] .. itemStart[state + 1] - 1
 * the kernel items of a state (state 0 lists rule 0 with the dot at 0). Actions: 0 .. states - 1
 * shift (or goto) to that state, states .. states + rules - 1 reduce by rule (action - states),
 * states + rules syntax error. A state's offset o (noOffset: none) selects packedAction[o + symbol]
 * when packedCheck[o + symbol] is the symbol; otherwise its default action applies. */
typedef struct LrRuleRecord {
    /* A rule {20, 3, 7} derives symbol 20 from ruleSymbols[7], [8] and [9]; length 0 is an empty
       right side. Since offset is one byte, no right side can start beyond index 255 of
       ruleSymbols. */
    uint8_t lhs;
    uint8_t length;
    uint8_t offset;
} LrRuleRecord;
QU_STATIC_ASSERT(sizeof(LrRuleRecord) == 3, "rule records are 3 bytes");

/* The dot counts the right-side symbols already matched. For a rule of length 3, dot 1 means one
   matched and two to come, and dot 3 means the whole side is matched and the rule can be reduced. */
typedef struct LrItemRecord {
    uint8_t rule;
    uint8_t dot;
} LrItemRecord;
QU_STATIC_ASSERT(sizeof(LrItemRecord) == 2, "item records are 2 bytes");

typedef struct LrParserTables {
    const char* const* symbolNames;
    const LrRuleRecord* rules;
    const uint8_t* ruleSymbols;
    const LrItemRecord* items;
    /* Holds stateCount + 1 entries, because the last state also reads the entry after its own.
       With 0, 1, 4 as the first three, state 0 has item 0 and state 1 has items 1 to 3, a count of
       4 - 1 = 3. */
    const uint16_t* itemStart;
    /* Offsets are signed, so o + symbol can fall outside the packed arrays and has to be checked
       against 0 and packedLength before indexing. With o = -3, symbol 10 looks at index 7, while
       symbol 2 gives -1 and takes the default action. */
    const int16_t* actionOffset;
    /* With 30 states and 20 rules, 0 to 29 shift, 30 to 49 reduce by rules 0 to 19, and 50 is the
       syntax error. An action is one byte, so states + rules must not exceed 255; a larger grammar
       needs wider action arrays. */
    const uint8_t* defaultAction;
    const uint8_t* packedAction;
    /* Rows of different states are interleaved in the same array, and this entry tells whether a
       slot really belongs to the symbol asked for. Using packedAction without the comparison would
       apply another state's action. */
    const uint8_t* packedCheck;
    uint32_t symbolCount;
    uint32_t ruleCount;
    uint32_t stateCount;
    /* Entry count of both packedAction and packedCheck, which run in parallel and must be
       generated together. */
    uint32_t packedLength;
    /* Compare a state's offset with this before adding the symbol. It has the type of the
       actionOffset entries and must differ from every real offset, or that state's row would be
       ignored. */
    int16_t noOffset;
    uint16_t reserved;
    uint32_t reserved2;
} LrParserTables;
/* The tail is four 4-byte counts, two 2-byte fields and a last 4-byte word: 16 + 4 + 4 = 24. That
   is a multiple of 8, so the compiler adds no hidden padding. */
QU_STATIC_ASSERT(sizeof(LrParserTables) == 9 * sizeof(void*) + 24, "LrParserTables layout");

/* Slots 2 to 17 of every parser's method table. pushToken returns 0 when the token was
 * consumed, 1 when it completed the input, negative on an error. */
typedef struct LrParserMethods {
    /* Fills slots 0 and 1, which is why the numbering below starts at 2. A new slot goes at the
       end: one inserted in the middle would shift those after it for component libraries already
       built. */
    MethodTable header;
    uint32_t (*symbolCount)(EngineCore* engine, LrParser* parser);                                /* 2 */
    const char* (*symbolName)(EngineCore* engine, LrParser* parser, uint32_t symbol);             /* 3 */
    uint32_t (*ruleCount)(EngineCore* engine, LrParser* parser);                                  /* 4 */
    uint32_t (*ruleLhs)(EngineCore* engine, LrParser* parser, uint32_t rule);                     /* 5 */
    uint32_t (*ruleLength)(EngineCore* engine, LrParser* parser, uint32_t rule);                  /* 6 */
    uint32_t (*ruleSymbol)(EngineCore* engine, LrParser* parser, uint32_t rule, uint32_t i);      /* 7 */
    uint32_t (*stateCount)(EngineCore* engine, LrParser* parser);                                 /* 8 */
    uint32_t (*stateItemCount)(EngineCore* engine, LrParser* parser, uint32_t state);             /* 9 */
    /* Here i counts from 0 within the state, not across the table: in terms of LrParserTables the
       item is items[itemStart[state] + i], and stateItemCount gives the bound. */
    uint32_t (*itemRule)(EngineCore* engine, LrParser* parser, uint32_t state, uint32_t i);       /* 10 */
    uint32_t (*itemDot)(EngineCore* engine, LrParser* parser, uint32_t state, uint32_t i);        /* 11 */
    void (*clearStack)(EngineCore* engine, LrParser* parser);                                     /* 12 */
    /* Test the sign, not just for nonzero: 1 is successful completion, so a plain truth test would
       treat finished input as an error. */
    int32_t (*pushToken)(EngineCore* engine, LrParser* parser, LexerToken* token);                /* 13 */
    uint32_t (*stackDepth)(EngineCore* engine, LrParser* parser);                                 /* 14 */
    /* Use the contents of out after a true result; on false, do not rely on them. */
    bool (*stackEntry)(EngineCore* engine, LrParser* parser, uint32_t i, LrStackEntryView* out);  /* 15 */
    void (*setTarget)(EngineCore* engine, LrParser* parser, void* target);                        /* 16 */
    void* (*getResult)(EngineCore* engine, LrParser* parser);                                     /* 17 */
} LrParserMethods;
QU_STATIC_ASSERT(sizeof(LrParserMethods) == 18 * sizeof(void*), "LrParser slots 0 to 17");

/* The public table of QU_TYPE_LR_PARSER. */
typedef struct LrParserFunctions {
    /* The printer is a separate argument, so a rule can be printed somewhere other than the
       parser's own diagnostics printer. */
    void (*printRule)(EngineCore* engine, LrParser* parser, uint32_t rule, uint32_t dot, TextPrinter* printer,
                      const char* headFormat, const char* dotText, const char* symbolFormat); /* 0 */
    void (*printState)(EngineCore* engine, LrParser* parser, uint32_t state, TextPrinter* printer); /* 1 */
    int32_t (*run)(EngineCore* engine, LrParser* parser, Lexer* lexer, const uint8_t* text, uint8_t stopAtEnd); /* 2 */
} LrParserFunctions;
QU_STATIC_ASSERT(sizeof(LrParserFunctions) == 3 * sizeof(void*), "three functions");

/* ---- XML token codes (QU_TYPE_XML_LEXER) ------------------------------------------------- */
#define QU_XML_TOKEN_END 0
#define QU_XML_TOKEN_WS 1
#define QU_XML_TOKEN_EQ 2
#define QU_XML_TOKEN_COMMENT 3
#define QU_XML_TOKEN_PI 4
#define QU_XML_TOKEN_DOCTYPE_DECL_START 5
#define QU_XML_TOKEN_DOCTYPE_DECL_END 6
#define QU_XML_TOKEN_NAME 7
#define QU_XML_TOKEN_SYSTEM 8
#define QU_XML_TOKEN_STRING 9
#define QU_XML_TOKEN_PUBLIC 10
#define QU_XML_TOKEN_OPEN_TAG_START 11
#define QU_XML_TOKEN_UNPREFIXED_NAME 12
/* A name such as svg:rect has a prefix and rect has none. The handler makes the same split, with
   separate slots for plain and prefixed elements and attributes. */
#define QU_XML_TOKEN_PREFIXED_NAME 13
#define QU_XML_TOKEN_XMLNS 14
/* Stands apart from the plain form: xmlns="u" sets the default namespace, while xmlns:p="u" binds
   the prefix p. The handler has one slot for both, with a prefix length. */
#define QU_XML_TOKEN_XMLNS_PREFIX 15
#define QU_XML_TOKEN_BOOLEAN 16
#define QU_XML_TOKEN_INT64 17
#define QU_XML_TOKEN_UINT64 18
/* The four typed value codes, 16 to 19, have counterparts in the handler's bool, int64, uint64 and
   double attribute slots, so a change to this set concerns those slots too. */
#define QU_XML_TOKEN_DOUBLE 19
#define QU_XML_TOKEN_EMPTY_ELEMENT_TAG_END 20
#define QU_XML_TOKEN_TAG_END 21
#define QU_XML_TOKEN_CLOSE_TAG_START 22
#define QU_XML_TOKEN_CDATA 23
#define QU_XML_TOKEN_CHAR_DATA 24
#define QU_XML_TOKEN_ENTITY_REF 25
/* A reference by number, such as &#65; for A, in contrast to an entity reference by name, such as
   &amp;. */
#define QU_XML_TOKEN_CHAR_REF 26

/* ---- DomCursor (QU_TYPE_DOM_CURSOR): a start tag's attributes ------------------------------- */
typedef struct DomCursor {
    RefCountedObject base;
    DomTree* tree;
    /* Gives the attributes an element to hang from before, or without, a real element in the tree.
       Being detached, it is not reached by walking the tree from its root. */
    DomNodeRecord* element; /* detached, with an empty name */
} DomCursor;
QU_STATIC_ASSERT(sizeof(DomCursor) == 32, "DomCursor is 32 bytes");

typedef struct DomCursorParams {
    DomTree* tree;
} DomCursorParams;
QU_STATIC_ASSERT(sizeof(DomCursorParams) == 8, "DomCursorParams is 8 bytes");

typedef bool (*DomAttributeVisitor)(EngineCore* engine, DomNodeRecord* attribute, void* user);

typedef struct DomCursorFunctions {
    /* Names and values come as start and end pointers, so a slice of a larger text can be passed
       without copying or terminating it. */
    bool (*setAttributeString)(EngineCore* engine, DomCursor* cursor, const uint8_t* name, const uint8_t* nameEnd,
                               const uint8_t* value, const uint8_t* valueEnd);                              /* 0 */
    bool (*setAttributeBool)(EngineCore* engine, DomCursor* cursor, const uint8_t* name, const uint8_t* nameEnd,
                             uint8_t value);                                                                 /* 1 */
    bool (*setAttributeInt64)(EngineCore* engine, DomCursor* cursor, const uint8_t* name, const uint8_t* nameEnd,
                              int64_t value);                                                                /* 2 */
    /* Separate from the signed setter because neither type covers the other: 9223372036854775808
       fits here but not in int64_t, and -1 the other way round. */
    bool (*setAttributeUInt64)(EngineCore* engine, DomCursor* cursor, const uint8_t* name, const uint8_t* nameEnd,
                               uint64_t value);                                                              /* 3 */
    bool (*setAttributeDouble)(EngineCore* engine, DomCursor* cursor, const uint8_t* name, const uint8_t* nameEnd,
                               double value);                                                                /* 4 */
    /* Unlike the setters, this takes no end pointer, so the end of the name has to be found in the
       text itself. A slice from the middle of a document must be copied and terminated first. */
    DomNodeRecord* (*findAttribute)(EngineCore* engine, DomCursor* cursor, const uint8_t* name);            /* 5 */
    /* The position of a walk lives in the caller's pointer, not in the cursor, which has no field
       for it. Two walks over one cursor can therefore run side by side, each with its own pointer. */
    void (*firstAttribute)(EngineCore* engine, DomCursor* cursor, DomNodeRecord** attribute);               /* 6 */
    void (*nextAttribute)(EngineCore* engine, DomCursor* cursor, DomNodeRecord** attribute);                /* 7 */
    bool (*forEachAttribute)(EngineCore* engine, DomCursor* cursor, DomAttributeVisitor visitor, void* user); /* 8 */
    uint32_t (*countAttributes)(EngineCore* engine, DomCursor* cursor);                                     /* 9 */
    DomNodeRecord* (*getAttributeAt)(EngineCore* engine, DomCursor* cursor, uint32_t index);                /* 10 */
} DomCursorFunctions;
QU_STATIC_ASSERT(sizeof(DomCursorFunctions) == 11 * sizeof(void*), "eleven entries");

/* ---- IXmlHandler (QU_TYPE_IXML_HANDLER): a caller's object that hears the reader's events ---
 * Texts are NUL-terminated and hold exactly the event's characters. Entries 3 and 7 are never
 * called. */
typedef struct IXmlHandlerFunctions {
    bool (*startDocument)(EngineCore* engine, void* handler);                                        /* 0 */
    bool (*endDocument)(EngineCore* engine, void* handler);                                          /* 1 */
    bool (*namespaceDeclaration)(EngineCore* engine, void* handler, const char* prefix, const char* uri); /* 2 */
    /* Keeps startElement at index 4. Entries are found by position, so removing this one would
       make callers reach the wrong function. */
    void* reserved3;                                                                                 /* 3 */
    /* There are no separate attribute events in this interface: the whole set arrives here through
       the cursor, to be read with DomCursorFunctions. */
    bool (*startElement)(EngineCore* engine, void* handler, const char* name, DomCursor* attributes); /* 4 */
    bool (*endElement)(EngineCore* engine, void* handler, const char* name);                         /* 5 */
    /* No length is passed, and none is needed: XML does not allow the character U+0000, so the
       terminator cannot be confused with content. */
    bool (*characters)(EngineCore* engine, void* handler, const char* text);                         /* 6 */
    void* reserved7;                                                                                 /* 7 */
    bool (*processingInstruction)(EngineCore* engine, void* handler, const char* target, const char* data); /* 8 */
} IXmlHandlerFunctions;
QU_STATIC_ASSERT(sizeof(IXmlHandlerFunctions) == 9 * sizeof(void*), "nine entries");

/* ---- XmlSaxHandler (QU_TYPE_XML_SAX_HANDLER): the reader's events -------------------------- */
typedef struct XmlSaxHandler XmlSaxHandler;
/* A start tag is reported in pieces, not as one event. In <p:a xmlns:p="u"> the prefix is used
   before it is declared, so its namespace cannot be settled when the element name arrives; that
   has to wait until the whole tag has been seen, which endStartTag marks. */
typedef struct XmlSaxHandlerMethods {
    MethodTable header;
    bool (*startDocument)(EngineCore* engine, XmlSaxHandler* handler);                              /* 2 */
    bool (*endDocument)(EngineCore* engine, XmlSaxHandler* handler);                                /* 3 */
    bool (*xmlDeclaration)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* data, uint32_t length); /* 4 */
    bool (*doctypeName)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length); /* 5 */
    /* The identifiers come without lengths, unlike the texts in the neighbouring slots, so the
       receiver has to take their ends from the texts themselves. */
    bool (*externalId)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* publicId,
                       const uint8_t* systemId);                                                    /* 6 */
    bool (*endDoctype)(EngineCore* engine, XmlSaxHandler* handler);                                 /* 7 */
    bool (*processingInstruction)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* target,
                                  uint32_t targetLength, const uint8_t* data, uint32_t dataLength); /* 8 */
    bool (*comment)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* text, uint32_t length); /* 9 */
    bool (*startElement)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                         uint32_t prefixLength);                                                    /* 10 */
    /* Same signature as startElement. Exchanging the two when filling the table compiles without
       complaint, so check the slot number; the plain and prefixed attribute and end slots carry
       the same risk. */
    bool (*startPrefixedElement)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                 uint32_t prefixLength);                                            /* 11 */
    bool (*namespaceDeclaration)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* prefix,
                                 uint32_t prefixLength, const uint8_t* uri, uint32_t uriLength);   /* 12 */
    /* Slots 13 to 22 are five value types in two forms: odd slots take plain names, the even slot
       after each takes prefixed ones. A type is covered when both of its slots are filled. */
    bool (*stringAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                            uint32_t prefixLength, const uint8_t* value, uint32_t valueLength);    /* 13 */
    bool (*prefixedStringAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                    uint32_t prefixLength, const uint8_t* value, uint32_t valueLength); /* 14 */
    bool (*boolAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                          uint32_t prefixLength, uint8_t value);                                    /* 15 */
    bool (*prefixedBoolAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                  uint32_t prefixLength, uint8_t value);                            /* 16 */
    bool (*int64Attribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                           uint32_t prefixLength, int64_t value);                                   /* 17 */
    bool (*prefixedInt64Attribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                   uint32_t prefixLength, int64_t value);                           /* 18 */
    bool (*uint64Attribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                            uint32_t prefixLength, uint64_t value);                                 /* 19 */
    bool (*prefixedUInt64Attribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                    uint32_t prefixLength, uint64_t value);                         /* 20 */
    bool (*doubleAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                            uint32_t prefixLength, double value);                                   /* 21 */
    bool (*prefixedDoubleAttribute)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                                    uint32_t prefixLength, double value);                           /* 22 */
    /* Tells <a/> from <a>. After the empty form the text has no close tag, so code that tracks
       open elements must not wait for one. */
    bool (*endStartTag)(EngineCore* engine, XmlSaxHandler* handler, uint8_t empty);                 /* 23 */
    bool (*endElement)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                       uint32_t prefixLength);                                                      /* 24 */
    bool (*endPrefixedElement)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* name, uint32_t length,
                               uint32_t prefixLength);                                              /* 25 */
    /* One stretch of text can consist of several pieces, as in x<![CDATA[y]]>z. The begin and end
       slots frame such a stretch, so a receiver can join pieces instead of treating each as a text
       of its own. */
    bool (*beginText)(EngineCore* engine, XmlSaxHandler* handler);                                  /* 26 */
    bool (*characters)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* text, uint32_t length); /* 27 */
    bool (*whitespace)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* text, uint32_t length); /* 28 */
    /* Kept apart from characters because markup means nothing inside CDATA: &lt; there is four
       literal characters, not a less-than sign. */
    bool (*cdata)(EngineCore* engine, XmlSaxHandler* handler, const uint8_t* text, uint32_t length); /* 29 */
    bool (*endText)(EngineCore* engine, XmlSaxHandler* handler);                                    /* 30 */
} XmlSaxHandlerMethods;
QU_STATIC_ASSERT(sizeof(XmlSaxHandlerMethods) == 31 * sizeof(void*), "XmlSaxHandler slots 0 to 30");

typedef struct XmlSaxHandlerFunctions {
    bool (*useTree)(EngineCore* engine, XmlSaxHandler* handler, DomTree* tree);              /* 0 */
    /* Returns nothing, while the other two functions report success, so a caller gets no failure
       signal from this call. */
    void (*setInsertionParent)(EngineCore* engine, XmlSaxHandler* handler, DomNodeRecord* node); /* 1 */
    bool (*setHandler)(EngineCore* engine, XmlSaxHandler* handler, void* object);            /* 2 */
} XmlSaxHandlerFunctions;
QU_STATIC_ASSERT(sizeof(XmlSaxHandlerFunctions) == 3 * sizeof(void*), "three functions");

/* Nesting bound of the reader (the root is level 1); the writer refuses deeper trees. */
#define QU_XML_MAX_DEPTH 1024u

/* ---- The XML writer (the public table of QU_TYPE_XML_MEDIA_HANDLER) ------------------------ */
typedef struct XmlWriterContext {
    /* One context goes by pointer through all four writer functions, so depth and compact are
       shared by the nested calls. Code that changes them for a child has to restore them before
       the parent continues. */
    DomTree* tree;
    TextPrinter* output;
    /* Separate from output so that messages do not end up inside the written document. */
    TextPrinter* diagnostics;
    int32_t depth;   /* 0 at the start */
    /* Inside mixed content, added line breaks or indentation would become part of the text:
       spreading <p>a<b>c</b></p> over several lines changes what a reader gets back. */
    uint8_t compact; /* 1 while writing the content of an element with text children */
    uint8_t reserved[3];
} XmlWriterContext;
QU_STATIC_ASSERT(sizeof(XmlWriterContext) == 3 * sizeof(void*) + 8, "XmlWriterContext layout");

typedef struct XmlWriterFunctions {
    bool (*escapeText)(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* context);      /* 0 */
    /* Attribute values need more care than text: the enclosing quote has to be escaped, and
       literal tabs and line breaks would come back as spaces after XML attribute normalization
       unless written as character references. */
    bool (*escapeAttribute)(EngineCore* engine, const uint8_t* text, uint32_t length, XmlWriterContext* context); /* 1 */
    bool (*writeElement)(EngineCore* engine, DomNodeRecord* node, XmlWriterContext* context);                     /* 2 */
    /* Takes no node, unlike writeElement: the document to write is the context's tree, which must
       be set beforehand along with the printers. */
    bool (*writeDocument)(EngineCore* engine, XmlWriterContext* context);                                         /* 3 */
} XmlWriterFunctions;
QU_STATIC_ASSERT(sizeof(XmlWriterFunctions) == 4 * sizeof(void*), "four functions");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_XML_H */
