// Connectionist temporal classification in scaled probabilities: forward and
// backward values are plain probabilities, each frame divided by its largest
// value to stay in range, every value floored at DBL_MIN.
//
// Every routine scores the label sequence labels[0..labelCount-1] (classes
// 0..K-2; K - 1 is the blank) against the network's frames. The training
// routines replace units 0..K-1 of every frame's deltas plane with the
// posterior minus the output (the negative gradient of the loss with respect
// to the softmax input); the loss routines write no delta. The loss is
// -ln P in nats, written when outLoss is not NULL; the entropy routines also
// write the path entropy when both pointers are given. The constrained
// variants take one class per frame: a label state is open at frame t only
// when the label is frameClasses[t] and, with constrainSegmentStarts, frame t
// is not the first of its class run. The entropy weight w of the training
// routines adds w times the derivative of the path entropy to the deltas, so
// that training lowers loss - w * entropy; the loss routines ignore it.
//
// Kept on purpose:
// - The loss is capped at -ln(DBL_MIN) = 708.3964185322641: a label sequence
//   whose probability is DBL_MIN or less, or that no path can produce, scores
//   the cap. The loss routines then answer true; when no state reaches the
//   end (more labels than frames) the entropy written is ln(DBL_MIN) =
//   -708.3964185322641.
// - Because every value in the window is floored at DBL_MIN rather than
//   zero, the training routines answer true for a label sequence that no
//   path can produce (such as two equal labels over two frames) as long as
//   every frame keeps an open state: they write the capped loss and deltas
//   that push towards the labels. The log-form routines answer false there.
//
// Refused (false, nothing changed, no error recorded, as everywhere in the
// network runtime) before any work: no
// frames, fewer than two classes, no labels, a label at or above the blank,
// missing frame classes in the constrained variants, and a problem whose
// scratch size does not fit a signed 32-bit byte count. When the scratch
// block cannot be grown the answer is false with the out-of-memory error
// recorded. A training routine answers false at the first frame without any
// open state, after replacing the deltas of the frames before it; no result
// is written then. Training callers ensure labelCount <= frameCount.
#pragma once

#include <cstdint>

#include "nn/ctc/ctc_lattice.h"

namespace qu {

bool NeuralNet_ctcScaledTrain(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                              double* outLoss);
bool NeuralNet_ctcScaledTrainConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                         int32_t labelCount, const uint32_t* frameClasses,
                                         uint8_t constrainSegmentStarts, double* outLoss);
bool NeuralNet_ctcScaledTrainEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                     int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy);
bool NeuralNet_ctcScaledTrainConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                                int32_t labelCount, const uint32_t* frameClasses,
                                                uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                                double* outEntropy);

bool NeuralNet_ctcScaledLoss(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                             double* outLoss);
bool NeuralNet_ctcScaledLossConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                        int32_t labelCount, const uint32_t* frameClasses,
                                        uint8_t constrainSegmentStarts, double* outLoss);
bool NeuralNet_ctcScaledLossEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                    int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy);
bool NeuralNet_ctcScaledLossConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                               int32_t labelCount, const uint32_t* frameClasses,
                                               uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                               double* outEntropy);

}  // namespace qu
