/*
 * Dispatches a CTC request to one of sixteen routines. Four tables of function pointers separate
 * training from scoring and the scaled form from the log form, and run picks one of a table's four
 * entries from the entropy weight and the frame classes. The two public functions choose the table
 * and hand on the other arguments unchanged. Nothing is validated or stored here, so a refusal
 * comes from the routine called and its answer is returned as it is.
 */
#include "nn/ctc/neural_ctc.h"

namespace qu {
namespace {

// The four variants of one form and purpose, in the order plain,
// constrained, entropy, constrained with entropy.
struct CtcRoutines {
    // Each field has a signature of its own, so an initializer with two variants swapped does not
    // compile. A training routine placed in a scoring table does compile, and scoring would then
    // overwrite deltas.
    bool (*plain)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, double*);
    bool (*constrained)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, const uint32_t*, uint8_t,
                        double*);
    bool (*entropy)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, float, double*, double*);
    bool (*constrainedEntropy)(EngineCore*, const NeuralCtcNet*, const uint32_t*, int32_t, const uint32_t*, uint8_t,
                               float, double*, double*);
};

constexpr CtcRoutines kScaledTraining{NeuralNet_ctcScaledTrain, NeuralNet_ctcScaledTrainConstrained,
                                      NeuralNet_ctcScaledTrainEntropy, NeuralNet_ctcScaledTrainConstrainedEntropy};
constexpr CtcRoutines kLogTraining{NeuralNet_ctcLogTrain, NeuralNet_ctcLogTrainConstrained,
                                   NeuralNet_ctcLogTrainEntropy, NeuralNet_ctcLogTrainConstrainedEntropy};
constexpr CtcRoutines kScaledScoring{NeuralNet_ctcScaledLoss, NeuralNet_ctcScaledLossConstrained,
                                     NeuralNet_ctcScaledLossEntropy, NeuralNet_ctcScaledLossConstrainedEntropy};
constexpr CtcRoutines kLogScoring{NeuralNet_ctcLogLoss, NeuralNet_ctcLogLossConstrained, NeuralNet_ctcLogLossEntropy,
                                  NeuralNet_ctcLogLossConstrainedEntropy};

// The two choices are independent: weight 0.5 with NULL classes reaches entropy, weight 0 with
// classes reaches constrained. Without frameClasses the value of constrainSegmentStarts has no
// effect.
bool run(const CtcRoutines& routines, EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels,
         int32_t labelCount, float entropyWeight, const uint32_t* frameClasses, uint8_t constrainSegmentStarts,
         double* outLoss, double* outEntropy) {
    const bool entropy = entropyWeight != 0.0f;  // NaN compares unequal, -0.0 equal
    if (frameClasses) {
        if (entropy)
            return routines.constrainedEntropy(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts,
                                               entropyWeight, outLoss, outEntropy);
        return routines.constrained(engine, net, labels, labelCount, frameClasses, constrainSegmentStarts, outLoss);
    }
    if (entropy) return routines.entropy(engine, net, labels, labelCount, entropyWeight, outLoss, outEntropy);
    return routines.plain(engine, net, labels, labelCount, outLoss);
}

}  // namespace

bool NeuralCtc_train(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                     float entropyWeight, const uint32_t* frameClasses, uint8_t logSpace,
                     uint8_t constrainSegmentStarts, double* outLoss, double* outEntropy) {
    return run(logSpace ? kLogTraining : kScaledTraining, engine, net, labels, labelCount, entropyWeight,
               frameClasses, constrainSegmentStarts, outLoss, outEntropy);
}

// A caller that wants the path entropy must pass a non-zero weight here too. With weight zero the
// routine chosen has no entropy output, and outEntropy keeps its old content.
bool NeuralCtc_evaluate(EngineCore* engine, const NeuralCtcNet* net, const uint32_t* labels, int32_t labelCount,
                        float entropyWeight, const uint32_t* frameClasses, uint8_t logSpace,
                        uint8_t constrainSegmentStarts, double* outLoss, double* outEntropy) {
    return run(logSpace ? kLogScoring : kScaledScoring, engine, net, labels, labelCount, entropyWeight, frameClasses,
               constrainSegmentStarts, outLoss, outEntropy);
}

}  // namespace qu
