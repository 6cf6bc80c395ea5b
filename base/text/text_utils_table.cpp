// The public table and type record of the text utilities.
#include "base/text/text_utils.h"

#include "core/type/class_kit.h"

namespace qu {

// Gathers the text functions into one constant table and publishes it through a type record. The
// entries are matched to the fields by position alone, so their order must follow
// TextUtilsFunctions: TextUtils_trim and TextUtils_trimEnd share a signature, and swapping them
// would still compile.
const TextUtilsFunctions TextUtils_functions = {
    TextUtils_length,        TextUtils_findChar,       TextUtils_findText,       TextUtils_compare,
    TextUtils_compareN,      TextUtils_duplicate,      TextUtils_concat,         TextUtils_trim,
    TextUtils_skipBlanks,    TextUtils_trimEnd,        TextUtils_startsWith,     TextUtils_endsWith,
    TextUtils_skipBlanksBounded, TextUtils_matchKeyword, TextUtils_parseBool,    TextUtils_parseInt32,
    TextUtils_parseInt64,    TextUtils_parseFloat,     TextUtils_parseDouble,    TextUtils_parseColor,
    TextUtils_formatBool,    TextUtils_formatUnsigned, TextUtils_formatSigned,   TextUtils_formatDouble,
    TextUtils_editDistance,  TextUtils_readLine,       TextUtils_toLowerAscii,   TextUtils_toUpperAscii,
    TextUtils_base64Encode,  TextUtils_base64Decode,
};

// Takes the table by address, so the table needs static lifetime.
const TypeRecord TextUtils_typeRecord =
    ClassKit_service(kTextUtilsTypeId, &TextUtils_functions, {.version = kTextUtilsVersion});

}  // namespace qu
