/* Quillora engine: the recurrent network class (type QU_TYPE_NEURAL_NET).
 * A caller creates a network by type id, empty or from a NeuralNetConfig,
 * reaches the NeuralNetMethods table in word 0 of the object and calls its
 * slots with the engine core first and the network second. */
#ifndef QUILLORA_NN_H
#define QUILLORA_NN_H

#include "quillora_types.h"
#include "quillora_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Layer kinds. */
enum {
    /* The numbers are fixed values with a gap: 5 and 6 name no layer kind. Test a kind against
       these constants one by one, because a range check from 1 to 7 would also let 5 and 6
       through. */
    NEURAL_LAYER_DENSE = 1,
    NEURAL_LAYER_RECURRENT = 2,
    NEURAL_LAYER_LSTM = 3,
    NEURAL_LAYER_DENSE_SUMMED = 4, /* output layer only */
    NEURAL_LAYER_GRU = 7
};

/* LSTM layer flags; bits above the low four are ignored. */
enum {
    /* The low two bits hold a number, not two flags, so read the variant as flags & 3 and compare
       it with 0, 1 or 2. The two gate bits then combine freely with it: a flag word of 6 is 4 | 2,
       an unsquashed cell without an input gate. */
    NEURAL_LSTM_VARIANT_MASK = 3, /* 0 squash both, 1 candidate unsquashed, 2 cell unsquashed */
    NEURAL_LSTM_NO_INPUT_GATE = 4,
    NEURAL_LSTM_NO_OUTPUT_GATE = 8
};

/* Activation kinds; 3 and 7 only for the output layer. */
enum {
    NEURAL_ACT_IDENTITY = 0,
    NEURAL_ACT_TANH = 1,
    NEURAL_ACT_LOGISTIC = 2,
    /* Rejected for hidden layers, like NEURAL_ACT_PER_UNIT: both describe the output layer alone. */
    NEURAL_ACT_SOFTMAX = 3,
    NEURAL_ACT_SOFTPLUS = 4,
    NEURAL_ACT_RELU = 5,
    NEURAL_ACT_SIGN = 6,
    /* Needs NeuralNetConfig.outputUnitKinds, which must be given with this kind and left out with
       any other. */
    NEURAL_ACT_PER_UNIT = 7,
    NEURAL_ACT_SOFTSIGN = 8,
    NEURAL_ACT_SOFTSIGN_TANH = 9,
    /* Besides NEURAL_ACT_LOGISTIC, the one kind that gateActivation accepts. */
    NEURAL_ACT_FAST_SIGMOID = 10,
    NEURAL_ACT_ELU = 11,
    NEURAL_ACT_LEAKY_RELU = 12,
    NEURAL_ACT_SWISH = 13
};

/* Kernel levels: 0 picks by the processor (never 4). */
enum {
    NEURAL_SIMD_AUTO = 0,
    NEURAL_SIMD_SCALAR = 1, /* width 1 */
    NEURAL_SIMD_SSE2 = 2,   /* width 4 */
    NEURAL_SIMD_AVX8 = 3,   /* width 8 */
    /* NEURAL_SIMD_AUTO does not choose this level even where the processor could run it, so a
       caller who wants width 16 has to name it. */
    NEURAL_SIMD_AVX16 = 4   /* width 16, only on request */
};

/* Weight initialisation methods (slots 29 and 30). */
enum {
    NEURAL_INIT_GAUSSIAN = 0,
    NEURAL_INIT_UNIFORM = 1,
    NEURAL_INIT_IDENTITY = 2
};

/* The network's flag word. */
enum {
    /* Each value here is a single bit, so states combine: a word of 5 is 4 | 1, prepared and in
       inference mode. Set and clear them with masks; assigning one value would drop the others. */
    NEURAL_NET_INFERENCE_MODE = 1,
    NEURAL_NET_STREAM_START = 2,
    NEURAL_NET_PREPARED = 4,
    NEURAL_NET_ACCUMULATE = 8
};

/* Two 32-bit integers without padding, so an array of pairs is a plain run of integers: pair i has
   its from at byte 8 x i and its to at 8 x i + 4. */
typedef struct NeuralSkipPair {
    int32_t from;
    int32_t to;
} NeuralSkipPair;

/* The parameter block of the parameter constructor. */
typedef struct NeuralNetConfig {
    /* This count and layerCount fill the first eight bytes together, which puts the first pointer
       at offset 8 with no padding. */
    int32_t stackCount; /* 1, or 2 for a second stack that runs backward in time */
    int32_t layerCount; /* at least 2: input, hidden layers, output */
    /* Holds NEURAL_LAYER_ values. The arrays in this block are bare pointers with no lengths of
       their own, so whoever changes layerCount has to resize the per-layer arrays with it. */
    const uint32_t* layerKinds;
    /* Carries the NEURAL_LSTM_ bits for LSTM layers. */
    const uint32_t* layerFlags; /* or NULL */
    const int32_t* layerSizes;
    const uint32_t* activationKinds;
    const uint32_t* outputUnitKinds; /* exactly when the output activation is 7 */
    /* Takes NEURAL_ACT_LOGISTIC or NEURAL_ACT_FAST_SIGMOID. A block cleared to zero still needs
       this field filled in, because 0 is NEURAL_ACT_IDENTITY and is not accepted for gates. */
    uint32_t gateActivation;         /* 2 or 10 */
    int32_t mergeArity;              /* 0 */
    const int32_t* mergeTable;
    int32_t embeddingRows;
    int32_t embeddingWidth;
    /* A NEURAL_SIMD_ value; 0 leaves the choice to the processor check. The setSimdLevel slot
       takes the same kind of value on an existing network. */
    uint32_t simdLevel;
    uint32_t randomSeed;
    const NeuralSkipPair* skipPairs; /* NULL when skipPairCount is 0 */
    /* Ends at byte 92; four bytes of tail padding bring the block to 96, a multiple of its 8-byte
       alignment. */
    int32_t skipPairCount;
} NeuralNetConfig;

/* Training options. momentum excludes rmsDecay and weightDecay excludes
 * maxNorm (a NaN counts as set), and 1 - learningRate x weightDecay must not
 * be 0: every training method refuses other options. Single-step training
 * (slots 13 and 14) gathers LSTM peephole gradients without applying them;
 * the next sequence or frame call, or applyAccumulatedUpdates, applies them
 * with the other gradients. With a summed output layer the single-frame
 * methods add each call's projection to frame 0. */
typedef struct NeuralTrainingOptions {
    /* The product with weightDecay must not be 1. A rate of 0.5 with a decay of 2 gives 1 - 0.5 x
       2 = 0, and the training methods refuse those options. */
    float learningRate;
    /* Leave rmsDecay at 0 when this is set, and the reverse. A NaN left in either field counts as
       set, so uninitialised options can be refused even if the caller meant to use only one of
       them. */
    float momentum;
    float weightDecay;
    float maxNorm;
    float rmsDecay;
    float clipValue;
    float embeddingLearningRate;
    /* Indexed by layer within a stack, not across stacks: with four layers and two stacks it holds
       four probabilities, not eight. */
    const float* dropout; /* NULL, or one probability per layer of a stack */
    uint8_t backpropToInput;
    /* The whole sequence has to be asked for explicitly: clearing the options to zero leaves 0
       here, not -1. */
    int32_t truncation; /* -1 for the whole sequence */
} NeuralTrainingOptions;

/* The float is followed by four bytes of padding so that the pointer starts at 8; the two flag
   bytes sit at 16 and 17, and tail padding fills the block to 24. */
typedef struct NeuralCtcOptions {
    float entropyWeight;
    const uint32_t* frameClasses; /* or NULL */
    /* Selects the log form in place of the scaled one. The choice affects more than arithmetic:
       for a label sequence that no path can produce, the log form reports failure where the scaled
       form can report success with the capped loss. */
    uint8_t logSpace;
    uint8_t constrainSegmentStarts;
} NeuralCtcOptions;

/* The CTC loss is capped at -ln(DBL_MIN) = 708.396 nats. Training in the
 * scaled form answers true even for a label sequence that no path can
 * produce (with the capped loss); the log form answers false, and so does
 * trainCtc, with the parameters unchanged. */
typedef struct NeuralCtcResult {
    /* Natural logarithm, so a label sequence of probability 0.5 costs about 0.693. A value at the
       cap says only that the probability was about 2.2e-308 or lower, so do not compare two capped
       losses as if they were measured. */
    double loss; /* nats */
    double entropy;
} NeuralCtcResult;

/* These checks fix the layouts that caller and engine must agree on, since the blocks pass between
   them as raw memory. The sizes and offsets assume 8-byte pointers, so a build with 4-byte
   pointers stops here. */
QU_STATIC_ASSERT(sizeof(NeuralSkipPair) == 8, "NeuralSkipPair layout");
QU_STATIC_ASSERT(sizeof(NeuralNetConfig) == 96, "NeuralNetConfig is 96 bytes");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, layerKinds) == 8, "NeuralNetConfig layout");
/* Two 32-bit counts take 8 bytes and four pointers take 32, which gives 40. Inserting a field
   earlier in the block would move this offset and break existing callers. */
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, outputUnitKinds) == 40, "NeuralNetConfig layout");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, gateActivation) == 48, "NeuralNetConfig layout");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, mergeTable) == 56, "NeuralNetConfig layout");
/* The four 32-bit fields from here to randomSeed fill bytes 64 to 79, so skipPairs follows at 80
   without padding. */
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, embeddingRows) == 64, "NeuralNetConfig layout");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, simdLevel) == 72, "NeuralNetConfig layout");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, skipPairs) == 80, "NeuralNetConfig layout");
QU_STATIC_ASSERT(offsetof(NeuralNetConfig, skipPairCount) == 88, "NeuralNetConfig layout");
/* Seven floats end at 28, padding reaches 32 for the dropout pointer, the byte at 40 is padded to
   44, and truncation ends the block at 48. */
QU_STATIC_ASSERT(sizeof(NeuralTrainingOptions) == 48, "NeuralTrainingOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralTrainingOptions, dropout) == 32, "NeuralTrainingOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralTrainingOptions, backpropToInput) == 40, "NeuralTrainingOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralTrainingOptions, truncation) == 44, "NeuralTrainingOptions layout");
QU_STATIC_ASSERT(sizeof(NeuralCtcOptions) == 24, "NeuralCtcOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralCtcOptions, frameClasses) == 8, "NeuralCtcOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralCtcOptions, logSpace) == 16, "NeuralCtcOptions layout");
QU_STATIC_ASSERT(offsetof(NeuralCtcOptions, constrainSegmentStarts) == 17, "NeuralCtcOptions layout");
QU_STATIC_ASSERT(sizeof(NeuralCtcResult) == 16, "NeuralCtcResult layout");

/* Method-table slots (slot 1 is the type record). */
enum {
    /* Each number is an index in pointer-sized words into the method table, and must match the
       position of the corresponding member in NeuralNetMethods. Slot 1 has no constant because it
       holds no method. */
    NEURAL_SLOT_DESTROY = 0,
    NEURAL_SLOT_CLASSIFY_FRAME_FEATURES = 2,
    NEURAL_SLOT_CLASSIFY_SEQUENCE_FEATURES = 3,
    NEURAL_SLOT_CLASSIFY_SEQUENCE_SYMBOLS = 4,
    NEURAL_SLOT_CLASSIFY_SEQUENCES_FEATURES = 5,
    NEURAL_SLOT_LABEL_FRAMES_FEATURES = 6,
    NEURAL_SLOT_LABEL_FRAMES_SYMBOLS = 7,
    NEURAL_SLOT_LABEL_FRAMES_SYMBOLS_FEATURES = 8,
    NEURAL_SLOT_LABEL_FRAMES_SYMBOL_PAIRS = 9,
    NEURAL_SLOT_DECODE_BEST_PATH_FEATURES = 10,
    NEURAL_SLOT_SET_INFERENCE_MODE = 11,
    NEURAL_SLOT_CLEAR_INFERENCE_MODE = 12,
    NEURAL_SLOT_TRAIN_STEP_CLASS_FEATURES = 13,
    NEURAL_SLOT_TRAIN_STEP_VECTOR_FEATURES = 14,
    NEURAL_SLOT_TRAIN_SEQUENCE_CLASS_FEATURES = 15,
    NEURAL_SLOT_TRAIN_SEQUENCE_VECTOR_FEATURES = 16,
    NEURAL_SLOT_TRAIN_SEQUENCES_CLASS_FEATURES = 17,
    NEURAL_SLOT_TRAIN_FRAMES_CLASS_FEATURES = 18,
    NEURAL_SLOT_TRAIN_FRAMES_VECTOR_FEATURES = 19,
    NEURAL_SLOT_TRAIN_FRAMES_CLASS_SYMBOLS = 20,
    NEURAL_SLOT_TRAIN_FRAMES_CLASS_SYMBOLS_FEATURES = 21,
    NEURAL_SLOT_TRAIN_FRAMES_VECTOR_SYMBOLS = 22,
    NEURAL_SLOT_TRAIN_FRAMES_CLASS_SYMBOL_PAIRS = 23,
    NEURAL_SLOT_TRAIN_CTC = 24,
    NEURAL_SLOT_BEGIN_ACCUMULATION = 25,
    NEURAL_SLOT_END_ACCUMULATION = 26,
    NEURAL_SLOT_APPLY_ACCUMULATED_UPDATES = 27,
    NEURAL_SLOT_RESET_GRADIENTS = 28,
    NEURAL_SLOT_INIT_WEIGHTS = 29,
    NEURAL_SLOT_INIT_EMBEDDING = 30,
    NEURAL_SLOT_SCALE_LAYER_WEIGHTS = 31,
    NEURAL_SLOT_GET_PARAMETER_COUNT = 32,
    NEURAL_SLOT_GET_PARAMETER_CHECKSUM = 33,
    NEURAL_SLOT_GET_FRAME_OUTPUTS = 34,
    NEURAL_SLOT_GET_FRAME_DELTAS = 35,
    NEURAL_SLOT_GET_EMBEDDING_ROW = 36,
    NEURAL_SLOT_SET_USER_DATA = 37,
    NEURAL_SLOT_SET_SIMD_LEVEL = 38,
    NEURAL_SLOT_CHECK_INTEGRITY = 39,
    NEURAL_SLOT_PREPARE = 40,
    NEURAL_SLOT_IS_VALID = 41,
    /* Has the same signature as slot 41 but its own position. Removing it would shift slots 43 and
       up for callers that index the table. */
    NEURAL_SLOT_IS_VALID_AGAIN = 42,
    NEURAL_SLOT_EVALUATE_FRAME = 43,
    NEURAL_SLOT_FORWARD_SEQUENCE_FEATURES = 44,
    NEURAL_SLOT_BACKWARD_SEQUENCE = 45,
    NEURAL_SLOT_FORWARD_SEQUENCE_SYMBOLS = 46,
    NEURAL_SLOT_BACKWARD_SEQUENCE_SYMBOLS = 47,
    NEURAL_SLOT_FORWARD_FRAMES_FEATURES = 48,
    NEURAL_SLOT_BACKWARD_FRAMES = 49,
    NEURAL_SLOT_CTC_ON_OUTPUTS = 50,
    /* One more than the last slot. It moves with the enumerators, and the size check on
       NeuralNetMethods fails if a slot is added in only one of the two places. */
    NEURAL_SLOT_COUNT = 51
};

/* Left incomplete here: callers hold pointers only, and cannot take its size, copy it or place it
   on the stack. */
typedef struct NeuralNet NeuralNet;

/* Word 0 of every network. bool results are true on success. */
typedef struct NeuralNetMethods {
    /* Spans two pointer-sized words, which is why the first method after it is slot 2. */
    MethodTable header; /* slots 0 and 1 */
    bool (*classifyFrameFeatures)(EngineCore*, NeuralNet*, const float* features, int32_t featureWidth,
                                  int32_t* outClass, float* outScore);
    bool (*classifySequenceFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                     int32_t featureWidth, int32_t* outClass, float* outScore);
    bool (*classifySequenceSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                    int32_t* outClass, float* outScore);
    /* Each segment has its own feature pointer, so segments need not be adjacent in memory. With
       lengths 3 and 2 and a feature width of 4, the first pointer covers 12 floats and the second
       8. */
    bool (*classifySequencesFeatures)(EngineCore*, NeuralNet*, int32_t segmentCount, const int32_t* segmentLengths,
                                      const float* const* segmentFeatures, int32_t featureWidth, int32_t* outClasses,
                                      float* outScores);
    bool (*labelFramesFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                int32_t featureWidth, int32_t* outClasses, float* outScores);
    bool (*labelFramesSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                               int32_t* outClasses, float* outScores);
    bool (*labelFramesSymbolsFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                       const float* features, int32_t featureWidth, int32_t* outClasses,
                                       float* outScores);
    bool (*labelFramesSymbolPairs)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* forwardSymbols,
                                   const int32_t* backwardSymbols, int32_t* outClasses, float* outScores);
    /* No capacity is passed, so the caller sizes outLabels beforehand. Best-path decoding merges
       repeats and drops blanks, giving at most one label per frame, so frameCount entries are
       enough; outLabelCount tells how many are meaningful. */
    bool (*decodeBestPathFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                   int32_t featureWidth, int32_t* outLabels, float* outScores,
                                   int32_t* outLabelCount);
    bool (*setInferenceMode)(EngineCore*, NeuralNet*);
    bool (*clearInferenceMode)(EngineCore*, NeuralNet*);
    bool (*trainStepClassFeatures)(EngineCore*, NeuralNet*, const float* features, int32_t featureWidth,
                                   int32_t targetClass, float* outProbability, const NeuralTrainingOptions*);
    bool (*trainStepVectorFeatures)(EngineCore*, NeuralNet*, const float* features, int32_t featureWidth,
                                    const float* target, float* outLoss, const NeuralTrainingOptions*);
    bool (*trainSequenceClassFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                       int32_t featureWidth, int32_t targetClass, float* outProbability,
                                       const NeuralTrainingOptions*);
    bool (*trainSequenceVectorFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                        int32_t featureWidth, const float* target, float* outLoss,
                                        const NeuralTrainingOptions*);
    bool (*trainSequencesClassFeatures)(EngineCore*, NeuralNet*, int32_t segmentCount, const int32_t* segmentLengths,
                                        const float* const* segmentFeatures, int32_t featureWidth,
                                        const int32_t* targetClasses, float* outProbabilities,
                                        const NeuralTrainingOptions*);
    bool (*trainFramesClassFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                     int32_t featureWidth, const int32_t* targetClasses, float* outProbabilities,
                                     const NeuralTrainingOptions*);
    /* Takes an array of pointers, one target vector per frame, unlike trainSequenceVectorFeatures,
       which takes one flat vector for the whole sequence. */
    bool (*trainFramesVectorFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                      int32_t featureWidth, const float* const* targets, float* outLosses,
                                      const NeuralTrainingOptions*);
    bool (*trainFramesClassSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                    const int32_t* targetClasses, float* outProbabilities,
                                    const NeuralTrainingOptions*);
    bool (*trainFramesClassSymbolsFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                            const float* features, int32_t featureWidth,
                                            const int32_t* targetClasses, float* outProbabilities,
                                            const NeuralTrainingOptions*);
    bool (*trainFramesVectorSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                     const float* const* targets, float* outLosses, const NeuralTrainingOptions*);
    bool (*trainFramesClassSymbolPairs)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* forwardSymbols,
                                        const int32_t* backwardSymbols, const int32_t* targetClasses,
                                        float* outProbabilities, const NeuralTrainingOptions*);
    /* Labels are unsigned here, while the class targets of the other training methods are signed,
       so the arrays are not interchangeable without a conversion. */
    bool (*trainCtc)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features, int32_t featureWidth,
                     const uint32_t* labels, int32_t labelCount, const NeuralTrainingOptions*,
                     const NeuralCtcOptions*, NeuralCtcResult* outResult);
    bool (*beginAccumulation)(EngineCore*, NeuralNet*);
    bool (*endAccumulation)(EngineCore*, NeuralNet*);
    /* Takes its own options because the update happens here. After single steps on an LSTM
       network, this is the way to apply the gathered peephole gradients without training on
       further data. */
    bool (*applyAccumulatedUpdates)(EngineCore*, NeuralNet*, const NeuralTrainingOptions*);
    bool (*resetGradients)(EngineCore*, NeuralNet*);
    bool (*initWeights)(EngineCore*, NeuralNet*, uint32_t method, float scale);
    bool (*initEmbedding)(EngineCore*, NeuralNet*, uint32_t method, float scale);
    bool (*scaleLayerWeights)(EngineCore*, NeuralNet*, const float* scales);
    /* Returns the count itself, so the rule that true means success does not apply to this slot. */
    int32_t (*getParameterCount)(EngineCore*, NeuralNet*);
    bool (*getParameterChecksum)(EngineCore*, NeuralNet*, uint32_t* outChecksum);
    /* Gives back an address through outPlanes, so pass the address of a float pointer, not a
       buffer to be filled. */
    int32_t (*getFrameOutputs)(EngineCore*, NeuralNet*, float** outPlanes);
    int32_t (*getFrameDeltas)(EngineCore*, NeuralNet*, float** outPlanes);
    float* (*getEmbeddingRow)(EngineCore*, NeuralNet*, int32_t row);
    bool (*setUserData)(EngineCore*, NeuralNet*, const void* data, int32_t size);
    bool (*setSimdLevel)(EngineCore*, NeuralNet*, uint32_t level);
    bool (*checkIntegrity)(EngineCore*, NeuralNet*);
    bool (*prepare)(EngineCore*, NeuralNet*);
    bool (*isValid)(EngineCore*, NeuralNet*);
    bool (*isValidAgain)(EngineCore*, NeuralNet*);
    bool (*evaluateFrame)(EngineCore*, NeuralNet*, const float* features, int32_t featureWidth, int32_t layerLimit);
    bool (*forwardSequenceFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                    int32_t featureWidth);
    /* Receives neither frames nor features, so it depends on what a preceding forward pass left in
       the network. Run forwardSequenceFeatures first. */
    bool (*backwardSequence)(EngineCore*, NeuralNet*, const NeuralTrainingOptions*);
    bool (*forwardSequenceSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols);
    /* Unlike backwardSequence it is handed the input again; pass the same frame count and symbols
       that forwardSequenceSymbols was given. */
    bool (*backwardSequenceSymbols)(EngineCore*, NeuralNet*, int32_t frameCount, const int32_t* symbols,
                                    const NeuralTrainingOptions*);
    bool (*forwardFramesFeatures)(EngineCore*, NeuralNet*, int32_t frameCount, const float* features,
                                  int32_t featureWidth);
    bool (*backwardFrames)(EngineCore*, NeuralNet*, const NeuralTrainingOptions*);
    /* Works on outputs the network already holds, so a forward pass over the frames comes first.
       It takes no training options; those go to backwardFrames or to trainCtc, which covers the
       whole round. */
    bool (*ctcOnOutputs)(EngineCore*, NeuralNet*, const uint32_t* labels, int32_t labelCount,
                         const NeuralCtcOptions*, NeuralCtcResult* outResult);
} NeuralNetMethods;

/* Catches a member added or removed without its enumerator, but not two members swapped, since the
   total stays the same. */
QU_STATIC_ASSERT(sizeof(NeuralNetMethods) == NEURAL_SLOT_COUNT * sizeof(void*), "51 slots");
/* The offset checks from here on are anchors at chosen slots. An insertion between slots 6 and 24
   shows up at trainCtc, but a swap of two methods between anchors passes unnoticed, so compare the
   order with the enumeration by hand. */
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, classifyFrameFeatures) == 2 * sizeof(void*), "slot 2");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, labelFramesFeatures) == 6 * sizeof(void*), "slot 6");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, trainCtc) == 24 * sizeof(void*), "slot 24");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, initWeights) == 29 * sizeof(void*), "slot 29");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, setSimdLevel) == 38 * sizeof(void*), "slot 38");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, evaluateFrame) == 43 * sizeof(void*), "slot 43");
QU_STATIC_ASSERT(offsetof(NeuralNetMethods, ctcOnOutputs) == 50 * sizeof(void*), "slot 50");

/* The method table of a network object (word 0). */
static inline const NeuralNetMethods* NeuralNet_methods(const void* network) {
    /* Reads the first word of the object as a pointer to the table, so network must be non-null
       and point to a constructed network. A typical call is NeuralNet_methods(net)->prepare(core,
       net). */
    return *(const NeuralNetMethods* const*)network;
}

#ifdef __cplusplus
}
#endif

#endif /* QUILLORA_NN_H */
