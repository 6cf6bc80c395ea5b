// Feeds bytes as an object record to the network loader. A network that
// loads must store again, load from what it stored, and store the same bytes
// a second time; it must also run a short evaluation over its inputs.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/engine/engine_core.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"
#include "nn/net/neural_net.h"

namespace {

using namespace qu;

EngineCore* fuzzEngine() {
    static EngineCore* engine = [] {
        EngineCore* e = EngineCore_create(nullptr, nullptr, nullptr);
        if (!e || !Engine_registerModuleTypes(e)) abort();
        return e;
    }();
    return engine;
}

NeuralNet* loadNet(EngineCore* engine, const uint8_t* data, size_t size) {
    MemoryInputStream stream;
    if (!MemoryInputStream_init(engine, &stream, data, size)) abort();
    void* object = ObjectReader_loadObject(engine, &stream.base, 0);
    InPlace_destroy(engine, &stream);
    if (object && Object_getTypeId(engine, object) != kNeuralNetTypeId) {
        TypeRegistry_destroyObject(engine, object);
        return nullptr;
    }
    return static_cast<NeuralNet*>(object);
}

// Room for what a network read from `limit` bytes stores: older forms grow
// by a few words per layer when written as the current one.
std::vector<uint8_t> storeNet(EngineCore* engine, NeuralNet* net, size_t limit) {
    std::vector<uint8_t> bytes(2 * limit + 1024);
    MemoryOutputStream stream;
    if (!MemoryOutputStream_init(engine, &stream, bytes.data(), bytes.size())) abort();
    const bool ok = ObjectWriter_storeObject(engine, &stream.base, net, 0);
    bytes.resize(ok ? stream.position : 0);
    InPlace_destroy(engine, &stream);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Only records of the network type (other types' loaders are not the
    // target) whose stated length the input holds: the loader bounds what it
    // allocates by the record's length, which a short input overstates.
    if (size < 16) return 0;
    const bool swapped = data[0] == 0xFE;
    const auto word = [&](size_t at) {
        const uint32_t v = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
                           uint32_t(data[at + 3]) << 24;
        return swapped ? __builtin_bswap32(v) : v;
    };
    if (word(8) != kNeuralNetTypeId || uint64_t{word(4)} + 8 > size) return 0;
    EngineCore* engine = fuzzEngine();
    NeuralNet* net = loadNet(engine, data, size);
    if (!net) return 0;
    const std::vector<uint8_t> first = storeNet(engine, net, size);
    if (first.empty()) abort();  // a loaded network stores
    if (net->inputSize <= 64) {
        std::vector<float> features(2 * static_cast<size_t>(net->inputSize), 0.5f);
        std::vector<int32_t> classes(2);
        std::vector<float> scores(2);
        NeuralNet_methods(net)->labelFramesFeatures(engine, net, 2, features.data(), net->inputSize, classes.data(),
                                                    scores.data());
    }
    TypeRegistry_destroyObject(engine, net);
    NeuralNet* again = loadNet(engine, first.data(), first.size());
    if (!again) abort();
    if (storeNet(engine, again, size) != first) abort();
    TypeRegistry_destroyObject(engine, again);
    return 0;
}
