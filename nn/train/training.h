// The training methods of a network (slots 13 to 28 and 40), the split
// backward methods (45, 47, 49) and the CTC score of given outputs (50):
// checks, training state, rings and frames, dropout masks, the forward
// pass, output deltas from the caller's targets, back-propagation and the
// updates. They report failure by their result only.
#pragma once

#include <cstdint>

#include "nn/net/neural_net.h"

namespace qu {

// The target is one class index and the result one float; the vector form below takes a float
// array as its target and writes a loss, so the two outputs can't be compared with each other.
bool NeuralNet_trainStepClassFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                      int32_t targetClass, float* outProbability, const NeuralTrainingOptions* o);
bool NeuralNet_trainStepVectorFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                       const float* target, float* outLoss, const NeuralTrainingOptions* o);
// Many frames share a single target here: one targetClass and one outProbability stand for the
// whole sequence, whereas the trainFrames forms take an array of targets beside the frame count.
bool NeuralNet_trainSequenceClassFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                          const float* features, int32_t featureWidth, int32_t targetClass,
                                          float* outProbability, const NeuralTrainingOptions* o);
bool NeuralNet_trainSequenceVectorFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                           const float* features, int32_t featureWidth, const float* target,
                                           float* outLoss, const NeuralTrainingOptions* o);
// Each segment has its own feature pointer and length, so segments may differ in length and lie
// anywhere in memory, but they share one featureWidth.
bool NeuralNet_trainSequencesClassFeatures(EngineCore* engine, NeuralNet* net, int32_t segmentCount,
                                           const int32_t* segmentLengths, const float* const* segmentFeatures,
                                           int32_t featureWidth, const int32_t* targetClasses,
                                           float* outProbabilities, const NeuralTrainingOptions* o);
bool NeuralNet_trainFramesClassFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                        int32_t featureWidth, const int32_t* targetClasses, float* outProbabilities,
                                        const NeuralTrainingOptions* o);
// targets is an array of row pointers, so target rows need not be contiguous, unlike features,
// which is one flat block. No target width is passed, so the caller has to size the rows to fit
// the network.
bool NeuralNet_trainFramesVectorFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                         const float* features, int32_t featureWidth, const float* const* targets,
                                         float* outLosses, const NeuralTrainingOptions* o);
// Integer symbols replace the float features, so there is no width to pass. The options carry
// embeddingLearningRate apart from learningRate, and embedding rows are stepped with the former.
bool NeuralNet_trainFramesClassSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       const int32_t* targetClasses, float* outProbabilities,
                                       const NeuralTrainingOptions* o);
bool NeuralNet_trainFramesClassSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                               const int32_t* symbols, const float* features, int32_t featureWidth,
                                               const int32_t* targetClasses, float* outProbabilities,
                                               const NeuralTrainingOptions* o);
bool NeuralNet_trainFramesVectorSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                        const float* const* targets, float* outLosses, const NeuralTrainingOptions* o);
bool NeuralNet_trainFramesClassSymbolPairs(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                           const int32_t* forwardSymbols, const int32_t* backwardSymbols,
                                           const int32_t* targetClasses, float* outProbabilities,
                                           const NeuralTrainingOptions* o);
// labelCount is separate from frameCount because CTC aligns the labels to the frames itself. An
// alignment needs a frame for each label plus a blank between equal neighbours: labels 5 5 7 need
// at least four frames. Labels are unsigned, unlike the signed class targets above.
bool NeuralNet_trainCtc(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                        int32_t featureWidth, const uint32_t* labels, int32_t labelCount,
                        const NeuralTrainingOptions* o, const NeuralCtcOptions* ctcOptions,
                        NeuralCtcResult* outResult);
bool NeuralNet_beginAccumulation(EngineCore* engine, NeuralNet* net);
bool NeuralNet_endAccumulation(EngineCore* engine, NeuralNet* net);
// Takes its own options, so the rates given here can differ from those passed to the training
// calls that gathered the gradients.
bool NeuralNet_applyAccumulatedUpdates(EngineCore* engine, NeuralNet* net, const NeuralTrainingOptions* o);
bool NeuralNet_resetGradients(EngineCore* engine, NeuralNet* net);
bool NeuralNet_prepare(EngineCore* engine, NeuralNet* net);
// Neither frames nor targets are passed, so the forward results and output deltas must already be
// in place before the call.
bool NeuralNet_backwardSequence(EngineCore* engine, NeuralNet* net, const NeuralTrainingOptions* o);
// The caller hands in the symbols again; they have to be those of the forward pass, since a
// gradient belongs to the input that produced the output.
bool NeuralNet_backwardSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       const NeuralTrainingOptions* o);
bool NeuralNet_backwardFrames(EngineCore* engine, NeuralNet* net, const NeuralTrainingOptions* o);
// Takes no training options, so no learning rate or decay can be given to it.
bool NeuralNet_ctcOnOutputs(EngineCore* engine, NeuralNet* net, const uint32_t* labels, int32_t labelCount,
                            const NeuralCtcOptions* ctcOptions, NeuralCtcResult* outResult);

}  // namespace qu
