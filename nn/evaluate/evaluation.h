// The evaluation methods of a network (slots 2 to 12, 34 to 36, 43, 44, 46
// and 48): checks, ring and frame preparation, the passes of every stack,
// the output activation and the class of each frame. They report failure by
// their result only.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

bool NeuralNet_classifyFrameFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                     int32_t* outClass, float* outScore);
// Feature passes read frame f at features + f * featureWidth, so a width of 40 puts frame 3 at
// offset 120; rows must be contiguous, without padding.
bool NeuralNet_classifySequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                        int32_t featureWidth, int32_t* outClass, float* outScore);
// The symbol passes load a negative symbol as an all-zero embedding; 0 and above pick an embedding
// row and must lie inside the table, because the passes index it directly.
bool NeuralNet_classifySequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       int32_t* outClass, float* outScore);
bool NeuralNet_classifySequencesFeatures(EngineCore* engine, NeuralNet* net, int32_t segmentCount,
                                         const int32_t* segmentLengths, const float* const* segmentFeatures,
                                         int32_t featureWidth, int32_t* outClasses, float* outScores);
// NeuralNet_activateFrames writes a class and a value for each frame below its count, so both
// result arrays need room for frameCount entries.
bool NeuralNet_labelFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                   int32_t featureWidth, int32_t* outClasses, float* outScores);
bool NeuralNet_labelFramesSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                  int32_t* outClasses, float* outScores);
// The combined input puts the features straight after the embedded symbol: an embedding width of 8
// and a featureWidth of 5 fill input elements 0 to 12.
bool NeuralNet_labelFramesSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                          const int32_t* symbols, const float* features, int32_t featureWidth,
                                          int32_t* outClasses, float* outScores);
bool NeuralNet_labelFramesSymbolPairs(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                      const int32_t* forwardSymbols, const int32_t* backwardSymbols,
                                      int32_t* outClasses, float* outScores);
bool NeuralNet_decodeBestPathFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                      int32_t featureWidth, int32_t* outLabels, float* outScores,
                                      int32_t* outLabelCount);
// With the inference flag set and the stream-start flag clear, a summed sequence output keeps
// adding to the sums of the earlier call instead of starting anew.
bool NeuralNet_setInferenceMode(EngineCore* engine, NeuralNet* net);
bool NeuralNet_clearInferenceMode(EngineCore* engine, NeuralNet* net);
int32_t NeuralNet_getFrameOutputs(EngineCore* engine, NeuralNet* net, float** outPlanes);
int32_t NeuralNet_getFrameDeltas(EngineCore* engine, NeuralNet* net, float** outPlanes);
// Rows lie embeddingStride floats apart. Elements from embeddingWidth up to the stride must stay
// 0, or NeuralNet_checkParameters fails.
float* NeuralNet_getEmbeddingRow(EngineCore* engine, NeuralNet* net, int32_t row);
// NeuralNet_forwardStep projects to the output only when its limit equals the layer count: with 3
// layers, a limit of 2 computes both hidden layers but no output.
bool NeuralNet_evaluateFrame(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                             int32_t layerLimit);
bool NeuralNet_forwardSequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                       int32_t featureWidth);
bool NeuralNet_forwardSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols);
bool NeuralNet_forwardFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                     int32_t featureWidth);

}  // namespace qu
