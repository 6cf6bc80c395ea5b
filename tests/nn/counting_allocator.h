// Counts what the numeric code takes from and gives back to engine memory.
#ifndef QU_TESTS_NN_COUNTING_ALLOCATOR_H
#define QU_TESTS_NN_COUNTING_ALLOCATOR_H

#include <cstdint>
#include <cstdlib>

#include "nn/nn_memory.h"

namespace qu::test {

class CountingAllocator {
public:
    CountingAllocator() {
        current_ = this;
        previous_ = NeuralMemory_setAllocator(&kTable);
    }
    ~CountingAllocator() {
        NeuralMemory_setAllocator(previous_);
        current_ = nullptr;
    }
    int64_t live() const { return live_; }
    int64_t calls() const { return calls_; }
    uint64_t lastSize() const { return lastSize_; }
    void* lastBlock() const { return lastBlock_; }
    // Allocations after the next `n` ones fail.
    void failAfter(int64_t n) { budget_ = n; }

private:
    static void* allocate(EngineCore*, uint64_t size) {
        CountingAllocator* self = current_;
        if (self->budget_ == 0) return nullptr;
        if (self->budget_ > 0) --self->budget_;
        void* block = std::malloc(size);
        if (block) {
            ++self->live_;
            ++self->calls_;
            self->lastSize_ = size;
            self->lastBlock_ = block;
        }
        return block;
    }
    static void release(EngineCore*, void* block) {
        --current_->live_;
        std::free(block);
    }
    static constexpr NeuralAllocator kTable = {allocate, release};
    static inline CountingAllocator* current_ = nullptr;
    const NeuralAllocator* previous_ = nullptr;
    int64_t live_ = 0;
    int64_t calls_ = 0;
    int64_t budget_ = -1;
    uint64_t lastSize_ = 0;
    void* lastBlock_ = nullptr;
};

}  // namespace qu::test

#endif
