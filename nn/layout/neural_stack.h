// One stack of layers: per-layer state records in a ring of time slots, the
// parameter blocks of every connection and the dropout masks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "nn/layout/neural_layout.h"
#include "nn/layout/neural_net_config.h"

namespace qu {

struct NeuralNetStack {
    int32_t layerCount;  // the input layer and the hidden layers
    int32_t ringIndex;
    int32_t ringSize;
    int32_t ringCapacity;
    uint32_t* layerKinds;  // layerCount + 1 entries, the last the output connection's
    uint32_t* layerFlags;  // layerCount + 1 entries
    void** states;         // the current slot's row of ring
    void** ring;           // ringCapacity x layerCount record pointers
    void** inputWeights;   // per connection: NeuralMatrix, NeuralLstmParams or NeuralGruParams
    void** recurrentWeights;
    float* dropoutBuffer;
    float** dropoutMasks;
    NeuralSkipPair* skipPairs;
    int32_t skipPairCount;
};
static_assert(sizeof(NeuralNetStack) == 96, "NeuralNetStack layout");
static_assert(offsetof(NeuralNetStack, layerKinds) == 16 && offsetof(NeuralNetStack, inputWeights) == 48 &&
                  offsetof(NeuralNetStack, dropoutBuffer) == 64 && offsetof(NeuralNetStack, skipPairCount) == 88,
              "NeuralNetStack layout");

inline constexpr int32_t kNeuralMaxRingSlots = 999999;

// The vector the next layer reads: the record itself or its output member.
NeuralVector* NeuralNetStack_outputVector(const NeuralNetStack* stack, int32_t layer, int32_t slot);

// kindCount = layerCount + 1 entries of kinds, sizes and flags (flags may be
// NULL); skipPairs NULL exactly when skipCount is 0.
bool NeuralNetStack_init(EngineCore* engine, NeuralNetStack* stack, int32_t kindCount, const uint32_t* kinds,
                         const int32_t* sizes, const uint32_t* flags, const NeuralSkipPair* skipPairs,
                         int32_t skipCount, int32_t width, bool training);
bool NeuralNetStack_initStates(EngineCore* engine, NeuralNetStack* stack, const int32_t* sizes, int32_t width,
                               bool training);
bool NeuralNetStack_initParameters(EngineCore* engine, NeuralNetStack* stack, const int32_t* sizes, int32_t width,
                                   bool training);
void NeuralNetStack_free(EngineCore* engine, NeuralNetStack* stack, bool keepParameters);

bool NeuralNetStack_resizeRing(EngineCore* engine, NeuralNetStack* stack, int32_t slots, int32_t width,
                               bool training);
bool NeuralNetStack_clearStates(EngineCore* engine, NeuralNetStack* stack);

// Same layout on both sides: every plane of every block.
void NeuralNetStack_copyParameters(EngineCore* engine, NeuralNetStack* destination, const NeuralNetStack* source,
                                   const NeuralVector* outputFrame);
// Row by row, each side with the strides of its own width.
void NeuralNetStack_copyParameterRows(EngineCore* engine, NeuralNetStack* destination, const NeuralNetStack* source,
                                      const NeuralVector* outputFrame);
bool NeuralNetStack_initWeights(EngineCore* engine, NeuralNetStack* stack, const NeuralVector* outputFrame,
                                uint32_t mode, float scale, RandomState* random);
bool NeuralNetStack_drawDropoutMasks(EngineCore* engine, NeuralNetStack* stack, const float* probabilities,
                                     int32_t width, RandomState* random);
void NeuralNetStack_resetMoments(EngineCore* engine, NeuralNetStack* stack, const NeuralVector* outputFrame);

}  // namespace qu
