// The network object (NeuralNet, type 95): its record, its type record and
// the helpers that construction, copies, evaluation and the stored form
// share. One thread at a time per network; no lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>

#include <quillora/quillora_nn.h>
#include <quillora/quillora_services.h>

#include "nn/kernels/neural_kernels.h"
#include "nn/layout/neural_stack.h"
#include "nn/random/random_service.h"

struct NeuralNet {
    RefCountedObject base;
    qu::NeuralNetStack* stacks;
    int32_t stackCount;
    int32_t inputSize;
    int32_t outputSize;
    uint8_t* userData;
    int32_t userDataSize;
    qu::RandomState random;
    qu::NeuralVector* frames;
    uint32_t outputKind;
    int32_t frameCount;
    int32_t frameCapacity;
    int32_t mergeArity;
    int32_t* mergeTable;
    qu::NeuralVector* mergeOutput;
    int32_t embeddingRows;
    int32_t embeddingWidth;
    int32_t embeddingStride;
    qu::NeuralMatrix* embedding;
    uint8_t* embeddingDirty;
    int32_t vectorWidth;
    int32_t simdLevel;
    uint32_t* activationKinds;
    uint32_t gateActivation;
    uint32_t* outputUnitKinds;
    uint32_t flags;
    void* ctcScratch;
    int32_t ctcScratchBytes;
    uint32_t savedMxcsr;
    qu::NeuralKernels kernels;
};
static_assert(offsetof(NeuralNet, stacks) == 16, "network fields follow the base part");
static_assert(offsetof(NeuralNet, kernels) % alignof(void*) == 0, "kernel table layout");

namespace qu {

inline constexpr uint32_t kNeuralNetTypeId = QU_TYPE_NEURAL_NET;
inline constexpr uint16_t kNeuralNetStorageVersion = 259;

// Layers of the configuration: the stack's layers and the output layer.
inline int32_t NeuralNet_layerCount(const NeuralNet* net) { return net->stacks[0].layerCount + 1; }
inline bool NeuralNet_hasStacks(const NeuralNet* net) { return net && net->stackCount > 0 && net->stacks; }
inline bool NeuralNet_isPrepared(const NeuralNet* net) { return (net->flags & NEURAL_NET_PREPARED) != 0; }

bool NeuralNet_construct(EngineCore* engine, void* object);
bool NeuralNet_constructWithConfig(EngineCore* engine, void* object, const void* config, uint64_t size);
bool NeuralNet_copy(EngineCore* engine, void* object, const void* source);
void NeuralNet_destroy(EngineCore* engine, void* object);
void NeuralNet_clearFields(EngineCore* engine, NeuralNet* net);

// The configuration checks of the parameter constructor, in their order.
bool NeuralNetConfig_isValid(const NeuralNetConfig* config);

bool NeuralNet_selectSimdLevel(NeuralNet* net, uint32_t requested);
bool NeuralNet_bindKernels(NeuralNet* net, const NeuralNetConfig* config);

// The network's shape as a configuration: fills kinds, sizes and flags
// (layerCount entries each) and points the configuration at them and at the
// network's own arrays, with the network's level and stack 0's skip pairs.
void NeuralNet_describe(const NeuralNet* net, uint32_t* kinds, int32_t* sizes, uint32_t* flags,
                        NeuralNetConfig* config);

// Frames and rings (no pass allocates).
bool NeuralNet_growOutputFrames(EngineCore* engine, NeuralNet* net, int32_t frames);
bool NeuralNet_growFrames(EngineCore* engine, NeuralNet* net, int32_t ringSlots, int32_t frames);
bool NeuralNet_allocTrainingState(EngineCore* engine, NeuralNet* net);

// The records and slots of the class.
extern const NeuralNetMethods kNeuralNetMethods;
extern const TypeRecord kNeuralNetTypeRecord;

}  // namespace qu
