// The forward pass of a stack: one step through every layer and the output
// projection, and the drivers that run a stack over a sequence of frames.
// Every size and index was checked by the calling method; nothing here
// allocates or fails.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

enum NeuralOutputMode : int32_t {
    NEURAL_OUTPUT_NONE = 0,
    NEURAL_OUTPUT_SET = 1,  // frame.sums = projection with the bias column
    NEURAL_OUTPUT_ADD = 4,  // frame.sums += projection without the bias column
};

// The vector a layer's state record passes on: itself or its output member.
NeuralVector* NeuralRecord_output(void* record, uint32_t kind);

void** NeuralNetStack_previousStates(const NeuralNetStack* stack);
void NeuralNetStack_advance(NeuralNetStack* stack);

// Runs layers 1 .. min(layers, L' - 1) on the current slot, and the output
// projection into `frame` only when layers = L'.
void NeuralNet_forwardStep(EngineCore* engine, const NeuralKernels* kernels, NeuralNetStack* stack, int32_t layers,
                           NeuralVector* frame, int32_t mode);

// Layer 0 of the current slot: the features, zeros up to the padded length,
// the bias input 1.0.
void NeuralNetStack_loadFeatures(EngineCore* engine, NeuralNetStack* stack, const float* features, int32_t count);

// Loads the features and runs one step on the current slot, ring unchanged.
void NeuralNet_runStep(EngineCore* engine, NeuralNet* net, NeuralNetStack* stack, NeuralVector* frame, int32_t mode,
                       const float* features, int32_t count, int32_t layers);

// One step per frame, each into the frame of its own index.
void NeuralNet_runFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t stackIndex, int32_t frameCount,
                                 const float* features, int32_t featureWidth);
void NeuralNet_runFramesSymbols(EngineCore* engine, NeuralNet* net, int32_t stackIndex, int32_t frameCount,
                                const int32_t* symbols);
void NeuralNet_runFramesSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t stackIndex, int32_t frameCount,
                                        const int32_t* symbols, const float* features, int32_t featureWidth);
// One output for the whole sequence into `output`.
void NeuralNet_runSequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t stackIndex, NeuralVector* output,
                                   int32_t frameCount, const float* features, int32_t featureWidth);
void NeuralNet_runSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t stackIndex, NeuralVector* output,
                                  int32_t frameCount, const int32_t* symbols);

// The output activation of frames 0 .. frameCount - 1 and, when classes is
// given, each frame's best unit and its value.
void NeuralNet_activateFrames(NeuralNet* net, int32_t frameCount, int32_t* classes, float* values);
// The first unit of greatest output, from -FLT_MAX and index 0.
void NeuralNet_argmax(const NeuralVector* v, int32_t* index, float* value);

}  // namespace qu
