/*
 * Runs features or symbols through a network's stacks and turns the output frames into classes,
 * scores, label sequences or activated planes. The multi-step entry points share one path: check
 * the arguments, prepare step rings and output frames, run stack 0 and then any second stack into
 * the same frames, and activate once all stacks are done. Inference mode changes the preparation:
 * rings must already have two slots, and a stream can continue across calls. The split forward
 * passes reserve a ring slot for every step instead; they and the best-path decoder refuse
 * inference mode.
 */
#include "nn/evaluate/evaluation.h"

#include "nn/forward/forward_pass.h"
#include "nn/net/float_mode.h"

namespace qu {
namespace {

bool inInference(const NeuralNet* net) { return (net->flags & NEURAL_NET_INFERENCE_MODE) != 0; }

// A width below inputSize is accepted, so a caller may supply fewer values than the network can
// take.
bool featuresFit(const NeuralNet* net, const float* features, int32_t width) {
    return features && width > 0 && width <= net->inputSize;
}

// Both result pointers or neither.
bool resultsPaired(const void* classes, const void* scores) { return (classes == nullptr) == (scores == nullptr); }

bool hasEmbedding(const NeuralNet* net) { return net->embeddingRows > 0 && net->embedding; }

// Every symbol an embedding row or -1, checked before anything changes.
bool symbolsFit(const NeuralNet* net, const int32_t* symbols, int32_t count) {
    // Even a sequence made up of -1 alone needs an embedding. With 100 rows the accepted symbols
    // are -1 to 99, and one symbol outside that range refuses the whole call.
    if (!symbols || !hasEmbedding(net)) return false;
    for (int32_t t = 0; t < count; ++t)
        if (symbols[t] < -1 || symbols[t] >= net->embeddingRows) return false;
    return true;
}

// Rings of two slots with cleared states and `frames` frames, or in
// inference mode the conditions of a continuing stream.
bool prepareEvaluation(EngineCore* engine, NeuralNet* net, int32_t frames, bool sequenceClassifier,
                       int32_t frameCount) {
    // The steps below are reached in inference mode only, where the rings are checked and never
    // resized, as they belong to a stream in progress.
    if (!inInference(net)) return NeuralNet_growFrames(engine, net, 2, frames);
    for (int32_t s = 0; s < net->stackCount; ++s)
        if (net->stacks[s].ringSize != 2) return false;
    // The first sequence call of a stream may bring many frames, each later one exactly one. A
    // call with 20 frames passes while NEURAL_NET_STREAM_START is set; classifySequence then
    // clears the flag, and a second call with 20 frames is refused.
    if (sequenceClassifier && !(net->flags & NEURAL_NET_STREAM_START) && frameCount != 1) return false;
    // The frames written must exist, whatever the earlier calls left.
    if (!NeuralNet_growOutputFrames(engine, net, frames)) return false;
    // The backward direction starts afresh at the end of each call's frames.
    if (net->stackCount == 2) NeuralNetStack_clearStates(engine, &net->stacks[1]);
    return true;
}

// The ring of a pass that keeps every step for back-propagation.
bool prepareSplitForward(EngineCore* engine, NeuralNet* net, int32_t frameCount, int32_t frames) {
    // The ring gets one slot more than there are steps, so 10 steps ask for 11. The limit also
    // keeps frameCount + 1 from overflowing, and testing it first means that a length refused here
    // allocates nothing.
    if (frameCount > kNeuralMaxRingSlots - 1) return false;
    // The flag is set only after the allocation succeeded, so a failed attempt is repeated by the
    // next call, while a prepared network keeps the state it has.
    if (!NeuralNet_isPrepared(net)) {
        if (!NeuralNet_allocTrainingState(engine, net)) return false;
        net->flags |= NEURAL_NET_PREPARED;
    }
    return NeuralNet_growFrames(engine, net, frameCount + 1, frames);
}

void classOfFrame(NeuralNet* net, int32_t* outClass, float* outScore) {
    NeuralNet_activateFrames(net, 1, outClass, outScore);
}

// Runs a whole sequence into frame 0. pass is called once per stack and handles all steps itself,
// so both directions have contributed before the one frame is activated.
template <typename Pass>
bool classifySequence(EngineCore* engine, NeuralNet* net, int32_t frameCount, int32_t* outClass, float* outScore,
                      Pass pass) {
    if (!prepareEvaluation(engine, net, 1, true, frameCount)) return false;
    {
        // The inner block bounds the lifetime of the float mode: the stack passes and the
        // activation lie inside it, the flag update outside.
        NeuralFloatMode mode(net);
        for (int32_t s = 0; s < net->stackCount; ++s) pass(s, &net->frames[0]);
        classOfFrame(net, outClass, outScore);
    }
    // Reached only after a completed run, so a call refused during preparation leaves the stream
    // at its start and may be repeated with many frames.
    net->flags &= ~static_cast<uint32_t>(NEURAL_NET_STREAM_START);
    return true;
}

// Unlike classifySequence this fills one output frame per step. pass receives just the stack
// index, because the frame routines it calls find their frames through the network.
template <typename Pass>
bool labelFrames(EngineCore* engine, NeuralNet* net, int32_t frameCount, int32_t* outClasses, float* outScores,
                 Pass pass) {
    if (!prepareEvaluation(engine, net, frameCount, false, frameCount)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s) pass(s);
    NeuralNet_activateFrames(net, frameCount, outClasses, outScores);
    return true;
}

// Exactly one stack is required because the callers run stacks[0] alone; a second stack would be
// left out of the result.
bool singleFrameChecks(const NeuralNet* net, const float* features, int32_t featureWidth) {
    return NeuralNet_hasStacks(net) && net->stackCount == 1 && featuresFit(net, features, featureWidth);
}

}  // namespace

// Always runs the full depth of the stack, so the frame can be activated and read as a class
// straight away. With both result pointers NULL the activated frame is the only result.
bool NeuralNet_classifyFrameFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                     int32_t* outClass, float* outScore) {
    if (!singleFrameChecks(net, features, featureWidth) || !resultsPaired(outClass, outScore)) return false;
    if (!NeuralNet_growFrames(engine, net, 1, 1)) return false;
    NeuralFloatMode mode(net);
    NeuralNetStack* stack = &net->stacks[0];
    const int32_t output = net->outputKind == NEURAL_LAYER_DENSE ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
    NeuralNet_runStep(engine, net, stack, &net->frames[0], output, features, featureWidth, stack->layerCount);
    classOfFrame(net, outClass, outScore);
    return true;
}

// With three layers, limits 1 to 3 are accepted and anything else is refused before the rings are
// touched. Only limit 3 activates the frame; after 1 or 2 the call answers true with no activation
// done, so the frame must not be read as class scores.
bool NeuralNet_evaluateFrame(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                             int32_t layerLimit) {
    if (!singleFrameChecks(net, features, featureWidth)) return false;
    NeuralNetStack* stack = &net->stacks[0];
    if (layerLimit < 1 || layerLimit > stack->layerCount) return false;
    if (!NeuralNet_growFrames(engine, net, 1, 1)) return false;
    NeuralFloatMode mode(net);
    const int32_t output = net->outputKind == NEURAL_LAYER_DENSE ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
    NeuralNet_runStep(engine, net, stack, &net->frames[0], output, features, featureWidth, layerLimit);
    if (layerLimit == stack->layerCount) NeuralNet_activateFrames(net, 1, nullptr, nullptr);
    return true;
}

// Every argument is checked before classifySequence, which prepares the rings and frames, so a
// refusal here leaves the network as it was.
bool NeuralNet_classifySequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                        int32_t featureWidth, int32_t* outClass, float* outScore) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !featuresFit(net, features, featureWidth) ||
        !resultsPaired(outClass, outScore) || net->mergeArity > 0)
        return false;
    return classifySequence(engine, net, frameCount, outClass, outScore, [&](int32_t s, NeuralVector* frame) {
        NeuralNet_runSequenceFeatures(engine, net, s, frame, frameCount, features, featureWidth);
    });
}

// symbolsFit walks the entire sequence, so it stands after the constant-time tests and sees a
// frameCount already known to be positive.
bool NeuralNet_classifySequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       int32_t* outClass, float* outScore) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !resultsPaired(outClass, outScore) || net->mergeArity > 0 ||
        !symbolsFit(net, symbols, frameCount))
        return false;
    return classifySequence(engine, net, frameCount, outClass, outScore, [&](int32_t s, NeuralVector* frame) {
        NeuralNet_runSequenceSymbols(engine, net, s, frame, frameCount, symbols);
    });
}

// Each segment is a sequence with its own length and feature pointer, and yields one output frame.
// All segments share a single feature width.
bool NeuralNet_classifySequencesFeatures(EngineCore* engine, NeuralNet* net, int32_t segmentCount,
                                         const int32_t* segmentLengths, const float* const* segmentFeatures,
                                         int32_t featureWidth, int32_t* outClasses, float* outScores) {
    if (!NeuralNet_hasStacks(net) || segmentCount <= 0 || !segmentLengths || !segmentFeatures ||
        featureWidth <= 0 || featureWidth > net->inputSize ||
        !resultsPaired(outClasses, outScores) || net->mergeArity > 0)
        return false;
    // A segment runs at least one step, so each frame holds this call's output.
    for (int32_t j = 0; j < segmentCount; ++j)
        if (segmentLengths[j] < 1 || !segmentFeatures[j]) return false;
    // The first segmentCount sizes the output frames. The last argument is read only for sequence
    // classifiers, so with false it has no effect.
    if (!prepareEvaluation(engine, net, segmentCount, false, segmentCount)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        for (int32_t k = 0; k < segmentCount; ++k) {
            // The second stack visits the segments backwards. With three segments stack 0 takes 0,
            // 1, 2 and stack 1 takes 2, 1, 0. Both write segment j to frames[j], so the results
            // stay in the caller's order.
            const int32_t j = s == 0 ? k : segmentCount - 1 - k;
            NeuralNet_runSequenceFeatures(engine, net, s, &net->frames[j], segmentLengths[j], segmentFeatures[j],
                                          featureWidth);
        }
    // Activation has to wait for both loops, since a frame is complete only when the last stack
    // has run over its segment.
    NeuralNet_activateFrames(net, segmentCount, outClasses, outScores);
    return true;
}

bool NeuralNet_labelFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                   int32_t featureWidth, int32_t* outClasses, float* outScores) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !featuresFit(net, features, featureWidth) ||
        !resultsPaired(outClasses, outScores) || net->mergeArity > 0)
        return false;
    return labelFrames(engine, net, frameCount, outClasses, outScores, [&](int32_t s) {
        NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth);
    });
}

bool NeuralNet_labelFramesSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                  int32_t* outClasses, float* outScores) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !resultsPaired(outClasses, outScores) ||
        net->mergeArity > 0 || !symbolsFit(net, symbols, frameCount))
        return false;
    return labelFrames(engine, net, frameCount, outClasses, outScores,
                       [&](int32_t s) { NeuralNet_runFramesSymbols(engine, net, s, frameCount, symbols); });
}

// The embedding row and the features share one input, so their widths must fit together: with
// inputSize 100 and embeddingWidth 64, a featureWidth of 36 passes and 37 is refused. featuresFit
// would test the feature width alone. The sum is formed in 64 bits so that a huge width cannot
// wrap round and pass.
bool NeuralNet_labelFramesSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                          const int32_t* symbols, const float* features, int32_t featureWidth,
                                          int32_t* outClasses, float* outScores) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !features || featureWidth <= 0 ||
        !resultsPaired(outClasses, outScores) || net->mergeArity > 0 || !symbolsFit(net, symbols, frameCount) ||
        static_cast<int64_t>(net->embeddingWidth) + featureWidth > net->inputSize)
        return false;
    return labelFrames(engine, net, frameCount, outClasses, outScores, [&](int32_t s) {
        NeuralNet_runFramesSymbolsFeatures(engine, net, s, frameCount, symbols, features, featureWidth);
    });
}

// Needs exactly two stacks, as each reads a sequence of its own, both of length frameCount. Both
// sequences are checked up front, so a bad backward symbol refuses the call before the forward
// stack has run.
bool NeuralNet_labelFramesSymbolPairs(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                      const int32_t* forwardSymbols, const int32_t* backwardSymbols,
                                      int32_t* outClasses, float* outScores) {
    if (!NeuralNet_hasStacks(net) || net->stackCount != 2 || frameCount <= 0 ||
        !resultsPaired(outClasses, outScores) || net->mergeArity > 0 ||
        !symbolsFit(net, forwardSymbols, frameCount) || !symbolsFit(net, backwardSymbols, frameCount))
        return false;
    return labelFrames(engine, net, frameCount, outClasses, outScores, [&](int32_t s) {
        NeuralNet_runFramesSymbols(engine, net, s, frameCount, s == 0 ? forwardSymbols : backwardSymbols);
    });
}

// Takes the best class of each frame, merges repeats and drops blanks. The label and score arrays
// need room for frameCount entries, reached when no frame repeats its predecessor and none is
// blank. If one of the three result pointers is NULL, the frames are still computed and activated
// and the answer is true, but no labels are written.
bool NeuralNet_decodeBestPathFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                      int32_t featureWidth, int32_t* outLabels, float* outScores,
                                      int32_t* outLabelCount) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !featuresFit(net, features, featureWidth) ||
        net->mergeArity > 0 || inInference(net))
        return false;
    if (!NeuralNet_growFrames(engine, net, 2, frameCount)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth);
    NeuralNet_activateFrames(net, frameCount, nullptr, nullptr);
    if (!outLabels || !outScores || !outLabelCount) return true;
    const int32_t blank = net->outputSize - 1;
    // No class has index -1, so a label in the very first frame is not mistaken for a repeat.
    int32_t previous = -1, count = 0;
    for (int32_t t = 0; t < frameCount; ++t) {
        int32_t c;
        float p;
        NeuralNet_argmax(&net->frames[t], &c, &p);
        // With outputSize 5 the blank is 4, and best classes 1, 1, 4, 1, 2 give the labels 1, 1,
        // 2. The score kept is that of the first frame of a run, even if a later frame of the run
        // scores higher.
        if (c != blank && c != previous) {
            outLabels[count] = c;
            outScores[count] = p;
            ++count;
        }
        // Updated for blanks too. If blanks were skipped here, the two separate 1s of that example
        // would merge into one label.
        previous = c;
    }
    *outLabelCount = count;
    return true;
}

// Two slots is the ring size that prepareEvaluation insists on while the mode is set. No output
// frames are requested, because each evaluation call grows the number it needs.
bool NeuralNet_setInferenceMode(EngineCore* engine, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    net->flags |= NEURAL_NET_INFERENCE_MODE | NEURAL_NET_STREAM_START;
    return NeuralNet_growFrames(engine, net, 2, 0);
}

// Only the flags change. The next evaluation prepares its rings through NeuralNet_growFrames
// again, so the stream does not go on.
bool NeuralNet_clearInferenceMode(EngineCore*, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    net->flags &= ~static_cast<uint32_t>(NEURAL_NET_INFERENCE_MODE | NEURAL_NET_STREAM_START);
    return true;
}

namespace {

// A caller can pass NULL to learn the count and then supply an array of that many pointers. The
// pointers refer to the frames' own memory, so writing through them changes the network. The
// answer -1 tells an unusable network from one with zero frames.
template <typename Plane>
int32_t framePlanes(NeuralNet* net, float** outPlanes, Plane plane) {
    if (!NeuralNet_hasStacks(net) || net->stacks[0].layerCount < 1) return -1;
    if (outPlanes)
        for (int32_t t = 0; t < net->frameCount; ++t) outPlanes[t] = plane(net->frames[t]);
    return net->frameCount;
}

}  // namespace

int32_t NeuralNet_getFrameOutputs(EngineCore*, NeuralNet* net, float** outPlanes) {
    return framePlanes(net, outPlanes, [](const NeuralVector& v) { return v.outputs; });
}

int32_t NeuralNet_getFrameDeltas(EngineCore*, NeuralNet* net, float** outPlanes) {
    return framePlanes(net, outPlanes, [](const NeuralVector& v) { return v.deltas; });
}

// Returns a pointer into the weights themselves, not a copy. Rows lie embeddingStride floats
// apart, and the offset is computed in 64 bits: row 70000 with stride 40000 starts at 2800000000,
// beyond a signed 32-bit integer.
float* NeuralNet_getEmbeddingRow(EngineCore*, NeuralNet* net, int32_t row) {
    if (!net || !hasEmbedding(net) || row < 0 || row >= net->embeddingRows) return nullptr;
    return net->embedding->weights + static_cast<int64_t>(row) * net->embeddingStride;
}

// Keeps all steps in the ring but asks for a single output frame, as the sequence has one result.
// Nothing is reported to the caller; the activated frame 0 stays in the network.
bool NeuralNet_forwardSequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                       int32_t featureWidth) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !featuresFit(net, features, featureWidth) ||
        net->mergeArity > 0 || inInference(net))
        return false;
    if (!prepareSplitForward(engine, net, frameCount, 1)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_runSequenceFeatures(engine, net, s, &net->frames[0], frameCount, features, featureWidth);
    NeuralNet_activateFrames(net, 1, nullptr, nullptr);
    return true;
}

// The symbols are checked before prepareSplitForward, which may allocate the training state, so a
// bad symbol costs no allocation.
bool NeuralNet_forwardSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || net->mergeArity > 0 || inInference(net) ||
        !symbolsFit(net, symbols, frameCount))
        return false;
    if (!prepareSplitForward(engine, net, frameCount, 1)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_runSequenceSymbols(engine, net, s, &net->frames[0], frameCount, symbols);
    NeuralNet_activateFrames(net, 1, nullptr, nullptr);
    return true;
}

// Here the length sizes both buffers: 50 frames ask for 51 ring slots and 50 output frames,
// against a single output frame in the two sequence forms above.
bool NeuralNet_forwardFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                     int32_t featureWidth) {
    if (!NeuralNet_hasStacks(net) || frameCount <= 0 || !featuresFit(net, features, featureWidth) ||
        net->mergeArity > 0 || inInference(net))
        return false;
    if (!prepareSplitForward(engine, net, frameCount, frameCount)) return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth);
    NeuralNet_activateFrames(net, frameCount, nullptr, nullptr);
    return true;
}

}  // namespace qu
