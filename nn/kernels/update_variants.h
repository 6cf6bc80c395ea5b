// The rule and the extra step of each update variant, in slot order. Plain
// data: shared by the portable and the vector update files.
#ifndef QU_NN_UPDATE_VARIANTS_H
#define QU_NN_UPDATE_VARIANTS_H

#include "nn/kernels/neural_kernels.h"

namespace qu {

enum class NeuralUpdateRule { Sgd, Momentum, Rms, Accumulate };
enum class NeuralUpdateExtra { None, Decay, MaxNorm };

struct NeuralUpdateVariantInfo {
    NeuralUpdateRule rule;
    NeuralUpdateExtra extra;
};

// Internal linkage: the vector-instruction files must share no symbol with
// baseline code.
static constexpr NeuralUpdateVariantInfo kNeuralUpdateVariantInfo[kNeuralUpdateVariants] = {
    {NeuralUpdateRule::Sgd, NeuralUpdateExtra::None},
    {NeuralUpdateRule::Sgd, NeuralUpdateExtra::Decay},
    {NeuralUpdateRule::Sgd, NeuralUpdateExtra::MaxNorm},
    {NeuralUpdateRule::Momentum, NeuralUpdateExtra::None},
    {NeuralUpdateRule::Momentum, NeuralUpdateExtra::Decay},
    {NeuralUpdateRule::Momentum, NeuralUpdateExtra::MaxNorm},
    {NeuralUpdateRule::Rms, NeuralUpdateExtra::None},
    {NeuralUpdateRule::Rms, NeuralUpdateExtra::Decay},
    {NeuralUpdateRule::Rms, NeuralUpdateExtra::MaxNorm},
    {NeuralUpdateRule::Accumulate, NeuralUpdateExtra::None},
};

}  // namespace qu

#endif
