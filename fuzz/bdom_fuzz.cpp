// Bytes as a binary document file into the reader: it must not crash, leak
// or take memory the input cannot fill. A file that loads must store, the
// stored file must load again, and storing that tree gives as many bytes.
#include "core/object/ref_counted_object.h"
#include "document/bdom/bdom_media_handler.h"
#include "fuzz/fuzz_support.h"

namespace {

// The stored bytes of a tree, or an empty vector when the store is refused.
qu::fuzz::Bytes Store(EngineCore* engine, DomTree* tree, size_t capacity) {
    qu::fuzz::Bytes out(capacity);
    qu::MemoryOutputStream stream;
    FUZZ_CHECK(qu::MemoryOutputStream_init(engine, &stream, out.data(), out.size()));
    if (!qu::Bdom_write(engine, tree, &stream.base)) return {};
    out.resize(stream.position);
    return out;
}

DomTree* Load(EngineCore* engine, const uint8_t* data, size_t size) {
    qu::MemoryInputStream stream;
    FUZZ_CHECK(qu::MemoryInputStream_init(engine, &stream, data, size));
    return qu::Bdom_read(engine, &stream.base, false, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qu;
    EngineCore* engine = fuzz::Fuzz_engine();
    if (size > (1u << 20)) return 0;
    DomTree* tree = Load(engine, data, size);
    if (tree) {
        // Stored records are never longer than 16 times what was read, plus
        // the text of numbers.
        fuzz::Bytes first = Store(engine, tree, 64 * size + 4096);
        // What the reader takes, the writer writes, unless the pool holds a
        // string as long as the table's end mark (a 255-byte URI).
        FUZZ_CHECK(!first.empty() || Error_current(engine) == QU_ERR_NOT_SUPPORTED);
        if (!first.empty()) {
            DomTree* again = Load(engine, first.data(), first.size());
            FUZZ_CHECK(again != nullptr);
            fuzz::Bytes second = Store(engine, again, first.size() + 1);
            FUZZ_CHECK(second.size() == first.size());
            RefCountedObject_release(engine, again);
        }
        RefCountedObject_release(engine, tree);
    }
    CoreServices_setError(engine, 0, nullptr);
    return 0;
}
