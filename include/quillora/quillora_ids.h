/* Quillora engine: the numbered types and interfaces this library defines.
 * A component names the engine's types by these ids; its own types take ids
 * the engine does not use. */
#ifndef QUILLORA_IDS_H
#define QUILLORA_IDS_H

/* ---- Engine core ------------------------------------------------------------ */
#define QU_TYPE_CORE_SERVICES 0u
#define QU_TYPE_TYPE_REGISTRY 1u
#define QU_TYPE_OBJECT 3u
#define QU_TYPE_REF_COUNTED_OBJECT 4u
#define QU_TYPE_REFERENCE_TABLE 5u
#define QU_TYPE_IWAITABLE 6u
#define QU_TYPE_ASYNC_TASK 7u
#define QU_TYPE_ENGINE_HANDLE 29u
#define QU_TYPE_IEQUATABLE 97u

/* ---- Streams, storages and stored objects ------------------------------------ */
#define QU_TYPE_INPUT_STREAM 13u
#define QU_TYPE_OUTPUT_STREAM 14u
#define QU_TYPE_OBJECT_READER 15u
#define QU_TYPE_OBJECT_WRITER 16u
#define QU_TYPE_ISERIALIZABLE 17u
#define QU_TYPE_CALLBACK_INPUT_STREAM 18u
#define QU_TYPE_CALLBACK_OUTPUT_STREAM 19u
#define QU_TYPE_MEMORY_INPUT_STREAM 20u
#define QU_TYPE_MEMORY_OUTPUT_STREAM 21u
#define QU_TYPE_SWAPPED_INPUT_STREAM 22u
#define QU_TYPE_SWAPPED_OUTPUT_STREAM 23u
#define QU_TYPE_RECORD_INPUT_STREAM 24u
#define QU_TYPE_RECORD_OUTPUT_STREAM 25u
#define QU_TYPE_STORAGE 33u
#define QU_TYPE_MEMORY_STORAGE 51u
#define QU_TYPE_COUNTING_OUTPUT_STREAM 59u

/* ---- Text ---------------------------------------------------------------------- */
#define QU_TYPE_TEXT_READER 26u
#define QU_TYPE_TEXT_WRITER 27u
#define QU_TYPE_TEXT_PRINTER 205u
#define QU_TYPE_STRING_PRINTER 206u
#define QU_TYPE_ITEXT_PRINTER 215u
#define QU_TYPE_ISTRING_PRINTER 216u
#define QU_TYPE_IPRINTABLE 224u

/* ---- Threads and time ------------------------------------------------------------ */
#define QU_TYPE_THREAD_SERVICE 56u
#define QU_TYPE_CLOCK 57u

/* ---- Basic services ---------------------------------------------------------------- */
#define QU_TYPE_ITERATOR 8u
#define QU_TYPE_CRYPTO_SERVICE 10u
#define QU_TYPE_MATH_FUNCTIONS 12u
#define QU_TYPE_QUANTIZER 28u
#define QU_TYPE_ENGINE_STRING 34u
#define QU_TYPE_DICTIONARY 38u
#define QU_TYPE_TRIE_DICTIONARY 39u
#define QU_TYPE_HASH_DICTIONARY 40u
#define QU_TYPE_CHARSET_REGISTRY 36u
#define QU_TYPE_ASSERT_SERVICE 54u
#define QU_TYPE_TEXT_UTILS 55u
#define QU_TYPE_PACKED_INT_ARRAY 58u
#define QU_TYPE_HASH_SERVICE 60u
#define QU_TYPE_STRING_SET 62u
#define QU_TYPE_UNICODE_DATA 96u
#define QU_TYPE_UUID 98u
#define QU_TYPE_CHARSET 101u
#define QU_TYPE_IITERATOR 150u
#define QU_TYPE_ICHARSET 151u
#define QU_TYPE_VALUE_SERVICE 228u

/* ---- Components' objects ------------------------------------------------------------- */
#define QU_TYPE_IATTACH_TARGET 152u
#define QU_TYPE_IACTIVATABLE 153u
#define QU_TYPE_IRUNNABLE 164u

/* ---- Ink ------------------------------------------------------------------------------- */
#define QU_TYPE_IINK_TARGET_PROVIDER 30u
#define QU_TYPE_INK_PROCESSOR 31u
#define QU_TYPE_INK_VIEW 52u
#define QU_TYPE_INK_INPUT 102u
#define QU_TYPE_FLAT_INK 103u
#define QU_TYPE_FLAT_INK_FLOAT 104u
#define QU_TYPE_FLAT_INK_INT32 105u
#define QU_TYPE_FLAT_INK_INT16 106u
#define QU_TYPE_STRUCTURED_INK 107u
#define QU_TYPE_STRUCTURED_INK_FLOAT 108u
#define QU_TYPE_STRUCTURED_INK_INT32 109u
#define QU_TYPE_STRUCTURED_INK_INT16 110u
#define QU_TYPE_WEIGHTED_CHARACTER_LIST 111u
#define QU_TYPE_WEIGHTED_STRING_LIST 114u
#define QU_TYPE_IINK 154u
#define QU_TYPE_IFLAT_INK 155u
#define QU_TYPE_IFLAT_INK_FLOAT 156u
#define QU_TYPE_IFLAT_INK_INT32 157u
#define QU_TYPE_IFLAT_INK_INT16 158u
#define QU_TYPE_ISTRUCTURED_INK 159u
#define QU_TYPE_ISTRUCTURED_INK_FLOAT 160u
#define QU_TYPE_ISTRUCTURED_INK_INT32 161u
#define QU_TYPE_ISTRUCTURED_INK_INT16 162u
#define QU_TYPE_IINK_PROCESSOR 163u
#define QU_TYPE_IINK_VIEW_SAMPLES 165u
#define QU_TYPE_IWEIGHTED_CHARACTER_LIST 166u
#define QU_TYPE_IWEIGHTED_STRING_LIST 171u

/* ---- Histories and user objects ----------------------------------------------------- */
#define QU_TYPE_HISTORY_GROUP 61u
#define QU_TYPE_IHISTORY_LISTENER 63u
#define QU_TYPE_HISTORY 112u
#define QU_TYPE_USER_OBJECT 113u
#define QU_TYPE_JSON_HISTORY_MEDIA_HANDLER 115u
#define QU_TYPE_BINARY_HISTORY_MEDIA_HANDLER 116u
#define QU_TYPE_IHISTORY 167u
#define QU_TYPE_IHISTORY_OWNER 168u
#define QU_TYPE_IUSER_OBJECT 169u
#define QU_TYPE_IUSER_OBJECT_HOLDER 170u

/* ---- Files ----------------------------------------------------------------------------- */
#define QU_TYPE_FILE_SYSTEM 200u
#define QU_TYPE_CALLBACK_STREAM 201u
#define QU_TYPE_MEDIA_REGISTRY 202u
#define QU_TYPE_MEDIA_HANDLER 203u
#define QU_TYPE_MEDIA_HANDLER_ITERATOR 204u
#define QU_TYPE_MAPPED_FILE 207u
#define QU_TYPE_IFILE_SYSTEM 210u
#define QU_TYPE_ICALLBACK_STREAM 211u
#define QU_TYPE_IMEDIA_REGISTRY 212u
#define QU_TYPE_IMEDIA_HANDLER 213u
#define QU_TYPE_IMEDIA_HANDLER_ITERATOR 214u
#define QU_TYPE_IMAPPED_FILE 217u
#define QU_TYPE_PATH 220u
#define QU_TYPE_RESOURCE_MEDIA_HANDLER 223u
#define QU_TYPE_ZIP_ARCHIVE 225u
#define QU_TYPE_ZIP_FILE_SYSTEM_SERVICE 226u
#define QU_TYPE_RECORDING_FILE_SYSTEM 227u
#define QU_TYPE_BLOB 229u
#define QU_TYPE_BINARY_MEDIA_HANDLER 230u
#define QU_TYPE_OBJECT_ARCHIVE 53u

/* ---- Neural networks ------------------------------------------------------------------- */
#define QU_TYPE_RANDOM_SERVICE 73u
#define QU_TYPE_NEURAL_NET 95u

/* ---- Structured documents: lexers and JSON ------------------------------------------ */
#define QU_TYPE_LEXER 221u
#define QU_TYPE_LR_PARSER 222u
#define QU_TYPE_JSON_VALUE 3000u
#define QU_TYPE_JSON_ITERATOR 3001u
#define QU_TYPE_IJSON 3002u
#define QU_TYPE_IJSON_ITERATOR 3003u
#define QU_TYPE_ORDERED_DICTIONARY 3005u
#define QU_TYPE_JSON_LEXER 3007u
#define QU_TYPE_JSON_MEDIA_HANDLER 3009u
#define QU_TYPE_IJSON_EVENTS 3010u
#define QU_TYPE_JSON_BUILDER 3011u
#define QU_TYPE_JSON_PARSER 3012u
#define QU_TYPE_JSON_STORE 3013u
#define QU_TYPE_STRING_POOL 3054u
#define QU_TYPE_BDOM_MEDIA_HANDLER 3056u

/* ---- Structured documents: the document tree ----------------------------------------- */
#define QU_TYPE_DOM_TREE 3020u
#define QU_TYPE_DOM_NODE 3021u
#define QU_TYPE_IDOM_TREE 3030u
#define QU_TYPE_IDOM_NODE 3031u
#define QU_TYPE_IXPATH 3032u
#define QU_TYPE_IDOM_TREE_LISTENER 3034u
#define QU_TYPE_DOM_EXTENSION_CHAIN 3040u
#define QU_TYPE_DOM_EXTENSION 3041u
#define QU_TYPE_DOM_HISTORY 3042u
#define QU_TYPE_DOM_STRING_MAP 3052u
#define QU_TYPE_DOM_TREE_VIEW 3055u
/* ---- Configuration ------------------------------------------------------------------- */
#define QU_TYPE_CONFIGURATION_MANAGER 256u
#define QU_TYPE_CONFIGURATION_CONTEXT 257u
#define QU_TYPE_ICONFIGURATION_MANAGER 260u
#define QU_TYPE_ICONFIGURATION_CONTEXT 261u
#define QU_TYPE_CONFIGURATION_BUNDLE 264u
#define QU_TYPE_PROPERTIES_MEDIA_HANDLER 265u
#define QU_TYPE_MANIFEST_MEDIA_HANDLER 266u
/* ---- Symbol alphabets --------------------------------------------------------------------- */
#define QU_TYPE_ALPHABET 41u
#define QU_TYPE_DYNAMIC_ALPHABET 42u
#define QU_TYPE_COMPILED_ALPHABET 43u
#define QU_TYPE_SYMBOL_GRAPH 44u
#define QU_TYPE_SYMBOL_PREDICATE 48u
#define QU_TYPE_DICTIONARY_PREDICATE 49u
#define QU_TYPE_STRING_SET_PREDICATE 50u

/* ---- Structured documents: XML -------------------------------------------------------- */
#define QU_TYPE_XML_LEXER 3043u
#define QU_TYPE_XML_PARSER 3044u
#define QU_TYPE_XML_SAX_HANDLER 3045u
#define QU_TYPE_XML_MEDIA_HANDLER 3046u
#define QU_TYPE_IXML_HANDLER 3047u
#define QU_TYPE_DOM_CURSOR 3048u

/* ---- Structured documents: XPath ------------------------------------------------------ */
#define QU_TYPE_XPATH_ITERATOR 3022u
#define QU_TYPE_IXPATH_ITERATOR 3033u
#define QU_TYPE_XPATH_EVALUATOR 3049u
#define QU_TYPE_XPATH_LEXER 3050u
#define QU_TYPE_XPATH_PARSER 3051u

#endif /* QUILLORA_IDS_H */
