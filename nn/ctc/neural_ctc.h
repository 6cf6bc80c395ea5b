// Choosing a CTC routine from a caller's CTC options, as the network's
// training (trainCtc) and scoring (ctcOnOutputs) methods do: logSpace
// non-zero picks the log form, frameClasses non-NULL a constrained variant,
// an entropy weight unequal to 0.0 (NaN included, -0.0 not) an entropy
// variant. The arguments are the fields of the options record in order.
#pragma once

#include <cstdint>

#include "nn/ctc/ctc_lattice.h"
#include "nn/ctc/ctc_log.h"
#include "nn/ctc/ctc_scaled.h"

namespace qu {

// The training routine the options select: replaces the deltas of every
// frame and writes the loss (and the entropy) where the pointers are given.
bool NeuralCtc_train(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                     float entropyWeight, const uint32_t* frameClasses, uint8_t logSpace,
                     uint8_t constrainSegmentStarts, double* outLoss, double* outEntropy);

// The loss routine the options select; the frames are not changed.
bool NeuralCtc_evaluate(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                        float entropyWeight, const uint32_t* frameClasses, uint8_t logSpace,
                        uint8_t constrainSegmentStarts, double* outLoss, double* outEntropy);

}  // namespace qu
