/*
 * Reads and writes a network as a flat payload: a header with the shape, the parameter rows, the
 * embedding rows and a sized blob of user data. Loading first turns the header into a
 * configuration, compares the payload it implies with what the source can still deliver, and only
 * then constructs the network and fills its rows in place. Storing emits the same fields in the
 * same order, and both directions walk the parameters through one shared function, so their row
 * order cannot drift apart. Older versions differ in the header and in the bias convention, which
 * is converted after the last byte is read.
 */
#include "nn/storage/neural_net_storage.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "core/engine/core_services.h"
#include "core/stream/record_stream.h"
#include "core/stream/stream_base.h"
#include "nn/layout/nn_memory.h"

namespace qu {
namespace {

// Each constant is the first version that has the feature, so the reader tests with >=; a payload
// of version 258 has an output kind and an embedding count but no flags.
constexpr uint16_t kVersionWithFlags = 259;
constexpr uint16_t kVersionWithOutputKind = 258;
constexpr uint16_t kVersionWithEmbedding = 257;

// Layer indices run from 0 to layerCount inclusive. The index layerCount means the output layer,
// which is not among the stack's own vectors, so its size comes from the network.
int32_t unitsOf(const NeuralNet* net, const NeuralNetStack* stack, int32_t layer) {
    return layer < stack->layerCount ? NeuralNetStack_outputVector(stack, layer, 0)->n : net->outputSize;
}
// The distance in floats between rows of a matrix fed by this layer, padding included. The output
// layer feeds no further matrix and yields 0.
int32_t strideOf(const NeuralNet* net, const NeuralNetStack* stack, int32_t layer) {
    return layer < stack->layerCount ? NeuralNetStack_outputVector(stack, layer, 0)->padded : 0;
}

float* rowOf(const NeuralMatrix& m, int32_t row, int32_t stride) {
    // The row index is widened before the multiplication, so large matrices do not overflow a
    // 32-bit product.
    return m.weights + static_cast<int64_t>(row) * stride;
}

// The input-side matrices of the connection into a layer of `kind`, in
// stored order; absent LSTM gates are left out.
int32_t inputMatrices(void* block, uint32_t kind, NeuralMatrix** out) {
    // At most four entries are written, for an LSTM with all its gates, so callers pass arrays of
    // four. The order here is the order in the payload: changing it would swap gates in stored
    // networks.
    int32_t count = 0;
    if (kind == NEURAL_LAYER_LSTM) {
        auto* p = static_cast<NeuralLstmParams*>(block);
        for (NeuralMatrix* m : {&p->candidate, &p->inputGate, &p->forgetGate, &p->outputGate})
            if (m->weights) out[count++] = m;
    } else if (kind == NEURAL_LAYER_GRU) {
        auto* p = static_cast<NeuralGruParams*>(block);
        for (NeuralMatrix* m : {&p->candidate, &p->resetGate, &p->updateGate}) out[count++] = m;
    } else {
        out[count++] = static_cast<NeuralMatrix*>(block);
    }
    return count;
}

// Bytes of the payload a shape implies after its header: every parameter, the
// embedding rows and the user-data size word, in 128 bits: the sizes were
// bounded by the record already, so no product or sum here can overflow.
unsigned __int128 impliedPayload(const NeuralNetConfig& c) {
    // A dense connection from 3 to 2 units holds (3 + 1) * 2 = 8 floats, the extra column being
    // the bias. Layer 0 has no connection into it, so the loop looks at layer i + 1 for kind and
    // flags.
    unsigned __int128 floats = 0;
    for (int32_t i = 0; i + 1 < c.layerCount; ++i) {
        const uint64_t in = static_cast<uint64_t>(c.layerSizes[i]) + 1;
        const uint64_t out = static_cast<uint64_t>(c.layerSizes[i + 1]);
        const uint64_t rec = out + 1;
        const uint32_t flags = c.layerFlags[i + 1];
        switch (c.layerKinds[i + 1]) {
            case NEURAL_LAYER_RECURRENT: floats += out * (in + rec); break;
            case NEURAL_LAYER_LSTM: {
                // The candidate and the forget gate are there in every case; the flags remove the
                // other two. Each gate but the candidate has a peephole row of rec floats. With 3
                // inputs, 2 units and all gates, that is 4 * 2 * (4 + 3) + 3 * 3 = 65 floats.
                const uint64_t gates = 2 + !(flags & NEURAL_LSTM_NO_INPUT_GATE) + !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
                floats += gates * out * (in + rec) + (gates - 1) * rec;
                break;
            }
            case NEURAL_LAYER_GRU: floats += 3 * out * (in + rec); break;
            default: floats += out * in; break;
        }
    }
    // Both stacks have the same shape, so the connections are multiplied, while the embedding is
    // shared and added once. A negative embedding width becomes a huge unsigned factor, so with
    // rows present the result exceeds 64 bits and loadPayload refuses it.
    floats *= static_cast<uint64_t>(c.stackCount);
    floats += static_cast<uint64_t>(c.embeddingRows) * static_cast<uint64_t>(c.embeddingWidth);
    // Four bytes per float, plus the user-data size word. The user data itself is not counted,
    // since its length is unknown until that word is read.
    return 4 * floats + 4;
}

// What the open record and the source still hold.
uint64_t bytesLeft(EngineCore* engine, ObjectReader* reader) {
    return InputStream_bytesLeft(engine, reader->currentStream);
}

// The header as read, in the arrays of one configuration.
struct StoredShape {
    EngineCore* engine;
    uint32_t* kinds = nullptr;
    int32_t* sizes = nullptr;
    uint32_t* flags = nullptr;
    uint32_t* activations = nullptr;
    uint32_t* unitKinds = nullptr;
    explicit StoredShape(EngineCore* e) : engine(e) {}
    ~StoredShape() {
        for (void* p : {static_cast<void*>(kinds), static_cast<void*>(sizes), static_cast<void*>(flags),
                        static_cast<void*>(activations), static_cast<void*>(unitKinds)})
            NeuralMemory_free(engine, p);
    }
    StoredShape(const StoredShape&) = delete;
    StoredShape& operator=(const StoredShape&) = delete;
};

// Reads the payload from the reader's stream, or from a block that holds the
// next bytes of it (taken whole beforehand) until that block runs out.
class PayloadReader {
public:
    PayloadReader(EngineCore* engine, ObjectReader* reader) : engine_(engine), reader_(reader) {}
    PayloadReader(const PayloadReader&) = delete;
    PayloadReader& operator=(const PayloadReader&) = delete;
    // The block comes from InputStream_readNew and goes back through CoreServices_free, not
    // through NeuralMemory_free as the shape arrays do.
    ~PayloadReader() { CoreServices_free(engine_, block_); }
    bool word(void* out) { return read(out, 4, 1); }
    bool words(void* out, uint64_t count) { return read(out, 4, count); }
    // The whole buffer is one element, so on a stream of the other byte order it is reversed end
    // to end instead of word by word.
    bool bytes(void* out, uint64_t size) { return read(out, size, 1); }
    // Whether `count` elements of `size` bytes can still follow.
    bool fits(uint64_t count, uint64_t size) const {
        // Counts the unread part of the block as well as the stream, and the sum stops at
        // UINT64_MAX instead of wrapping. With 100 bytes in the stream and 20 in the block, 30
        // elements of 4 bytes fit and 31 do not. Dividing the bytes left avoids multiplying an
        // unchecked count.
        const uint64_t left = bytesLeft(engine_, reader_);
        return size == 0 || count <= (left > UINT64_MAX - blockLeft_ ? UINT64_MAX : left + blockLeft_) / size;
    }
    // `count` elements of `size` bytes in a new block of the engine's that
    // grows with the bytes that arrive (CoreServices_free releases it).
    void* readNew(uint64_t size, uint64_t count) { return InputStream_readNew(engine_, stream(), size, count); }
    // From a source that cannot tell its length, the next `size` bytes are
    // read before anything is made for them, so that a length stated by a
    // damaged record costs memory only as the bytes arrive.
    bool takeAheadUnlessBounded(uint64_t size) {
        if (size == 0 || InputStream_sourceKnowsItsLength(engine_, stream())) return true;
        // The bytes are taken as raw single-byte elements, which leaves them in stored order; read
        // has to swap them later, once the element size is known, and so the stream's byte order
        // is remembered here.
        block_ = static_cast<uint8_t*>(readNew(1, size));
        blockUsed_ = 0;
        blockLeft_ = block_ ? size : 0;
        swapped_ = InputStream_isSwapped(engine_, stream());
        return block_ != nullptr;
    }
    bool sourceKnowsItsLength() { return InputStream_sourceKnowsItsLength(engine_, stream()); }
    bool swapped() { return InputStream_isSwapped(engine_, stream()); }

private:
    InputStream* stream() const { return reader_->currentStream; }
    // Elements of `size` bytes, each in the host's byte order as the stream
    // would give it.
    bool read(void* out, uint64_t size, uint64_t count) {
        // An exhausted block hands over to the stream without a gap. A read that starts in the
        // block must also end in it: one that straddles the border fails instead of being joined
        // from two sources.
        if (blockLeft_ == 0) return InputStream_read(engine_, stream(), out, size, count);
        const uint64_t n = size * count;
        if (n > blockLeft_) return Error_fail(engine_, QU_ERR_IO_FAILURE);
        auto* bytes = static_cast<uint8_t*>(out);
        std::memcpy(bytes, block_ + blockUsed_, n);
        if (swapped_)
            for (uint64_t i = 0; i < count; ++i) std::reverse(bytes + i * size, bytes + (i + 1) * size);
        blockUsed_ += n;
        blockLeft_ -= n;
        return true;
    }
    EngineCore* engine_;
    ObjectReader* reader_;
    uint8_t* block_ = nullptr;
    uint64_t blockUsed_ = 0, blockLeft_ = 0;
    bool swapped_ = false;
};

// A block of the engine's, freed at the end of the scope.
struct EngineBlock {
    EngineCore* engine;
    void* block;
    ~EngineBlock() { CoreServices_free(engine, block); }
};

// Zeroed memory from NeuralMemory, to be released with NeuralMemory_free. The product is not
// checked, so the count has to be bounded beforehand; the callers here stay within the positive
// int32_t range.
template <typename T>
T* newArray(EngineCore* engine, uint64_t count) {
    return static_cast<T*>(NeuralMemory_allocateZeroed(engine, sizeof(T) * count));
}

// Reads the header in payload order and fills the configuration only at the very end. A false
// return may leave some arrays allocated in shape, whose destructor releases them, and need not
// have set an error: NeuralNet_load supplies the code.
bool readShape(EngineCore* engine, PayloadReader& in, uint16_t version, StoredShape& shape, NeuralNetConfig& c) {
    uint32_t stackCount = 0;
    if (!in.word(&stackCount) || stackCount < 1 || stackCount > 2) return false;
    // A layer record is kind and size, followed by flags from version 259 on: 12 bytes instead of
    // 8.
    const uint64_t recordWords = version >= kVersionWithFlags ? 3 : 2;
    int32_t L = 0;
    for (uint32_t s = 0; s < stackCount; ++s) {
        uint32_t stored = 0;
        if (!in.word(&stored) || stored == 0 || !in.fits(stored, 4 * recordWords)) return false;
        // From version 258 on the output layer is left out of the records and described after
        // them. Two records in version 259 thus mean three layers, whereas version 257 stores
        // three records for the same network. Fewer than two layers would leave no connection.
        const uint64_t layers = version >= kVersionWithOutputKind ? uint64_t{stored} + 1 : stored;
        if (layers < 2 || layers > INT32_MAX) return false;
        // the records arrive before the arrays are made for them
        EngineBlock records{engine, in.readNew(4, recordWords * stored)};
        if (!records.block) return false;
        const uint32_t* record = static_cast<const uint32_t*>(records.block);
        // The first stack defines the shape. A second one is read in full and must repeat it
        // exactly, since the configuration has room for only one set of layers.
        if (s == 0) {
            L = static_cast<int32_t>(layers);
            shape.kinds = newArray<uint32_t>(engine, layers);
            shape.sizes = newArray<int32_t>(engine, layers);
            shape.flags = newArray<uint32_t>(engine, layers);
            if (!shape.kinds || !shape.sizes || !shape.flags) return false;
        } else if (layers != static_cast<uint64_t>(L)) {
            return false;
        }
        // In the newer versions this loop stops one short of the last array slot, which is filled
        // from the output fields below.
        for (uint32_t i = 0; i < stored; ++i, record += recordWords) {
            const uint32_t flags = recordWords == 3 ? record[2] : 0;
            if (s == 0) {
                shape.kinds[i] = record[0];
                shape.sizes[i] = static_cast<int32_t>(record[1]);
                shape.flags[i] = flags;
            } else if (shape.kinds[i] != record[0] || shape.sizes[i] != static_cast<int32_t>(record[1]) ||
                       shape.flags[i] != flags) {
                return false;
            }
        }
    }
    int32_t outputSize = 0;
    if (!in.word(&outputSize)) return false;
    // Version 258 has no output flags, so that slot keeps the zero it was allocated with. Older
    // records already contain the output layer, and there the separate size serves as a
    // cross-check.
    if (version >= kVersionWithOutputKind) {
        uint32_t outputKind = 0;
        if (!in.word(&outputKind)) return false;
        shape.sizes[L - 1] = outputSize;
        shape.kinds[L - 1] = outputKind;
        if (version >= kVersionWithFlags && !in.word(&shape.flags[L - 1])) return false;
    } else if (shape.sizes[L - 1] != outputSize) {
        return false;
    }
    // Every layer feeds or is fed by a row of its own width: a size the
    // record cannot hold is damage, found before any block is made.
    for (int32_t i = 0; i < L; ++i)
        if (shape.sizes[i] < 1 || !in.fits(static_cast<uint64_t>(shape.sizes[i]) + 1, 4)) return false;
    int32_t mergeArity = 0;
    // Only networks without merged outputs are accepted, so a nonzero arity ends the load.
    if (!in.word(&mergeArity) || mergeArity != 0) return false;
    int32_t embeddingRows = 0, embeddingWidth = 0;
    if (version >= kVersionWithEmbedding && !in.word(&embeddingRows)) return false;
    if (embeddingRows < 0 || !in.fits(static_cast<uint64_t>(embeddingRows), 4)) return false;
    if (version >= kVersionWithFlags) {
        if (!in.word(&embeddingWidth)) return false;
    } else {
        // Before version 259 no width was stored: the embedding fills the whole input layer, or
        // has width 0 when there are no rows.
        embeddingWidth = embeddingRows > 0 ? shape.sizes[0] : 0;
    }
    uint32_t reserved = 1;
    if (!in.word(&reserved) || reserved != 0) return false;
    shape.activations = newArray<uint32_t>(engine, static_cast<uint64_t>(L));
    if (!shape.activations || !in.fits(static_cast<uint64_t>(L), 4) || !in.words(shape.activations, L)) return false;
    // The per-unit list is in the payload only when the output layer's activation says so, one
    // word for each output unit. It arrives in a growing block first and is then copied, because
    // shape frees its arrays through the other allocator.
    if (shape.activations[L - 1] == NEURAL_ACT_PER_UNIT) {
        if (!in.fits(static_cast<uint64_t>(outputSize), 4)) return false;
        EngineBlock kinds{engine, in.readNew(4, static_cast<uint64_t>(outputSize))};
        if (!kinds.block) return false;
        shape.unitKinds = newArray<uint32_t>(engine, static_cast<uint64_t>(outputSize));
        if (!shape.unitKinds) return false;
        std::memcpy(shape.unitKinds, kinds.block, 4 * static_cast<uint64_t>(outputSize));
    }
    // Versions before 258 store no gate activation and get the logistic function.
    uint32_t gate = NEURAL_ACT_LOGISTIC;
    if (version >= kVersionWithOutputKind) {
        reserved = 1;
        if (!in.word(&gate) || !in.word(&reserved) || reserved != 0) return false;
    }
    // The pointers below are borrowed from shape; nothing is copied here.
    c = NeuralNetConfig{};
    c.stackCount = static_cast<int32_t>(stackCount);
    c.layerCount = L;
    c.layerKinds = shape.kinds;
    c.layerFlags = shape.flags;
    c.layerSizes = shape.sizes;
    c.activationKinds = shape.activations;
    c.outputUnitKinds = shape.unitKinds;
    c.gateActivation = gate;
    c.embeddingRows = embeddingRows;
    c.embeddingWidth = embeddingWidth;
    return true;
}

// Every stored parameter row of a network in payload order: fn(row, count)
// for the first count values of each in-memory row; stops at the first false.
template <typename Fn>
bool forEachStoredRow(NeuralNet* net, Fn fn) {
    for (int32_t s = 0; s < net->stackCount; ++s) {
        NeuralNetStack* stack = &net->stacks[s];
        for (int32_t i = 0; i < stack->layerCount; ++i) {
            const uint32_t kind = stack->layerKinds[i + 1];
            // Connection i leads from layer i to layer i + 1. Each row has one value more than the
            // feeding layer has units, for the bias; the stride only locates rows in memory, and
            // padding is not stored.
            const int32_t in = unitsOf(net, stack, i) + 1, inStride = strideOf(net, stack, i);
            const int32_t out = unitsOf(net, stack, i + 1), rec = out + 1, recStride = strideOf(net, stack, i + 1);
            NeuralMatrix* w[4];
            const int32_t blocks = inputMatrices(stack->inputWeights[i], kind, w);
            if (kind == NEURAL_LAYER_DENSE || kind == NEURAL_LAYER_DENSE_SUMMED) {
                for (int32_t r = 0; r < out; ++r)
                    if (!fn(rowOf(*w[0], r, inStride), in)) return false;
                continue;
            }
            NeuralMatrix* u[4];
            // The recurrent side uses the same parameter types, so the same function lists it. Its
            // count is ignored: both sides must have the same gates present, as blocks from the
            // input side also bounds the walk over u.
            inputMatrices(stack->recurrentWeights[i], kind, u);
            // Rows are interleaved by unit: for unit r first the input rows of all its blocks,
            // then the recurrent rows, and only then unit r + 1. A GRU therefore stores six rows
            // per unit in a run.
            for (int32_t r = 0; r < out; ++r) {
                for (int32_t b = 0; b < blocks; ++b)
                    if (!fn(rowOf(*w[b], r, inStride), in)) return false;
                for (int32_t b = 0; b < blocks; ++b)
                    if (!fn(rowOf(*u[b], r, recStride), rec)) return false;
            }
            if (kind != NEURAL_LAYER_LSTM) continue;
            // Peepholes live in the recurrent parameters, one row per gate, and follow after the
            // last unit. An absent gate has no weights and takes no space in the payload.
            const auto* p = static_cast<const NeuralLstmParams*>(stack->recurrentWeights[i]);
            for (const NeuralMatrix* m : {&p->inputPeephole, &p->forgetPeephole, &p->outputPeephole})
                if (m->weights && !fn(m->weights, rec)) return false;
        }
    }
    return true;
}

// Versions up to 257 fed the next layer f(1.0) of a dense or simple recurrent
// layer as its bias input; folding f(1.0) into the bias column keeps their
// outputs with the bias input 1.0. f(1.0) is computed here on a vector of its
// own, since no activation kernel writes the bias element.
void convertBiases(NeuralNet* net) {
    alignas(64) float planes[2 * 16] = {};
    NeuralVector one{planes, planes + 16, nullptr, 1, NeuralLayout_padded(1, net->vectorWidth)};
    for (int32_t s = 0; s < net->stackCount; ++s) {
        NeuralNetStack* stack = &net->stacks[s];
        // Starts at 1 because the input layer has no activation. LSTM, GRU and summed dense layers
        // are skipped, and the recurrent matrices stay as they were read.
        for (int32_t i = 1; i < stack->layerCount; ++i) {
            const uint32_t kind = stack->layerKinds[i];
            if (kind != NEURAL_LAYER_DENSE && kind != NEURAL_LAYER_RECURRENT) continue;
            // Cleared for each layer, so that nothing a previous kernel wrote into the planes
            // reaches the next result.
            for (float& v : planes) v = 0.0f;
            planes[0] = 1.0f;
            net->kernels.layerActivations[i](&one);
            const float f1 = one.outputs[0];
            const int32_t n = unitsOf(net, stack, i);
            const int32_t stride = strideOf(net, stack, i);
            NeuralMatrix* blocks[4];
            const int32_t count = inputMatrices(stack->inputWeights[i], stack->layerKinds[i + 1], blocks);
            const int32_t rows = unitsOf(net, stack, i + 1);
            // Column n follows the n unit weights and holds the bias. With a logistic layer f(1.0)
            // is about 0.731, so a stored bias weight of 2.0 becomes about 1.462.
            for (int32_t b = 0; b < count; ++b)
                for (int32_t r = 0; r < rows; ++r) rowOf(*blocks[b], r, stride)[n] *= f1;
        }
    }
}

bool loadPayload(EngineCore* engine, NeuralNet* net, ObjectReader* reader, uint16_t version) {
    PayloadReader in(engine, reader);
    StoredShape shape(engine);
    NeuralNetConfig config;
    if (!readShape(engine, in, version, shape, config)) return false;
    // The order matters: the implied size is compared with what is left, then read ahead if the
    // source has no known length, and only then is the network constructed. A header with inflated
    // sizes fails before its matrices are allocated.
    const unsigned __int128 implied = impliedPayload(config);
    if (implied > UINT64_MAX || !in.fits(static_cast<uint64_t>(implied), 1)) return false;
    if (!in.takeAheadUnlessBounded(static_cast<uint64_t>(implied))) return false;
    if (!NeuralNet_constructWithConfig(engine, net, &config, sizeof config)) return false;
    // Words go directly into the constructed rows, leaving their padding untouched.
    const bool rows = forEachStoredRow(net, [&](float* row, int32_t count) { return in.words(row, count); });
    if (!rows) return false;
    for (int32_t r = 0; r < net->embeddingRows; ++r)
        if (!in.words(net->embedding->weights + static_cast<int64_t>(r) * net->embeddingStride, net->embeddingWidth))
            return false;
    // This word is the last one impliedPayload counted, so reading it empties a block taken ahead,
    // and the user data that follows comes from the stream.
    int32_t userDataSize = 0;
    if (!in.word(&userDataSize) || userDataSize < 0 || !in.fits(static_cast<uint64_t>(userDataSize), 1)) return false;
    if (userDataSize > 0) {
        const uint64_t size = static_cast<uint64_t>(userDataSize);
        // With a known length, fits has already bounded the size and the data is read straight
        // into its final array. Otherwise it is collected in a growing block before the full array
        // is allocated.
        EngineBlock arrived{engine, in.sourceKnowsItsLength() ? nullptr : in.readNew(1, size)};
        if (!in.sourceKnowsItsLength() && !arrived.block) return false;
        net->userData = newArray<uint8_t>(engine, size);
        if (!net->userData) return false;
        // Set only once the array exists, so a failed allocation does not leave a size without
        // data.
        net->userDataSize = userDataSize;
        if (arrived.block) {
            // read as one element, as the stream would: reversed across byte orders
            std::memcpy(net->userData, arrived.block, size);
            if (in.swapped()) std::reverse(net->userData, net->userData + size);
        } else if (!in.bytes(net->userData, size))
            return false;
    }
    if (version <= kVersionWithEmbedding) convertBiases(net);
    return true;
}

// The counterpart of PayloadReader: words are 4-byte elements and bytes is one single element,
// which has to match on both sides for the byte-order conversion to cancel out.
class PayloadWriter {
public:
    PayloadWriter(EngineCore* engine, ObjectWriter* writer) : engine_(engine), writer_(writer) {}
    bool word(uint32_t v) { return words(&v, 1); }
    bool words(const void* p, uint64_t count) { return OutputStream_write(engine_, writer_->currentStream, p, 4, count); }
    bool bytes(const void* p, uint64_t size) { return OutputStream_write(engine_, writer_->currentStream, p, size, 1); }

private:
    EngineCore* engine_;
    ObjectWriter* writer_;
};

// Writes the newest layout only, field by field in the order readShape consumes it. A change here
// needs a new storage version and a matching branch there.
bool storeHeader(NeuralNet* net, PayloadWriter& out) {
    const int32_t L = NeuralNet_layerCount(net);
    if (!out.word(static_cast<uint32_t>(net->stackCount))) return false;
    for (int32_t s = 0; s < net->stackCount; ++s) {
        const NeuralNetStack* stack = &net->stacks[s];
        // A stack's layerCount leaves out the output layer while L includes it, which is why the
        // reader adds 1 to this number.
        if (!out.word(static_cast<uint32_t>(stack->layerCount))) return false;
        for (int32_t i = 0; i < stack->layerCount; ++i) {
            const uint32_t record[3] = {stack->layerKinds[i], static_cast<uint32_t>(unitsOf(net, stack, i)),
                                        stack->layerFlags[i]};
            if (!out.words(record, 3)) return false;
        }
    }
    // Output size, kind and flags come first, then merge arity, embedding rows and width, and the
    // reserved zero. The flags of stack 0 stand for both stacks.
    const uint32_t tail[] = {static_cast<uint32_t>(net->outputSize), net->outputKind, net->stacks[0].layerFlags[L - 1],
                             static_cast<uint32_t>(net->mergeArity), static_cast<uint32_t>(net->embeddingRows),
                             static_cast<uint32_t>(net->embeddingWidth), 0};
    if (!out.words(tail, 7) || !out.words(net->activationKinds, static_cast<uint64_t>(L))) return false;
    // The reader decides by the last activation kind, not by this pointer, so the list must be
    // present exactly when that kind is NEURAL_ACT_PER_UNIT.
    if (net->outputUnitKinds && !out.words(net->outputUnitKinds, static_cast<uint64_t>(net->outputSize))) return false;
    return out.word(net->gateActivation) && out.word(0);
}

}  // namespace

// If loading fails after construction, the network stays partly filled; nothing is torn down here.
bool NeuralNet_load(EngineCore* engine, void* object, ObjectReader* reader, uint16_t storedVersion) {
    if (loadPayload(engine, static_cast<NeuralNet*>(object), reader, storedVersion)) return true;
    // Damage and short records read as bad data; a lack of memory or a
    // caller's failing callback keeps its own code.
    const uint32_t code = Error_current(engine);
    if (code != QU_ERR_OUT_OF_MEMORY && code != QU_ERR_INVALID_CALLBACK)
        CoreServices_setError(engine, QU_ERR_IO_FAILURE, nullptr);
    return false;
}

// A network without stacks has no shape to write and is refused before the first byte. A failure
// later on leaves a partial payload in the stream.
bool NeuralNet_store(EngineCore* engine, void* object, ObjectWriter* writer) {
    NeuralNet* net = static_cast<NeuralNet*>(object);
    if (!NeuralNet_hasStacks(net)) return Error_fail(engine, QU_ERR_INVALID_STATE);
    PayloadWriter out(engine, writer);
    if (!storeHeader(net, out)) return false;
    if (!forEachStoredRow(net, [&](float* row, int32_t count) { return out.words(row, count); }))
        return false;
    for (int32_t r = 0; r < net->embeddingRows; ++r)
        if (!out.words(net->embedding->weights + static_cast<int64_t>(r) * net->embeddingStride, net->embeddingWidth))
            return false;
    if (!out.word(static_cast<uint32_t>(net->userDataSize))) return false;
    // The size word is written even when it is 0, because the reader expects it in every payload.
    return net->userDataSize == 0 || out.bytes(net->userData, static_cast<uint64_t>(net->userDataSize));
}

uint16_t NeuralNet_storageVersion(EngineCore*, void*) { return kNeuralNetStorageVersion; }

}  // namespace qu
