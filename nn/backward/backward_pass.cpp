/*
 * Trains a network backwards through time: the two drivers at the end walk a stack's ring slots
 * from late to early, and a step walks the layers from top to bottom. A layer collects the error
 * of the layer above and, if recurrent, that of the same layer one step later, then turns it into
 * deltas for its units and gates. Both sources must be finished before a layer is reached, which
 * fixes the direction of both loops. The kernels that pass the error down also handle the weight
 * blocks they cross. Updates add the deltas, so these point the way the weights move.
 */
#include "nn/backward/backward_pass.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "nn/forward/forward_pass.h"
#include "nn/update/weight_updates.h"

namespace qu {
namespace {

NeuralVector* outputOf(void* record, uint32_t kind) { return NeuralRecord_output(record, kind); }

void clearPlane(float* plane, int32_t count) { std::memset(plane, 0, sizeof(float) * static_cast<size_t>(count)); }

// The kernels of one step: the fused back-propagating update and the update
// alone, both of the member the record selects.
struct StepKernels {
    NeuralBackpropUpdateFn backprop;
    NeuralUpdateFn update;
};

// Both kernels are taken at the same table index, so they follow the same update rule.
// Accumulation overrides whatever variant the parameters would otherwise select.
StepKernels stepKernels(const NeuralKernels* k, const NeuralUpdateParams* p) {
    const int32_t v = p->accumulate ? kNeuralUpdateAccumulate : NeuralUpdate_variant(p);
    return {k->backpropUpdate[v], k->update[v]};
}

// Mask and clip of a list of delta planes.
void maskAndClip(const NeuralKernels* k, const float* mask, float clip, std::initializer_list<NeuralVector*> vs) {
    for (NeuralVector* v : vs) {
        if (!v->deltas) continue;
        // The mask comes before the clip, so values scaled by the mask are still bounded. A clip
        // value of zero or less turns clipping off.
        if (mask) k->vectorMul(v->deltas, mask, v->padded);
        if (clip > 0.0f) k->vectorClamp(v->deltas, v->padded, &clip);
    }
}

// Layer i's receiving connection: the error of x from the blocks of the layer
// above (or the output), which are updated on the way.
void receive(const StepKernels& sk, uint32_t kind, NeuralVector* x, void* above, void* block, bool backprop,
             const NeuralUpdateParams* p) {
    // Without backprop only the weight block is handled and x gets no error, which is enough for
    // an input layer whose error nobody reads.
    const auto one = [&](NeuralVector* y, NeuralMatrix* m, int32_t first) {
        if (backprop)
            sk.backprop(x, y, m, first, p);
        else
            sk.update(x, y, m, p);
    };
    switch (kind) {
        case NEURAL_LAYER_LSTM: {
            NeuralLstmState* y = static_cast<NeuralLstmState*>(above);
            NeuralLstmParams* w = static_cast<NeuralLstmParams*>(block);
            // The candidate goes first with its flag set to 1, starting x's deltas afresh; the
            // gates pass 0 and add to them. Moving a gate ahead of it would lose that gate's
            // share.
            one(&y->candidate, &w->candidate, 1);
            // A gate without weights does not exist in this cell, so it sends no error; the forget
            // gate has no such test and must be present.
            if (w->inputGate.weights) one(&y->inputGate, &w->inputGate, 0);
            one(&y->forgetGate, &w->forgetGate, 0);
            if (w->outputGate.weights) one(&y->outputGate, &w->outputGate, 0);
            break;
        }
        case NEURAL_LAYER_GRU: {
            NeuralGruState* y = static_cast<NeuralGruState*>(above);
            NeuralGruParams* w = static_cast<NeuralGruParams*>(block);
            one(&y->candidate, &w->candidate, 1);
            one(&y->resetGate, &w->resetGate, 0);
            one(&y->updateGate, &w->updateGate, 0);
            break;
        }
        case NEURAL_LAYER_DENSE:
        case NEURAL_LAYER_RECURRENT:
        case NEURAL_LAYER_DENSE_SUMMED: {
            // A summed projection leaves out the bias column.
            if (kind == NEURAL_LAYER_DENSE_SUMMED) x->outputs[x->n] = 0.0f;
            one(static_cast<NeuralVector*>(above), static_cast<NeuralMatrix*>(block), 1);
            // Index n, one past the last unit, is the bias input. It is put back to 1 because
            // other connections read the same vector.
            x->outputs[x->n] = 1.0f;
            break;
        }
        default:
            // No error arrives from this kind, so the plane is zeroed to keep an earlier pass's
            // deltas from leaking into later additions.
            if (x->deltas) clearPlane(x->deltas, x->padded);
            break;
    }
}

}  // namespace

// Adds to a layer's output deltas those of each layer it has a skip connection to. The walk is
// top-down, so a pair has to lead upwards for the target's deltas to belong to the current step.
void NeuralNet_addSkipDeltas(void** cur, int32_t layer, uint32_t, const NeuralNetStack* stack,
                             const NeuralKernels* kernels) {
    NeuralVector* source = outputOf(cur[layer], stack->layerKinds[layer]);
    // The bias slot's delta is saved here and written back after the loop, so it keeps its value
    // whatever the kernel touches beyond the n units.
    const float bias = source->deltas[source->n];
    for (int32_t q = 0; q < stack->skipPairCount; ++q) {
        if (stack->skipPairs[q].from != layer) continue;
        const int32_t to = stack->skipPairs[q].to;
        kernels->vectorAdd(source->deltas, outputOf(cur[to], stack->layerKinds[to])->deltas, source->n);
    }
    source->deltas[source->n] = bias;
}

// One LSTM step for one layer. On entry the output's deltas hold the error from the layer above
// plus any skips; next must already have been through this function, as its gate and cell deltas
// are read here. The function leaves this step's deltas in place for the step before.
void NeuralNet_lstmBackwardStep(NeuralNet* net, int32_t layer, uint32_t flags, NeuralLstmState* cur,
                                NeuralLstmState* next, NeuralLstmState* prev, NeuralLstmParams* u, float clip,
                                const float* mask, NeuralBackpropUpdateFn backprop, const NeuralUpdateParams* p) {
    const NeuralKernels* k = &net->kernels;
    // The variant says which values are squashed: 0 squashes both candidate and cell output, 1
    // only the cell output, 2 only the candidate.
    const uint32_t variant = flags & NEURAL_LSTM_VARIANT_MASK;
    if (variant == 3) return;
    const bool inputGate = !(flags & NEURAL_LSTM_NO_INPUT_GATE);
    const bool outputGate = !(flags & NEURAL_LSTM_NO_OUTPUT_GATE);
    const NeuralDerivativeFn derivative = k->layerDerivatives[layer];
    const int32_t P = cur->output.padded;
    const int32_t n = cur->output.n;
    float* dh = cur->output.deltas;
    float* dc = cur->cell.deltas;
    const float* ct = cur->cell.sums;

    // 1. The error of h_t from the gates of the next step.
    if (next) {
        // The bias input is silenced while the recurrent blocks are crossed, so they gather
        // nothing for a bias; that is learned through the receiving connection, where the input is
        // 1. These calls pass 0 even for the candidate, since the error from above is already in
        // the deltas and must be kept.
        cur->output.outputs[n] = 0.0f;
        backprop(&cur->output, &next->candidate, &u->candidate, 0, p);
        if (outputGate) backprop(&cur->output, &next->outputGate, &u->outputGate, 0, p);
        backprop(&cur->output, &next->forgetGate, &u->forgetGate, 0, p);
        if (inputGate) backprop(&cur->output, &next->inputGate, &u->inputGate, 0, p);
        cur->output.outputs[n] = 1.0f;
    }
    // 2. Output gate and cell state.
    const bool squashedCell = variant == 0 || variant == 1;
    if (outputGate) {
        // The output gate multiplied the squashed cell, or the raw cell in variant 2, so its delta
        // uses that same factor.
        const float* st = variant == 2 ? ct : cur->cell.outputs;
        k->vectorMulTo(cur->outputGate.deltas, st, dh, P);
        k->gateDerivative(&cur->outputGate);
        k->vectorMulTo(dc, cur->outputGate.outputs, dh, P);
        if (squashedCell) derivative(&cur->cell);
        // The output peephole reads the raw cell, not the squashed one, so its share joins after
        // the squashing derivative. Added earlier, it would be scaled by a derivative that is not
        // on its path.
        k->vectorMulAdd(dc, cur->outputGate.deltas, u->outputPeephole.weights, P);
    } else {
        // With no output gate the error reaches the cell unchanged. memmove also allows the two
        // planes to overlap.
        std::memmove(dc, dh, sizeof(float) * static_cast<size_t>(P));
        dc[n] = 0.0f;
        if (squashedCell) derivative(&cur->cell);
    }
    // 3. The error the next step's cell and peepholes send back.
    if (next) {
        // The next step's forget and input gates looked at this cell through their peepholes, so
        // their deltas come back through the same weights. The last line of the block is the
        // direct path: the next cell kept a share of this one equal to its forget gate, and
        // returns its error in that proportion.
        k->vectorMulAdd(dc, next->forgetGate.deltas, u->forgetPeephole.weights, P);
        if (inputGate) k->vectorMulAdd(dc, next->inputGate.deltas, u->inputPeephole.weights, P);
        k->vectorMulAdd(dc, next->forgetGate.outputs, next->cell.deltas, P);
    }
    // 4. Candidate, input and forget gates.
    const float* G = variant == 1 ? cur->candidate.sums : cur->candidate.outputs;
    const bool squashedCandidate = variant == 0 || variant == 2;
    if (inputGate) {
        k->vectorMulTo(cur->inputGate.deltas, G, dc, P);
        k->gateDerivative(&cur->inputGate);
        if (prev) {
            k->vectorMulTo(cur->forgetGate.deltas, prev->cell.sums, dc, P);
            k->gateDerivative(&cur->forgetGate);
        } else {
            // At the first step there was no old cell to forget, so the gate had no effect and its
            // delta is zero. Clearing also removes what an earlier pass left there.
            clearPlane(cur->forgetGate.deltas, P);
        }
        k->vectorMulTo(cur->candidate.deltas, cur->inputGate.outputs, dc, P);
    } else {
        // Without an input gate the cell takes one minus the forget gate of the new value, so the
        // gate's delta is dc times (old cell - G), built in two parts. With dc 0.5, G 0.2 and an
        // old cell of 0.8 this is -0.1 + 0.4 = 0.3; with no previous step it stays at -0.1.
        k->vectorScaledDiffMul(cur->forgetGate.deltas, G, dc, 0.0f, P);
        if (prev) k->vectorMulAdd(cur->forgetGate.deltas, prev->cell.sums, dc, P);
        k->gateDerivative(&cur->forgetGate);
        // The candidate's share is one minus the forget gate: a gate of 0.75 and a cell delta of 2
        // give 0.5.
        k->vectorScaledDiffMul(cur->candidate.deltas, dc, cur->forgetGate.outputs, 1.0f, P);
    }
    if (squashedCandidate) derivative(&cur->candidate);
    // 5, 6. Dropout mask and clipping of the gate deltas.
    // Absent gates have no planes and are passed over.
    maskAndClip(k, mask, clip, {&cur->candidate, &cur->inputGate, &cur->forgetGate, &cur->outputGate});
    // 7. Peephole gradients, applied with the stack's other blocks.
    if (next) {
        // The input and forget peepholes connect this cell to the gates of the next step, hence
        // next's deltas; the output peephole stays within the step. All of them use deltas that
        // are already masked and clipped, so this has to follow that pass.
        if (inputGate) k->vectorMulAdd(u->inputPeephole.gradients, ct, next->inputGate.deltas, P);
        k->vectorMulAdd(u->forgetPeephole.gradients, ct, next->forgetGate.deltas, P);
    }
    if (outputGate) k->vectorMulAdd(u->outputPeephole.gradients, ct, cur->outputGate.deltas, P);
}

// One GRU step for one layer, with the same entry conditions as the LSTM step. The new output
// mixes the previous output, weighted by the update gate, with the candidate, weighted by one
// minus that gate.
void NeuralNet_gruBackwardStep(NeuralNet* net, int32_t layer, NeuralGruState* cur, NeuralGruState* next,
                               NeuralGruState* prev, NeuralGruParams* u, float clip, const float* mask,
                               NeuralBackpropUpdateFn backprop, const NeuralUpdateParams* p) {
    const NeuralKernels* k = &net->kernels;
    const int32_t P = cur->output.padded;
    const int32_t n = cur->output.n;
    float* dh = cur->output.deltas;
    if (next) {
        cur->output.outputs[n] = 0.0f;
        // The reset gate acts after the recurrent matrix, so the error crosses the candidate's
        // matrix from the product's deltas, which already include the gate, and not from the
        // candidate's own.
        backprop(&cur->output, &next->recurrentProduct, &u->candidate, 0, p);
        backprop(&cur->output, &next->resetGate, &u->resetGate, 0, p);
        backprop(&cur->output, &next->updateGate, &u->updateGate, 0, p);
        // This is the part of the output that the next step copied straight through its update
        // gate; it needs no weights.
        k->vectorMulAdd(dh, next->output.deltas, next->updateGate.outputs, P);
        cur->output.outputs[n] = 1.0f;
    }
    float* dCandidate = cur->candidate.deltas;
    k->vectorScaledDiffMul(dCandidate, dh, cur->updateGate.outputs, 1.0f, P);
    k->layerDerivatives[layer](&cur->candidate);
    dCandidate[n] = 0.0f;
    // The product and the reset gate are the two factors of one term in the candidate's sum, so
    // each gets the candidate's delta times the other. The candidate's derivative must already be
    // applied.
    k->vectorMulTo(cur->recurrentProduct.deltas, dCandidate, cur->resetGate.outputs, P);
    k->vectorMulTo(cur->resetGate.deltas, dCandidate, cur->recurrentProduct.sums, P);
    k->gateDerivative(&cur->resetGate);
    cur->resetGate.deltas[n] = 0.0f;
    // A higher update gate favours the previous output over the candidate, so the delta is dh
    // times their difference. At the first step the previous output counts as zero, leaving minus
    // dh times the candidate.
    if (prev)
        k->vectorDiffMul(cur->updateGate.deltas, dh, prev->output.outputs, cur->candidate.outputs, P);
    else
        k->vectorScaledDiffMul(cur->updateGate.deltas, dh, cur->candidate.outputs, 0.0f, P);
    k->gateDerivative(&cur->updateGate);
    cur->updateGate.deltas[n] = 0.0f;
    maskAndClip(k, mask, clip, {&cur->candidate, &cur->recurrentProduct, &cur->resetGate, &cur->updateGate});
}

// Runs one time step. The forward outputs of cur must still be in place, and next must hold the
// finished deltas of the following step, or be null at the end of a pass.
void NeuralNet_backwardStep(EngineCore*, NeuralNet* net, NeuralNetStack* stack, void** cur, void** next, void** prev,
                            NeuralVector* target, int32_t mode, const NeuralUpdateParams* p) {
    const NeuralKernels* k = &net->kernels;
    const StepKernels sk = stepKernels(k, p);
    const int32_t top = stack->layerCount - 1;
    for (int32_t i = top; i >= 0; --i) {
        const uint32_t kind = stack->layerKinds[i];
        NeuralVector* x = outputOf(cur[i], kind);
        // The top layer has the target above it, and the mode takes the place of a layer kind
        // there, going through the same switch in receive.
        const uint32_t above = i == top ? static_cast<uint32_t>(mode) : stack->layerKinds[i + 1];
        void* y = i == top ? static_cast<void*>(target) : cur[i + 1];
        // Every layer above the input needs its error to carry on; layer 0 needs it only on
        // request.
        const bool backprop = i > 0 || p->backpropToInput;
        // A step without a target of its own starts from zero, so all its error comes from the
        // step after it.
        if (above == NEURAL_OUTPUT_NONE)
            clearPlane(x->deltas, x->padded);
        else
            receive(sk, above, x, y, stack->inputWeights[i], backprop, p);
        // Layer 0 only supplies input: it has no activation or recurrent block. This is why
        // recurrent blocks are indexed one lower: layer 2 sends upwards through inputWeights[2]
        // and recurs through recurrentWeights[1].
        if (i == 0) break;

        const float* mask = stack->dropoutMasks ? stack->dropoutMasks[i] : nullptr;
        switch (kind) {
            case NEURAL_LAYER_RECURRENT:
                if (next) {
                    x->outputs[x->n] = 0.0f;
                    sk.backprop(x, static_cast<NeuralVector*>(next[i]),
                                static_cast<NeuralMatrix*>(stack->recurrentWeights[i - 1]), 0, p);
                    x->outputs[x->n] = 1.0f;
                }
                // The recurrent error has to be in the sum before the derivative below scales it;
                // from there on both kinds are alike.
                [[fallthrough]];
            case NEURAL_LAYER_DENSE:
                k->layerDerivatives[i](x);
                if (stack->skipPairCount) NeuralNet_addSkipDeltas(cur, i, kind, stack, k);
                maskAndClip(k, mask, p->clipValue, {x});
                break;
            case NEURAL_LAYER_LSTM:
                // Skip deltas join the output's error before the cell step, because the step
                // derives its gate and cell deltas from that sum.
                if (stack->skipPairCount) NeuralNet_addSkipDeltas(cur, i, kind, stack, k);
                NeuralNet_lstmBackwardStep(net, i, stack->layerFlags[i], static_cast<NeuralLstmState*>(cur[i]),
                                           next ? static_cast<NeuralLstmState*>(next[i]) : nullptr,
                                           prev ? static_cast<NeuralLstmState*>(prev[i]) : nullptr,
                                           static_cast<NeuralLstmParams*>(stack->recurrentWeights[i - 1]),
                                           p->clipValue, mask, sk.backprop, p);
                break;
            case NEURAL_LAYER_GRU:
                if (stack->skipPairCount) NeuralNet_addSkipDeltas(cur, i, kind, stack, k);
                NeuralNet_gruBackwardStep(net, i, static_cast<NeuralGruState*>(cur[i]),
                                          next ? static_cast<NeuralGruState*>(next[i]) : nullptr,
                                          prev ? static_cast<NeuralGruState*>(prev[i]) : nullptr,
                                          static_cast<NeuralGruParams*>(stack->recurrentWeights[i - 1]),
                                          p->clipValue, mask, sk.backprop, p);
                break;
            default: break;
        }
    }
}

// Moves, or gathers the gradient for, the embedding row that fed one step. x is the output of
// layer 0, whose deltas must have been filled by a step with backpropToInput set.
void NeuralNet_updateEmbeddingRow(EngineCore*, NeuralNet* net, NeuralNetStack* stack, NeuralVector* x, int32_t row,
                                  bool accumulating, const NeuralTrainingOptions* o) {
    const NeuralKernels* k = &net->kernels;
    const float* mask = stack->dropoutMasks ? stack->dropoutMasks[0] : nullptr;
    // The backward step leaves layer 0 before masking and clipping, so both are done here.
    maskAndClip(k, mask, o->clipValue, {x});
    x->deltas[x->n] = 0.0f;
    const int32_t stride = net->embeddingStride;
    const int32_t width = net->embeddingWidth;
    NeuralMatrix* e = net->embedding;
    // Widened before multiplying: row 70000 with a stride of 40000 gives 2.8 billion, beyond 32
    // bits.
    const int64_t base = static_cast<int64_t>(row) * stride;
    if (accumulating) {
        float* g = e->gradients + base;
        k->vectorAdd(g, x->deltas, stride);
        // Columns from width up to the stride are padding. The kernel adds over the whole stride,
        // so they are set back to zero to stay out of later arithmetic.
        for (int32_t j = width; j < stride; ++j) g[j] = 0.0f;
        net->embeddingDirty[row] = 1;
        return;
    }
    const float eta = o->embeddingLearningRate;
    // A rate of zero freezes the embedding, moments included.
    if (eta == 0.0f) return;
    float* w = e->weights + base;
    const float rho = o->rmsDecay;
    if (rho == 0.0f) {
        k->vectorAxpy(w, x->deltas, eta, stride);
    } else {
        float* m = e->moments + base;
        for (int32_t j = 0; j < stride; ++j) {
            const float d = x->deltas[j];
            // The moment is a running mean of squared deltas. With rho 0.9, an old moment of 0 and
            // d = 2 it becomes 0.4, and the weight moves by about 3.16 times the rate. The epsilon
            // keeps the root away from zero.
            m[j] = d * (1.0f - rho) * d + rho * m[j];
            w[j] += (1.0f / sqrtf(m[j] + kNeuralRmsEpsilon)) * d * eta;
        }
    }
    for (int32_t j = width; j < stride; ++j) w[j] = 0.0f;
}

namespace {

// What a step of a driver needs beyond its slot numbers.
struct Driver {
    EngineCore* engine;
    NeuralNet* net;
    NeuralNetStack* stack;
    const int32_t* symbols;
    const NeuralTrainingOptions* options;
    NeuralUpdateParams p;
    bool accumulating;

    void step(int32_t s, bool hasNext, bool hasPrev, NeuralVector* target, int32_t mode, int32_t frame) {
        const int32_t symbol = symbols ? symbols[frame] : -1;
        // An embedding row needs the input's error even if the caller did not ask for it. A
        // negative symbol, or no symbols at all, means there is no row to update. This is set anew
        // for each step, since p is shared by the whole pass.
        p.backpropToInput = options->backpropToInput || symbol >= 0;
        void** cur = NeuralNetStack_slot(stack, s);
        NeuralNet_backwardStep(engine, net, stack, cur, hasNext ? NeuralNetStack_slot(stack, s + 1) : nullptr,
                               hasPrev ? NeuralNetStack_slot(stack, s - 1) : nullptr, target, mode, &p);
        if (symbol >= 0)
            NeuralNet_updateEmbeddingRow(engine, net, stack, outputOf(cur[0], stack->layerKinds[0]), symbol,
                                         accumulating, options);
    }
    void finish() {
        // When accumulating, the gradients stay where they are for a later update.
        if (!accumulating) NeuralNet_applyStackUpdates(net, stack, &p);
    }
};

Driver driver(EngineCore* engine, NeuralNet* net, int32_t s, const int32_t* symbols, const NeuralTrainingOptions* o) {
    return Driver{engine, net, &net->stacks[s], symbols, o, NeuralUpdate_params(o, true),
                  (net->flags & NEURAL_NET_ACCUMULATE) != 0};
}

}  // namespace

void NeuralNet_backwardFramesStack(EngineCore* engine, NeuralNet* net, int32_t stackIndex, int32_t T,
                                   const int32_t* symbols, const NeuralTrainingOptions* options) {
    Driver d = driver(engine, net, stackIndex, symbols, options);
    const int32_t mode = stackIndex == 0 ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
    // Slots count processing steps from 1. Stack 0 reads the frames forwards and any other stack
    // backwards: with T = 5, slot 2 is frame 1 for stack 0 and frame 3 otherwise.
    const auto frameOf = [&](int32_t s) { return stackIndex == 0 ? s - 1 : T - s; };
    if (options->truncation < 0) {
        // Without truncation one pass is enough: each step adds its own target's error to what
        // flows back from later steps.
        for (int32_t s = T; s >= 1; --s)
            d.step(s, s < T, s > 1, &net->frames[frameOf(s)], mode, frameOf(s));
    } else {
        const int32_t window = options->truncation;
        // With truncation each frame's error gets its own pass, going back at most window steps.
        // For window 2, e = 5 visits slots 5, 4 and 3, and e = 2 visits 2 and 1. Only the first
        // slot of a pass sees the target. No next slot is given there, as later slots do not
        // belong to this pass.
        for (int32_t e = 1; e <= T; ++e) {
            NeuralVector* target = &net->frames[frameOf(e)];
            const int32_t low = e - window > 1 ? e - window : 1;
            for (int32_t s = e; s >= low; --s)
                d.step(s, s < e, s > 1, target, s == e ? mode : NEURAL_OUTPUT_NONE, frameOf(s));
        }
    }
    d.finish();
}

void NeuralNet_backwardSequenceStack(EngineCore* engine, NeuralNet* net, NeuralVector* output, int32_t stackIndex,
                                     int32_t T, int32_t m, const int32_t* symbols,
                                     const NeuralTrainingOptions* options) {
    Driver d = driver(engine, net, stackIndex, symbols, options);
    const int32_t mode = stackIndex == 0 ? NEURAL_OUTPUT_SET : NEURAL_OUTPUT_ADD;
    int32_t K = m < T ? m : T;
    // The step itself comes on top of the truncation: T = 10, m = 6 and truncation 3 give K = 4,
    // so slots 10 down to 7 are visited. If m is 0 the loop does not run.
    if (options->truncation >= 0 && options->truncation + 1 < K) K = options->truncation + 1;
    const int32_t earliest = T - K + 1;
    const int32_t lastSlot = d.stack->ringSize - 1;
    for (int32_t s = T; s >= earliest; --s) {
        int32_t stepMode;
        // A summed output took a share from every step, so its deltas enter at every step. The
        // stack's own mode is kept for the last one visited, so for stack 0 it is used just once.
        // Otherwise the output hangs on step T alone, and earlier steps get error only through
        // time.
        if (net->outputKind == NEURAL_LAYER_DENSE_SUMMED)
            stepMode = s == earliest ? mode : NEURAL_OUTPUT_ADD;
        else
            stepMode = s == T ? mode : NEURAL_OUTPUT_NONE;
        d.step(s, s < lastSlot, s > 1, output, stepMode, stackIndex == 0 ? s - 1 : T - s);
    }
    d.finish();
}

}  // namespace qu
