// The stored form: the version-259 payload, round trips in both byte orders,
// older versions and their bias conversion, and damaged payloads.
#include <algorithm>
#include <cmath>
#include <functional>

#include "core/serial/object_record.h"
#include "core/serialization_test_support.h"
#include "tests/nn/net/net_fixture.h"

namespace qu::test {
namespace {

using Words = std::vector<uint32_t>;

// Copying the bytes keeps the exact bit pattern, so a comparison of stored words tells 0.0 from
// -0.0 and avoids reading a float through an integer pointer.
uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// An object record of type 95 around the payload, little-endian.
Bytes record(uint16_t storageVersion, const Words& payload, const Bytes& tail = {}) {
    // The length leaves out the first 8 bytes of the record, the mark, the version and the length
    // itself. For the 83-word payload of the {3, 5, 2} network it is 8 + 4 * 83 = 340.
    const uint32_t length = 8 + 4 * static_cast<uint32_t>(payload.size()) + static_cast<uint32_t>(tail.size());
    ObjectRecordHeader header{QU_OBJECT_RECORD_MARK, QU_OBJECT_RECORD_VERSION, length, kNeuralNetTypeId, 0,
                              storageVersion};
    Bytes bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    const size_t at = bytes.size();
    // The payload is appended word by word in host order, and the tail follows unaligned, so a
    // record can end in a number of bytes that is no multiple of four.
    bytes.resize(at + 4 * payload.size());
    std::memcpy(bytes.data() + at, payload.data(), 4 * payload.size());
    bytes.insert(bytes.end(), tail.begin(), tail.end());
    return bytes;
}

// Needs a little-endian record that holds at least its header, because the size subtraction is
// unsigned. Trailing bytes that fill no whole word are dropped, while four bytes of user data show
// up as one more word at the end.
Words payloadOf(const Bytes& stored) {
    Words words((stored.size() - kObjectRecordHeaderSize) / 4);
    std::memcpy(words.data(), stored.data() + kObjectRecordHeaderSize, 4 * words.size());
    return words;
}

// Shared helpers for the stored form. Loading goes through the fixture's load, so a test hands
// over bytes and judges the result by the returned network and the engine's last error.
class NetStorage : public NetTest {
protected:
    // The {3, 5, 2} network of kinds {1, 2, 1} with drawn weights.
    NeuralNet* recurrentNet() { return createInitialised(hiddenSpec(NEURAL_LAYER_RECURRENT, 3, 5, 2)); }

    // Loads and expects a refusal with QU_ERR_IO_FAILURE and little memory.
    void expectRefused(const Bytes& bytes, const std::string& what) {
        clearError();
        // The peak is lowered to what is live now, so that it measures this load alone. Without
        // this an earlier, larger peak would hide or fake the growth tested below.
        engine->statistics.peakBytes = engine->statistics.liveBytes;
        const uint64_t live = engine->statistics.liveBytes;
        EXPECT_EQ(load(bytes), nullptr) << what;
        EXPECT_EQ(lastError(), QU_ERR_IO_FAILURE) << what;
        // The limit is 64 KiB above the bytes live before the load: a size field must be refused
        // before a block of that size is requested.
        EXPECT_LT(engine->statistics.peakBytes - live, uint64_t{1} << 16) << what;
    }
};

TEST_F(NetStorage, WritesTheVersion259Payload) {
    NeuralNet* net = recurrentNet();
    ASSERT_NE(net, nullptr);
    const Bytes stored = store(net);
    ASSERT_FALSE(stored.empty());
    ObjectRecordHeader header;
    std::memcpy(&header, stored.data(), sizeof header);
    EXPECT_EQ(header.typeId, kNeuralNetTypeId);
    EXPECT_EQ(header.storageVersion, 259);
    const Words w = payloadOf(stored);
    const Words head = {1, 2, 1, 3, 0, 2, 5, 0, 2, 1, 0, 0, 0, 0, 0, 0, 1, 3, 2, 0};
    // 20 head words, then 5 hidden rows of 4 + 6 words, 2 output rows of 6 and the user data size:
    // 20 + 50 + 12 + 1 = 83. Each row length counts one element beyond the layer it reads, 3 + 1
    // and 5 + 1.
    ASSERT_EQ(w.size(), head.size() + 5 * (4 + 6) + 2 * 6 + 1);
    EXPECT_EQ(Words(w.begin(), w.begin() + head.size()), head);
    // The first recurrent row: four input values, then six recurrent ones.
    const NeuralNetStack* stack = &net->stacks[0];
    const float* input = static_cast<NeuralMatrix*>(stack->inputWeights[0])->weights;
    const float* recurrent = static_cast<NeuralMatrix*>(stack->recurrentWeights[0])->weights;
    // Input and recurrent weights lie in two matrices in memory but are interleaved row by row in
    // the stored form, so the recurrent part starts 4 words after the input part of the same unit.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(w[head.size() + k], bits(input[k]));
    for (int k = 0; k < 6; ++k) EXPECT_EQ(w[head.size() + 4 + k], bits(recurrent[k]));
    // The last word is the user data size, zero here because none was set, and no bytes follow it.
    EXPECT_EQ(w.back(), 0u);
}

TEST_F(NetStorage, RoundTripsInBothByteOrders) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 4, 6, 3, 2);
    // The spec is widened to mix layer kinds, a missing gate, embedding rows and two stacks, so
    // that one record carries each of these sections at once.
    spec.kinds = {1, 3, 7, 1};
    spec.sizes = {4, 6, 5, 3};
    spec.flags = {0, NEURAL_LSTM_NO_INPUT_GATE, 0, 0};
    spec.activations = {0, 1, 1, 3};
    spec.embeddingRows = 3;
    spec.embeddingWidth = 2;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(m(net)->setUserData(engine, net, data, sizeof data));
    const Floats features = randomFloats(4 * 9, 11);
    // The outputs are taken before any storing and serve as the reference for both byte orders and
    // all sources.
    const std::vector<Floats> expected = labelOutputs(net, features, 9, 4);
    for (bool bigEndian : {false, true}) {
        for (Source source : kAllSources) {
            SCOPED_TRACE(sourceName(source));
            const Bytes stored = store(net, bigEndian);
            ASSERT_FALSE(stored.empty());
            SourceStream stream(engine, source, stored);
            NeuralNet* loaded = keep(static_cast<NeuralNet*>(ObjectReader_loadObject(engine, stream.stream(), 0)));
            ASSERT_NE(loaded, nullptr) << bigEndian;
            EXPECT_TRUE(m(loaded)->isValid(engine, loaded));
            EXPECT_EQ(loaded->stacks[0].layerFlags[1], NEURAL_LSTM_NO_INPUT_GATE);
            // Weights travel as bit patterns, so the loaded network must give identical outputs. A
            // tolerance would hide a weight that was swapped or rounded.
            EXPECT_EQ(maxDifference(labelOutputs(loaded, features, 9, 4), expected), 0.0f) << bigEndian;
            // Storing the loaded network again must give the same bytes, which also covers fields
            // that have no effect on the outputs.
            EXPECT_EQ(store(loaded, bigEndian), stored) << bigEndian;
            ASSERT_EQ(loaded->userDataSize, 6);
            // One element, swapped on the way out and back again on the way in.
            EXPECT_EQ(std::memcmp(loaded->userData, data, 6), 0);
        }
    }
}

// Absent gates store neither their rows nor their peepholes.
TEST_F(NetStorage, LstmFlagsLeaveOutTheirGates) {
    // For sizes {2, 3, 1} and four gates, each of 3 units stores 4 * 3 input and 4 * 4 recurrent
    // words. With 20 head words, three peepholes of 4, an output row of 4 and the user data size
    // that makes 20 + 84 + 12 + 4 + 1 = 121. One gate less gives 96, two less give 71.
    const struct {
        uint32_t flags;
        size_t words;
    } cases[] = {{0, 20 + 3 * (4 * 3 + 4 * 4) + 3 * 4 + 4 + 1},
                 {NEURAL_LSTM_NO_INPUT_GATE, 20 + 3 * (3 * 3 + 3 * 4) + 2 * 4 + 4 + 1},
                 {NEURAL_LSTM_NO_INPUT_GATE | NEURAL_LSTM_NO_OUTPUT_GATE, 20 + 3 * (2 * 3 + 2 * 4) + 4 + 4 + 1}};
    for (const auto& c : cases) {
        NetSpec spec = hiddenSpec(NEURAL_LAYER_LSTM, 2, 3, 1);
        spec.flags = {0, c.flags, 0};
        NeuralNet* net = createInitialised(spec);
        ASSERT_NE(net, nullptr);
        const Bytes stored = store(net);
        EXPECT_EQ(payloadOf(stored).size(), c.words) << c.flags;
        NeuralNet* loaded = load(stored);
        ASSERT_NE(loaded, nullptr);
        const Floats f = randomFloats(2 * 4, c.flags);
        // The right word count alone could still hide rows assigned to the wrong gate, so the
        // outputs must match exactly too.
        EXPECT_EQ(maxDifference(labelOutputs(loaded, f, 4, 2), labelOutputs(net, f, 4, 2)), 0.0f) << c.flags;
    }
}

// A machine of the other byte order writes its user data as they are: one
// element, so they come back reversed.
TEST_F(NetStorage, ForeignUserDataReadBackReversed) {
    NeuralNet* net = recurrentNet();
    ASSERT_NE(net, nullptr);
    const uint8_t data[5] = {1, 2, 3, 4, 5};
    ASSERT_TRUE(m(net)->setUserData(engine, net, data, sizeof data));
    // The store swaps the five bytes to 5 4 3 2 1. The reversal below restores 1 2 3 4 5, and the
    // loader, swapping them as one element, ends with 5 4 3 2 1.
    Bytes foreign = store(net, true);
    std::reverse(foreign.end() - 5, foreign.end());  // as a big-endian writer leaves them
    NeuralNet* loaded = load(foreign);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->userDataSize, 5);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(loaded->userData[k], data[4 - k]);
}

// Skip pairs are not part of the stored form: the network loads without error but has none, so a
// caller must add them again. A default network without layers stores nothing at all.
TEST_F(NetStorage, LoadsWithoutSkipPairsAndRefusesToStoreAnEmptyNetwork) {
    NetSpec spec;
    spec.kinds = {1, 1, 1, 1, 1};
    spec.sizes = {3, 4, 4, 4, 2};
    spec.activations = {0, 1, 1, 1, 0};
    spec.skips = {{1, 3}};
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    NeuralNet* loaded = load(store(net));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->stacks[0].skipPairCount, 0);
    NeuralNet* empty = keep(static_cast<NeuralNet*>(TypeRegistry_createDefault(engine, netType())));
    EXPECT_TRUE(store(empty).empty());
}

// The payload of versions up to 257 for the {3, 5, 2} network: the layer
// count includes the output layer, no output kind, flags or gate activation.
Words version257(NeuralNet* net) {
    // One stack and three layers, then kind and size in pairs: (1, 3), (2, 5), (1, 2). The current
    // form has three words for each layer below the output instead, the third being its flags.
    Words w = {1, 3, 1, 3, 2, 5, 1, 2, 2, 0, 0, 0, 0, 1, 3};
    const NeuralNetStack* stack = &net->stacks[0];
    // Rows in memory are padded to the stride of the layer they read, whereas the stored rows are
    // not. Stepping by the stride but copying only 4 or 6 elements leaves the padding out.
    const int32_t inStride = NeuralNetStack_outputVector(stack, 0, 0)->padded;
    const int32_t recStride = NeuralNetStack_outputVector(stack, 1, 0)->padded;
    const float* input = static_cast<NeuralMatrix*>(stack->inputWeights[0])->weights;
    const float* recurrent = static_cast<NeuralMatrix*>(stack->recurrentWeights[0])->weights;
    const float* output = static_cast<NeuralMatrix*>(stack->inputWeights[1])->weights;
    for (int r = 0; r < 5; ++r) {
        for (int k = 0; k < 4; ++k) w.push_back(bits(input[r * inStride + k]));
        for (int k = 0; k < 6; ++k) w.push_back(bits(recurrent[r * recStride + k]));
    }
    // The output layer reads the hidden layer, so its rows use the hidden layer's stride.
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 6; ++k) w.push_back(bits(output[r * recStride + k]));
    w.push_back(0);
    return w;
}

// Version 257 fed the output layer f(1.0) as the bias input: its loaded
// network computes what the stored one did.
TEST_F(NetStorage, ConvertsTheBiasesOfVersion257) {
    NeuralNet* net = recurrentNet();
    ASSERT_NE(net, nullptr);
    // The record must be built before the output biases of the network are changed below, since it
    // has to hold the unconverted ones.
    const Bytes old = record(257, version257(net));
    NeuralNet* loaded = load(old);
    ASSERT_NE(loaded, nullptr);
    // The old payload carries no gate activation, so the loader has to supply the logistic one.
    EXPECT_EQ(loaded->gateActivation, static_cast<uint32_t>(NEURAL_ACT_LOGISTIC));
    // The stored network as its version computed it: bias input tanh(1.0).
    float* output = static_cast<NeuralMatrix*>(net->stacks[0].inputWeights[1])->weights;
    const int32_t stride = NeuralNetStack_outputVector(&net->stacks[0], 1, 0)->padded;
    // Element 5 of each row is the bias weight, after the five hidden units. Its effect in the old
    // form was weight times tanh(1.0), about 0.76, so a weight of 0.5 there acts like 0.38 with a
    // bias input of 1.
    for (int r = 0; r < 2; ++r) output[r * stride + 5] *= std::tanh(1.0f);
    const Floats features = randomFloats(3 * 6, 12);
    EXPECT_LT(maxDifference(labelOutputs(loaded, features, 6, 3), labelOutputs(net, features, 6, 3)), 1e-3f);
    const float* converted = static_cast<NeuralMatrix*>(loaded->stacks[0].inputWeights[1])->weights;
    EXPECT_NEAR(converted[5], output[5], 1e-3f);
}

TEST_F(NetStorage, RefusesDamagedPayloads) {
    NeuralNet* net = recurrentNet();
    ASSERT_NE(net, nullptr);
    const Words good = payloadOf(store(net));
    // Each entry replaces one word of a good payload. The indices follow the head of the one-stack
    // network: word 1 is the layer count, 3 and 6 are layer sizes, 8 is the output size, and the
    // last word is the user data size.
    const struct {
        const char* name;
        size_t word;
        uint32_t value;
    } changes[] = {
        {"stack count 0", 0, 0},
        {"stack count 3", 0, 3},
        {"zero layers", 1, 0},
        {"layer count that wraps", 1, 0xFFFFFFFFu},
        {"layer count past the record", 1, 1u << 20},
        {"input size past the record", 3, 1u << 30},
        {"hidden size past the record", 6, 0x7FFFFFF0u},
        {"negative hidden size", 6, 0xFFFFFFFBu},
        {"output size past the record", 8, 1u << 28},
        {"merge arity", 11, 2},
        {"negative merge arity", 11, 0xFFFFFFFFu},
        {"embedding rows past the record", 12, 1u << 29},
        {"embedding width without rows", 13, 3},
        {"reserved word", 14, 1},
        {"output unit kinds", 17, NEURAL_ACT_PER_UNIT},
        {"gate activation", 18, 0},
        {"second reserved word", 19, 5},
        {"user data past the record", good.size() - 1, 1u << 30},
        {"negative user data size", good.size() - 1, 0x80000000u},
    };
    for (const auto& c : changes) {
        // Each case starts from a fresh copy, so exactly one word is wrong and no earlier change
        // can cause the refusal.
        Words w = good;
        w[c.word] = c.value;
        expectRefused(record(259, w), c.name);
    }
    // A second stack of another shape.
    Words two = {2, 2, 1, 3, 0, 2, 5, 0, 2, 1, 3, 0, 2, 4, 0};
    // The tail starts at word 8, the output size, after the two stack descriptions. Those agree in
    // layers and input size and differ in the hidden size, 5 against 4.
    two.insert(two.end(), good.begin() + 8, good.end());
    expectRefused(record(259, two), "stacks of two shapes");
    // Every truncation of the payload.
    const Bytes whole = record(259, good);
    for (size_t cut = kObjectRecordHeaderSize; cut < whole.size(); ++cut) {
        Bytes shorter(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        // The stated length is adjusted to the cut, so the record itself stays consistent and the
        // refusal must come from reading the payload. The cuts go byte by byte and also fall
        // inside words.
        const uint32_t length = static_cast<uint32_t>(cut - 8);
        std::memcpy(shorter.data() + 4, &length, 4);
        expectRefused(shorter, "cut at " + std::to_string(cut));
    }
    // The uncut record must load. Otherwise the refusals above could stem from a bad base record
    // and would prove nothing.
    EXPECT_NE(load(whole), nullptr);
}

// A record may state far more bytes than its source holds; from a source
// that cannot tell its length (a caller's callback) the load then asks for
// no more than a small block beyond the bytes that arrived.
TEST_F(NetStorage, AStatedLengthPastTheBytesAsksForLittleMemory) {
    NeuralNet* net = recurrentNet();
    ASSERT_NE(net, nullptr);
    ASSERT_TRUE(m(net)->setUserData(engine, net, "data", 4));
    const Words good = payloadOf(store(net));
    // The kept words end where the changed count would start to matter: a layer count with no
    // layer after it, or a hidden size of 4000 with the complete 20-word head but no weights.
    const struct {
        const char* name;
        size_t word;
        uint32_t value;
        size_t keptWords;  // of the payload, the rest cut off
    } cases[] = {
        {"layer count", 1, 1u << 24, 2},
        {"hidden size", 6, 4000, 20},
        {"output size with per-unit kinds", 8, 1u << 24, 18},
        {"user data size", good.size() - 2, 1u << 28, good.size()},
        {"whole payload cut short", 0, 1, 22},
    };
    for (Source source : kAllSources)
        for (const auto& c : cases) {
            Words w = good;
            w[c.word] = c.value;
            // Per-unit kinds make the loader expect one entry for each output unit, so the huge
            // output size counts before any weight is read.
            if (std::string(c.name) == "output size with per-unit kinds") w[17] = NEURAL_ACT_PER_UNIT;
            w.resize(std::min(w.size(), c.keptWords));
            Bytes bytes = record(259, w);
            // The header claims about 604 million bytes, so the stated length alone does not rule
            // out the large counts in the payload.
            const uint32_t stated = 603981247u;
            std::memcpy(bytes.data() + 4, &stated, 4);
            const std::string what = std::string(c.name) + " from " + sourceName(source);
            clearError();
            engine->statistics.peakBytes = engine->statistics.liveBytes;
            const uint64_t live = engine->statistics.liveBytes;
            {
                SourceStream stream(engine, source, bytes);
                EXPECT_EQ(keep(static_cast<NeuralNet*>(ObjectReader_loadObject(engine, stream.stream(), 0))), nullptr)
                    << what;
            }
            // Only some error is required here, because the sources differ in how they notice the
            // missing bytes.
            EXPECT_NE(lastError(), QU_ERR_NONE) << what;
            EXPECT_LT(engine->statistics.peakBytes - live, uint64_t{1} << 18) << what;
        }
}

TEST_F(NetStorage, FailedAllocationsFailTheLoadAndLoseNothing) {
    NetSpec spec = hiddenSpec(NEURAL_LAYER_GRU, 3, 4, 2, 2);
    spec.embeddingRows = 2;
    spec.embeddingWidth = 3;
    NeuralNet* net = createInitialised(spec);
    ASSERT_NE(net, nullptr);
    ASSERT_TRUE(m(net)->setUserData(engine, net, "data", 4));
    const Bytes stored = store(net);
    // Each round lets the allocation limit move one further, so the failure visits the load's
    // allocations one after another until a round succeeds and ends the loop.
    for (int64_t n = 0;; ++n) {
        CountingMemory::failAfter = n;
        NeuralNet* loaded = load(stored);
        // The limit is lifted before anything else runs, so that only the load itself meets the
        // failure.
        CountingMemory::failAfter = -1;
        if (loaded) break;
        EXPECT_NE(lastError(), QU_ERR_NONE) << n;
    }
}

}  // namespace
}  // namespace qu::test
