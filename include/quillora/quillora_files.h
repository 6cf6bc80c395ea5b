/* Quillora engine: paths, the file-system driver records that a caller
 * implements to mount its own files, and the public tables of file systems,
 * streams and mappings. */
#ifndef QUILLORA_FILES_H
#define QUILLORA_FILES_H

#include "quillora_types.h"
#include "quillora_records.h"
#include "quillora_streams.h"
#include "quillora_codec.h"
#include "quillora_services.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Paths --------------------------------------------------------------------
 * Styles: 0 generic ('/' written, '/' and '\' recognised), 1 Windows,
 * 2 POSIX ('/' only), 3 archive entry (always absolute). */
#define QU_PATH_STYLE_GENERIC 0u
#define QU_PATH_STYLE_WINDOWS 1u
#define QU_PATH_STYLE_POSIX 2u
#define QU_PATH_STYLE_ARCHIVE 3u

/* An EngineString that carries its style. */
typedef struct Path {
    EngineString string;
    uint32_t pathStyle;
} Path;
QU_STATIC_ASSERT(offsetof(Path, pathStyle) == 32 && sizeof(Path) == 40, "Path layout");

/* The 24-byte parameter form of every exported function and interface
 * entry: the text is decoded through the charset (NULL: the engine's
 * default); a NULL text gives an empty path of the style. */
typedef struct PathParams {
    uint32_t pathStyle;
    const MemoryStreamParams* text; /* size all ones: NUL-terminated */
    ObjectReference* charset;
} PathParams;
QU_STATIC_ASSERT(sizeof(PathParams) == 24 && offsetof(PathParams, charset) == 16, "PathParams layout");

/* 32 bytes: an empty path held in the codec (NULL: UTF-8). */
typedef struct PathCodecParams {
    uint32_t pathStyle;
    const CharsetCodec* codec;
    void* reserved[2];
} PathCodecParams;
QU_STATIC_ASSERT(sizeof(PathCodecParams) == 32, "PathCodecParams layout");

/* 48 bytes: a NUL-terminated text in the codec (NULL: UTF-8). */
typedef struct PathTextParams {
    uint32_t pathStyle;
    const void* text;
    const CharsetCodec* codec;
    void* reserved[3];
} PathTextParams;
QU_STATIC_ASSERT(sizeof(PathTextParams) == 48, "PathTextParams layout");

/* Path (type 220): its public table, kept in the engine's file cache slot 0.
 * Texts handed back are NUL-terminated UTF-8 in the caller's buffer. */
typedef bool (*PathListCallback)(EngineCore* engine, Path* element, void* user);
typedef struct PathFunctions {
    bool (*isAbsolute)(EngineCore*, const Path*);
    bool (*assign)(EngineCore*, Path*, const Path*);
    bool (*appendString)(EngineCore*, Path*, const EngineString*);
    bool (*appendText)(EngineCore*, Path*, const void*, const CharsetCodec*);
    bool (*join)(EngineCore*, Path*, const Path*, const Path*, const EngineString*);
    bool (*resolve)(EngineCore*, Path*, const void*, const void*, const void*, const CharsetCodec*);
    const void* (*toNative)(EngineCore*, Path*, uint32_t, const CharsetCodec*, ByteBuffer*);
    const char* (*getExtension)(EngineCore*, const Path*, ByteBuffer*);
    const char* (*getDirectory)(EngineCore*, const Path*, ByteBuffer*);
    const char* (*getFileName)(EngineCore*, const Path*, ByteBuffer*);
    const char* (*getRoot)(EngineCore*, const Path*, ByteBuffer*);
    bool (*splitList)(EngineCore*, const Path*, PathListCallback, void*);
    bool (*normalize)(EngineCore*, Path*);
    Path* (*makeRelative)(EngineCore*, const Path*, const Path*, const Path*);
} PathFunctions;
QU_STATIC_ASSERT(sizeof(PathFunctions) == 14 * sizeof(void*), "Path has 14 operations");

/* ---- Driver records -------------------------------------------------------------
 * Driver functions answer a DriverResult and record no engine error. */
#define QU_DRIVER_OK 0u
#define QU_DRIVER_IO_ERROR 1u
#define QU_DRIVER_NOT_FOUND 2u
#define QU_DRIVER_OUT_OF_MEMORY 3u
typedef uint32_t DriverResult;

#define QU_DRIVER_FLAG_NATIVE 1u
#define QU_DRIVER_FLAG_ARCHIVE 256u

#define QU_OPEN_READ 1u
#define QU_OPEN_WRITE 2u
#define QU_OPEN_TRUNCATE 4u

/* Mode bits of FileStat and of list entries. */
#define QU_FILE_TYPE_MASK 0xF000u
#define QU_FILE_TYPE_FIFO 0x1000u
#define QU_FILE_TYPE_CHARACTER_DEVICE 0x2000u
#define QU_FILE_TYPE_DIRECTORY 0x4000u
#define QU_FILE_TYPE_BLOCK_DEVICE 0x6000u
#define QU_FILE_TYPE_REGULAR 0x8000u
#define QU_FILE_TYPE_LINK 0xA000u
#define QU_FILE_TYPE_SOCKET 0xC000u
#define QU_FILE_OWNER_READ 0x100u
#define QU_FILE_OWNER_WRITE 0x80u
#define QU_FILE_HIDDEN 0x10000u

/* An open driver stream in the shape of buffered file functions; NULL
 * members are allowed. read and write answer elements moved; a read
 * error answers all ones. */
typedef struct StreamFunctions {
    uint32_t version; /* 1 */
    int (*close)(void* handle);
    uint64_t (*read)(void* buffer, uint64_t elementSize, uint64_t count, void* handle);
    uint64_t (*write)(const void* buffer, uint64_t elementSize, uint64_t count, void* handle);
    int (*flush)(void* handle);
    int64_t (*tell)(void* handle);
    int (*seek)(void* handle, int64_t offset, int origin);
} StreamFunctions;
QU_STATIC_ASSERT(sizeof(StreamFunctions) == 7 * sizeof(void*), "seven words");

typedef struct MappedView {
    void* data;
    uint64_t size;
    void* driverWord;
} MappedView;
QU_STATIC_ASSERT(sizeof(MappedView) == 24, "MappedView layout");

typedef struct UnmapFunctions {
    uint32_t version; /* 1 */
    DriverResult (*unmap)(MappedView* view);
} UnmapFunctions;
QU_STATIC_ASSERT(sizeof(UnmapFunctions) == 16, "UnmapFunctions layout");

typedef struct FileStat {
    uint32_t mode;
    uint32_t validMask;
    uint64_t size;
} FileStat;
QU_STATIC_ASSERT(sizeof(FileStat) == 16, "FileStat layout");

/* root: the text before the directory text in the full path (NULL: the
 * mount's prefix). */
typedef bool (*FileListCallback)(const void* root, const void* directory, const void* name, uint32_t validMask,
                                 uint32_t mode, void* user);
typedef bool (*RootListCallback)(const void* root, void* user);

/* Native texts are NUL-terminated in the mount's charset. */
typedef struct FileSystemDriver {
    uintptr_t flags;
    void (*release)(void* handle);
    DriverResult (*open)(void* handle, const void* native, uint32_t flags, void** stream,
                         const StreamFunctions** functions);
    DriverResult (*listRoots)(void* handle, RootListCallback callback, void* user);
    DriverResult (*list)(void* handle, const void* directory, FileListCallback callback, void* user);
    DriverResult (*stat)(void* handle, const void* native, FileStat* stat);
    bool (*exists)(void* handle, const void* native);
    DriverResult (*rename)(void* handle, const void* from, const void* to);
    DriverResult (*remove)(void* handle, const void* native);
    DriverResult (*mkdir)(void* handle, const void* native);
    DriverResult (*rmdir)(void* handle, const void* native);
    DriverResult (*setTempDir)(void* handle, const void* directory);
    const void* (*getTempDir)(void* handle);
    DriverResult (*map)(void* handle, const void* native, uint32_t flags, MappedView* view,
                        const UnmapFunctions** functions);
} FileSystemDriver;
QU_STATIC_ASSERT(sizeof(FileSystemDriver) == 14 * sizeof(void*), "14 words");

typedef struct ListOptions {
    uint32_t minDepth;
    uint32_t maxDepth; /* 0xFFFFFFFF: no limit */
    uint32_t typeMask; /* bit 0 files, 1 directories, 2 links, 3 char devices, 4 block devices, 5 fifos, 6 sockets, 7 other */
    uint8_t includeHidden;
    uint8_t reserved;
    uint8_t childrenFirst;
    uint8_t ignoreErrors;
} ListOptions;
QU_STATIC_ASSERT(sizeof(ListOptions) == 16, "ListOptions layout");

/* ---- Public interfaces ------------------------------------------------------------ */
/* Memory and references of IFileSystem: open and map answer a new reference
 * the caller releases; releasing the last reference of a stream closes it
 * (a replaced file takes the new bytes then), of a mapping unmaps it. Paths
 * and prefixes are copied; mount keeps `handle` and `driver` (both must live
 * until the mount goes, when the driver's release gets the handle). The
 * list callback's path is valid during the callback only. getTempDir and
 * normalizePath:
 * Text results go into the caller's record {data, size}: written in the
 * charset asked for (NULL: the engine's default) with no terminating NUL,
 * size set to the text's full length, and true even when the buffer was too
 * small (what fits is written; compare size with the buffer's). */
typedef bool (*IFileSystemListCallback)(const char* path, void* user);

typedef struct IFileSystemFunctions {
    bool (*mount)(ObjectReference* engine, ObjectReference* fs, ObjectReference* prefixCharset,
                  const MemoryStreamParams* prefix, void* handle, const FileSystemDriver* driver, uint32_t pathStyle,
                  ObjectReference* nativeCharset);
    bool (*unmountPrefix)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                          const MemoryStreamParams* prefix);
    bool (*unmountHandle)(ObjectReference* engine, ObjectReference* fs, void* handle);
    ObjectReference* (*open)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                             const MemoryStreamParams* path, uint32_t flags);
    ObjectReference* (*map)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                            const MemoryStreamParams* path, uint32_t flags);
    bool (*exists)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                   const MemoryStreamParams* path);
    bool (*list)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                 const MemoryStreamParams* directory, const ListOptions* options, IFileSystemListCallback callback,
                 void* user);
    bool (*copy)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                 const MemoryStreamParams* from, const MemoryStreamParams* to);
    bool (*rename)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                   const MemoryStreamParams* from, const MemoryStreamParams* to);
    bool (*remove)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                   const MemoryStreamParams* path);
    bool (*isDirectory)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                        const MemoryStreamParams* path);
    bool (*makeDirectory)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                          const MemoryStreamParams* path, uint32_t flags);
    bool (*removeDirectory)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                            const MemoryStreamParams* path, uint32_t flags);
    bool (*setTempDir)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                       const MemoryStreamParams* path);
    int32_t (*hasTempDir)(ObjectReference* engine, ObjectReference* fs);
    bool (*getTempDir)(ObjectReference* engine, ObjectReference* fs, ObjectReference* charset,
                       MemoryStreamParams* output);
    bool (*normalizePath)(ObjectReference* engine, ObjectReference* fs, uint32_t pathStyle, ObjectReference* charset,
                          const MemoryStreamParams* text, MemoryStreamParams* output);
    int32_t (*digestFile)(ObjectReference* engine, ObjectReference* fs, uint32_t algorithm, ObjectReference* charset,
                          const MemoryStreamParams* path, uint8_t* output, int32_t size);
} IFileSystemFunctions;
QU_STATIC_ASSERT(sizeof(IFileSystemFunctions) == 18 * sizeof(void*), "IFileSystem has 18 entries");

/* ICallbackStream: read and write move bytes between the stream and the
 * caller's buffer, which is not kept; a failed read answers all ones. */
typedef struct ICallbackStreamFunctions {
    uint64_t (*read)(ObjectReference* engine, ObjectReference* stream, void* buffer, uint64_t count);
    uint64_t (*write)(ObjectReference* engine, ObjectReference* stream, const void* buffer, uint64_t count);
    bool (*flush)(ObjectReference* engine, ObjectReference* stream);
    int64_t (*tell)(ObjectReference* engine, ObjectReference* stream);
    bool (*seek)(ObjectReference* engine, ObjectReference* stream, int64_t offset, uint32_t origin);
} ICallbackStreamFunctions;
QU_STATIC_ASSERT(sizeof(ICallbackStreamFunctions) == 5 * sizeof(void*), "ICallbackStream has five entries");

/* IMappedFile: data points into the mapping, valid while a reference to it
 * lives. */
typedef struct IMappedFileFunctions {
    void* (*data)(ObjectReference* engine, ObjectReference* mapping);
    int64_t (*size)(ObjectReference* engine, ObjectReference* mapping);
} IMappedFileFunctions;
QU_STATIC_ASSERT(sizeof(IMappedFileFunctions) == 2 * sizeof(void*), "IMappedFile has two entries");

/* ---- Object archive (type 53) ---------------------------------------------------
 * Stored ink views appended to one seekable storage, found by number through
 * an index written after the data. The storage is not referenced: the caller
 * keeps it alive while the archive lives. */
typedef struct ObjectArchiveParams {
    uint32_t version; /* 1 */
    void* storage;    /* a Storage, positioned where the archive starts */
    uint8_t repair;   /* rebuild the counts from the records when the index is damaged */
} ObjectArchiveParams;
QU_STATIC_ASSERT(sizeof(ObjectArchiveParams) == 24, "ObjectArchiveParams layout");
QU_STATIC_ASSERT(offsetof(ObjectArchiveParams, storage) == 8 && offsetof(ObjectArchiveParams, repair) == 16,
                 "ObjectArchiveParams layout");

/* The public table of the class. Indexes are 0-based entry numbers. */
typedef struct ObjectArchiveFunctions {
    uint64_t (*getCount)(EngineCore* engine, void* archive);
    bool (*add)(EngineCore* engine, void* archive, void* inkView);
    void* (*get)(EngineCore* engine, void* archive, int64_t index); /* a new InkView without references */
    bool (*remove)(EngineCore* engine, void* archive, int64_t index);
    bool (*commit)(EngineCore* engine, void* archive);
} ObjectArchiveFunctions;
QU_STATIC_ASSERT(sizeof(ObjectArchiveFunctions) == 5 * sizeof(void*), "ObjectArchive has five entries");

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_FILES_H */
