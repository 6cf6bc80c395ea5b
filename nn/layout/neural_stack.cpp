// Stack construction, the ring of state slots, dropout masks and release.
#include "nn/layout/neural_stack.h"

#include <initializer_list>
#include <cstring>

#include "nn/layout/nn_memory.h"

namespace qu {
namespace {

// The size must match the type that the other switches on kind cast to. Any kind other than LSTM
// or GRU is a plain NeuralVector.
uint64_t recordSize(uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: return sizeof(NeuralLstmState);
        case NEURAL_LAYER_GRU: return sizeof(NeuralGruState);
        default: return sizeof(NeuralVector);
    }
}

// Only the LSTM takes the flags, to leave out gates.
bool initRecord(EngineCore* engine, void* record, uint32_t kind, uint32_t flags, int32_t n, int32_t width,
                bool training) {
    switch (kind) {
        case NEURAL_LAYER_LSTM:
            return NeuralLstmState_init(engine, static_cast<NeuralLstmState*>(record), n, width, flags, training);
        case NEURAL_LAYER_GRU:
            return NeuralGruState_init(engine, static_cast<NeuralGruState*>(record), n, width, training);
        default: return NeuralVector_init(engine, static_cast<NeuralVector*>(record), n, width, training);
    }
}

void clearRecord(EngineCore* engine, void* record, uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: NeuralLstmState_clear(engine, static_cast<NeuralLstmState*>(record)); break;
        case NEURAL_LAYER_GRU: NeuralGruState_clear(engine, static_cast<NeuralGruState*>(record)); break;
        default: NeuralVector_clear(engine, static_cast<NeuralVector*>(record)); break;
    }
}

void freeRecord(EngineCore* engine, void* record, uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: NeuralLstmState_free(engine, static_cast<NeuralLstmState*>(record)); break;
        case NEURAL_LAYER_GRU: NeuralGruState_free(engine, static_cast<NeuralGruState*>(record)); break;
        default: NeuralVector_free(engine, static_cast<NeuralVector*>(record)); break;
    }
}

// A plain layer's record is itself the output vector, so other code can read any layer's output
// without knowing its kind.
NeuralVector* outputOf(void* record, uint32_t kind) {
    switch (kind) {
        case NEURAL_LAYER_LSTM: return &static_cast<NeuralLstmState*>(record)->output;
        case NEURAL_LAYER_GRU: return &static_cast<NeuralGruState*>(record)->output;
        default: return static_cast<NeuralVector*>(record);
    }
}

// Steps in bytes, since the record size depends on the kind.
char* recordAt(void* block, uint32_t kind, int32_t index) {
    return static_cast<char*>(block) + recordSize(kind) * static_cast<uint64_t>(index);
}

// Frees records [from, to) of one layer's block.
void freeRecords(EngineCore* engine, void* block, uint32_t kind, int32_t from, int32_t to) {
    for (int32_t t = from; t < to; ++t) freeRecord(engine, recordAt(block, kind, t), kind);
}

// A null source gives a zeroed array, so a null result means only that the allocation failed.
// Callers use this for optional flags and for empty pointer tables.
template <typename T>
T* copyArray(EngineCore* engine, const T* source, int64_t count) {
    T* copy = static_cast<T*>(NeuralMemory_allocateZeroed(engine, sizeof(T) * static_cast<uint64_t>(count)));
    if (copy && source) std::memcpy(copy, source, sizeof(T) * static_cast<uint64_t>(count));
    return copy;
}

void freeParameters(EngineCore* engine, NeuralNetStack* stack) {
    for (int32_t i = 0; i < stack->layerCount; ++i) {
        // Entry i holds the weights leading into layer i + 1, hence that layer's kind. The kinds
        // array has layerCount + 1 entries, so the index stays in range.
        const uint32_t kind = stack->layerKinds[i + 1];
        for (void** side : {stack->inputWeights, stack->recurrentWeights}) {
            // After a failed init a table or a single entry may be missing.
            if (!side || !side[i]) continue;
            switch (kind) {
                case NEURAL_LAYER_LSTM: NeuralLstmParams_free(engine, static_cast<NeuralLstmParams*>(side[i])); break;
                case NEURAL_LAYER_GRU: NeuralGruParams_free(engine, static_cast<NeuralGruParams*>(side[i])); break;
                default: NeuralMatrix_free(engine, static_cast<NeuralMatrix*>(side[i])); break;
            }
            // The planes inside the record went first; this frees the record itself.
            NeuralMemory_free(engine, side[i]);
        }
    }
    NeuralMemory_free(engine, stack->inputWeights);
    NeuralMemory_free(engine, stack->recurrentWeights);
}

}  // namespace

NeuralVector* NeuralNetStack_outputVector(const NeuralNetStack* stack, int32_t layer, int32_t slot) {
    // The ring is ordered by slot, then layer: with 3 layers, slot 2 and layer 1 is entry 7.
    return outputOf(stack->ring[static_cast<int64_t>(slot) * stack->layerCount + layer], stack->layerKinds[layer]);
}

// Takes one kind, size and flag word per layer including the last, but layerCount is one less: 4
// kinds give 3 state layers and 3 sets of weights between neighbours. flags may be null, which
// means all zero. The arrays are copied, so the caller keeps its own.
bool NeuralNetStack_init(EngineCore* engine, NeuralNetStack* stack, int32_t kindCount, const uint32_t* kinds,
                         const int32_t* sizes, const uint32_t* flags, const NeuralSkipPair* skipPairs,
                         int32_t skipCount, int32_t width, bool training) {
    *stack = NeuralNetStack{};
    if (kindCount < 2 || !kinds || !sizes || skipCount < 0) return false;
    // The count and the pointer must agree: pairs without a count are refused as well as a count
    // without pairs.
    if ((skipCount > 0) != (skipPairs != nullptr)) return false;
    stack->layerCount = kindCount - 1;
    stack->layerKinds = copyArray(engine, kinds, kindCount);
    stack->layerFlags = copyArray(engine, flags, kindCount);
    if (skipCount > 0) {
        stack->skipPairs = copyArray(engine, skipPairs, skipCount);
        stack->skipPairCount = skipCount;
    }
    // The chain stops at the first failure. The kinds and flags must come first, because building
    // the states reads them.
    const bool ok = stack->layerKinds && stack->layerFlags && (skipCount == 0 || stack->skipPairs) &&
                    NeuralNetStack_initStates(engine, stack, sizes, width, training) &&
                    NeuralNetStack_initParameters(engine, stack, sizes, width, training) &&
                    (stack->dropoutMasks = copyArray<float*>(engine, nullptr, stack->layerCount)) != nullptr;
    // Any failure releases the partly built stack, parameters included, and leaves it zeroed.
    if (!ok) NeuralNetStack_free(engine, stack, false);
    return ok;
}

bool NeuralNetStack_initStates(EngineCore* engine, NeuralNetStack* stack, const int32_t* sizes, int32_t width,
                               bool training) {
    const int32_t layers = stack->layerCount;
    stack->ring = copyArray<void*>(engine, nullptr, layers);
    if (!stack->ring) return false;
    stack->ringCapacity = 1;  // so that a failure below frees what was built
    for (int32_t i = 0; i < layers; ++i) {
        const uint32_t kind = stack->layerKinds[i];
        void* record = NeuralMemory_allocateZeroed(engine, recordSize(kind));
        if (!record) return false;
        // Stored before it is initialised, so that NeuralNetStack_free finds the record if the
        // next step fails.
        stack->ring[i] = record;
        if (!initRecord(engine, record, kind, stack->layerFlags[i], sizes[i], width, training)) return false;
        clearRecord(engine, record, kind);
    }
    stack->ringIndex = 0;
    stack->ringSize = 1;
    stack->states = stack->ring;
    return true;
}

// Releases whatever is present, so it also serves a stack whose init stopped half way. With
// keepParameters the weights survive but their pointers in the stack are still zeroed, so the
// caller must hold them elsewhere beforehand.
void NeuralNetStack_free(EngineCore* engine, NeuralNetStack* stack, bool keepParameters) {
    if (stack->ring) {
        for (int32_t i = 0; i < stack->layerCount; ++i) {
            // The first layerCount ring entries are slot 0, and these are also the starts of each
            // layer's block. Later entries point inside those blocks and must not be freed.
            void* block = stack->ring[i];
            if (!block) continue;
            // Goes by capacity, not ringSize: after shrinking, the unused slots still own their
            // planes.
            freeRecords(engine, block, stack->layerKinds[i], 0, stack->ringCapacity);
            NeuralMemory_free(engine, block);
        }
        NeuralMemory_free(engine, stack->ring);
    }
    // Must run before layerKinds is freed, since the kinds decide how each parameter record is
    // released.
    if (!keepParameters && stack->layerKinds) freeParameters(engine, stack);
    NeuralMemory_free(engine, stack->layerKinds);
    NeuralMemory_free(engine, stack->layerFlags);
    NeuralMemory_free(engine, stack->dropoutMasks);
    RandomService_alignedFree(engine, stack->dropoutBuffer);
    NeuralMemory_free(engine, stack->skipPairs);
    *stack = NeuralNetStack{};
}

// Sets the number of slots in use and restarts at slot 0. Memory only grows: going from 5 slots to
// 2 keeps all 5 records, and a later return to 5 allocates nothing. Growing from 2 to 5
// initialises records 2 to 4 and moves 0 and 1 over.
bool NeuralNetStack_resizeRing(EngineCore* engine, NeuralNetStack* stack, int32_t slots, int32_t width,
                               bool training) {
    if (slots < 1 || slots > kNeuralMaxRingSlots || stack->ringSize < 1 || stack->layerCount < 1) return false;
    const int32_t layers = stack->layerCount;
    const int32_t old = stack->ringCapacity;
    if (slots > old) {
        // Build everything new first, so that a failure leaves the old ring.
        void** ring = copyArray<void*>(engine, nullptr, static_cast<int64_t>(slots) * layers);
        void** blocks = copyArray<void*>(engine, nullptr, layers);
        bool ok = ring && blocks;
        int32_t built = 0;  // layers whose new records are all initialised
        for (int32_t i = 0; ok && i < layers; ++i) {
            const uint32_t kind = stack->layerKinds[i];
            blocks[i] = NeuralMemory_allocateZeroed(engine, recordSize(kind) * static_cast<uint64_t>(slots));
            ok = blocks[i] != nullptr;
            // The stack does not store the layer sizes, so the unit count is read from slot 0.
            const int32_t n = NeuralNetStack_outputVector(stack, i, 0)->n;
            // Declared outside the loop to tell the cleanup how far it got. After a failure t is
            // one past the failing record, which is then freed with the rest although it holds no
            // planes.
            int32_t t = old;
            for (; ok && t < slots; ++t)
                ok = initRecord(engine, recordAt(blocks[i], kind, t), kind, stack->layerFlags[i], n, width, training);
            if (!ok && blocks[i]) freeRecords(engine, blocks[i], kind, old, t);
            if (ok) ++built;
        }
        if (!ok) {
            for (int32_t i = 0; blocks && i < layers; ++i) {
                // Layers before the failing one have all their new records. The failing layer has
                // freed its own already, so only its block is left.
                if (i < built) freeRecords(engine, blocks[i], stack->layerKinds[i], old, slots);
                NeuralMemory_free(engine, blocks[i]);
            }
            NeuralMemory_free(engine, blocks);
            NeuralMemory_free(engine, ring);
            return false;
        }
        for (int32_t i = 0; i < layers; ++i) {
            const uint32_t kind = stack->layerKinds[i];
            // Moves the old records bit by bit, so the new block takes over their planes. The old
            // block is then freed without freeRecords, which would release planes now in use.
            std::memcpy(blocks[i], stack->ring[i], recordSize(kind) * static_cast<uint64_t>(old));
            NeuralMemory_free(engine, stack->ring[i]);
            for (int32_t t = 0; t < slots; ++t) ring[static_cast<int64_t>(t) * layers + i] = recordAt(blocks[i], kind, t);
        }
        // Only the temporary table goes; the blocks are now reached through ring.
        NeuralMemory_free(engine, blocks);
        NeuralMemory_free(engine, stack->ring);
        stack->ring = ring;
        stack->ringCapacity = slots;
    }
    stack->states = stack->ring;
    stack->ringIndex = 0;
    stack->ringSize = slots;
    // Only slot 0 is cleared. Other slots that existed before keep their old contents.
    for (int32_t i = 0; i < layers; ++i) clearRecord(engine, stack->ring[i], stack->layerKinds[i]);
    return true;
}

// Clears just the slot that states points at, not the whole ring.
bool NeuralNetStack_clearStates(EngineCore* engine, NeuralNetStack* stack) {
    if (stack->ringIndex < 0 || stack->ringSize < 1 || stack->layerCount < 1) return false;
    for (int32_t i = 0; i < stack->layerCount; ++i) clearRecord(engine, stack->states[i], stack->layerKinds[i]);
    return true;
}

// Draws a mask per layer with 1 for a kept unit and 0 for a dropped one. Kept units are not scaled
// up here. A null probabilities array removes all masks.
bool NeuralNetStack_drawDropoutMasks(EngineCore* engine, NeuralNetStack* stack, const float* probabilities,
                                     int32_t width, RandomState* random) {
    const int32_t layers = stack->layerCount;
    // Allocated once with room for every layer's padded length, then reused by later draws.
    if (!stack->dropoutBuffer) {
        int64_t total = 0;
        for (int32_t i = 0; i < layers; ++i) total += NeuralNetStack_outputVector(stack, i, 0)->padded;
        stack->dropoutBuffer = static_cast<float*>(RandomService_alignedAlloc(
            engine, static_cast<uint64_t>(total) * sizeof(float), 4u * static_cast<uint64_t>(width)));
        if (!stack->dropoutBuffer) return false;
    }
    int64_t offset = 0;
    for (int32_t i = 0; i < layers; ++i) {
        const NeuralVector* v = NeuralNetStack_outputVector(stack, i, 0);
        // A null mask marks a layer without dropout; it also removes the mask of an earlier draw.
        stack->dropoutMasks[i] = nullptr;
        if (probabilities && probabilities[i] > 0.0f) {
            float* mask = stack->dropoutBuffer + offset;
            const float p = probabilities[i];
            // With p = 0.3 a draw of 0.2 drops the unit and 0.5 keeps it. Only real units consume
            // random numbers, so the padding width does not alter the sequence.
            for (int32_t k = 0; k < v->n; ++k) mask[k] = p > RandomService_uniform(engine, random) ? 0.0f : 1.0f;
            // The bias element and the padding are never dropped.
            for (int32_t k = v->n; k < v->padded; ++k) mask[k] = 1.0f;
            stack->dropoutMasks[i] = mask;
        }
        // Advances even for layers without a mask, so each layer keeps its own region: padded
        // lengths 8, 16 and 8 start at 0, 8 and 24.
        offset += v->padded;
    }
    return true;
}

}  // namespace qu
