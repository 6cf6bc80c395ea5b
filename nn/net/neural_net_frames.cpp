// Output frames, ring resizing for every stack, and the training state.
#include <cstring>

#include "nn/layout/nn_memory.h"
#include "nn/net/neural_net.h"

namespace qu {
namespace {

// A new stack like `old` at `width`, with or without training planes; the
// parameters are copied row by row, so the widths may differ.
bool rebuildStack(EngineCore* engine, NeuralNet* net, const NeuralNetStack* old, NeuralNetStack* built, int32_t width,
                  bool training, const NeuralVector* outputFrame) {
    // A stack keeps every layer but the last, whose outputs live in the network's frames, so L is
    // one more than layerCount. For layers 4, 8, 3 the loop reads 4 and 8 from the old output
    // vectors and the last entry, 3, comes from net->outputSize.
    const int32_t L = old->layerCount + 1;
    int32_t* sizes = static_cast<int32_t*>(NeuralMemory_allocate(engine, sizeof(int32_t) * static_cast<uint64_t>(L)));
    if (!sizes) return false;
    for (int32_t i = 0; i < old->layerCount; ++i) sizes[i] = NeuralNetStack_outputVector(old, i, 0)->n;
    sizes[L - 1] = net->outputSize;
    const bool ok = NeuralNetStack_init(engine, built, L, old->layerKinds, sizes, old->layerFlags, old->skipPairs,
                                        old->skipPairCount, width, training);
    // The size list is scratch and is released whether or not the init succeeded.
    NeuralMemory_free(engine, sizes);
    if (ok) NeuralNetStack_copyParameterRows(engine, built, old, outputFrame);
    return ok;
}

}  // namespace

// Capacity only grows here: with capacity 5, a call for 3 just sets frameCount to 3. A failed
// growth changes neither the array nor the counts. A successful one moves the vector records, so
// earlier pointers to entries of net->frames no longer hold.
bool NeuralNet_growOutputFrames(EngineCore* engine, NeuralNet* net, int32_t frames) {
    if (frames > net->frameCapacity) {
        const bool training = NeuralNet_isPrepared(net);
        NeuralVector* grown = static_cast<NeuralVector*>(
            NeuralMemory_allocateZeroed(engine, sizeof(NeuralVector) * static_cast<uint64_t>(frames)));
        if (!grown) return false;
        // Only the added slots get buffers. Growing from 2 to 5 with a failure at slot 3 leaves t
        // at 3, and the cleanup frees slot 2 alone.
        int32_t t = net->frameCapacity;
        for (; t < frames; ++t)
            if (!NeuralVector_init(engine, &grown[t], net->outputSize, net->vectorWidth, training)) break;
        if (t < frames) {
            for (int32_t k = net->frameCapacity; k < t; ++k) NeuralVector_free(engine, &grown[k]);
            NeuralMemory_free(engine, grown);
            return false;
        }
        if (net->frameCapacity > 0)
            std::memcpy(grown, net->frames, sizeof(NeuralVector) * static_cast<uint64_t>(net->frameCapacity));
        // The byte copy handed the old planes to the new records, so only the old array goes, not
        // the vectors in it.
        NeuralMemory_free(engine, net->frames);
        net->frames = grown;
        net->frameCapacity = frames;
    }
    net->frameCount = frames;
    return true;
}

// A value below 1 leaves that kind of buffer alone. The first failure returns before later stacks
// or the output frames are touched.
bool NeuralNet_growFrames(EngineCore* engine, NeuralNet* net, int32_t ringSlots, int32_t frames) {
    if (ringSlots >= 1)
        for (int32_t s = 0; s < net->stackCount; ++s)
            if (!NeuralNetStack_resizeRing(engine, &net->stacks[s], ringSlots, net->vectorWidth,
                                           NeuralNet_isPrepared(net)))
                return false;
    return frames < 1 || NeuralNet_growOutputFrames(engine, net, frames);
}

// Everything new is built before anything old is freed, so that a failed
// allocation leaves the network as it was and working.
bool NeuralNet_allocTrainingState(EngineCore* engine, NeuralNet* net) {
    const int32_t width = net->vectorWidth;
    NeuralNetStack* stacks = static_cast<NeuralNetStack*>(
        NeuralMemory_allocateZeroed(engine, sizeof(NeuralNetStack) * static_cast<uint64_t>(net->stackCount)));
    NeuralVector frame{};
    NeuralMatrix* embedding = nullptr;
    uint8_t* dirty = nullptr;
    bool ok = stacks && NeuralVector_init(engine, &frame, net->outputSize, width, true);
    int32_t built = 0;
    for (; ok && built < net->stackCount; ++built)
        ok = rebuildStack(engine, net, &net->stacks[built], &stacks[built], width, true, &frame);
    if (ok && net->embedding) {
        // Computed in 64 bits: 100000 rows of stride 32768 already exceed an int32_t. The width is
        // unchanged, so the matrix can be copied whole, padding included.
        const int64_t count = static_cast<int64_t>(net->embeddingRows) * net->embeddingStride;
        embedding = static_cast<NeuralMatrix*>(NeuralMemory_allocateZeroed(engine, sizeof(NeuralMatrix)));
        dirty = static_cast<uint8_t*>(NeuralMemory_allocateZeroed(engine, static_cast<uint64_t>(net->embeddingRows)));
        ok = embedding && dirty && NeuralMatrix_init(engine, embedding, count, width, true);
        if (ok) NeuralMatrix_copy(engine, embedding, net->embedding, count);
    }
    if (!ok) {
        // The loop also counts the stack whose rebuild failed, so that one is freed too; the
        // zeroed array gives it a defined state.
        for (int32_t s = 0; stacks && s < built; ++s) NeuralNetStack_free(engine, &stacks[s], false);
        NeuralMemory_free(engine, stacks);
        if (frame.sums) NeuralVector_free(engine, &frame);
        if (embedding) NeuralMatrix_free(engine, embedding);
        NeuralMemory_free(engine, embedding);
        NeuralMemory_free(engine, dirty);
        return false;
    }
    // No step from here on can fail.
    for (int32_t s = 0; s < net->stackCount; ++s) NeuralNetStack_free(engine, &net->stacks[s], false);
    NeuralMemory_free(engine, net->stacks);
    net->stacks = stacks;
    for (int32_t t = 0; t < net->frameCapacity; ++t) NeuralVector_free(engine, &net->frames[t]);
    // The old array is reused and needs at least one slot, which construction provides. The
    // capacity drops to 1 because the records behind it are already freed and must not be copied
    // or freed again.
    net->frames[0] = frame;
    net->frameCapacity = net->frameCount = 1;
    if (embedding) {
        NeuralMatrix_free(engine, net->embedding);
        NeuralMemory_free(engine, net->embedding);
        net->embedding = embedding;
        NeuralMemory_free(engine, net->embeddingDirty);
        net->embeddingDirty = dirty;
    }
    return true;
}

}  // namespace qu
