// Bytes as the compact transfer form of a compiled alphabet: a read either
// fails with a code or gives an alphabet whose compact form reads back to
// the same texts, whose announced size is what is written, and whose object
// form loads back and stores to the same bytes.
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "fuzz/fuzz_support.h"
#include "lang/alphabet/alphabet.h"
#include "lang/alphabet/compiled_alphabet.h"

namespace {

using namespace qu;
using namespace qu::fuzz;

// The answer is null when the bytes are refused, with the error code left for the caller to check.
// An alphabet that is returned belongs to the caller, who destroys it through the type registry.
// The reader goes before the stream it was built on.
Alphabet* readCompact(EngineCore* engine, const Bytes& bytes) {
    MemoryInputStream in;
    FUZZ_CHECK(MemoryInputStream_init(engine, &in, bytes.data(), bytes.size()));
    ObjectReader reader;
    ObjectReaderParams params{&in.base, 0};
    FUZZ_CHECK(InPlace_constructWith(engine, &reader, sizeof reader, &ObjectReader_classTable, &params, sizeof params));
    Alphabet* a = CompiledAlphabet_readCompact(engine, &reader);
    InPlace_destroy(engine, &reader);
    InPlace_destroy(engine, &in);
    return a;
}

Bytes writeCompact(EngineCore* engine, Alphabet* a) {
    // The whole form has to fit in these 2 MiB (1 << 21 = 2,097,152 bytes): the buffer does not
    // grow.
    Bytes out(1 << 21);
    MemoryOutputStream stream;
    FUZZ_CHECK(MemoryOutputStream_init(engine, &stream, out.data(), out.size()));
    ObjectWriter writer;
    ObjectWriterParams params{&stream.base, 0};
    FUZZ_CHECK(InPlace_constructWith(engine, &writer, sizeof writer, &ObjectWriter_classTable, &params, sizeof params));
    FUZZ_CHECK(CompiledAlphabet_writeCompact(engine, a, &writer));
    // Cut to what was written, so that the size can be compared with the announced one.
    out.resize(stream.position);
    InPlace_destroy(engine, &writer);
    InPlace_destroy(engine, &stream);
    return out;
}

// Joins the symbols in id order, each as its text and then a flag byte, 1 for an empty symbol: a
// non-empty "ab" gives 61 62 00 in hex. Equal results thus cover order, texts and flags together.
Bytes texts(EngineCore* engine, Alphabet* a) {
    const AlphabetMethods* m = Alphabet_methods(a);
    Bytes out;
    for (uint32_t s = 0; s < m->symbolCount(engine, a); ++s) {
        // Zeroed for each symbol, so that its text starts at the front; the bytes are freed below,
        // or the live count at the end would differ.
        ByteBuffer b{};
        FUZZ_CHECK(m->appendSymbolText(engine, a, uint16_t(s), &b));
        out.insert(out.end(), b.bytes, b.bytes + b.length);
        out.push_back(m->isEmptySymbol(engine, a, uint16_t(s)) ? 1 : 0);
        CoreServices_free(engine, b.bytes);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EngineCore* engine = Fuzz_engine();
    uint64_t liveBefore = Fuzz_liveBytes(engine);
    Alphabet* a = readCompact(engine, Bytes(data, data + size));
    if (!a) {
        FUZZ_CHECK(CoreServices_getError(engine, nullptr) != QU_ERR_NONE);
    } else {
        Bytes form = writeCompact(engine, a);
        uint64_t announced = 0;
        FUZZ_CHECK(CompiledAlphabet_compactSize(engine, a, nullptr, &announced) && announced == form.size());
        Alphabet* again = readCompact(engine, form);
        FUZZ_CHECK(again && texts(engine, again) == texts(engine, a));
        Bytes object = Fuzz_storeObject(engine, a, 0);
        void* loaded = Fuzz_loadObject(engine, object);
        // The object form is compared byte for byte, the compact form above only by its texts and
        // size.
        FUZZ_CHECK(loaded && Fuzz_storeObject(engine, loaded, 0) == object);
        TypeRegistry_destroyObject(engine, loaded);
        TypeRegistry_destroyObject(engine, again);
        TypeRegistry_destroyObject(engine, a);
    }
    // A code left standing could satisfy the refused-read check of a later input on the same
    // engine.
    CoreServices_setError(engine, 0, nullptr);
    FUZZ_CHECK(Fuzz_liveBytes(engine) == liveBefore);
    return 0;
}
