// Connectionist temporal classification in natural logarithms: forward,
// backward and per-frame values are logarithms added with a logarithm of a
// sum, without normalisation and without a floor on the recursion (only the
// output logarithms are floored at ln(DBL_MIN)). -DBL_MAX stands for ln 0.
//
// The routines take the arguments of their scaled counterparts and share
// their meaning, checks and scratch block (nn/ctc/ctc_scaled.h), with these
// differences:
// - A training routine answers false for every label sequence that no path
//   can produce (the first frame whose sum is ln 0), writing no result.
// - The loss is -max(ln(DBL_MIN), ln P): capped at 708.3964185322641, as in
//   the scaled form; a loss routine answers true with the cap.
// - With no path, the entropy written by a loss routine is +infinity.
#pragma once

#include <cstdint>

#include "nn/ctc/ctc_lattice.h"

namespace qu {

// a (+) b and a (x) b of the log form, ln 0 being any value <= -DBL_MAX.
double CtcLog_add(double a, double b);
double CtcLog_multiply(double a, double b);

bool NeuralNet_ctcLogTrain(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                           double* outLoss);
bool NeuralNet_ctcLogTrainConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                      int32_t labelCount, const uint32_t* frameClasses,
                                      uint8_t constrainSegmentStarts, double* outLoss);
bool NeuralNet_ctcLogTrainEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                  int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy);
bool NeuralNet_ctcLogTrainConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                             int32_t labelCount, const uint32_t* frameClasses,
                                             uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                             double* outEntropy);

bool NeuralNet_ctcLogLoss(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                          double* outLoss);
bool NeuralNet_ctcLogLossConstrained(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                     int32_t labelCount, const uint32_t* frameClasses,
                                     uint8_t constrainSegmentStarts, double* outLoss);
bool NeuralNet_ctcLogLossEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                 int32_t labelCount, float entropyWeight, double* outLoss, double* outEntropy);
bool NeuralNet_ctcLogLossConstrainedEntropy(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
                                            int32_t labelCount, const uint32_t* frameClasses,
                                            uint8_t constrainSegmentStarts, float entropyWeight, double* outLoss,
                                            double* outEntropy);

}  // namespace qu
