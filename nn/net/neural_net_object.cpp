// Construction from a configuration, the copy and destruction of networks,
// the level choice and the kernel binding.
#include <cstring>

#include "core/engine/core_services.h"
#include "core/object/ref_counted_object.h"
#include "nn/kernels/kernel_binding.h"
#include "nn/kernels/simd_level.h"
#include "nn/layout/nn_memory.h"
#include "nn/net/neural_net.h"

namespace qu {
namespace {

// The widest vector a level can ask for: padded lengths stay within 32 bits.
constexpr int32_t kWidestVector = 16;
// Even a size at this limit plus a full vector of 16 is no more than INT32_MAX.
constexpr int32_t kLargestSize = INT32_MAX - kWidestVector;
// Floats in one plane of one block; three planes of them still fit 64 bits.
constexpr uint64_t kLargestBlock = uint64_t{1} << 56;

// Allocates `capacity` zeroed elements and fills the first `count`; the capacity must not be below
// the count. A null source gives a zeroed array, which is how the constructor uses it for most of
// its tables. The bytes are copied as they are, so pointers inside T would be shared.
template <typename T>
T* copyOf(EngineCore* engine, const T* source, int64_t count, int64_t capacity) {
    T* copy = static_cast<T*>(NeuralMemory_allocateZeroed(engine, sizeof(T) * static_cast<uint64_t>(capacity)));
    if (copy && source && count > 0) std::memcpy(copy, source, sizeof(T) * static_cast<uint64_t>(count));
    return copy;
}

// The rules depend on the position: layer 0 is the input, the last is the output, those between
// are hidden. Reads layerSizes, layerKinds and activationKinds unchecked, so the caller tests
// these pointers first.
bool validLayer(const NeuralNetConfig* c, int32_t i) {
    const uint32_t kind = c->layerKinds[i];
    const uint32_t flags = c->layerFlags ? c->layerFlags[i] : 0;
    const uint32_t activation = c->activationKinds[i];
    const int32_t size = c->layerSizes[i];
    if (size < 1 || size > kLargestSize) return false;
    // The low four flag bits are accepted on LSTM layers only, and the bits of the variant mask
    // may not all be set together.
    if ((flags & 0xF) != 0 && kind != NEURAL_LAYER_LSTM) return false;
    if ((flags & NEURAL_LSTM_VARIANT_MASK) == NEURAL_LSTM_VARIANT_MASK) return false;
    // The input layer computes nothing of its own, so it must be dense with the identity
    // activation. An embedding row has to fit into it.
    if (i == 0) return kind == NEURAL_LAYER_DENSE && activation == NEURAL_ACT_IDENTITY && c->embeddingWidth <= size;
    if (i < c->layerCount - 1)
        return (kind == NEURAL_LAYER_DENSE || kind == NEURAL_LAYER_RECURRENT || kind == NEURAL_LAYER_LSTM ||
                kind == NEURAL_LAYER_GRU) &&
               activation != NEURAL_ACT_SOFTMAX && activation != NEURAL_ACT_PER_UNIT;
    // The output layer cannot be recurrent; softmax and per-unit activations are accepted here and
    // refused on hidden layers.
    return kind == NEURAL_LAYER_DENSE || kind == NEURAL_LAYER_DENSE_SUMMED;
}

// Every block's plane, at the widest padding, stays far from 64-bit overflow.
bool blocksFit(const NeuralNetConfig* c) {
    // Both factors stay below 2^31, so the products cannot wrap before they are compared. At the
    // limit of 2^56 floats, three planes take 12 * 2^56 bytes, still below 2^60. The second
    // product covers weights from a layer to itself, and is tested for every layer whatever its
    // kind.
    for (int32_t i = 0; i + 1 < c->layerCount; ++i) {
        const uint64_t rows = static_cast<uint64_t>(c->layerSizes[i + 1]);
        const uint64_t in = static_cast<uint64_t>(NeuralLayout_padded(c->layerSizes[i], kWidestVector));
        const uint64_t own = static_cast<uint64_t>(NeuralLayout_padded(c->layerSizes[i + 1], kWidestVector));
        if (in * rows > kLargestBlock || own * rows > kLargestBlock) return false;
    }
    const uint64_t stride = static_cast<uint64_t>(NeuralLayout_padded(c->embeddingWidth, kWidestVector));
    return stride * static_cast<uint64_t>(c->embeddingRows) <= kLargestBlock;
}

// Walks the capacity and not frameCount, since slots beyond the count own buffers too. Works on a
// network that has no frames yet.
void freeFrames(EngineCore* engine, NeuralNet* net) {
    for (int32_t t = 0; net->frames && t < net->frameCapacity; ++t) NeuralVector_free(engine, &net->frames[t]);
    NeuralMemory_free(engine, net->frames);
    net->frames = nullptr;
    net->frameCapacity = net->frameCount = 0;
}

void freeMatrixRecord(EngineCore* engine, NeuralMatrix* m) {
    if (!m) return;
    NeuralMatrix_free(engine, m);
    NeuralMemory_free(engine, m);
}

// Common exit for a network that is partly built: everything it owns is released before the code
// is recorded, so the caller must not use the object afterwards.
bool fail(EngineCore* engine, NeuralNet* net, uint32_t code) {
    NeuralNet_destroy(engine, net);
    return Error_failUnlessHeld(engine, code);
}

}  // namespace

// The order of the tests matters: counts and pointers come first, because the later ones index the
// arrays with them. The config pointer itself must not be null.
bool NeuralNetConfig_isValid(const NeuralNetConfig* c) {
    if (c->stackCount < 1 || c->stackCount > 2 || c->layerCount < 2) return false;
    if (!c->layerSizes || !c->layerKinds || !c->activationKinds) return false;
    if (c->mergeArity != 0) return false;
    // A table of unit kinds is given exactly when the output activation is per unit; one without
    // the other is refused.
    if ((c->outputUnitKinds != nullptr) != (c->activationKinds[c->layerCount - 1] == NEURAL_ACT_PER_UNIT)) return false;
    if (c->embeddingRows < 0 || c->embeddingWidth < 0 || (c->embeddingRows > 0) != (c->embeddingWidth > 0))
        return false;
    for (int32_t i = 0; i < c->layerCount; ++i)
        if (!validLayer(c, i)) return false;
    if (c->gateActivation != NEURAL_ACT_LOGISTIC && c->gateActivation != NEURAL_ACT_FAST_SIGMOID) return false;
    // The pairs are read only once their count and pointer agree.
    if (c->skipPairCount < 0 || (c->skipPairCount > 0) != (c->skipPairs != nullptr)) return false;
    for (int32_t k = 0; k < c->skipPairCount; ++k) {
        const NeuralSkipPair p = c->skipPairs[k];
        // Both ends must be hidden layers, in forward order. With five layers, 1 to 3 is accepted,
        // while 0 to 2, 2 to 4 and 3 to 3 are refused. The range test comes first, as the next
        // line uses both ends as indices.
        if (p.from < 1 || p.to >= c->layerCount - 1 || p.from >= p.to) return false;
        if (c->layerSizes[p.from] != c->layerSizes[p.to] || c->layerKinds[p.from] != c->layerKinds[p.to]) return false;
    }
    // Runs last because it converts sizes to unsigned, which is only right once they are known to
    // be positive and the embedding counts not negative.
    return blocksFit(c);
}

// Zeroes all that follows the base object, whose header must survive. Null pointers and zero
// counts are what lets NeuralNet_destroy run on a network at any stage of construction.
void NeuralNet_clearFields(EngineCore*, NeuralNet* net) {
    std::memset(reinterpret_cast<uint8_t*>(net) + sizeof(RefCountedObject), 0, sizeof(NeuralNet) - sizeof(RefCountedObject));
}

bool NeuralNet_construct(EngineCore* engine, void* object) {
    if (!object || !RefCountedObject_construct(engine, object)) return false;
    NeuralNet_clearFields(engine, static_cast<NeuralNet*>(object));
    return true;
}

// The level is reset first, so a refused request leaves 0 and not the previous level.
bool NeuralNet_selectSimdLevel(NeuralNet* net, uint32_t requested) {
    net->simdLevel = 0;
    uint32_t level = 0;
    if (!NeuralSimd_selectLevel(requested, &level)) return false;
    net->simdLevel = static_cast<int32_t>(level);
    return true;
}

bool NeuralNet_bindKernels(NeuralNet* net, const NeuralNetConfig* config) {
    return NeuralKernels_bind(&net->kernels, &net->vectorWidth, static_cast<uint32_t>(net->simdLevel), config);
}

// Arguments are checked before the object is touched; from NeuralNet_construct on, failures leave
// through fail(). The order of the steps is fixed by what they need: the level picks the kernels,
// binding them sets vectorWidth, the stacks and frames are laid out for that width, and the unit
// kinds take their length from frame 0.
bool NeuralNet_constructWithConfig(EngineCore* engine, void* object, const void* params, uint64_t size) {
    if (!object) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (!params) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (size != sizeof(NeuralNetConfig)) return Error_fail(engine, QU_ERR_NO_SUCH_CONSTRUCTOR);
    const NeuralNetConfig* c = static_cast<const NeuralNetConfig*>(params);
    if (!NeuralNetConfig_isValid(c)) return Error_fail(engine, QU_ERR_INVALID_ARGUMENT);
    if (!NeuralNet_construct(engine, object)) return false;
    NeuralNet* net = static_cast<NeuralNet*>(object);
    const int32_t L = c->layerCount;

    if (!NeuralNet_selectSimdLevel(net, c->simdLevel))
        return fail(engine, net, c->simdLevel > NEURAL_SIMD_AVX16 ? QU_ERR_INVALID_ARGUMENT : QU_ERR_NOT_SUPPORTED);
    // These tables have one entry per layer and must exist before the binding, which receives the
    // kernel record that points to them.
    net->activationKinds = copyOf<uint32_t>(engine, nullptr, 0, L);
    net->kernels.layerActivations = copyOf<NeuralActivationFn>(engine, nullptr, 0, L);
    net->kernels.layerDerivatives = copyOf<NeuralDerivativeFn>(engine, nullptr, 0, L);
    if (!net->activationKinds || !net->kernels.layerActivations || !net->kernels.layerDerivatives)
        return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    if (!NeuralNet_bindKernels(net, c)) return fail(engine, net, QU_ERR_INVALID_ARGUMENT);

    net->inputSize = c->layerSizes[0];
    net->outputSize = c->layerSizes[L - 1];
    net->outputKind = c->layerKinds[L - 1];
    net->mergeArity = c->mergeArity;
    std::memcpy(net->activationKinds, c->activationKinds, sizeof(uint32_t) * static_cast<uint64_t>(L));
    net->gateActivation = c->gateActivation;

    net->stacks = copyOf<NeuralNetStack>(engine, nullptr, 0, c->stackCount);
    if (!net->stacks) return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    // Set before the stacks are initialised, so that a failure at stack 1 also frees stack 0.
    // Stacks not reached yet are passed to the free as zeroed records.
    net->stackCount = c->stackCount;
    for (int32_t s = 0; s < c->stackCount; ++s)
        if (!NeuralNetStack_init(engine, &net->stacks[s], L, c->layerKinds, c->layerSizes, c->layerFlags,
                                 c->skipPairs, c->skipPairCount, net->vectorWidth, false))
            return fail(engine, net, QU_ERR_OUT_OF_MEMORY);

    if (!NeuralNet_growOutputFrames(engine, net, 1)) return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    if (c->outputUnitKinds) {
        // The table is as long as the padded output vector, with zeros behind the real entries.
        // For 10 outputs padded to 16, entries 10 to 15 are zero.
        net->outputUnitKinds = copyOf(engine, c->outputUnitKinds, net->outputSize, net->frames[0].padded);
        if (!net->outputUnitKinds) return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    }
    if (c->embeddingRows > 0) {
        net->embeddingRows = c->embeddingRows;
        net->embeddingWidth = c->embeddingWidth;
        // Rounds the row up to whole vectors: width 10 with vectors of 8 gives (10 + 7) / 8 * 8 =
        // 16.
        net->embeddingStride = (c->embeddingWidth + net->vectorWidth - 1) / net->vectorWidth * net->vectorWidth;
        net->embedding = copyOf<NeuralMatrix>(engine, nullptr, 0, 1);
        if (!net->embedding ||
            !NeuralMatrix_init(engine, net->embedding, static_cast<int64_t>(net->embeddingRows) * net->embeddingStride,
                               net->vectorWidth, false))
            return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    }
    RandomService_seed(engine, &net->random, c->randomSeed);
    return true;
}

// The inverse of construction: writes a configuration from which an equal network can be built.
// The caller supplies kinds, sizes and flags with one entry per layer, output included. The config
// only borrows these arrays and the network's own, so it is valid no longer than they are. Stack 0
// speaks for both stacks, and fields not set below, such as randomSeed, keep their defaults.
void NeuralNet_describe(const NeuralNet* net, uint32_t* kinds, int32_t* sizes, uint32_t* flags,
                        NeuralNetConfig* config) {
    const NeuralNetStack* stack = &net->stacks[0];
    const int32_t L = stack->layerCount + 1;
    for (int32_t i = 0; i < stack->layerCount; ++i) {
        kinds[i] = stack->layerKinds[i];
        flags[i] = stack->layerFlags[i];
        sizes[i] = NeuralNetStack_outputVector(stack, i, 0)->n;
    }
    kinds[L - 1] = net->outputKind;
    flags[L - 1] = stack->layerFlags[L - 1];
    sizes[L - 1] = net->outputSize;
    *config = NeuralNetConfig{};
    config->stackCount = net->stackCount;
    config->layerCount = L;
    config->layerKinds = kinds;
    config->layerFlags = flags;
    config->layerSizes = sizes;
    config->activationKinds = net->activationKinds;
    config->outputUnitKinds = net->outputUnitKinds;
    config->gateActivation = net->gateActivation;
    config->mergeArity = net->mergeArity;
    config->mergeTable = net->mergeTable;
    config->embeddingRows = net->embeddingRows;
    config->embeddingWidth = net->embeddingWidth;
    config->simdLevel = static_cast<uint32_t>(net->simdLevel);
    config->skipPairs = stack->skipPairs;
    config->skipPairCount = stack->skipPairCount;
}

// Builds a second network from the source's description, then copies parameters, embedding and
// user data into it. Training planes are not carried over, because the constructor builds without
// them.
bool NeuralNet_copy(EngineCore* engine, void* object, const void* from) {
    const NeuralNet* source = static_cast<const NeuralNet*>(from);
    if (!object || !source) return Error_fail(engine, QU_ERR_INVALID_POINTER);
    if (source->stackCount < 1 || source->stackCount > 2 || !source->stacks)
        return Error_fail(engine, QU_ERR_INVALID_OBJECT);
    if (!NeuralNet_construct(engine, object)) return false;
    NeuralNet* net = static_cast<NeuralNet*>(object);
    const int32_t L = NeuralNet_layerCount(source);
    // One block serves two tables: with L = 4, entries 0 to 3 are the kinds and 4 to 7 the flags.
    uint32_t* kinds = copyOf<uint32_t>(engine, nullptr, 0, 2 * static_cast<int64_t>(L));
    int32_t* sizes = copyOf<int32_t>(engine, nullptr, 0, L);
    bool ok = kinds && sizes;
    if (ok) {
        NeuralNetConfig config;
        NeuralNet_describe(source, kinds, sizes, kinds + L, &config);
        ok = NeuralNet_constructWithConfig(engine, object, &config, sizeof config);
    }
    NeuralMemory_free(engine, kinds);
    NeuralMemory_free(engine, sizes);
    if (!ok) return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNetStack_copyParameterRows(engine, &net->stacks[s], &source->stacks[s], &net->frames[0]);
    if (net->embedding) {
        // Each side with its own stride: the levels of the two may differ.
        NeuralMatrix_copyRows(engine, net->embedding, source->embedding, net->embeddingWidth - 1, net->embeddingRows,
                              net->embeddingStride, source->embeddingStride);
    }
    if (source->userDataSize > 0) {
        net->userData = copyOf(engine, source->userData, source->userDataSize, source->userDataSize);
        if (!net->userData) return fail(engine, net, QU_ERR_OUT_OF_MEMORY);
        // Set only once the bytes exist, so a size above zero implies a valid pointer.
        net->userDataSize = source->userDataSize;
    }
    return true;
}

// Accepts null and partly built networks. Contents go before the records that hold them, and the
// base object goes last. The memory of the object itself is not released here.
void NeuralNet_destroy(EngineCore* engine, void* object) {
    if (!object) return;
    NeuralNet* net = static_cast<NeuralNet*>(object);
    for (int32_t s = 0; net->stacks && s < net->stackCount; ++s) NeuralNetStack_free(engine, &net->stacks[s], false);
    NeuralMemory_free(engine, net->stacks);
    NeuralMemory_free(engine, net->activationKinds);
    NeuralMemory_free(engine, net->kernels.layerActivations);
    NeuralMemory_free(engine, net->kernels.layerDerivatives);
    NeuralMemory_free(engine, net->outputUnitKinds);
    NeuralMemory_free(engine, net->mergeTable);
    freeFrames(engine, net);
    if (net->mergeOutput) {
        NeuralVector_free(engine, net->mergeOutput);
        NeuralMemory_free(engine, net->mergeOutput);
    }
    freeMatrixRecord(engine, net->embedding);
    NeuralMemory_free(engine, net->embeddingDirty);
    NeuralMemory_free(engine, net->ctcScratch);
    NeuralMemory_free(engine, net->userData);
    NeuralNet_clearFields(engine, net);
    RefCountedObject_destroy(engine, object);
}

}  // namespace qu
