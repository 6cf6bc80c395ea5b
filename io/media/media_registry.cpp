// The media registry: registration and its indexes, the choice of handler
// for a load or a store, and the per-engine default registry.
#include "io/media/media_registry.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <new>

#include "base/charset/charset_registry.h"
#include "base/collections/string_set.h"
#include "core/memory/byte_buffer.h"
#include "core/api/api_support.h"
#include "core/memory/engine_allocator.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/object/reference_table.h"
#include "core/text/string_printer.h"
#include "core/text/text_codec_params.h"
#include "core/type/type_registry.h"
#include "io/native/native_stream.h"

namespace qu {

using IndexMap = std::map<uint64_t, HandlerListNode*, std::less<uint64_t>,
                          EngineAllocator<std::pair<const uint64_t, HandlerListNode*>>>;

// Keeps the registered handlers in linked lists by object type and by lower-case key, and picks
// one of them to load or store a file. Registration appends a handler to the lists for its type,
// its media type and its extensions, and takes a reference to it. A load looks up the media type
// or the extension, then tries the file's first bytes, and calls the richest load slot the chosen
// handler fills. A store falls back to the object's type and its bases instead. One default
// registry per engine is made on first use and kept in the type's state.
struct MediaIndex {
    IndexMap byType;
    IndexMap byKey;  // keyed by the interned key's address
    explicit MediaIndex(EngineCore* engine)
        : byType(EngineAllocator<std::pair<const uint64_t, HandlerListNode*>>(engine)),
          byKey(EngineAllocator<std::pair<const uint64_t, HandlerListNode*>>(engine)) {}
};

namespace {

// readFully takes this result of a read as a failure.
constexpr uint64_t kAllOnes = ~uint64_t(0);
// Key in byType of the list that holds each handler once, in order of registration. Type ids are
// 32 bits wide, so a lookup with UINT32_MAX reaches it.
constexpr uint64_t kEveryHandler = 0xFFFFFFFFu;
constexpr uint32_t kOpenRead = 1;
constexpr uint32_t kOpenWrite = 2;

// Word 0 is the public table, as in every type state.
struct MediaRegistryTypeState {
    const void* functions;
    MediaRegistry* defaultRegistry;  // one internal reference, published by compare-and-swap
};

uint64_t MediaRegistry_stateSize() { return sizeof(MediaRegistryTypeState); }
bool MediaRegistry_initState(EngineCore*, void* state) {
    // The functions word is left alone here; just the word this class adds is set.
    static_cast<MediaRegistryTypeState*>(state)->defaultRegistry = nullptr;
    return true;
}
void MediaRegistry_finiState(EngineCore* engine, void* state) {
    auto* s = static_cast<MediaRegistryTypeState*>(state);
    // Gives back the reference that MediaRegistry_getDefault took when it published the registry.
    if (s->defaultRegistry) RefCountedObject_release(engine, s->defaultRegistry);
    s->defaultRegistry = nullptr;
}

// A byte buffer of this frame.
using FrameBuffer = ScopedByteBuffer;

// The ASCII lower-case form with its NUL; false when it does not fit.
bool MediaKey_make(const char* text, size_t length, char (&key)[kMediaKeyCapacity]) {
    // The longest key has kMediaKeyCapacity - 1 bytes, since the NUL takes the last place.
    if (length >= kMediaKeyCapacity) return false;
    for (size_t i = 0; i < length; ++i) {
        char c = text[i];
        // Bytes outside A to Z pass through unchanged, so "PNG" becomes "png" while the bytes of a
        // multibyte UTF-8 character stay as they are. Lookup and registration share this function
        // and so agree on case.
        key[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    key[length] = 0;
    return true;
}

const uint8_t* MediaKey_bytes(const char* key) { return reinterpret_cast<const uint8_t*>(key); }

// Lookup takes two steps: the set turns the lower-case text into the address of its interned copy,
// and that address is the map key. An unknown text ends at the first step and adds nothing to the
// set.
HandlerListNode* findKey(EngineCore* engine, MediaRegistry* registry, const char* text, size_t length) {
    char key[kMediaKeyCapacity];
    if (!MediaKey_make(text, length, key)) return nullptr;
    const uint8_t* interned =
        StringSet_find(engine, registry->keys, MediaKey_bytes(key), MediaKey_bytes(key) + std::strlen(key));
    if (!interned) return nullptr;
    auto it = registry->index->byKey.find(reinterpret_cast<uintptr_t>(interned));
    // A text can be interned without having a list, for instance after takeBack has removed the
    // entry, so a miss is normal here.
    return it == registry->index->byKey.end() ? nullptr : it->second;
}

// What one registration added, to be taken back when a later step fails.
struct Addition {
    IndexMap* map;
    uint64_t key;
};
using Additions = EngineVector<Addition>;

// Appends the handler to the list under key and notes the addition in added. On failure the map is
// as it was before the call.
bool addToList(EngineCore* engine, IndexMap& map, uint64_t key, MediaHandler* handler, Additions& added) {
    auto [it, inserted] = map.try_emplace(key, nullptr);
    // tail points at the link to fill, be it the map's own value for an empty list or the next
    // field of the last node. Both cases then need one assignment.
    HandlerListNode** tail = &it->second;
    for (; *tail; tail = &(*tail)->next)
        if ((*tail)->handler == handler) return true;  // listed once
    auto* node = static_cast<HandlerListNode*>(CoreServices_allocate(engine, sizeof(HandlerListNode), 1));
    if (!node) {
        // Only an entry created by this call is erased. One that existed before has other handlers
        // in its list.
        if (inserted) map.erase(it);
        return false;
    }
    try {
        // The note is made before the node is linked, so a failure to store it can still free the
        // node without touching the list.
        added.push_back({&map, key});
    } catch (const std::bad_alloc&) {
        CoreServices_free(engine, node);
        if (inserted) map.erase(it);
        return Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
    node->handler = handler;
    node->next = nullptr;
    *tail = node;
    return true;
}

// Undoes noted additions from the newest to the oldest. Nodes go in at the tail and a handler
// enters a list once, so the last node of a noted list is the one to free.
void takeBack(EngineCore* engine, const Additions& added) {
    for (size_t i = added.size(); i-- > 0;) {
        IndexMap& map = *added[i].map;
        auto it = map.find(added[i].key);
        if (it == map.end()) continue;
        HandlerListNode** last = &it->second;
        while ((*last)->next) last = &(*last)->next;
        CoreServices_free(engine, *last);
        *last = nullptr;
        // An entry whose list became empty is erased.
        if (!it->second) map.erase(it);
    }
}

bool addKey(EngineCore* engine, MediaRegistry* registry, const char* text, size_t length, MediaHandler* handler,
            Additions& added) {
    char key[kMediaKeyCapacity];
    if (!MediaKey_make(text, length, key)) return true;  // too long to be a key: neither registered nor found
    // The set returns one address for equal texts, which is what lets handlers with the same
    // extension share a list. The address must stay valid as long as the index uses it.
    const uint8_t* interned =
        StringSet_intern(engine, registry->keys, MediaKey_bytes(key), MediaKey_bytes(key) + length, nullptr);
    if (!interned) return false;
    return addToList(engine, registry->index->byKey, reinterpret_cast<uintptr_t>(interned), handler, added);
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Makes room in the handler array first and fills the slot last. A false return in between leaves
// count unchanged, and the caller takes the list additions back.
bool addAll(EngineCore* engine, MediaRegistry* registry, MediaHandler* handler, const MediaTypeInfo* info,
            uint32_t objectType, Additions& added) {
    if (registry->count == registry->capacity) {
        // Grows by half, but by at least one place, because half of 0 or 1 is 0. Starting empty,
        // the capacities run 1, 2, 3, 4, 6, 9.
        uint32_t wanted = std::max(registry->count + 1, registry->capacity + registry->capacity / 2);
        void* grown = CoreServices_reallocate(engine, registry->handlers, sizeof(MediaHandler*), wanted);
        if (!grown) return false;
        registry->handlers = static_cast<MediaHandler**>(grown);
        // The grown array is kept even if a later step fails; it just has spare places.
        registry->capacity = wanted;
    }
    if (!addToList(engine, registry->index->byType, objectType, handler, added)) return false;
    // A handler whose object type is itself UINT32_MAX is already in this list, and addToList then
    // leaves it alone.
    if (!addToList(engine, registry->index->byType, kEveryHandler, handler, added)) return false;
    if (info->mediaType && !addKey(engine, registry, info->mediaType, std::strlen(info->mediaType), handler, added))
        return false;
    const char* p = info->extensions ? info->extensions : "";
    // Splits the extensions at commas: "jpg, JPEG" gives the keys "jpg" and "jpeg". Blanks before
    // a name are skipped, those after it stay in the key. An empty or NULL list passes once
    // through the loop with length 0 and registers the empty key.
    for (;;) {
        while (isBlank(*p)) ++p;
        const char* end = std::strchr(p, ',');
        size_t length = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (!addKey(engine, registry, p, length, handler, added)) return false;
        if (!end) break;
        p = end + 1;
    }
    // The array entry stands for the reference taken in MediaRegistry_register; teardown releases
    // one per entry.
    registry->handlers[registry->count++] = handler;
    return true;
}

// ---- Loading and storing -------------------------------------------------------------

// The media type before the first ';' (NULL when none) and the options after
// it, blanks skipped (NULL without ';').
struct MediaTypeSplit {
    EngineCore* engine;
    char* type = nullptr;
    const char* options = nullptr;
    bool ok = true;
    // For "text/plain; a=1" the type is a copy of the first 10 bytes and options points at "a=1".
    // A text without ';' is all type.
    MediaTypeSplit(EngineCore* e, const char* text) : engine(e) {
        if (!text) return;
        const char* semicolon = std::strchr(text, ';');
        size_t length = semicolon ? static_cast<size_t>(semicolon - text) : std::strlen(text);
        if (semicolon) {
            // options points into the caller's text and is not copied, so that text must outlive
            // this object.
            options = semicolon + 1;
            while (isBlank(*options)) ++options;
        }
        // Nothing before the ';', as in "; a=1", leaves type NULL with ok still true, and the
        // handler is then chosen by the path.
        if (semicolon == text) return;
        type = static_cast<char*>(CoreServices_allocate(engine, 1, length + 1));
        if (!type) {
            ok = false;
            return;
        }
        std::memcpy(type, text, length);
        type[length] = 0;
    }
    ~MediaTypeSplit() { CoreServices_free(engine, type); }
    MediaTypeSplit(const MediaTypeSplit&) = delete;
    MediaTypeSplit& operator=(const MediaTypeSplit&) = delete;
};

// Messages are optional: without a printer nothing is written, and a NULL text prints as empty.
void say(EngineCore* engine, TextPrinter* printer, const char* format, const char* text) {
    if (printer) TextPrinter_printf(engine, printer, format, text ? text : "");
}

// The result may lie in scratch, so scratch has to live until the text has been printed.
const char* pathText(EngineCore* engine, Path* path, FrameBuffer& scratch) {
    const char* text = Path_utf8(engine, path, &scratch.buffer);
    return text ? text : "";
}

// An open driver stream of this frame; destroyed with it.
struct OpenStream {
    EngineCore* engine;
    CallbackStream* stream = nullptr;
    explicit OpenStream(EngineCore* e) : engine(e) {}
    ~OpenStream() { reset(); }
    // Can be called repeatedly, since the pointer is cleared after the stream is destroyed. The
    // destructor then finds nothing left to do.
    void reset() {
        if (stream) TypeRegistry_destroyObject(engine, stream);
        stream = nullptr;
    }
    // Valid only while a stream is open, as it forms an address inside that stream.
    Storage* storage() { return &stream->base; }
    OpenStream(const OpenStream&) = delete;
    OpenStream& operator=(const OpenStream&) = delete;
};

// A read may deliver less than asked, so the loop goes on until length bytes have arrived. End of
// data before that counts as failure, and so does a count larger than the space left.
bool readFully(EngineCore* engine, Storage* storage, uint8_t* buffer, uint32_t length) {
    for (uint32_t done = 0; done < length;) {
        uint64_t got = Storage_read(engine, storage, buffer + done, length - done);
        if (got == kAllOnes || got == 0 || got > length - done) return false;
        done += static_cast<uint32_t>(got);
    }
    return true;
}

// The handler whose signature the file's first bytes match; NULL when none,
// and false when the file could not be read.
bool sniff(EngineCore* engine, MediaRegistry* registry, Path* path, OpenStream& open, TextPrinter* printer,
           MediaHandler** found) {
    *found = nullptr;
    // The stream stays open in the caller's object on success, so callLoadSlot can go on with it
    // instead of opening the path again.
    open.stream = FileSystem_open(engine, registry->fileSystem, path, kOpenRead);
    if (!open.stream) return false;
    // Without a seek function the bytes could not be given back to the handler, so nothing is read
    // and no handler is found.
    if (!open.stream->functions || !open.stream->functions->seek) return true;
    uint8_t head[QU_MAGIC_SIGNATURE_MAX];
    // longestSignature is at most QU_MAGIC_SIGNATURE_MAX because registration refuses longer ones,
    // so head is large enough.
    if (!readFully(engine, open.storage(), head, registry->longestSignature)) {
        FrameBuffer scratch(engine);
        say(engine, printer, "error: failed to read from \"%s\"\n", pathText(engine, path, scratch));
        Error_fail(engine, QU_ERR_IO_FAILURE);
        return false;
    }
    // Back to the start, because the chosen handler has to see the file from its first byte.
    if (!Storage_seek(engine, open.storage(), 0, kSeekFromStart)) return Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    for (uint32_t i = 0; i < registry->count; ++i) {
        MediaHandler* handler = registry->handlers[i];
        // The info slot is called without a test: MediaRegistry_register refuses handlers that
        // lack it.
        const MediaTypeInfo* info = MediaHandler_methods(handler)->info(engine, handler);
        for (const MagicSignature* s = info ? info->signatures : nullptr; s; s = s->next) {
            // Handlers are tried in order of registration and the first match wins, even when a
            // later handler has a longer signature that fits too.
            if (std::memcmp(head, s->bytes, s->length) == 0) {
                *found = handler;
                return true;
            }
        }
    }
    return true;
}

void* createWith(EngineCore* engine, uint32_t typeId, const void* params, uint64_t size) {
    TypeHandle type = TypeRegistry_find(engine, typeId);
    if (!type) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, nullptr);
    return TypeRegistry_createWithParams(engine, type, params, size);
}

// The codec for text slots: the handler's own choice, or UTF-8 when the slot is empty or gives
// NULL.
const CharsetCodec* textCodec(EngineCore* engine, MediaHandler* handler) {
    auto charset = MediaHandler_methods(handler)->charset;
    const CharsetCodec* codec = charset ? charset(engine, handler) : nullptr;
    return codec ? codec : CharsetRegistry_byId(engine, kCharsetUtf8);
}

// Calls one load slot, trying path, stream, input stream, object reader and text reader in that
// order. The handler must have passed MediaHandler_canLoad, because the last slot is called
// without a test.
void* callLoadSlot(EngineCore* engine, MediaRegistry* registry, MediaHandler* handler, Path* path,
                   const char* options, OpenStream& open, TextPrinter* printer, uint8_t* shared) {
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    if (m->loadFromPath) {
        // The handler opens the path by itself, so a stream left from sniffing is closed first.
        open.reset();
        return m->loadFromPath(engine, handler, path, options, registry, printer, shared);
    }
    // After sniffing the stream is already open and back at its start; otherwise it is opened now.
    if (!open.stream) open.stream = FileSystem_open(engine, registry->fileSystem, path, kOpenRead);
    if (!open.stream) {
        FrameBuffer scratch(engine);
        say(engine, printer, "error: no such file \"%s\"\n", pathText(engine, path, scratch));
        return nullptr;
    }
    Storage* storage = open.storage();
    if (m->loadFromStream) return m->loadFromStream(engine, handler, storage, options, printer, shared);
    InputStream* reader = Storage_reader(storage);
    if (m->loadFromInputStream) return m->loadFromInputStream(engine, handler, reader, options, printer, shared);
    if (m->loadFromObjectReader) {
        ObjectReader objectReader;
        // The reader object lives on this frame and borrows the stream's reader, so it is
        // destroyed before the stream is.
        ObjectReaderParams params{reader, 0};
        if (!InPlace_constructWith(engine, &objectReader, sizeof objectReader, &ObjectReader_classTable, &params,
                                   sizeof params))
            return nullptr;
        void* object = m->loadFromObjectReader(engine, handler, &objectReader, options, printer, shared);
        InPlace_destroy(engine, &objectReader);
        return object;
    }
    TextCodecParams params{reader, textCodec(engine, handler), 0, 0};
    auto* textReader = static_cast<TextReader*>(createWith(engine, QU_TYPE_TEXT_READER, &params, sizeof params));
    if (!textReader) return nullptr;
    void* object = m->loadFromTextReader(engine, handler, textReader, options, printer, shared);
    // The text reader goes before the stream it reads from, whether or not the load gave an
    // object.
    TypeRegistry_destroyObject(engine, textReader);
    return object;
}

// "doublePrecision=N" at the start of the options; false when N does not parse.
bool doublePrecision(const char* options, int32_t* precision) {
    *precision = 0;
    // Written in lower case because the option is compared after folding A to Z. The array has 16
    // characters and a NUL.
    static constexpr char kKey[] = "doubleprecision=";
    if (!options) return true;
    for (size_t i = 0; i + 1 < sizeof kKey; ++i) {
        char c = options[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        // Options that start differently are not meant for this parser, so they leave precision 0
        // and count as success. A text shorter than the key stops here at its NUL.
        if (c != kKey[i]) return true;
    }
    // First character after the '='. For "doublePrecision=12,x" the loop below gathers 1, then 12,
    // and stops at the comma.
    const char* p = options + sizeof kKey - 1;
    int64_t value = 0;
    if (*p == 0 || *p == ',') return false;
    for (; *p && *p != ','; ++p) {
        if (*p < '0' || *p > '9') return false;
        value = value * 10 + (*p - '0');
        // Tested after each digit, so value stays small enough that the next multiplication cannot
        // overflow 64 bits.
        if (value > INT32_MAX) return false;
    }
    *precision = static_cast<int32_t>(value);
    return true;
}

// Calls one store slot, trying path, stream, output stream, object writer, text writer and printer
// in that order. The handler must have passed MediaHandler_canStoreAny, since the printer slot is
// called without a test.
bool callStoreSlot(EngineCore* engine, MediaRegistry* registry, MediaHandler* handler, void* object, Path* path,
                   const char* options, TextPrinter* printer) {
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    // A handler that stores to a path does its own opening and closing; the flush and close below
    // are not applied to it.
    if (m->storeToPath) return m->storeToPath(engine, handler, object, path, options, registry, printer);
    int32_t precision = 0;
    // Only the printer slot uses the precision, so the options are parsed here for no other slot.
    // This happens before the file is opened, so bad options leave the path untouched.
    if (!m->storeToStream && !m->storeToOutputStream && !m->storeToObjectWriter && !m->storeToTextWriter &&
        !doublePrecision(options, &precision)) {
        say(engine, printer, "error: invalid parameters \"%s\"\n", options);
        return false;
    }
    OpenStream open(engine);
    open.stream = FileSystem_open(engine, registry->fileSystem, path, kOpenWrite);
    if (!open.stream) {
        FrameBuffer scratch(engine);
        say(engine, printer, "error: no such file \"%s\"\n", pathText(engine, path, scratch));
        return false;
    }
    Storage* storage = open.storage();
    OutputStream* writer = Storage_writer(storage);
    bool stored = false;
    if (m->storeToStream) {
        stored = m->storeToStream(engine, handler, object, storage, options, printer);
    } else if (m->storeToOutputStream) {
        stored = m->storeToOutputStream(engine, handler, object, writer, options, printer);
    } else if (m->storeToObjectWriter) {
        ObjectWriter objectWriter;
        ObjectWriterParams params{writer, 0};
        if (InPlace_constructWith(engine, &objectWriter, sizeof objectWriter, &ObjectWriter_classTable, &params,
                                  sizeof params)) {
            stored = m->storeToObjectWriter(engine, handler, object, &objectWriter, options, printer);
            // Destroyed before the flush below, as is the text writer or printer in the other
            // branches, so that these objects are finished with the stream by then.
            InPlace_destroy(engine, &objectWriter);
        }
    } else if (m->storeToTextWriter) {
        TextCodecParams params{writer, textCodec(engine, handler), 0, 0};
        auto* textWriter = static_cast<TextWriter*>(createWith(engine, QU_TYPE_TEXT_WRITER, &params, sizeof params));
        if (textWriter) {
            stored = m->storeToTextWriter(engine, handler, object, textWriter, options, printer);
            TypeRegistry_destroyObject(engine, textWriter);
        }
    } else {
        // precision takes effect here, in the record the target printer is made from. That printer
        // receives the file's text, while the other one passed to the slot takes messages.
        PrinterParams params{3, storage, textCodec(engine, handler), 0, 0, precision};
        auto* target = static_cast<TextPrinter*>(createWith(engine, QU_TYPE_TEXT_PRINTER, &params, sizeof params));
        if (target) {
            stored = m->storeToPrinter(engine, handler, object, target, options, printer);
            TypeRegistry_destroyObject(engine, target);
        }
    }
    // The bytes count only once flushed and closed; a store that failed
    // anywhere must not replace what the path held.
    if (stored) stored = Storage_flush(engine, storage) || Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    // Must come before the close. The function table is compared first because handle means a
    // native stream only for streams with that table.
    if (!stored && open.stream->functions == &NativeStream_functions) NativeStream_abandon(open.stream->handle);
    bool closed = CallbackStream_close(engine, open.stream);
    // A close that fails after a good store turns the result into a failure; after a failed store
    // the earlier error is left in place.
    if (stored && !closed) stored = Error_failUnlessHeld(engine, QU_ERR_IO_FAILURE);
    return stored;
}

// True when the handler fills a store slot, the object is an instance of the handler's type, and
// the optional canStore slot agrees. The type is tested first, so canStore sees only objects of
// the declared type.
bool qualifies(EngineCore* engine, MediaHandler* handler, void* object) {
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    if (!MediaHandler_canStoreAny(handler)) return false;
    uint32_t objectType = m->objectType ? m->objectType(engine, handler) : kRefCountedObjectTypeId;
    TypeHandle type = TypeRegistry_find(engine, objectType);
    if (!type || !Object_isInstanceOf(engine, object, type)) return false;
    return !m->canStore || m->canStore(engine, handler, object);
}

// Goes through the list twice: first for a qualifying handler whose flag is unset, then for one
// regardless of the flag. With A flagged and B not, both qualifying, B is taken even if A was
// registered first. An empty list gives NULL.
MediaHandler* chooseForStore(EngineCore* engine, HandlerListNode* list, void* object) {
    for (HandlerListNode* n = list; n; n = n->next) {
        auto* handler = static_cast<MediaHandler*>(n->handler);
        auto flag = MediaHandler_methods(handler)->flag;
        if ((!flag || !flag(engine, handler)) && qualifies(engine, handler, object)) return handler;
    }
    for (HandlerListNode* n = list; n; n = n->next)
        if (qualifies(engine, static_cast<MediaHandler*>(n->handler), object))
            return static_cast<MediaHandler*>(n->handler);
    return nullptr;
}

// ---- The class --------------------------------------------------------------------

void teardown(EngineCore* engine, MediaRegistry* registry) {
    // The index goes first: its nodes point at handlers and its keys are addresses from the string
    // set, both released further down.
    if (registry->index) {
        for (IndexMap* map : {&registry->index->byType, &registry->index->byKey})
            for (auto& [key, first] : *map)
                for (HandlerListNode* n = first; n;) {
                    // next is read before the node is freed.
                    HandlerListNode* next = n->next;
                    CoreServices_free(engine, n);
                    n = next;
                }
        // The index was built by placement new, so its destructor is called by hand before its
        // memory goes back to the engine.
        registry->index->~MediaIndex();
        CoreServices_free(engine, registry->index);
        registry->index = nullptr;
    }
    // The list nodes hold no references of their own, so one release for each array entry is
    // enough.
    for (uint32_t i = 0; i < registry->count; ++i) RefCountedObject_release(engine, registry->handlers[i]);
    CoreServices_free(engine, registry->handlers);
    registry->handlers = nullptr;
    registry->count = registry->capacity = 0;
    if (registry->keys) RefCountedObject_release(engine, registry->keys);
    registry->keys = nullptr;
    if (registry->fileSystem) RefCountedObject_release(engine, registry->fileSystem);
    registry->fileSystem = nullptr;
}

void MediaRegistry_destroy(EngineCore* engine, void* object) {
    teardown(engine, static_cast<MediaRegistry*>(object));
    RefCountedObject_destroy(engine, object);
}

// Called for the classes derived from the handler base: makes one instance by default and
// registers it. False reports a failure to the walk in the constructor.
bool registerClass(EngineCore* engine, TypeHandle type, void* user) {
    auto* registry = static_cast<MediaRegistry*>(user);
    const ConstructorTable* constructors = TypeRegistry_getConstructors(engine, type);
    if (!constructors || !constructors->construct) return true;  // cannot be made by default
    auto* handler = static_cast<MediaHandler*>(TypeRegistry_createDefault(engine, type));
    if (!handler) return false;
    if (!MediaRegistry_register(engine, registry, handler)) {
        // Registration can fail after the handler was taken in, when one of its extra handlers
        // fails. The registry then holds a reference and the handler must live; it is destroyed
        // here only at a count of 0.
        if (RefCountedObject_getCounts(engine, handler) == 0) TypeRegistry_destroyObject(engine, handler);
        return false;
    }
    return true;
}

bool MediaRegistry_construct(EngineCore* engine, void* object, const void* params, uint64_t size) {
    void* fsObject;
    bool registerAll;
    // The record's size picks the form: a full parameter record with its own registerAll, or a
    // single object reference to a file system, which implies registering all handler classes.
    if (size == sizeof(MediaRegistryParams)) {
        const auto* p = static_cast<const MediaRegistryParams*>(params);
        fsObject = p->fileSystem;
        registerAll = p->registerAll != 0;
    } else if (size == sizeof(ObjectReference*)) {
        fsObject = Api_resolveObject(engine, *static_cast<ObjectReference* const*>(params));
        if (!fsObject) return false;
        registerAll = true;
    } else {
        return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    }
    TypeHandle fsType = TypeRegistry_find(engine, kFileSystemTypeId);
    // Checked before the base is constructed, so refusing the object needs no cleanup.
    if (!fsObject || !fsType || !Object_isInstanceOf(engine, fsObject, fsType))
        return Error_fail(engine, QU_ERR_INVALID_OBJECT_KIND);
    if (!RefCountedObject_construct(engine, object)) return false;
    auto* registry = static_cast<MediaRegistry*>(object);
    // The fields are cleared before the first step that can fail, because teardown reads them.
    registry->fileSystem = nullptr;
    registry->handlers = nullptr;
    registry->count = registry->capacity = 0;
    registry->keys = nullptr;
    registry->index = nullptr;
    registry->longestSignature = 0;
    bool ok = RefCountedObject_retain(engine, fsObject) != nullptr;
    // Stored only after the retain succeeded, since teardown releases whatever file system it
    // finds.
    if (ok) registry->fileSystem = static_cast<FileSystem*>(fsObject);
    TypeHandle setType = ok ? TypeRegistry_find(engine, kStringSetTypeId) : nullptr;
    if (ok) ok = setType || Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE);
    if (ok) {
        registry->keys = static_cast<StringSet*>(TypeRegistry_createDefault(engine, setType));
        ok = registry->keys && RefCountedObject_retainOrDestroy(engine, registry->keys);
        // retainOrDestroy has already dealt with the set when it fails, so the pointer is dropped
        // to keep teardown from releasing it.
        if (!ok) registry->keys = nullptr;
    }
    if (ok) {
        void* memory = CoreServices_allocate(engine, sizeof(MediaIndex), 1);
        ok = memory != nullptr;
        if (ok) registry->index = new (memory) MediaIndex(engine);
    }
    // Comes last, because registering needs the key set and the index.
    if (ok && registerAll) ok = TypeRegistry_forEachDerived(engine, kMediaHandlerTypeId, registerClass, registry);
    if (!ok) {
        teardown(engine, registry);
        RefCountedObject_destroy(engine, object);
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    return true;
}

MediaRegistryTypeState* MediaRegistry_state(EngineCore* engine) {
    // The type handle is itself the address of the type's state, which is why
    // MediaRegistry_getDefault can cast it back to a handle.
    return static_cast<MediaRegistryTypeState*>(TypeRegistry_find(engine, kMediaRegistryTypeId));
}

}  // namespace

// The result is borrowed: its one reference belongs to the type state and is released when that
// state ends.
MediaRegistry* MediaRegistry_getDefault(EngineCore* engine) {
    MediaRegistryTypeState* state = MediaRegistry_state(engine);
    if (!state) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE, static_cast<MediaRegistry*>(nullptr));
    // Acquire pairs with the release half of the exchange below, so a thread that sees the pointer
    // also sees the finished registry.
    MediaRegistry* published = __atomic_load_n(&state->defaultRegistry, __ATOMIC_ACQUIRE);
    if (published) return published;
    FileSystem* fs = FileSystem_new(engine);
    if (!fs) return nullptr;
    MediaRegistryParams params{fs, 1};
    auto* made = static_cast<MediaRegistry*>(
        TypeRegistry_createWithParams(engine, static_cast<TypeHandle>(state), &params, sizeof params));
    // This reference is the one the type state keeps once the registry is published.
    if (made && !RefCountedObject_retainOrDestroy(engine, made)) made = nullptr;
    // The local reference to the file system is given up whether or not a registry was made.
    RefCountedObject_release(engine, fs);
    if (!made) return nullptr;
    void* expected = nullptr;
    // Without a lock two threads may both build a registry, but the exchange lets one of them
    // publish. The other finds the winner's pointer in expected and returns that, so both work
    // with the same registry.
    if (!__atomic_compare_exchange_n(reinterpret_cast<void**>(&state->defaultRegistry), &expected, made, false,
                                     __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
        RefCountedObject_release(engine, made);  // another thread published first
        return static_cast<MediaRegistry*>(expected);
    }
    return made;
}

FileSystem* MediaRegistry_getFileSystem(EngineCore*, MediaRegistry* registry) { return registry->fileSystem; }

// Takes a reference to the handler and enters it under its type, media type and extensions, then
// does the same for its extra handlers. The signatures are checked first, so a handler refused for
// them has changed nothing.
bool MediaRegistry_register(EngineCore* engine, MediaRegistry* registry, MediaHandler* handler) {
    if (!registry || !handler) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    const MediaHandlerMethods* m = MediaHandler_methods(handler);
    const MediaTypeInfo* info = m->info ? m->info(engine, handler) : nullptr;
    if (!info) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    uint32_t longest = registry->longestSignature;
    // The sniffing buffer holds 16 bytes: a longer signature could never match.
    for (const MagicSignature* s = info->signatures; s; s = s->next) {
        if (s->length == 0 || s->length > QU_MAGIC_SIGNATURE_MAX || !s->bytes)
            return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
        // Collected in a local and written back after success, so a refused handler does not
        // lengthen what sniff reads.
        longest = std::max(longest, static_cast<uint32_t>(s->length));
    }
    uint32_t objectType = m->objectType ? m->objectType(engine, handler) : kRefCountedObjectTypeId;
    // Taken before the handler is listed, so that a list does not name a handler the registry has
    // no hold on.
    if (!RefCountedObject_retain(engine, handler)) return false;
    bool ok;
    try {
        Additions added{EngineAllocator<Addition>(engine)};
        ok = addAll(engine, registry, handler, info, objectType, added);
        if (!ok) takeBack(engine, added);
    } catch (const std::bad_alloc&) {
        ok = Error_fail(engine, QU_ERR_OUT_OF_MEMORY);
    }
    if (!ok) {
        // The callers look at the handler again after this failure, reading its counts to decide
        // whether to destroy it.
        RefCountedObject_releaseRef(engine, handler, false);
        return Error_failUnlessHeld(engine, QU_ERR_OUT_OF_MEMORY);
    }
    // Must cover the signatures of the registered handlers, because sniff compares up to that many
    // bytes of its buffer.
    registry->longestSignature = longest;
    // Extras are registered by recursion and may bring extras themselves. If one fails, the
    // handler itself and the extras before it stay registered although the result is false.
    for (uint32_t i = 0, n = m->getExtraHandlerCount ? m->getExtraHandlerCount(engine, handler) : 0; i < n; ++i) {
        MediaHandler* extra = m->getExtraHandler ? m->getExtraHandler(engine, handler, i) : nullptr;
        if (extra && !MediaRegistry_register(engine, registry, extra)) {
            // An extra that nobody references has no owner, so it is destroyed here; one with a
            // count is left to its holders.
            if (RefCountedObject_getCounts(engine, extra) == 0) TypeRegistry_destroyObject(engine, extra);
            return false;
        }
    }
    return true;
}

// Matches the exact type id and does not look at base types; MediaRegistry_store climbs the bases
// itself. The list stays the registry's.
HandlerListNode* MediaRegistry_findByObjectType(EngineCore*, MediaRegistry* registry, uint32_t typeId) {
    auto it = registry->index->byType.find(typeId);
    return it == registry->index->byType.end() ? nullptr : it->second;
}

HandlerListNode* MediaRegistry_findByMediaType(EngineCore* engine, MediaRegistry* registry, const char* mediaType) {
    return mediaType ? findKey(engine, registry, mediaType, std::strlen(mediaType)) : nullptr;
}

HandlerListNode* MediaRegistry_findByPath(EngineCore* engine, MediaRegistry* registry, const Path* path) {
    FrameBuffer scratch(engine);
    const char* extension = Path_getExtension(engine, path, &scratch.buffer);
    // extension may point into scratch, so the lookup is finished before scratch goes away.
    return extension ? findKey(engine, registry, extension, std::strlen(extension)) : nullptr;
}

// Chooses a handler by media type if one is given, else by extension, and by the file's first
// bytes when that lookup finds nothing. Sets shared as the handler slots do: 1 when the object
// carries a reference for the caller.
void* MediaRegistry_load(EngineCore* engine, MediaRegistry* registry, Path* path, const char* mediaType,
                         uint8_t* shared, TextPrinter* printer) {
    if (!FileSystem_exists(engine, registry->fileSystem, path)) {
        CoreServices_setError(engine, QU_ERR_NOT_FOUND, nullptr);
        return nullptr;
    }
    MediaTypeSplit split(engine, mediaType);
    if (!split.ok) return nullptr;
    // A media type without handlers leads on to sniffing, not to the extension.
    HandlerListNode* candidates = split.type ? MediaRegistry_findByMediaType(engine, registry, split.type)
                                             : MediaRegistry_findByPath(engine, registry, path);
    OpenStream open(engine);
    HandlerListNode sniffed{nullptr, nullptr};
    // With longestSignature 0 no handler has a signature, so opening the file to sniff would be
    // useless.
    if (!candidates && registry->longestSignature) {
        MediaHandler* found = nullptr;
        if (!sniff(engine, registry, path, open, printer, &found)) return nullptr;
        if (found) {
            // A one-node list on this frame lets the loop below treat a sniffed handler like a
            // registered list.
            sniffed.handler = found;
            candidates = &sniffed;
        }
    }
    MediaHandler* chosen = nullptr;
    // The first handler in order of registration that fills a load slot wins. Handlers that can
    // just store are passed over, so the list may be non-empty and still give none.
    for (HandlerListNode* n = candidates; n && !chosen; n = n->next)
        if (MediaHandler_canLoad(static_cast<MediaHandler*>(n->handler))) chosen = static_cast<MediaHandler*>(n->handler);
    if (!chosen) {
        FrameBuffer scratch(engine);
        if (mediaType)
            say(engine, printer, "no media handler is currently registered for loading \"%s\"\n", mediaType);
        else
            say(engine, printer, "no media handler that could load \"%s\" is currently registered\n",
                pathText(engine, path, scratch));
        CoreServices_setError(engine, QU_ERR_NO_SUCH_TYPE, nullptr);
        return nullptr;
    }
    // Stands in when the caller passed no shared, so the load slots get a valid pointer either
    // way.
    uint8_t ownShared = 0;
    void* object = callLoadSlot(engine, registry, chosen, path, split.options, open, printer, shared ? shared : &ownShared);
    open.reset();
    if (!object) {
        uint32_t code = Error_current(engine);
        // A handler that failed without an error, or with just an invalid argument, is reported as
        // an I/O failure. More specific codes are kept.
        if (code == QU_ERR_NONE || code == QU_ERR_INVALID_ARGUMENT) CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    } else if (!shared && ownShared) {
        RefCountedObject_release(engine, object);
    }
    return object;
}

// Joins media type and options into the "type; options" form that MediaRegistry_load splits again.
// NULL options need no joining.
void* MediaRegistry_loadWithOptions(EngineCore* engine, MediaRegistry* registry, Path* path, const char* mediaType,
                                    const char* options, uint8_t* shared, TextPrinter* printer) {
    if (!options) return MediaRegistry_load(engine, registry, path, mediaType, shared, printer);
    size_t typeLength = mediaType ? std::strlen(mediaType) : 0;
    // The 2 is for the "; " between the parts. Without a media type and with options "a=1" that is
    // 0 + 2 + 3 = 5, plus one byte for the NUL, and the text "; a=1" still leaves the choice to
    // the path.
    size_t length = typeLength + 2 + std::strlen(options);
    auto* joined = static_cast<char*>(CoreServices_allocate(engine, 1, length + 1));
    if (!joined) return nullptr;
    std::snprintf(joined, length + 1, "%s; %s", mediaType ? mediaType : "", options);
    void* object = MediaRegistry_load(engine, registry, path, joined, shared, printer);
    // Freed only after the load, because the options seen by the handler point into this text.
    CoreServices_free(engine, joined);
    return object;
}

// Chooses a handler by media type or extension, or by the object's type when that lookup finds no
// list. The object is borrowed.
bool MediaRegistry_store(EngineCore* engine, MediaRegistry* registry, void* object, Path* path,
                         const char* mediaType, TextPrinter* printer) {
    MediaTypeSplit split(engine, mediaType);
    if (!split.ok) return false;
    HandlerListNode* candidates = split.type ? MediaRegistry_findByMediaType(engine, registry, split.type)
                                             : MediaRegistry_findByPath(engine, registry, path);
    if (!candidates) {
        // Climbs from the object's own type through its bases to the first type with a list, so
        // the closest type is preferred. This is tried only if no list was found; a list whose
        // handlers all refuse the object does not lead here.
        TypeHandle type = TypeRegistry_find(engine, Object_getTypeId(engine, object));
        for (; type && !candidates; type = TypeRegistry_getBase(engine, type))
            candidates = MediaRegistry_findByObjectType(engine, registry, TypeRegistry_getTypeRecord(engine, type)->id);
    }
    MediaHandler* chosen = chooseForStore(engine, candidates, object);
    if (!chosen) {
        if (mediaType) {
            say(engine, printer, "no media handler is currently registered for media type \"%s\"\n", mediaType);
        } else {
            FrameBuffer scratch(engine);
            const void* native = Path_toNative(engine, path, 0, CharsetRegistry_byId(engine, kCharsetUtf8),
                                               &scratch.buffer);
            say(engine, printer, "no media handler that could handle \"%s\" is currently registered\n",
                native ? static_cast<const char*>(native) : "");
        }
        CoreServices_setError(engine, QU_ERR_NOT_SERIALIZABLE, nullptr);
        return false;
    }
    bool stored = callStoreSlot(engine, registry, chosen, object, path, split.options, printer);
    // Makes sure a failed store leaves an error behind, without replacing one that was set.
    if (!stored && Error_current(engine) == QU_ERR_NONE) CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    return stored;
}

// Formats the path, then stores through the default registry with no media type and no message
// printer, so the extension or the object's type decides the handler.
bool MediaRegistry_storeToPathf(EngineCore* engine, void* object, const char* format, ...) {
    MediaRegistry* registry = MediaRegistry_getDefault(engine);
    // MediaRegistry_getDefault reports its own failure, so an error is raised here only for the
    // missing format.
    if (!registry || !format) return registry ? Error_fail(engine, QU_ERR_INVALID_POINTER) : false;
    TypeHandle printerType = TypeRegistry_find(engine, kStringPrinterTypeId);
    auto* printer = printerType ? static_cast<StringPrinter*>(TypeRegistry_createDefault(engine, printerType)) : nullptr;
    if (!printer) return Error_failUnlessHeld(engine, QU_ERR_NO_SUCH_TYPE);
    va_list arguments;
    va_start(arguments, format);
    TextPrinter_vprintf(engine, &printer->base, format, arguments);
    va_end(arguments);
    const uint8_t* text = StringPrinter_getText(engine, printer);
    Path* path = text ? Path_newFromUtf8(engine, QU_PATH_STYLE_GENERIC, reinterpret_cast<const char*>(text)) : nullptr;
    // A failed path skips the store, yet the cleanup below still runs for whatever was made.
    bool stored = path && MediaRegistry_store(engine, registry, object, path, nullptr, nullptr);
    if (path) TypeRegistry_destroyObject(engine, path);
    TypeRegistry_destroyObject(engine, printer);
    return stored;
}

const MediaRegistryFunctions MediaRegistry_functions = {
    MediaRegistry_getDefault,       MediaRegistry_getFileSystem,  MediaRegistry_register,
    MediaRegistry_findByObjectType, MediaRegistry_findByMediaType, MediaRegistry_findByPath,
    MediaRegistry_load,             MediaRegistry_loadWithOptions, MediaRegistry_store,
    MediaRegistry_storeToPathf,
};

namespace {

struct MediaRegistryMethods {
    MethodTable header;
    void* empty;
    MediaRegistryFunctions functions;
};

// The functions are copied in behind the header, so they can be reached from an object as well as
// through the type record's publicTable.
const MediaRegistryMethods MediaRegistry_methods = {
    {MediaRegistry_destroy, &MediaRegistry_typeRecord}, nullptr, MediaRegistry_functions};
// Without a default constructor a registry cannot be made without naming its file system.
const ConstructorTable MediaRegistry_constructors = {nullptr, nullptr, MediaRegistry_construct};
// Property 0 of a registry and of the type: its file system, and the engine's
// default registry, each as a new exported reference.
bool handOutReference(EngineCore* engine, void* object, void* value) {
    // A NULL object gives a NULL value and false, which passes on a default registry that could
    // not be made.
    ObjectReference* reference = object ? ReferenceTable_makeReference(engine, object, kReferenceExternal) : nullptr;
    *static_cast<ObjectReference**>(value) = reference;
    return reference != nullptr;
}
bool MediaRegistry_fileSystemGetter(EngineCore* engine, void* context, void* value) {
    return handOutReference(engine, static_cast<MediaRegistry*>(context)->fileSystem, value);
}
bool MediaRegistry_defaultGetter(EngineCore* engine, void*, void* value) {
    // Reading this property creates the default registry if there is none yet.
    return handOutReference(engine, MediaRegistry_getDefault(engine), value);
}
const PropertyEntry MediaRegistry_fileSystemEntry = {0, sizeof(void*), MediaRegistry_fileSystemGetter, nullptr, 0};
const PropertyEntry MediaRegistry_defaultEntry = {0, sizeof(void*), MediaRegistry_defaultGetter, nullptr, 0};

// Hands back the entry together with the object as context, which the getter casts back to the
// registry.
bool MediaRegistry_findProperty(EngineCore*, void* object, uint32_t id, const PropertyEntry** entry, void** context) {
    if (id != 0) return false;
    *entry = &MediaRegistry_fileSystemEntry;
    *context = object;
    return true;
}
// Belongs to the type and needs no registry object, so the default registry can be reached before
// one exists.
const PropertyEntry* MediaRegistry_findTypeProperty(EngineCore*, TypeHandle, uint32_t id) {
    return id == 0 ? &MediaRegistry_defaultEntry : nullptr;
}

// Ties the default registry's slot to the type's lifetime: cleared when the state is set up and
// released when it ends.
const TypeStateDescriptor MediaRegistry_stateDescriptor = {MediaRegistry_stateSize, MediaRegistry_initState,
                                                           MediaRegistry_finiState, MediaRegistry_findTypeProperty,
                                                           nullptr};

}  // namespace

namespace {
const ClassTable MediaRegistry_classTable =
    ClassKit_table(ClassKit_instanceSize<MediaRegistry>, &MediaRegistry_methods.header, &MediaRegistry_constructors,
                   {.queryInterface = ClassKit_queryOne<kIMediaRegistryTypeId, &IMediaRegistry_functions>,
                    .findProperty = MediaRegistry_findProperty});
}  // namespace

// publicTable gives engine code the direct functions, while the interface in the class table
// serves callers that hold references.
const TypeRecord MediaRegistry_typeRecord =
    ClassKit_class(kMediaRegistryTypeId, kRefCountedObjectTypeId, &MediaRegistry_classTable,
                   {.publicTable = &MediaRegistry_functions, .stateDescriptor = &MediaRegistry_stateDescriptor});

}  // namespace qu
