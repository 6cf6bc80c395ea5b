// The configuration record from which a network is built; the kernel binding
// reads its layer activations, gate activation and merge arity.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qu {

enum NeuralLayerKind : uint32_t {
    NEURAL_LAYER_DENSE = 1,
    NEURAL_LAYER_RECURRENT = 2,
    NEURAL_LAYER_LSTM = 3,
    NEURAL_LAYER_DENSE_SUMMED = 4,
    NEURAL_LAYER_GRU = 7,
};

// LSTM layer flags.
inline constexpr uint32_t NEURAL_LSTM_VARIANT_MASK = 3;
inline constexpr uint32_t NEURAL_LSTM_NO_INPUT_GATE = 4;
inline constexpr uint32_t NEURAL_LSTM_NO_OUTPUT_GATE = 8;

struct NeuralSkipPair {
    int32_t from;
    int32_t to;
};
static_assert(sizeof(NeuralSkipPair) == 8, "NeuralSkipPair layout");

struct NeuralNetConfig {
    int32_t stackCount;
    int32_t layerCount;
    const uint32_t* layerKinds;
    const uint32_t* layerFlags;
    const int32_t* layerSizes;
    const uint32_t* activationKinds;
    const uint32_t* outputUnitKinds;
    uint32_t gateActivation;
    int32_t mergeArity;
    const int32_t* mergeTable;
    int32_t embeddingRows;
    int32_t embeddingWidth;
    uint32_t simdLevel;
    uint32_t randomSeed;
    const NeuralSkipPair* skipPairs;
    int32_t skipPairCount;
};
static_assert(sizeof(NeuralNetConfig) == 96, "NeuralNetConfig is 96 bytes");
static_assert(offsetof(NeuralNetConfig, layerKinds) == 8 && offsetof(NeuralNetConfig, outputUnitKinds) == 40 &&
                  offsetof(NeuralNetConfig, gateActivation) == 48 && offsetof(NeuralNetConfig, mergeTable) == 56 &&
                  offsetof(NeuralNetConfig, embeddingRows) == 64 && offsetof(NeuralNetConfig, simdLevel) == 72 &&
                  offsetof(NeuralNetConfig, skipPairs) == 80 && offsetof(NeuralNetConfig, skipPairCount) == 88,
              "NeuralNetConfig layout");

}  // namespace qu
