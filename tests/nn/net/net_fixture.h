// Networks for the tests: a shape described by vectors, networks made through
// the type registry of an engine that knows the module types, their method
// table, and the stored form through memory streams.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/engine_test_support.h"
#include "core/object/in_place.h"
#include "core/object/object.h"
#include "core/serial/object_reader.h"
#include "core/serial/object_writer.h"
#include "core/stream/memory_stream.h"
#include "core/type/type_registry.h"
#include "library/engine_create.h"
#include "nn/kernels/simd_level.h"
#include "nn/net/neural_net.h"

namespace qu::test {

using Bytes = std::vector<uint8_t>;
using Floats = std::vector<float>;

// A configuration over vectors that this description owns.
struct NetSpec {
    int32_t stacks = 1;
    std::vector<uint32_t> kinds;
    std::vector<int32_t> sizes;
    std::vector<uint32_t> flags;  // empty: NULL
    std::vector<uint32_t> activations;
    std::vector<uint32_t> unitKinds;  // empty: NULL
    uint32_t gate = NEURAL_ACT_LOGISTIC;
    // Rows and width belong together: both 0 means no embedding, and setting just one of them is
    // refused by the constructor.
    int32_t embeddingRows = 0;
    int32_t embeddingWidth = 0;
    uint32_t level = NEURAL_SIMD_AUTO;
    uint32_t seed = 7;
    std::vector<NeuralSkipPair> skips;

    // The result borrows: its pointers lead into this description's vectors and hold only while it
    // lives and the vectors are not resized or reassigned. Call it again after changing a field,
    // since counts and pointers are taken at the time of the call.
    NeuralNetConfig config() const {
        NeuralNetConfig c{};
        c.stackCount = stacks;
        // The layer count comes from kinds alone. sizes, activations and a non-empty flags need as
        // many entries, and nothing here compares their lengths.
        c.layerCount = static_cast<int32_t>(kinds.size());
        c.layerKinds = kinds.data();
        // data() of an empty vector need not be null, so absence is spelled out. The same goes for
        // unitKinds and skips.
        c.layerFlags = flags.empty() ? nullptr : flags.data();
        c.layerSizes = sizes.data();
        c.activationKinds = activations.data();
        c.outputUnitKinds = unitKinds.empty() ? nullptr : unitKinds.data();
        c.gateActivation = gate;
        c.embeddingRows = embeddingRows;
        c.embeddingWidth = embeddingWidth;
        c.simdLevel = level;
        c.randomSeed = seed;
        c.skipPairs = skips.empty() ? nullptr : skips.data();
        c.skipPairCount = static_cast<int32_t>(skips.size());
        return c;
    }
};

// Input, one hidden layer of `kind` and a softmax output.
inline NetSpec hiddenSpec(uint32_t kind, int32_t in, int32_t hidden, int32_t out, int32_t stacks = 1,
                          uint32_t activation = NEURAL_ACT_TANH) {
    // Flags, embedding, skips, level and seed keep their defaults, and callers set them on the
    // returned value.
    NetSpec s;
    s.stacks = stacks;
    s.kinds = {NEURAL_LAYER_DENSE, kind, NEURAL_LAYER_DENSE};
    s.sizes = {in, hidden, out};
    s.activations = {NEURAL_ACT_IDENTITY, activation, NEURAL_ACT_SOFTMAX};
    return s;
}

inline Floats randomFloats(size_t count, uint32_t seed, float scale = 1.0f) {
    Floats v(count);
    // A generator with no outside state: equal seeds give equal features on any run. The unsigned
    // arithmetic wraps at 32 bits, which is well defined.
    uint32_t x = seed * 2654435761u + 1;
    for (float& f : v) {
        x = x * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Dividing by 2^23 gives 0 up to just under 2, and
        // subtracting 1 gives [-1, 1) before scaling: 12582912 becomes 1.5, then 0.5.
        f = scale * (static_cast<float>(x >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// The levels this processor runs.
inline std::vector<uint32_t> availableLevels() {
    std::vector<uint32_t> levels;
    for (uint32_t level = 1; level <= 4; ++level) {
        uint32_t chosen = 0;
        // Just the success of the selection counts; the level it chose is dropped. The list is in
        // ascending order.
        if (NeuralSimd_selectLevel(level, &chosen)) levels.push_back(level);
    }
    return levels;
}

// Gives a test an engine that knows the network type, and owns the networks made through it until
// the test ends.
class NetTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Must come before the first netType() call, which looks the type up in this engine.
        ASSERT_TRUE(Engine_registerModuleTypes(engine));
    }
    void TearDown() override {
        // The networks are destroyed through the engine, so this has to happen before the base
        // class tears it down.
        for (NeuralNet* net : made_) TypeRegistry_destroyObject(engine, net);
        made_.clear();
        EngineTest::TearDown();
    }

    TypeHandle netType() { return TypeRegistry_find(engine, kNeuralNetTypeId); }

    // NULL when the constructor refused; the test destroys nothing itself.
    NeuralNet* create(const NeuralNetConfig& config, uint64_t size = sizeof(NeuralNetConfig)) {
        // The size travels separately from the config so that a test can claim a wrong one.
        return keep(static_cast<NeuralNet*>(TypeRegistry_createWithParams(engine, netType(), &config, size)));
    }
    NeuralNet* create(const NetSpec& spec) { return create(spec.config()); }
    // A network with weights drawn from its seed.
    NeuralNet* createInitialised(const NetSpec& spec, float scale = 1.0f) {
        NeuralNet* net = create(spec);
        if (!net) return nullptr;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_TRUE(m(net)->initWeights(engine, net, NEURAL_INIT_UNIFORM, scale));
        // The embedding is drawn at a fixed 0.5; scale affects just the initWeights call.
        if (net->embedding) {
            EXPECT_TRUE(m(net)->initEmbedding(engine, net, NEURAL_INIT_UNIFORM, 0.5f));
        }
        return net;
    }
    // Hands the network to TearDown. Null passes through unrecorded, so results can be wrapped
    // unchecked, but the same network must not be kept twice or it would be destroyed twice.
    NeuralNet* keep(NeuralNet* net) {
        if (net) made_.push_back(net);
        return net;
    }
    // Destroys a network before the test ends. It is struck from the list first, otherwise
    // TearDown would destroy it again.
    void release(NeuralNet* net) {
        for (auto it = made_.begin(); it != made_.end(); ++it)
            if (*it == net) {
                made_.erase(it);
                break;
            }
        TypeRegistry_destroyObject(engine, net);
    }

    static const NeuralNetMethods* m(const NeuralNet* net) { return NeuralNet_methods(net); }

    Bytes store(NeuralNet* net, bool bigEndian = false) {
        // Room for 4 MiB, cut down afterwards to the bytes written. A failed store returns an
        // empty vector, as does one that does not fit.
        Bytes bytes(1 << 22);
        MemoryOutputStream stream;
        EXPECT_TRUE(MemoryOutputStream_init(engine, &stream, bytes.data(), bytes.size()));
        const bool ok = ObjectWriter_storeObject(engine, &stream.base, net, bigEndian ? kObjectWriterBigEndian : 0);
        // The position has to be read before the stream is destroyed on the next line.
        bytes.resize(ok ? stream.position : 0);
        InPlace_destroy(engine, &stream);
        return bytes;
    }
    NeuralNet* load(const Bytes& bytes) {
        MemoryInputStream stream;
        EXPECT_TRUE(MemoryInputStream_init(engine, &stream, bytes.data(), bytes.size()));
        void* object = ObjectReader_loadObject(engine, &stream.base, 0);
        InPlace_destroy(engine, &stream);
        return keep(static_cast<NeuralNet*>(object));
    }

    // Outputs of every frame after labelling the features.
    std::vector<Floats> labelOutputs(NeuralNet* net, const Floats& features, int32_t frames, int32_t width) {
        // The call wants room for one class and one score per frame; both are discarded, as the
        // tests compare the full output planes.
        std::vector<int32_t> classes(frames);
        Floats scores(frames);
        EXPECT_TRUE(m(net)->labelFramesFeatures(engine, net, frames, features.data(), width, classes.data(),
                                                scores.data()));
        return frameOutputs(net);
    }
    std::vector<Floats> frameOutputs(NeuralNet* net) {
        // Asked twice: first with null for the count, then with room for that many pointers. A
        // count of -1 is treated as 0 and gives an empty result.
        const int32_t count = m(net)->getFrameOutputs(engine, net, nullptr);
        std::vector<float*> planes(count > 0 ? count : 0);
        m(net)->getFrameOutputs(engine, net, planes.data());
        std::vector<Floats> out;
        // Copies the values, so a result stays comparable after the same network has labelled
        // again or changed its level.
        for (float* p : planes) out.emplace_back(p, p + net->outputSize);
        return out;
    }

private:
    std::vector<NeuralNet*> made_;
};

inline float maxDifference(const std::vector<Floats>& a, const std::vector<Floats>& b) {
    // Differing frame counts, such as 3 against 4, start at infinity, so they fail both the
    // equality and the tolerance checks of the callers.
    float worst = a.size() == b.size() ? 0.0f : INFINITY;
    for (size_t t = 0; t < a.size() && t < b.size(); ++t)
        for (size_t k = 0; k < a[t].size() && k < b[t].size(); ++k)
            worst = std::fmax(worst, std::fabs(a[t][k] - b[t][k]));
    return worst;
}

}  // namespace qu::test
