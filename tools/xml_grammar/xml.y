/* The XML grammar: rules in the order the reader numbers them (bison's
 * rule n is the reader's rule n - 1). The tokens are the XML lexer's codes
 * 1 to 26; the actions live in the reader, not here. */
%token WS EQ COMMENT PI DOCTYPE_DECL_START DOCTYPE_DECL_END NAME SYSTEM STRING PUBLIC
%token OPEN_TAG_START UNPREFIXED_NAME PREFIXED_NAME XMLNS XMLNS_PREFIX BOOLEAN INT64 UINT64 DOUBLE
%token EMPTY_ELEMENT_TAG_END TAG_END CLOSE_TAG_START CDATA CHAR_DATA ENTITY_REF CHAR_REF
%start document
%%
document: prolog element epilog ;
s: WS ;
opt_s: %empty ;
opt_s: WS ;
eq: opt_s EQ opt_s ;
prolog: %empty ;
prolog: prolog WS ;
prolog: prolog COMMENT ;
prolog: prolog PI ;
prolog: prolog DOCTYPE_DECL_START s doctype_name external_id DOCTYPE_DECL_END ;
doctype_name: NAME ;
external_id: %empty ;
external_id: s SYSTEM s STRING opt_s ;
external_id: s PUBLIC s STRING s STRING opt_s ;
epilog: %empty ;
epilog: epilog WS ;
epilog: epilog COMMENT ;
epilog: epilog PI ;
element: OPEN_TAG_START start_tag attribute_list opt_s element_ ;
attribute_list: %empty ;
attribute_list: attribute_list s attribute ;
start_tag: UNPREFIXED_NAME ;
start_tag: PREFIXED_NAME ;
attribute: XMLNS eq STRING ;
attribute: XMLNS_PREFIX eq STRING ;
attribute: UNPREFIXED_NAME eq STRING ;
attribute: PREFIXED_NAME eq STRING ;
attribute: UNPREFIXED_NAME eq BOOLEAN ;
attribute: PREFIXED_NAME eq BOOLEAN ;
attribute: UNPREFIXED_NAME eq INT64 ;
attribute: PREFIXED_NAME eq INT64 ;
attribute: UNPREFIXED_NAME eq UINT64 ;
attribute: PREFIXED_NAME eq UINT64 ;
attribute: UNPREFIXED_NAME eq DOUBLE ;
attribute: PREFIXED_NAME eq DOUBLE ;
element_: EMPTY_ELEMENT_TAG_END ;
element__: TAG_END ;
end_tag: UNPREFIXED_NAME ;
end_tag: PREFIXED_NAME ;
element_: element__ content CLOSE_TAG_START end_tag opt_s TAG_END ;
content: %empty ;
content: content element ;
content: content PI ;
content: content COMMENT ;
content: content CDATA ;
content: content CHAR_DATA ;
content: content WS ;
content: content ENTITY_REF ;
content: content CHAR_REF ;
