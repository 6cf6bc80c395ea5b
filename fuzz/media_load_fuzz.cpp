// Files loaded through the default media registry: the first input byte
// picks the file's name (".res", no extension, an unknown extension that
// leaves the choice to the leading bytes) and the media type given; the rest
// is the file. A file without extension loads as a blob of exactly its
// bytes; a resource loads the same mapped and through a stream, and what
// loads stores again, loads back and stores to the same bytes.
#include <unistd.h>

#include <string>

#include "core/object/object.h"
#include "core/object/ref_counted_object.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "io/media/blob.h"
#include "io/media/media_registry.h"

using namespace qu;
using namespace qu::fuzz;

namespace {

const std::string& scratchDirectory() {
    static const std::string directory = [] {
        char pattern[] = "/tmp/qu-media-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern) != nullptr);
        return std::string(pattern);
    }();
    return directory;
}

void writeFile(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
    std::fclose(f);
}

Bytes readFile(const std::string& name) {
    Bytes bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    FUZZ_CHECK(f != nullptr);
    uint8_t block[4096];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) bytes.insert(bytes.end(), block, block + n);
    std::fclose(f);
    return bytes;
}

struct FuzzPath {
    EngineCore* engine;
    Path* path;
    FuzzPath(EngineCore* e, const std::string& text)
        : engine(e), path(Path_newFromUtf8(e, QU_PATH_STYLE_GENERIC, text.c_str())) {
        FUZZ_CHECK(path != nullptr);
    }
    ~FuzzPath() { Path_free(engine, path); }
};

// A shared result (the document handlers', chosen by leading bytes) comes
// with a reference the caller gives back; resources and blobs do not.
void* load(EngineCore* engine, MediaRegistry* registry, const std::string& name, const char* mediaType,
           uint8_t* shared = nullptr) {
    FuzzPath path(engine, name);
    uint8_t ownShared = 0;
    uint8_t* out = shared ? shared : &ownShared;
    *out = 0;
    void* object = MediaRegistry_load(engine, registry, path.path, mediaType, out, nullptr);
    FUZZ_CHECK(shared || ownShared == 0);
    FUZZ_CHECK(object != nullptr || Error_current(engine) != QU_ERR_NONE);
    return object;
}

Bytes storeAndRead(EngineCore* engine, MediaRegistry* registry, void* object, const std::string& name, bool* ok) {
    FuzzPath path(engine, name);
    *ok = MediaRegistry_store(engine, registry, object, path.path, nullptr, nullptr);
    return *ok ? readFile(name) : Bytes{};
}

constexpr const char* kNames[] = {"/f.res", "/f", "/f.qux"};
constexpr const char* kTypes[] = {nullptr, "application/vnd.quillora.resource",
                                  "application/vnd.quillora.resource; nomap", "application/octet-stream"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    EngineCore* engine = Fuzz_engine();
    MediaRegistry* registry = MediaRegistry_getDefault(engine);
    FUZZ_CHECK(registry != nullptr);
    const std::string& dir = scratchDirectory();
    std::string name = dir + kNames[data[0] % 3];
    const char* type = kTypes[(data[0] / 3) % 4];
    writeFile(name, data + 1, size - 1);

    uint8_t shared = 0;
    void* object = load(engine, registry, name, type, &shared);
    if (object && shared) {
        // A document tree: its own targets check its round trips.
        RefCountedObject_release(engine, object);
        object = nullptr;
    } else if (object && Object_getTypeId(engine, object) == kBlobTypeId) {
        auto* blob = static_cast<Blob*>(object);
        FUZZ_CHECK(blob->size == size - 1);
        FUZZ_CHECK(blob->size == 0 ? blob->bytes == nullptr : std::memcmp(blob->bytes, data + 1, blob->size) == 0);
        bool stored = false;
        Bytes copy = storeAndRead(engine, registry, blob, dir + "/copy", &stored);
        FUZZ_CHECK(stored && copy == Bytes(data + 1, data + size));
    } else if (object) {
        // The other way of reading a resource agrees.
        bool mapped = !type || !std::strstr(type, "nomap");
        void* other = load(engine, registry, name, mapped ? kTypes[2] : kTypes[1]);
        FUZZ_CHECK(other != nullptr && Object_getTypeId(engine, other) == Object_getTypeId(engine, object));
        TypeRegistry_destroyObject(engine, other);
        bool stored = false;
        Bytes first = storeAndRead(engine, registry, object, dir + "/again.res", &stored);
        if (stored) {
            void* again = load(engine, registry, dir + "/again.res", nullptr);
            FUZZ_CHECK(again != nullptr);
            bool storedAgain = false;
            Bytes second = storeAndRead(engine, registry, again, dir + "/twice.res", &storedAgain);
            FUZZ_CHECK(storedAgain && second == first);
            TypeRegistry_destroyObject(engine, again);
        }
    }
    if (object) TypeRegistry_destroyObject(engine, object);
    CoreServices_setError(engine, QU_ERR_NONE, nullptr);
    return 0;
}
