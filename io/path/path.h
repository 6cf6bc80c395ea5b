// File names (Path, type 220): an EngineString with a path style. Every
// operation works on code points, so a path may be held in any charset;
// texts handed back are UTF-8.
#pragma once

#include <quillora/quillora.h>

#include "base/string/engine_string.h"
#include "core/type/class_kit.h"

namespace qu {

constexpr uint32_t kPathTypeId = QU_TYPE_PATH;
constexpr uint32_t kPathStyleCount = 4;

using ::Path;
using ::PathFunctions;

// Constructors (default, copy, parameter forms of 24, 32 and 48 bytes) and
// destructor.
bool Path_construct(EngineCore* engine, void* path);
bool Path_copy(EngineCore* engine, void* target, const void* source);
bool Path_createWithParams(EngineCore* engine, void* path, const void* params, uint64_t size);
void Path_destroy(EngineCore* engine, void* path);

// Paths made through the registry (destroyed with TypeRegistry_destroyObject)
// and in memory of the caller's (destroyed with InPlace_destroy).
Path* Path_new(EngineCore* engine, uint32_t style, const CharsetCodec* codec);
Path* Path_newFromUtf8(EngineCore* engine, uint32_t style, const char* text);
bool Path_init(EngineCore* engine, Path* path, uint32_t style, const CharsetCodec* codec);
void Path_free(EngineCore* engine, Path* path);

bool PathStyle_isSeparator(uint32_t style, uint32_t codePoint);

// ---- Public functions, slots 0 to 13 ---------------------------------------
bool Path_isAbsolute(EngineCore* engine, const Path* path);
bool Path_assign(EngineCore* engine, Path* path, const Path* other);
bool Path_appendString(EngineCore* engine, Path* path, const EngineString* other);
bool Path_appendText(EngineCore* engine, Path* path, const void* text, const CharsetCodec* codec);
bool Path_join(EngineCore* engine, Path* path, const Path* base, const Path* relative, const EngineString* extension);
bool Path_resolve(EngineCore* engine, Path* path, const void* base, const void* relative, const void* extension,
                  const CharsetCodec* codec);
const void* Path_toNative(EngineCore* engine, Path* path, uint32_t skip, const CharsetCodec* codec, ByteBuffer* out);
const char* Path_getExtension(EngineCore* engine, const Path* path, ByteBuffer* out);
const char* Path_getDirectory(EngineCore* engine, const Path* path, ByteBuffer* out);
const char* Path_getFileName(EngineCore* engine, const Path* path, ByteBuffer* out);
const char* Path_getRoot(EngineCore* engine, const Path* path, ByteBuffer* out);
bool Path_splitList(EngineCore* engine, const Path* path, PathListCallback callback, void* user);
bool Path_normalize(EngineCore* engine, Path* path);
Path* Path_makeRelative(EngineCore* engine, const Path* path, const Path* prefix, const Path* replacement);

// The path's text as NUL-terminated UTF-8 (into out unless already UTF-8).
const char* Path_utf8(EngineCore* engine, Path* path, ByteBuffer* out);
// Replaces the text by UTF-8 bytes.
bool Path_setUtf8(EngineCore* engine, Path* path, const char* text, uint32_t length);

extern const PathFunctions Path_functions;
extern const ClassTable Path_classTable;
extern const TypeRecord Path_typeRecord;

}  // namespace qu
