/*
 * Trains networks on one step, on whole sequences or on every frame, from features, embedding
 * symbols or both, against classes, vectors or CTC labels. The public methods check their
 * arguments, then pass small callbacks to one skeleton that prepares the state, runs the forward
 * pass, activates the outputs, sets the deltas and runs the backward pass. What separates the
 * families is the number of ring slots and output frames they ask for. Split methods instead run
 * only the backward pass over rings and deltas that earlier calls left in the network, and an
 * accumulation flag on the network postpones updates until they are applied explicitly.
 */
#include "nn/train/training.h"

#include <cstring>

#include "nn/backward/backward_pass.h"
#include "nn/ctc/neural_ctc.h"
#include "nn/forward/forward_pass.h"
#include "nn/integrity/integrity_checks.h"
#include "nn/net/float_mode.h"
#include "nn/update/weight_updates.h"

namespace qu {
namespace {

using Options = NeuralTrainingOptions;

// A ring holds at most this many steps after its initial slot.
constexpr int64_t kMaxSteps = kNeuralMaxRingSlots - 1;

bool inInference(const NeuralNet* net) { return (net->flags & NEURAL_NET_INFERENCE_MODE) != 0; }
bool accumulating(const NeuralNet* net) { return (net->flags & NEURAL_NET_ACCUMULATE) != 0; }
// Symbol input needs both the row count and the matrix itself.
bool hasEmbedding(const NeuralNet* net) { return net->embeddingRows > 0 && net->embedding; }

// Checks every training method makes first.
bool trainable(const NeuralNet* net, const Options* o) {
    return NeuralNet_hasStacks(net) && o && NeuralNet_checkTrainingOptions(o) && !inInference(net);
}

bool featuresFit(const NeuralNet* net, const float* features, int32_t width) {
    // Fewer features than the input layer has units are accepted; more are refused.
    return features && width > 0 && width <= net->inputSize;
}

// Keeps frameCount + 1, the number of ring slots requested later, within the ring's limit.
bool framesFit(int32_t frameCount) { return frameCount > 0 && frameCount <= kMaxSteps; }

// Per-sequence and per-frame methods run every stack over whole outputs.
bool plainOutputs(const NeuralNet* net) { return !net->outputUnitKinds && net->mergeArity <= 0; }

// Target classes and symbols index deltas and embedding rows: refused
// outside their ranges before anything changes.
bool classFits(const NeuralNet* net, int32_t c) { return c >= -1 && c < net->outputSize; }
// Accepts -1 as "no target" for an entry, which classDelta turns into zero deltas. The methods
// with a single target refuse -1 themselves.
bool classesFit(const NeuralNet* net, const int32_t* classes, int32_t count) {
    if (!classes) return false;
    for (int32_t t = 0; t < count; ++t)
        if (!classFits(net, classes[t])) return false;
    return true;
}
bool symbolsFit(const NeuralNet* net, const int32_t* symbols, int32_t count) {
    // Symbols may be -1 too; otherwise they must name an existing embedding row. A network without
    // an embedding fails here, so the symbol methods need no separate test.
    if (!symbols || !hasEmbedding(net)) return false;
    for (int32_t t = 0; t < count; ++t)
        if (symbols[t] < -1 || symbols[t] >= net->embeddingRows) return false;
    return true;
}

// An output activation without a delta kernel (per-unit outputs) cannot
// be trained on targets.
bool classDeltasExist(const NeuralNet* net) { return net->kernels.classTargetDelta != nullptr; }
bool vectorDeltasExist(const NeuralNet* net) { return net->kernels.vectorTargetDelta != nullptr; }

bool ensurePrepared(EngineCore* engine, NeuralNet* net) {
    // The flag is set only after the allocation succeeds, so a failed attempt is repeated by the
    // next call and a successful one is not.
    if (NeuralNet_isPrepared(net)) return true;
    if (!NeuralNet_allocTrainingState(engine, net)) return false;
    net->flags |= NEURAL_NET_PREPARED;
    return true;
}

// Drops the pointers only and frees nothing. With null masks left behind, a later call without
// dropout does not pick up those of this one.
void clearMasks(NeuralNet* net) {
    for (int32_t s = 0; s < net->stackCount; ++s) {
        NeuralNetStack* stack = &net->stacks[s];
        if (stack->dropoutMasks)
            for (int32_t i = 0; i < stack->layerCount; ++i) stack->dropoutMasks[i] = nullptr;
    }
}

// The dropout masks of one call, cleared when it ends however it ends.
class MaskScope {
public:
    explicit MaskScope(NeuralNet* net) : net_(net) {}
    ~MaskScope() { clearMasks(net_); }
    MaskScope(const MaskScope&) = delete;
    MaskScope& operator=(const MaskScope&) = delete;

private:
    NeuralNet* net_;
};

bool drawMasks(EngineCore* engine, NeuralNet* net, const Options* o) {
    // Without dropout nothing is drawn, and the network's random state does not advance.
    if (!o->dropout) return true;
    for (int32_t s = 0; s < net->stackCount; ++s)
        if (!NeuralNetStack_drawDropoutMasks(engine, &net->stacks[s], o->dropout, net->vectorWidth, &net->random)) {
            // The scope guard does not exist yet at this point, so masks already drawn for an
            // earlier stack have to be cleared by hand.
            clearMasks(net);
            return false;
        }
    return true;
}

void clearDeltas(NeuralVector* frame) {
    // Covers the padding too, so kernels that work on whole vectors find zeros there as well.
    std::memset(frame->deltas, 0, sizeof(float) * static_cast<size_t>(frame->padded));
}

void classDelta(NeuralNet* net, NeuralVector* frame, int32_t c, float* outProbability) {
    // A frame without a target gets zero deltas instead of being left out, because the backward
    // pass still visits it and would otherwise use stale deltas. The caller's probability entry is
    // not written in that case.
    if (c < 0) return clearDeltas(frame);
    // The probability comes from the forward pass just made, before this call updates any weight.
    if (outProbability) *outProbability = frame->outputs[c];
    net->kernels.classTargetDelta(frame, static_cast<uint32_t>(c));
}

void vectorDelta(NeuralNet* net, NeuralVector* frame, const float* target, float* outLoss) {
    // A null target works like class -1: zero deltas, and the loss entry keeps its old value.
    if (!target) return clearDeltas(frame);
    const float loss = net->kernels.vectorTargetDelta(frame, target);
    if (outLoss) *outLoss = loss;
}

// The skeleton of a training call after its checks: training state, rings
// of `slots` slots and `frames` frames, dropout masks, then in the
// floating-point mode the forward pass, the output activation of the frames,
// the deltas (false stops before any update) and the backward pass.
template <typename Forward, typename Deltas, typename Backward>
bool train(EngineCore* engine, NeuralNet* net, const Options* o, int32_t slots, int32_t frames, Forward forward,
           Deltas deltas, Backward backward) {
    // Everything that can fail for lack of memory comes before the forward pass, so such a failure
    // leaves the weights as they were. The callbacks must look up stacks and frames when they run,
    // not when they are created.
    if (!ensurePrepared(engine, net)) return false;
    if (!NeuralNet_growFrames(engine, net, slots, frames)) return false;
    if (!drawMasks(engine, net, o)) return false;
    // Declared after the drawing succeeded, and in force until the backward pass is over, since
    // both passes must see the same masks.
    MaskScope masks(net);
    NeuralFloatMode mode(net);
    forward();
    // Runs after every stack has made its contribution, because the activation applies to the
    // finished sum and the deltas are computed from activated outputs.
    NeuralNet_activateFrames(net, frames, nullptr, nullptr);
    // A false result ends the call with the weights unchanged, although the rings and frames
    // already hold the new forward pass. The CTC method relies on this.
    if (!deltas()) return false;
    backward();
    return true;
}

// A dense output layer overwrites the frame with its projection, while the other output kinds add
// to it. The forward and the backward step must be given the same mode.
int32_t stepOutputMode(const NeuralNet* net) {
    return net->outputKind == NEURAL_LAYER_DENSE ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
}

// One step of stack 0 whose kernels update each block at once, unless the
// network accumulates.
template <typename Deltas>
bool trainStep(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth, const Options* o,
               Deltas deltas) {
    // The training state rebuilds the stacks: they are looked up once it exists.
    const int32_t outputMode = stepOutputMode(net);
    // One slot and one frame are enough, as a step looks at no other time step. Both callbacks
    // fetch stack 0 anew through net for the reason given above.
    return train(
        engine, net, o, 1, 1,
        [&] {
            NeuralNetStack* stack = &net->stacks[0];
            NeuralNet_runStep(engine, net, stack, &net->frames[0], outputMode, features, featureWidth,
                              stack->layerCount);
        },
        [&] {
            deltas(&net->frames[0]);
            return true;
        },
        [&] {
            NeuralNetStack* stack = &net->stacks[0];
            // The accumulation flag is read when the backward pass starts and decides whether the
            // kernels change the weights or only gather updates.
            const NeuralUpdateParams p = NeuralUpdate_params(o, accumulating(net));
            NeuralNet_backwardStep(engine, net, stack, stack->states, nullptr, nullptr, &net->frames[0], outputMode,
                                   &p);
        });
}

bool stepChecks(const NeuralNet* net, const float* features, int32_t featureWidth, const Options* o) {
    // Exactly one stack is required, since trainStep runs stack 0 and no other.
    return trainable(net, o) && net->stackCount == 1 && featuresFit(net, features, featureWidth);
}

// The sequence pass of every stack into frame 0 and back from its deltas.
template <typename Deltas>
bool trainSequence(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                   int32_t featureWidth, const Options* o, Deltas deltas) {
    // The additional slot is the initial one before the first step: 10 time steps take 11 slots.
    // The whole sequence shares a single output frame.
    return train(
        engine, net, o, frameCount + 1, 1,
        [&] {
            // Both stacks work on the same frame 0, so its deltas also serve both on the way back.
            for (int32_t s = 0; s < net->stackCount; ++s)
                NeuralNet_runSequenceFeatures(engine, net, s, &net->frames[0], frameCount, features, featureWidth);
        },
        [&] {
            deltas(&net->frames[0]);
            return true;
        },
        [&] {
            // The two equal counts are the step where the backward pass starts and the number of
            // steps it covers; here that is the entire ring.
            for (int32_t s = 0; s < net->stackCount; ++s)
                NeuralNet_backwardSequenceStack(engine, net, &net->frames[0], s, frameCount, frameCount, nullptr, o);
        });
}

bool sequenceChecks(const NeuralNet* net, int32_t frameCount, const float* features, int32_t featureWidth,
                    const Options* o) {
    return trainable(net, o) && net->stackCount <= 2 && framesFit(frameCount) &&
           featuresFit(net, features, featureWidth) && plainOutputs(net);
}

// The frames pass of every stack (`pass(s)`), the per-frame deltas
// (`delta(t)`) and the per-frame backward pass with each stack's symbols.
template <typename Pass, typename Deltas>
bool trainFrames(EngineCore* engine, NeuralNet* net, int32_t frameCount, const Options* o, Pass pass, Deltas deltas,
                 const int32_t* stack0Symbols, const int32_t* stack1Symbols) {
    // Every step has its own output frame: 10 time steps take 11 slots and 10 frames.
    return train(
        engine, net, o, frameCount + 1, frameCount,
        [&] {
            for (int32_t s = 0; s < net->stackCount; ++s) pass(s);
        },
        deltas,
        [&] {
            // Symbols are passed along so that the backward pass knows which embedding row fed
            // each step; null means the input was features only. The stacks may have read
            // different symbols.
            for (int32_t s = 0; s < net->stackCount; ++s)
                NeuralNet_backwardFramesStack(engine, net, s, frameCount, s == 0 ? stack0Symbols : stack1Symbols, o);
        });
}

template <typename Pass>
bool trainFramesClasses(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* targetClasses,
                        float* outProbabilities, const Options* o, Pass pass, const int32_t* stack0Symbols,
                        const int32_t* stack1Symbols) {
    return trainFrames(
        engine, net, frameCount, o, pass,
        [&] {
            // Frames with class -1 leave their probability entry untouched, so the caller should
            // initialise the array if it reads all of it.
            for (int32_t t = 0; t < frameCount; ++t)
                classDelta(net, &net->frames[t], targetClasses[t], outProbabilities ? &outProbabilities[t] : nullptr);
            return true;
        },
        stack0Symbols, stack1Symbols);
}

template <typename Pass>
bool trainFramesVectors(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* const* targets,
                        float* outLosses, const Options* o, Pass pass, const int32_t* symbols) {
    return trainFrames(
        engine, net, frameCount, o, pass,
        [&] {
            // Individual entries of targets may be null, which marks frames without a target; only
            // the array itself is required.
            for (int32_t t = 0; t < frameCount; ++t)
                vectorDelta(net, &net->frames[t], targets[t], outLosses ? &outLosses[t] : nullptr);
            return true;
        },
        symbols, symbols);
}

// Per-frame methods: at most two stacks, whole outputs and, unless said
// otherwise, a projection set per frame.
bool framesChecks(const NeuralNet* net, int32_t frameCount, const Options* o, bool needsDenseOutput = true) {
    // A dense output is demanded by default. The symbol-pair method is the one caller that turns
    // this off.
    return trainable(net, o) && net->stackCount <= 2 && framesFit(frameCount) && plainOutputs(net) &&
           (!needsDenseOutput || net->outputKind == NEURAL_LAYER_DENSE);
}

// -1 is the lowest accepted value.
bool truncationFits(const Options* o) { return o->truncation >= -1; }

// The ring's steps after a split forward method: every stack ran the same.
int32_t splitSteps(const NeuralNet* net) { return net->stacks[0].ringSize - 1; }

bool splitBackwardChecks(const NeuralNet* net, const Options* o) {
    // These methods allocate nothing and draw no masks, so the training state, a ring with at
    // least one step and a frame must exist already, and options with dropout are refused.
    return NeuralNet_hasStacks(net) && o && o->truncation >= -1 && !o->dropout && NeuralNet_checkTrainingOptions(o) &&
           !inInference(net) && plainOutputs(net) && NeuralNet_isPrepared(net) && splitSteps(net) >= 1 &&
           net->frameCount >= 1;
}

NeuralCtcNet ctcView(NeuralNet* net) {
    // The view borrows the frames, so it must be built after they have grown and not kept beyond
    // the call. The scratch buffer is passed by address, which lets the CTC code replace it while
    // the network goes on owning it.
    return NeuralCtcNet{net->frames, net->frameCount, net->outputSize, &net->ctcScratch, &net->ctcScratchBytes};
}

}  // namespace

bool NeuralNet_trainStepClassFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                      int32_t targetClass, float* outProbability, const Options* o) {
    // A step has just one target, so -1 is refused here instead of being treated as an empty
    // frame.
    if (!stepChecks(net, features, featureWidth, o) || targetClass < 0 || targetClass >= net->outputSize ||
        !classDeltasExist(net))
        return false;
    return trainStep(engine, net, features, featureWidth, o,
                     [&](NeuralVector* frame) { classDelta(net, frame, targetClass, outProbability); });
}

bool NeuralNet_trainStepVectorFeatures(EngineCore* engine, NeuralNet* net, const float* features, int32_t featureWidth,
                                       const float* target, float* outLoss, const Options* o) {
    // The target must be present, so the null branch of vectorDelta is not reached from here.
    if (!stepChecks(net, features, featureWidth, o) || !target || !vectorDeltasExist(net)) return false;
    return trainStep(engine, net, features, featureWidth, o,
                     [&](NeuralVector* frame) { vectorDelta(net, frame, target, outLoss); });
}

bool NeuralNet_trainSequenceClassFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                          const float* features, int32_t featureWidth, int32_t targetClass,
                                          float* outProbability, const Options* o) {
    // The class belongs to the sequence as a whole, not to single time steps, and must be a real
    // one.
    if (!sequenceChecks(net, frameCount, features, featureWidth, o) || targetClass < 0 ||
        targetClass >= net->outputSize || !classDeltasExist(net))
        return false;
    return trainSequence(engine, net, frameCount, features, featureWidth, o,
                         [&](NeuralVector* frame) { classDelta(net, frame, targetClass, outProbability); });
}

bool NeuralNet_trainSequenceVectorFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                           const float* features, int32_t featureWidth, const float* target,
                                           float* outLoss, const Options* o) {
    // The target describes the one output frame of the whole sequence, so it needs outputSize
    // values whatever frameCount is.
    if (!sequenceChecks(net, frameCount, features, featureWidth, o) || !target || !vectorDeltasExist(net))
        return false;
    return trainSequence(engine, net, frameCount, features, featureWidth, o,
                         [&](NeuralVector* frame) { vectorDelta(net, frame, target, outLoss); });
}

bool NeuralNet_trainSequencesClassFeatures(EngineCore* engine, NeuralNet* net, int32_t segmentCount,
                                           const int32_t* segmentLengths, const float* const* segmentFeatures,
                                           int32_t featureWidth, const int32_t* targetClasses,
                                           float* outProbabilities, const Options* o) {
    // Several sequences are trained with one update pass. Each has its own length, features and
    // class, while the feature width is common to all. A class of -1 is allowed and makes that
    // segment contribute zero deltas.
    if (!trainable(net, o) || net->stackCount > 2 || segmentCount <= 0 || !segmentLengths || !segmentFeatures ||
        featureWidth <= 0 || featureWidth > net->inputSize || !plainOutputs(net) || !classDeltasExist(net) ||
        !classesFit(net, targetClasses, segmentCount))
        return false;
    // Every segment runs at least one step, and all of them fit one ring.
    int64_t total = 0;
    // The limit is tested after every addition in 64 bits, so the sum cannot overflow and the
    // narrowing below loses nothing. Bad segments are found before any state changes.
    for (int32_t j = 0; j < segmentCount; ++j) {
        if (segmentLengths[j] < 1 || !segmentFeatures[j]) return false;
        total += segmentLengths[j];
        if (total > kMaxSteps) return false;
    }
    const int32_t steps = static_cast<int32_t>(total);
    // Stack 0 takes the segments from first to last and stack 1 from last to first. With three
    // segments, stack 1 visits 2, 1, 0.
    const auto segmentAt = [&](int32_t s, int32_t k) { return s == 0 ? k : segmentCount - 1 - k; };
    // One ring holds all segments back to back, but there is only one output frame per segment.
    // Lengths 3, 2 and 4 take 10 slots and 3 frames.
    return train(
        engine, net, o, steps + 1, segmentCount,
        [&] {
            for (int32_t s = 0; s < net->stackCount; ++s)
                for (int32_t k = 0; k < segmentCount; ++k) {
                    // Indexing the frame by j, not by k, brings both stacks' outputs for a segment
                    // together although they run it at different times.
                    const int32_t j = segmentAt(s, k);
                    NeuralNet_runSequenceFeatures(engine, net, s, &net->frames[j], segmentLengths[j],
                                                  segmentFeatures[j], featureWidth);
                }
        },
        [&] {
            for (int32_t j = 0; j < segmentCount; ++j)
                classDelta(net, &net->frames[j], targetClasses[j], outProbabilities ? &outProbabilities[j] : nullptr);
            return true;
        },
        [&] {
            // Each stack goes back through its segments in the reverse of the
            // order it ran them, each ending at the segment's last step.
            for (int32_t s = 0; s < net->stackCount; ++s) {
                // With lengths 3, 2 and 4, stack 0 goes back through segment 2 from step 9,
                // segment 1 from step 5 and segment 0 from step 3. Stack 1 ran them the other way
                // round, so it takes segment 0 from 9, segment 1 from 6 and segment 2 from 4.
                int32_t end = steps;
                for (int32_t k = segmentCount - 1; k >= 0; --k) {
                    const int32_t j = segmentAt(s, k);
                    NeuralNet_backwardSequenceStack(engine, net, &net->frames[j], s, end, segmentLengths[j], nullptr,
                                                    o);
                    end -= segmentLengths[j];
                }
            }
        });
}

bool NeuralNet_trainFramesClassFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                                        int32_t featureWidth, const int32_t* targetClasses, float* outProbabilities,
                                        const Options* o) {
    // One class per frame, where -1 skips a frame. All checks come before the first allocation.
    if (!framesChecks(net, frameCount, o) || !truncationFits(o) || !featuresFit(net, features, featureWidth) ||
        !classDeltasExist(net) || !classesFit(net, targetClasses, frameCount))
        return false;
    return trainFramesClasses(
        engine, net, frameCount, targetClasses, outProbabilities, o,
        [&](int32_t s) { NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth); }, nullptr,
        nullptr);
}

bool NeuralNet_trainFramesVectorFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                         const float* features, int32_t featureWidth, const float* const* targets,
                                         float* outLosses, const Options* o) {
    // Only the outer array is checked for null, because a null entry is a valid way to leave out a
    // frame.
    if (!framesChecks(net, frameCount, o) || !truncationFits(o) || !featuresFit(net, features, featureWidth) ||
        !targets || !vectorDeltasExist(net))
        return false;
    return trainFramesVectors(
        engine, net, frameCount, targets, outLosses, o,
        [&](int32_t s) { NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth); }, nullptr);
}

bool NeuralNet_trainFramesClassSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       const int32_t* targetClasses, float* outProbabilities, const Options* o) {
    if (!framesChecks(net, frameCount, o) || !symbolsFit(net, symbols, frameCount) || !classDeltasExist(net) ||
        !classesFit(net, targetClasses, frameCount))
        return false;
    // Both stacks read the same symbols, so the list is passed twice for their backward passes.
    return trainFramesClasses(
        engine, net, frameCount, targetClasses, outProbabilities, o,
        [&](int32_t s) { NeuralNet_runFramesSymbols(engine, net, s, frameCount, symbols); }, symbols, symbols);
}

bool NeuralNet_trainFramesClassSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                               const int32_t* symbols, const float* features, int32_t featureWidth,
                                               const int32_t* targetClasses, float* outProbabilities,
                                               const Options* o) {
    // The embedding row and the features share the input layer, so their widths together must fit:
    // an embedding of 64 and 16 features need at least 80 inputs. The sum is formed in 64 bits so
    // that a large featureWidth cannot wrap past the test.
    if (!framesChecks(net, frameCount, o) || !symbolsFit(net, symbols, frameCount) || !features ||
        featureWidth <= 0 || static_cast<int64_t>(net->embeddingWidth) + featureWidth > net->inputSize ||
        !classDeltasExist(net) || !classesFit(net, targetClasses, frameCount))
        return false;
    return trainFramesClasses(
        engine, net, frameCount, targetClasses, outProbabilities, o,
        [&](int32_t s) {
            // The symbols go to the backward pass too, the features do not: only the embedding
            // part of the input has weights to train.
            NeuralNet_runFramesSymbolsFeatures(engine, net, s, frameCount, symbols, features, featureWidth);
        },
        symbols, symbols);
}

bool NeuralNet_trainFramesVectorSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                        const float* const* targets, float* outLosses, const Options* o) {
    // Symbols and targets are parallel arrays of frameCount entries; a null target leaves its
    // frame without an error signal, though its symbol is still fed forward.
    if (!framesChecks(net, frameCount, o) || !symbolsFit(net, symbols, frameCount) || !targets ||
        !vectorDeltasExist(net))
        return false;
    return trainFramesVectors(
        engine, net, frameCount, targets, outLosses, o,
        [&](int32_t s) { NeuralNet_runFramesSymbols(engine, net, s, frameCount, symbols); }, symbols);
}

bool NeuralNet_trainFramesClassSymbolPairs(EngineCore* engine, NeuralNet* net, int32_t frameCount,
                                           const int32_t* forwardSymbols, const int32_t* backwardSymbols,
                                           const int32_t* targetClasses, float* outProbabilities, const Options* o) {
    // Exactly two stacks are needed, one for each symbol list, and any output kind is accepted.
    // Both lists are checked in full, since each indexes the embedding.
    if (!framesChecks(net, frameCount, o, false) || net->stackCount != 2 ||
        !symbolsFit(net, forwardSymbols, frameCount) || !symbolsFit(net, backwardSymbols, frameCount) ||
        !classDeltasExist(net) || !classesFit(net, targetClasses, frameCount))
        return false;
    return trainFramesClasses(
        engine, net, frameCount, targetClasses, outProbabilities, o,
        [&](int32_t s) {
            // Stack 0 reads the first list and stack 1 the second; the backward pass below must
            // receive them in the same pairing, or the gradients would land in the wrong embedding
            // rows.
            NeuralNet_runFramesSymbols(engine, net, s, frameCount, s == 0 ? forwardSymbols : backwardSymbols);
        },
        forwardSymbols, backwardSymbols);
}

bool NeuralNet_trainCtc(EngineCore* engine, NeuralNet* net, int32_t frameCount, const float* features,
                        int32_t featureWidth, const uint32_t* labels, int32_t labelCount, const Options* o,
                        const NeuralCtcOptions* c, NeuralCtcResult* outResult) {
    // Each label takes at least one frame, so more labels than frames cannot be aligned and are
    // refused. No delta kernel is required, because the CTC code fills in the deltas itself.
    if (!framesChecks(net, frameCount, o) || !truncationFits(o) || !featuresFit(net, features, featureWidth) ||
        !labels || labelCount <= 0 || labelCount > frameCount || !c)
        return false;
    return trainFrames(
        engine, net, frameCount, o,
        [&](int32_t s) { NeuralNet_runFramesFeatures(engine, net, s, frameCount, features, featureWidth); },
        [&] {
            // Built inside the callback, since only then have the frames reached their final
            // number. A failed alignment returns false and so prevents the update. The result
            // structure is optional here.
            const NeuralCtcNet view = ctcView(net);
            return NeuralCtc_train(engine, &view, labels, labelCount, c->entropyWeight, c->frameClasses, c->logSpace,
                                   c->constrainSegmentStarts, outResult ? &outResult->loss : nullptr,
                                   outResult ? &outResult->entropy : nullptr);
        },
        nullptr, nullptr);
}

bool NeuralNet_beginAccumulation(EngineCore*, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    // Only sets the flag; repeating the call changes nothing. Gathered updates are neither cleared
    // nor applied here.
    net->flags |= NEURAL_NET_ACCUMULATE;
    return true;
}

bool NeuralNet_endAccumulation(EngineCore*, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    // Leaves gathered updates where they are. Since NeuralNet_applyAccumulatedUpdates requires the
    // flag, it has to be called before this method.
    net->flags &= ~static_cast<uint32_t>(NEURAL_NET_ACCUMULATE);
    return true;
}

bool NeuralNet_applyAccumulatedUpdates(EngineCore*, NeuralNet* net, const Options* o) {
    // Needs the buffers of the training state and an open accumulation; otherwise nothing could
    // have been gathered, and the call reports false.
    if (!NeuralNet_hasStacks(net) || !NeuralNet_isPrepared(net) || !accumulating(net) || !o ||
        !NeuralNet_checkTrainingOptions(o))
        return false;
    const NeuralUpdateParams p = NeuralUpdate_params(o, true);
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s) NeuralNet_applyStackUpdates(net, &net->stacks[s], &p);
    // The embedding has its own learning rate, and a rate of 0 leaves its rows out of the update.
    if (net->embeddingRows > 0 && o->embeddingLearningRate != 0.0f) NeuralNet_applyEmbeddingUpdates(net, o);
    return true;
}

bool NeuralNet_resetGradients(EngineCore* engine, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    // Before preparation there are no moments, so there is nothing to reset and the call still
    // succeeds.
    if (NeuralNet_isPrepared(net))
        for (int32_t s = 0; s < net->stackCount; ++s) NeuralNetStack_resetMoments(engine, &net->stacks[s], &net->frames[0]);
    return true;
}

bool NeuralNet_prepare(EngineCore* engine, NeuralNet* net) {
    if (!NeuralNet_hasStacks(net)) return false;
    // Lets a caller build the training state ahead of a split forward pass. Doing it afterwards
    // would not help, as building the state replaces the stacks that hold the ring.
    return ensurePrepared(engine, net);
}

bool NeuralNet_backwardSequence(EngineCore* engine, NeuralNet* net, const Options* o) {
    if (!splitBackwardChecks(net, o)) return false;
    // The length is taken from the ring the last forward pass left behind, not from the caller.
    // The deltas in frame 0 must have been set before this call.
    const int32_t T = splitSteps(net);
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_backwardSequenceStack(engine, net, &net->frames[0], s, T, T, nullptr, o);
    return true;
}

bool NeuralNet_backwardSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t frameCount, const int32_t* symbols,
                                       const Options* o) {
    // The count is passed only to be compared with the ring: symbols from a forward pass of
    // another length would be matched to the wrong steps.
    if (!splitBackwardChecks(net, o) || frameCount != splitSteps(net) || !symbolsFit(net, symbols, frameCount))
        return false;
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s)
        NeuralNet_backwardSequenceStack(engine, net, &net->frames[0], s, frameCount, frameCount, symbols, o);
    return true;
}

bool NeuralNet_backwardFrames(EngineCore* engine, NeuralNet* net, const Options* o) {
    // The deltas of every step's frame must exist: a sequence forward leaves
    // one frame for a ring of many steps.
    if (!splitBackwardChecks(net, o) || net->outputKind != NEURAL_LAYER_DENSE ||
        net->frameCount < splitSteps(net))
        return false;
    // The pass covers all steps of the ring and passes no symbols, so it suits networks that were
    // fed features. Deltas must be present in each of the first T frames.
    const int32_t T = splitSteps(net);
    NeuralFloatMode mode(net);
    for (int32_t s = 0; s < net->stackCount; ++s) NeuralNet_backwardFramesStack(engine, net, s, T, nullptr, o);
    return true;
}

bool NeuralNet_ctcOnOutputs(EngineCore* engine, NeuralNet* net, const uint32_t* labels, int32_t labelCount,
                            const NeuralCtcOptions* c, NeuralCtcResult* outResult) {
    // Works on the frames of an earlier forward pass and runs no backward pass itself. The
    // training state is not required, but unlike in NeuralNet_trainCtc the result structure is.
    if (!NeuralNet_hasStacks(net) || !labels || !c || !outResult || labelCount <= 0 || net->mergeArity > 0 ||
        inInference(net))
        return false;
    const NeuralCtcNet view = ctcView(net);
    NeuralFloatMode mode(net);
    return NeuralCtc_evaluate(engine, &view, labels, labelCount, c->entropyWeight, c->frameClasses, c->logSpace,
                              c->constrainSegmentStarts, &outResult->loss, &outResult->entropy);
}

}  // namespace qu
