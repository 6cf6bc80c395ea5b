// The class of networks: the 51-slot method table in slot order, the
// constructors, the stored form's interface and the type record.
#include "core/engine/core_services.h"
#include "core/serial/serializable.h"
#include "core/type/class_kit.h"
#include "nn/evaluate/evaluation.h"
#include "nn/integrity/integrity_checks.h"
#include "nn/net/neural_net.h"
#include "nn/net/parameter_utilities.h"
#include "nn/storage/neural_net_storage.h"
#include "nn/train/training.h"

namespace qu {
namespace {

// Entries go by position: load, version, store, and a last slot left null.
const ISerializable kNeuralNetSerializable = {NeuralNet_load, NeuralNet_storageVersion, NeuralNet_store, nullptr};
// By position again: default, copy, then construction from a configuration, the one that also
// takes a size.
const ConstructorTable kNeuralNetConstructors = {NeuralNet_construct, NeuralNet_copy, NeuralNet_constructWithConfig};
// The class table points to the method table, whose header points to the type record, which points
// back to the class table. The extern declarations in neural_net.h let this circle be written,
// since two of the three are defined further down.
const ClassTable kNeuralNetClassTable =
    ClassKit_table(ClassKit_instanceSize<NeuralNet>, &kNeuralNetMethods.header, &kNeuralNetConstructors,
                   {.queryInterface = ClassKit_queryOne<kISerializableTypeId, &kNeuralNetSerializable>});

}  // namespace

// Callers reach a method by its slot, so the order here is the interface. Inserting, dropping or
// swapping an entry redirects the slots it moves, and the compiler objects only where signatures
// differ. NeuralNet_isValid fills two neighbouring slots on purpose of position: removing one
// would shift every entry after it.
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
    NeuralNet_trainStepClassFeatures,
    NeuralNet_trainStepVectorFeatures,
    NeuralNet_trainSequenceClassFeatures,
    NeuralNet_trainSequenceVectorFeatures,
    NeuralNet_trainSequencesClassFeatures,
    NeuralNet_trainFramesClassFeatures,
    NeuralNet_trainFramesVectorFeatures,
    NeuralNet_trainFramesClassSymbols,
    NeuralNet_trainFramesClassSymbolsFeatures,
    NeuralNet_trainFramesVectorSymbols,
    NeuralNet_trainFramesClassSymbolPairs,
    NeuralNet_trainCtc,
    NeuralNet_beginAccumulation,
    NeuralNet_endAccumulation,
    NeuralNet_applyAccumulatedUpdates,
    NeuralNet_resetGradients,
    NeuralNet_initWeights,
    NeuralNet_initEmbedding,
    NeuralNet_scaleLayerWeights,
    NeuralNet_getParameterCount,
    NeuralNet_getParameterChecksum,
    NeuralNet_getFrameOutputs,
    NeuralNet_getFrameDeltas,
    NeuralNet_getEmbeddingRow,
    NeuralNet_setUserData,
    NeuralNet_setSimdLevel,
    NeuralNet_checkIntegrity,
    NeuralNet_prepare,
    NeuralNet_isValid,
    NeuralNet_isValid,
    NeuralNet_evaluateFrame,
    NeuralNet_forwardSequenceFeatures,
    NeuralNet_backwardSequence,
    NeuralNet_forwardSequenceSymbols,
    NeuralNet_backwardSequenceSymbols,
    NeuralNet_forwardFramesFeatures,
    NeuralNet_backwardFrames,
    NeuralNet_ctcOnOutputs,
};

// Ties the type id to its parent type and the class table. The parent matches the record's layout,
// as NeuralNet begins with its RefCountedObject part.
const TypeRecord kNeuralNetTypeRecord = ClassKit_class(kNeuralNetTypeId, QU_TYPE_REF_COUNTED_OBJECT,
                                                       &kNeuralNetClassTable);

}  // namespace qu
