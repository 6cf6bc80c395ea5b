// The rule and the extra step of each update variant, in slot order. Plain
// data: shared by the portable and the vector update files.
#pragma once

#include "nn/kernels/neural_kernels.h"

namespace qu {

enum class NeuralUpdateRule { kSgd, kMomentum, kRms, kAccumulate };
enum class NeuralUpdateExtra { kNone, kDecay, kMaxNorm };

struct NeuralUpdateVariantInfo {
    NeuralUpdateRule rule;
    NeuralUpdateExtra extra;
};

// Internal linkage: the vector-instruction files must share no symbol with
// baseline code.
static constexpr NeuralUpdateVariantInfo kNeuralUpdateVariantInfo[kNeuralUpdateVariants] = {
    {NeuralUpdateRule::kSgd, NeuralUpdateExtra::kNone},
    {NeuralUpdateRule::kSgd, NeuralUpdateExtra::kDecay},
    {NeuralUpdateRule::kSgd, NeuralUpdateExtra::kMaxNorm},
    {NeuralUpdateRule::kMomentum, NeuralUpdateExtra::kNone},
    {NeuralUpdateRule::kMomentum, NeuralUpdateExtra::kDecay},
    {NeuralUpdateRule::kMomentum, NeuralUpdateExtra::kMaxNorm},
    {NeuralUpdateRule::kRms, NeuralUpdateExtra::kNone},
    {NeuralUpdateRule::kRms, NeuralUpdateExtra::kDecay},
    {NeuralUpdateRule::kRms, NeuralUpdateExtra::kMaxNorm},
    {NeuralUpdateRule::kAccumulate, NeuralUpdateExtra::kNone},
};

}  // namespace qu
