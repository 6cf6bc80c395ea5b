// The class of networks: the 51-slot method table in slot order, the
// constructors, the stored form's interface and the type record. The
// training slots and the CTC slots answer QU_ERR_NOT_SUPPORTED until
// training is built.
#include <type_traits>

#include "core/engine/core_services.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "nn/evaluate/evaluation.h"
#include "nn/net/neural_net.h"
#include "nn/net/parameter_utilities.h"
#include "nn/storage/neural_net_storage.h"

namespace qu {
namespace {

// A slot that is not built yet: its failure value with QU_ERR_NOT_SUPPORTED.
template <typename Result, typename... Args>
Result notSupported(EngineCore* engine, NeuralNet*, Args...) {
    if constexpr (std::is_pointer_v<Result>)
        return Error_fail<Result>(engine, QU_ERR_NOT_SUPPORTED, nullptr);
    else if constexpr (std::is_same_v<Result, int32_t>)
        return Error_fail<Result>(engine, QU_ERR_NOT_SUPPORTED, -1);
    else
        return Error_fail(engine, QU_ERR_NOT_SUPPORTED);
}

using Options = const NeuralTrainingOptions*;
using Features = const float*;
using Symbols = const int32_t*;

const ISerializable kNeuralNetSerializable = {NeuralNet_load, NeuralNet_storageVersion, NeuralNet_store, nullptr};
const ConstructorTable kNeuralNetConstructors = {NeuralNet_construct, NeuralNet_copy, NeuralNet_constructWithConfig};
const ClassTable kNeuralNetClassTable =
    ClassKit_table(ClassKit_instanceSize<NeuralNet>, &kNeuralNetMethods.header, &kNeuralNetConstructors,
                   {.queryInterface = ClassKit_queryOne<kISerializableTypeId, &kNeuralNetSerializable>});

}  // namespace

const NeuralNetMethods kNeuralNetMethods = {
    {NeuralNet_destroy, &kNeuralNetTypeRecord},
    NeuralNet_classifyFrameFeatures,
    NeuralNet_classifySequenceFeatures,
    NeuralNet_classifySequenceSymbols,
    NeuralNet_classifySequencesFeatures,
    NeuralNet_labelFramesFeatures,
    NeuralNet_labelFramesSymbols,
    NeuralNet_labelFramesSymbolsFeatures,
    NeuralNet_labelFramesSymbolPairs,
    NeuralNet_decodeBestPathFeatures,
    NeuralNet_setInferenceMode,
    NeuralNet_clearInferenceMode,
    notSupported<bool, Features, int32_t, int32_t, float*, Options>,                       // 13 trainStepClass
    notSupported<bool, Features, int32_t, Features, float*, Options>,                      // 14 trainStepVector
    notSupported<bool, int32_t, Features, int32_t, int32_t, float*, Options>,              // 15 trainSequenceClass
    notSupported<bool, int32_t, Features, int32_t, Features, float*, Options>,             // 16 trainSequenceVector
    notSupported<bool, int32_t, Symbols, const float* const*, int32_t, Symbols, float*, Options>,  // 17
    notSupported<bool, int32_t, Features, int32_t, Symbols, float*, Options>,              // 18 trainFramesClass
    notSupported<bool, int32_t, Features, int32_t, const float* const*, float*, Options>,  // 19 trainFramesVector
    notSupported<bool, int32_t, Symbols, Symbols, float*, Options>,                        // 20
    notSupported<bool, int32_t, Symbols, Features, int32_t, Symbols, float*, Options>,     // 21
    notSupported<bool, int32_t, Symbols, const float* const*, float*, Options>,            // 22
    notSupported<bool, int32_t, Symbols, Symbols, Symbols, float*, Options>,               // 23
    notSupported<bool, int32_t, Features, int32_t, const uint32_t*, int32_t, Options, const NeuralCtcOptions*,
                 NeuralCtcResult*>,                                                         // 24 trainCtc
    notSupported<bool>,                                                                     // 25 beginAccumulation
    notSupported<bool>,                                                                     // 26 endAccumulation
    notSupported<bool, Options>,                                                            // 27 applyAccumulated
    notSupported<bool>,                                                                     // 28 resetGradients
    NeuralNet_initWeights,
    NeuralNet_initEmbedding,
    notSupported<bool, const float*>,                                                       // 31 scaleLayerWeights
    notSupported<int32_t>,                                                                  // 32 getParameterCount
    notSupported<bool, uint32_t*>,                                                          // 33 checksum
    NeuralNet_getFrameOutputs,
    NeuralNet_getFrameDeltas,
    NeuralNet_getEmbeddingRow,
    NeuralNet_setUserData,
    NeuralNet_setSimdLevel,
    notSupported<bool>,                                                                     // 39 checkIntegrity
    notSupported<bool>,                                                                     // 40 prepare
    NeuralNet_isValid,
    NeuralNet_isValid,
    NeuralNet_evaluateFrame,
    NeuralNet_forwardSequenceFeatures,
    notSupported<bool, Options>,                                                            // 45 backwardSequence
    NeuralNet_forwardSequenceSymbols,
    notSupported<bool, int32_t, Symbols, Options>,                                          // 47
    NeuralNet_forwardFramesFeatures,
    notSupported<bool, Options>,                                                            // 49 backwardFrames
    notSupported<bool, const uint32_t*, int32_t, const NeuralCtcOptions*, NeuralCtcResult*>,  // 50 ctcOnOutputs
};

const TypeRecord kNeuralNetTypeRecord = ClassKit_class(kNeuralNetTypeId, QU_TYPE_REF_COUNTED_OBJECT,
                                                       &kNeuralNetClassTable);

}  // namespace qu
