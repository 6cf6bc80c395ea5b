/*
 * Runs stacks of dense and recurrent layers over frames of features or symbols and turns the
 * resulting sums into outputs and classes. For each time step a driver advances the stack's ring
 * of state records, loads layer 0 of the new slot and calls NeuralNet_forwardStep, which reads
 * recurrent state from the previous slot and writes the current one. Stack 0 walks the frames
 * forwards and the other stacks backwards; stack 0 must run first, since it sets the sums the
 * others add to. NeuralNet_activateFrames follows once all stacks have contributed. Layer outputs
 * carry a bias input of 1.0 at element n, cleared briefly wherever a second product would count
 * the bias twice.
 */
#include "nn/forward/forward_pass.h"

#include <cstring>

namespace qu {

// The kind must match the record's real type, as the cast is unchecked. Any kind other than LSTM
// and GRU is taken as a plain NeuralVector.
NeuralVector* NeuralRecord_output(void* record, uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: return &static_cast<NeuralLstmState*>(record)->output;
        case NEURAL_LAYER_GRU: return &static_cast<NeuralGruState*>(record)->output;
        default: return static_cast<NeuralVector*>(record);
    }
}

namespace {

NeuralVector* outputOf(void* record, uint32_t kind) { return NeuralRecord_output(record, kind); }

// Follows stack->states, so a pointer taken before NeuralNetStack_advance may belong to the
// previous time step afterwards.
NeuralVector* currentOutput(const NeuralNetStack* stack, int32_t layer) {
    return outputOf(stack->states[layer], stack->layerKinds[layer]);
}

// Scales the outputs in place over the padded length, so a recurrent layer reads the masked values
// in the next step too. The mask also covers the bias element and needs 1.0 there to keep it.
void applyMask(const NeuralKernels* k, const NeuralNetStack* stack, int32_t layer) {
    const float* mask = stack->dropoutMasks ? stack->dropoutMasks[layer] : nullptr;
    if (mask) {
        NeuralVector* x = currentOutput(stack, layer);
        k->vectorMul(x->outputs, mask, x->padded);
    }
}

// Adds plane values of every skip source of layer `target` for k < n; the
// bias element is kept, since the kernels may run whole blocks.
void addSkips(const NeuralKernels* k, const NeuralNetStack* stack, int32_t target, bool sums) {
    NeuralVector* to = currentOutput(stack, target);
    float* plane = sums ? to->sums : to->outputs;
    const float bias = plane[to->n];
    for (int32_t p = 0; p < stack->skipPairCount; ++p) {
        // Several pairs may name the same target and their sources add up. A source has to be a
        // layer already computed in this step, and needs at least to->n elements.
        if (stack->skipPairs[p].to != target) continue;
        const NeuralVector* from = currentOutput(stack, stack->skipPairs[p].from);
        k->vectorAdd(plane, sums ? from->sums : from->outputs, to->n);
    }
    plane[to->n] = bias;
}

// Builds the candidate and gates from x and the previous output, mixes them with the old cell into
// the new cell, then gates that into the output. Variant 1 leaves the candidate without its
// activation, variant 2 the cell; any other value activates both.
void lstmStep(const NeuralKernels* k, int32_t layer, uint32_t flags, const NeuralVector* x, NeuralLstmState* prev,
              NeuralLstmState* cur, const NeuralLstmParams* w, const NeuralLstmParams* u) {
    const uint32_t variant = flags & NEURAL_LSTM_VARIANT_MASK;
    const bool inputGate = !(flags & NEURAL_LSTM_NO_INPUT_GATE);
    const bool outputGate = !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
    const NeuralActivationFn g = k->layerActivations[layer];
    const int32_t P = cur->output.padded;
    const int32_t n = cur->output.n;
    // With one slot the previous record is the current one, cleared: c_p is 0.
    const bool carries = prev != cur;
    const float* cp = prev->cell.sums;
    NeuralVector* hp = &prev->output;
    // The bias already enters through x and its column in w; a 1.0 left here would add the bias
    // column of u as well.
    hp->outputs[n] = 0.0f;
    hp->sums[n] = 0.0f;

    k->matVec2(&cur->candidate, x, hp, w->candidate.weights, u->candidate.weights);
    if (variant != 1) g(&cur->candidate);
    const float* G = variant == 1 ? cur->candidate.sums : cur->candidate.outputs;

    k->matVec2(&cur->forgetGate, x, hp, w->forgetGate.weights, u->forgetGate.weights);
    // The peephole weights act element by element on the old cell. This and the input gate's
    // peephole must come before ct is written, because with one slot cp and ct are the same array.
    k->vectorMulAdd(cur->forgetGate.sums, cp, u->forgetPeephole.weights, P);
    k->gateActivation(&cur->forgetGate);
    const float* F = cur->forgetGate.outputs;

    // The sums plane holds the cell state itself, which the next step reads as cp; its activated
    // form goes to the outputs plane.
    float* ct = cur->cell.sums;
    if (inputGate) {
        k->matVec2(&cur->inputGate, x, hp, w->inputGate.weights, u->inputGate.weights);
        k->vectorMulAdd(cur->inputGate.sums, cp, u->inputPeephole.weights, P);
        k->gateActivation(&cur->inputGate);
        k->vectorMulTo(ct, G, cur->inputGate.outputs, P);
    } else {
        // Without an input gate the forget gate also controls how much of the candidate enters the
        // cell, and the input gate's planes are never touched.
        k->vectorScaledDiffMul(ct, G, F, 1.0f, P);
    }
    // With one slot, cp already holds the fresh candidate here: for a new value of 0.5 and F =
    // 0.5, adding cp * F would give 0.75 instead of 0.5.
    if (carries) k->vectorMulAdd(ct, cp, F, P);

    if (variant != 2) g(&cur->cell);
    const float* st = variant == 2 ? ct : cur->cell.outputs;
    if (outputGate) {
        k->matVec2(&cur->outputGate, x, hp, w->outputGate.weights, u->outputGate.weights);
        // Unlike the other two gates, the output gate looks at the new cell, so it can only be
        // computed after ct is complete.
        k->vectorMulAdd(cur->outputGate.sums, ct, u->outputPeephole.weights, P);
        k->gateActivation(&cur->outputGate);
        k->vectorMulTo(cur->output.outputs, cur->outputGate.outputs, st, P);
    } else {
        std::memmove(cur->output.outputs, st, sizeof(float) * static_cast<uint64_t>(P));
    }
    // The writes above cover the padded length and so overwrite element n; the next layer needs
    // its bias input back.
    cur->output.outputs[n] = 1.0f;
    hp->outputs[n] = 1.0f;
    hp->sums[n] = 1.0f;
}

// Applies the reset gate to the finished product of the previous output and its weights, not to
// the previous output itself, which is why that product has its own vector. The update gate then
// mixes the previous output with the candidate.
void gruStep(const NeuralKernels* k, int32_t layer, const NeuralVector* x, NeuralGruState* prev, NeuralGruState* cur,
             const NeuralGruParams* w, const NeuralGruParams* u) {
    const int32_t P = cur->output.padded;
    const int32_t n = cur->output.n;
    NeuralVector* hp = &prev->output;
    // Cleared for all three recurrent products below, so that the bias comes from x alone;
    // restored at the end.
    hp->outputs[n] = 0.0f;
    k->matVec2(&cur->resetGate, x, hp, w->resetGate.weights, u->resetGate.weights);
    k->gateActivation(&cur->resetGate);
    k->matVec(hp, &cur->recurrentProduct, u->candidate.weights);
    k->matVec(x, &cur->candidate, w->candidate.weights);
    k->vectorMulAdd(cur->candidate.sums, cur->resetGate.outputs, cur->recurrentProduct.sums, P);
    k->layerActivations[layer](&cur->candidate);
    k->matVec2(&cur->updateGate, x, hp, w->updateGate.weights, u->updateGate.weights);
    k->gateActivation(&cur->updateGate);
    // Has to stay behind every product that reads hp: with a single slot, hp is the output being
    // overwritten here.
    k->vectorGatedMix(cur->output.outputs, hp->outputs, cur->candidate.outputs, cur->updateGate.outputs, P);
    cur->output.outputs[n] = 1.0f;
    hp->outputs[n] = 1.0f;
}

// Loads one frame's input into layer 0 of the current slot. Every element a
// source does not fill is cleared: the slot may hold an earlier call's input.
struct FeatureInput {
    const float* features;
    int32_t width;
    void load(EngineCore* engine, NeuralNet*, NeuralNetStack* stack, int32_t f) const {
        // The product is taken in 64 bits: 100000 frames of width 30000 give 3000000000, beyond
        // int32_t.
        NeuralNetStack_loadFeatures(engine, stack, features + static_cast<int64_t>(f) * width, width);
    }
};

// Row `symbol` starts at symbol * embeddingStride, so symbol 3 with a stride of 8 starts at float
// 24. count says how much of the row to take: the whole stride or just its used width.
void loadEmbedded(NeuralNet* net, NeuralVector* x, int32_t symbol, int32_t count) {
    if (symbol < 0)
        std::memset(x->outputs, 0, sizeof(float) * static_cast<uint64_t>(count));
    else
        std::memcpy(x->outputs, net->embedding->weights + static_cast<int64_t>(symbol) * net->embeddingStride,
                    sizeof(float) * static_cast<uint64_t>(count));
}

struct SymbolInput {
    const int32_t* symbols;
    void load(EngineCore*, NeuralNet* net, NeuralNetStack* stack, int32_t f) const {
        NeuralVector* x = currentOutput(stack, 0);
        loadEmbedded(net, x, symbols[f], net->embeddingStride);
        std::memset(x->outputs + net->embeddingStride, 0,
                    sizeof(float) * static_cast<uint64_t>(x->padded - net->embeddingStride));
        // Comes last because the copied row padding or the zero fill may cover the bias position.
        x->outputs[net->inputSize] = 1.0f;
    }
};

struct SymbolFeatureInput {
    const int32_t* symbols;
    const float* features;
    int32_t width;
    void load(EngineCore*, NeuralNet* net, NeuralNetStack* stack, int32_t f) const {
        NeuralVector* x = currentOutput(stack, 0);
        // Uses the width, not the stride, so the features follow the last real embedding value.
        // With width 5, stride 8 and 3 features, they occupy elements 5 to 7.
        const int32_t ew = net->embeddingWidth;
        loadEmbedded(net, x, symbols[f], ew);
        std::memcpy(x->outputs + ew, features + static_cast<int64_t>(f) * width,
                    sizeof(float) * static_cast<uint64_t>(width));
        std::memset(x->outputs + ew + width, 0, sizeof(float) * static_cast<uint64_t>(x->padded - ew - width));
        x->outputs[net->inputSize] = 1.0f;
    }
};

// Gives each frame its own output. Frames are addressed by f, not by step, so both directions meet
// in the same vector: with T = 4, stack 1 starts at frame 3 and adds to what stack 0 set there.
template <typename Input>
void runFrames(EngineCore* engine, NeuralNet* net, int32_t s, int32_t T, const Input& input) {
    NeuralNetStack* stack = &net->stacks[s];
    const int32_t mode = s == 0 ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
    for (int32_t t = 0; t < T; ++t) {
        // Advancing before loading turns the last step's slot into the previous one. At t = 0 that
        // slot must already hold the wanted start state.
        NeuralNetStack_advance(stack);
        const int32_t f = s == 0 ? t : T - 1 - t;
        input.load(engine, net, stack, f);
        NeuralNet_forwardStep(engine, &net->kernels, stack, stack->layerCount, &net->frames[f], mode);
    }
}

// Gives one output for the whole sequence. A summed output projects every step; other kinds
// project only after the last step, when the recurrent layers have seen all frames. With T = 0 the
// output is left as it was.
template <typename Input>
void runSequence(EngineCore* engine, NeuralNet* net, int32_t s, NeuralVector* output, int32_t T, const Input& input) {
    NeuralNetStack* stack = &net->stacks[s];
    // True only if the inference flag is set and the stream-start flag is not; the sums of the
    // preceding call are then kept.
    const bool continuing = (net->flags & (NEURAL_NET_INFERENCE_MODE | NEURAL_NET_STREAM_START)) ==
                            NEURAL_NET_INFERENCE_MODE;
    for (int32_t t = 0; t < T; ++t) {
        NeuralNetStack_advance(stack);
        const int32_t f = s == 0 ? t : T - 1 - t;
        input.load(engine, net, stack, f);
        int32_t mode;
        if (net->outputKind == NEURAL_LAYER_DENSE_SUMMED)
            mode = s == 0 && t == 0 && !continuing ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
        else
            mode = t < T - 1 ? NEURAL_OUTPUT_NONE : s == 0 ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
        NeuralNet_forwardStep(engine, &net->kernels, stack, stack->layerCount, output, mode);
    }
}

}  // namespace

// Slot 0 wraps to the last slot: with 4 slots of 3 layers, index 0 yields ring + 9. With a single
// slot the result is the current slot itself.
void** NeuralNetStack_previousStates(const NeuralNetStack* stack) {
    const int32_t slot = stack->ringIndex == 0 ? stack->ringSize - 1 : stack->ringIndex - 1;
    return stack->ring + static_cast<int64_t>(slot) * stack->layerCount;
}

// Keeps states in step with ringIndex. The slot entered still holds the records of an earlier
// round, which the coming step overwrites.
void NeuralNetStack_advance(NeuralNetStack* stack) {
    if (++stack->ringIndex >= stack->ringSize) stack->ringIndex = 0;
    stack->states = stack->ring + static_cast<int64_t>(stack->ringIndex) * stack->layerCount;
}

void NeuralNet_forwardStep(EngineCore*, const NeuralKernels* k, NeuralNetStack* stack, int32_t layers,
                           NeuralVector* frame, int32_t mode) {
    const int32_t top = stack->layerCount - 1;
    const int32_t last = layers < top ? layers : top;
    void** previous = NeuralNetStack_previousStates(stack);
    for (int32_t i = 1; i <= last; ++i) {
        // Masking waits until the layer is about to be read, so skip connections into that layer
        // are already included.
        applyMask(k, stack, i - 1);
        const NeuralVector* x = currentOutput(stack, i - 1);
        const uint32_t kind = stack->layerKinds[i];
        switch (kind) {
            case NEURAL_LAYER_DENSE: {
                NeuralVector* y = static_cast<NeuralVector*>(stack->states[i]);
                k->matVec(x, y, static_cast<const NeuralMatrix*>(stack->inputWeights[i - 1])->weights);
                // Dense and recurrent layers take skips into the sums before the activation; LSTM
                // and GRU layers take them into the finished outputs.
                if (stack->skipPairCount) addSkips(k, stack, i, true);
                k->layerActivations[i](y);
                break;
            }
            case NEURAL_LAYER_RECURRENT: {
                NeuralVector* y = static_cast<NeuralVector*>(stack->states[i]);
                NeuralVector* p = static_cast<NeuralVector*>(previous[i]);
                p->outputs[p->n] = 0.0f;
                k->matVec2(y, x, p, static_cast<const NeuralMatrix*>(stack->inputWeights[i - 1])->weights,
                           static_cast<const NeuralMatrix*>(stack->recurrentWeights[i - 1])->weights);
                p->outputs[p->n] = 1.0f;
                if (stack->skipPairCount) addSkips(k, stack, i, true);
                k->layerActivations[i](y);
                break;
            }
            case NEURAL_LAYER_LSTM:
                lstmStep(k, i, stack->layerFlags[i], x, static_cast<NeuralLstmState*>(previous[i]),
                         static_cast<NeuralLstmState*>(stack->states[i]),
                         static_cast<const NeuralLstmParams*>(stack->inputWeights[i - 1]),
                         static_cast<const NeuralLstmParams*>(stack->recurrentWeights[i - 1]));
                if (stack->skipPairCount) addSkips(k, stack, i, false);
                break;
            case NEURAL_LAYER_GRU:
                gruStep(k, i, x, static_cast<NeuralGruState*>(previous[i]), static_cast<NeuralGruState*>(stack->states[i]),
                        static_cast<const NeuralGruParams*>(stack->inputWeights[i - 1]),
                        static_cast<const NeuralGruParams*>(stack->recurrentWeights[i - 1]));
                if (stack->skipPairCount) addSkips(k, stack, i, false);
                break;
            default: break;
        }
    }
    // A partial run or NONE stops before the top layer's mask, so its outputs stay unmasked.
    if (layers != stack->layerCount || mode == NEURAL_OUTPUT_NONE) return;
    applyMask(k, stack, top);
    if (mode != NEURAL_OUTPUT_SET && mode != NEURAL_OUTPUT_ADD) return;
    NeuralVector* h = currentOutput(stack, top);
    // inputWeights[i - 1] feeds layer i, which leaves the entry at index top for the output
    // projection: with 3 layers, entries 0 and 1 are hidden and 2 is the output.
    const float* wo = static_cast<const NeuralMatrix*>(stack->inputWeights[top])->weights;
    if (mode == NEURAL_OUTPUT_SET) {
        k->matVec(h, frame, wo);
    } else {
        // The frame received the bias column from SET; a bias weight of 0.3 would otherwise count
        // as 0.6 after a second stack.
        h->outputs[h->n] = 0.0f;
        k->matVecAdd(h, frame, wo);
        h->outputs[h->n] = 1.0f;
    }
}

void NeuralNetStack_loadFeatures(EngineCore*, NeuralNetStack* stack, const float* features, int32_t count) {
    NeuralVector* x = currentOutput(stack, 0);
    // The caller may have written the features straight into the slot, in which case nothing is
    // copied; memmove also allows a partial overlap. count must not exceed the padded length.
    if (x->outputs != features) std::memmove(x->outputs, features, sizeof(float) * static_cast<uint64_t>(count));
    std::memset(x->outputs + count, 0, sizeof(float) * static_cast<uint64_t>(x->padded - count));
    x->outputs[x->n] = 1.0f;
}

// Reads the previous slot and overwrites the current one, so a caller moving on in time has to
// call NeuralNetStack_advance beforehand.
void NeuralNet_runStep(EngineCore* engine, NeuralNet* net, NeuralNetStack* stack, NeuralVector* frame, int32_t mode,
                       const float* features, int32_t count, int32_t layers) {
    NeuralNetStack_loadFeatures(engine, stack, features, count);
    NeuralNet_forwardStep(engine, &net->kernels, stack, layers, frame, mode);
}

void NeuralNet_runFramesFeatures(EngineCore* engine, NeuralNet* net, int32_t s, int32_t T, const float* features,
                                 int32_t width) {
    runFrames(engine, net, s, T, FeatureInput{features, width});
}

void NeuralNet_runFramesSymbols(EngineCore* engine, NeuralNet* net, int32_t s, int32_t T, const int32_t* symbols) {
    runFrames(engine, net, s, T, SymbolInput{symbols});
}

void NeuralNet_runFramesSymbolsFeatures(EngineCore* engine, NeuralNet* net, int32_t s, int32_t T,
                                        const int32_t* symbols, const float* features, int32_t width) {
    runFrames(engine, net, s, T, SymbolFeatureInput{symbols, features, width});
}

void NeuralNet_runSequenceFeatures(EngineCore* engine, NeuralNet* net, int32_t s, NeuralVector* output, int32_t T,
                                   const float* features, int32_t width) {
    runSequence(engine, net, s, output, T, FeatureInput{features, width});
}

void NeuralNet_runSequenceSymbols(EngineCore* engine, NeuralNet* net, int32_t s, NeuralVector* output, int32_t T,
                                  const int32_t* symbols) {
    runSequence(engine, net, s, output, T, SymbolInput{symbols});
}

// A NaN never compares greater and is passed over. With no units, or with nothing but NaN, the
// result is index 0 and the start value.
void NeuralNet_argmax(const NeuralVector* v, int32_t* index, float* value) {
    int32_t best = 0;
    float top = kNeuralLowest;
    for (int32_t i = 0; i < v->n; ++i)
        if (v->outputs[i] > top) {
            top = v->outputs[i];
            best = i;
        }
    *index = best;
    *value = top;
}

// Needs the sums of all stacks, since later additions would not reach the outputs. values may be
// null only when classes is null too.
void NeuralNet_activateFrames(NeuralNet* net, int32_t T, int32_t* classes, float* values) {
    for (int32_t t = 0; t < T; ++t) {
        NeuralVector* frame = &net->frames[t];
        if (net->outputUnitKinds)
            net->kernels.outputActivationPerUnit(frame, net->outputUnitKinds);
        else
            net->kernels.outputActivation(frame);
        if (classes) NeuralNet_argmax(frame, &classes[t], &values[t]);
    }
}

}  // namespace qu
