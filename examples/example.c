/* A small application of the engine library, written against the public
 * header only: it creates an engine and an object, builds a small
 * bidirectional LSTM network from a configuration, stores it into memory and
 * loads it back, labels a random sequence with the loaded network, reads an
 * error and destroys what it made. */
#include <quillora/quillora.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MEMORY_STORAGE = 51, NO_SUCH_TYPE = 12345, INPUTS = 6, HIDDEN = 16, CLASSES = 5, FRAMES = 12 };

typedef struct Buffer {
    unsigned char bytes[1 << 16];
    uint64_t size, position;
} Buffer;

static uint64_t writeBytes(const void* data, uint64_t size, void* user) {
    Buffer* b = (Buffer*)user;
    if (size > sizeof b->bytes - b->size) return 0;
    memcpy(b->bytes + b->size, data, (size_t)size);
    b->size += size;
    return size;
}

static uint64_t readBytes(void* data, uint64_t size, void* user) {
    Buffer* b = (Buffer*)user;
    uint64_t left = b->size - b->position;
    if (size > left) size = left;
    memcpy(data, b->bytes + b->position, (size_t)size);
    b->position += size;
    return size;
}

/* Builds, stores, loads and runs the network; false on the first failure. */
static bool runNetwork(ObjectReference* engine) {
    EngineCore* core = QuilloraEngine->resolveEngine(engine, false);
    const uint32_t kinds[3] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_LSTM, NEURAL_LAYER_DENSE};
    const int32_t sizes[3] = {INPUTS, HIDDEN, CLASSES};
    const uint32_t activations[3] = {NEURAL_ACT_IDENTITY, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX};
    NeuralNetConfig config = {0};
    config.stackCount = 2; /* the second stack reads the frames backward */
    config.layerCount = 3;
    config.layerKinds = kinds;
    config.layerSizes = sizes;
    config.activationKinds = activations;
    config.gateActivation = NEURAL_ACT_LOGISTIC;
    config.randomSeed = 2024;

    ObjectReference* built = quCreateObjectEx(engine, QU_TYPE_NEURAL_NET, &config, sizeof config);
    if (!built) return false;
    NeuralNet* net = (NeuralNet*)built->object;
    const NeuralNetMethods* m = NeuralNet_methods(net);
    bool ok = m->initWeights(core, net, NEURAL_INIT_UNIFORM, 1.0f);
    printf("network built: 2 stacks, layers %d-%d(LSTM)-%d, valid %d\n", INPUTS, HIDDEN, CLASSES,
           (int)m->isValid(core, net));

    static Buffer stored;
    ok = ok && quStoreObject(engine, built, writeBytes, &stored);
    quReleaseObject(engine, built);
    if (!ok) return false;
    printf("network stored: %llu bytes\n", (unsigned long long)stored.size);

    ObjectReference* loaded = quLoadObject(engine, readBytes, &stored);
    if (!loaded) return false;
    net = (NeuralNet*)loaded->object;
    m = NeuralNet_methods(net);
    printf("network loaded: type %u, valid %d\n", quGetType(engine, loaded), (int)m->isValid(core, net));

    float features[FRAMES * INPUTS];
    srand(7);
    for (int i = 0; i < FRAMES * INPUTS; ++i) features[i] = (float)rand() / (float)RAND_MAX * 2.0f - 1.0f;
    int32_t classes[FRAMES];
    float scores[FRAMES];
    ok = m->labelFramesFeatures(core, net, FRAMES, features, INPUTS, classes, scores);
    if (ok) {
        printf("labelled %d random frames:", FRAMES);
        for (int t = 0; t < FRAMES; ++t) printf(" %d(%.2f)", classes[t], scores[t]);
        printf("\n");
    }
    quReleaseObject(engine, loaded);
    return ok;
}

int main(void) {
    ObjectReference* engine = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    if (!engine) {
        printf("no engine: 0x%08x %s\n", quGetError(NULL), quGetErrorMessage(NULL));
        return 1;
    }
    uint64_t statistics[4];
    if (quGetTypeProperty(engine, 0, QU_ENGINE_PROP_STATISTICS, statistics, sizeof statistics))
        printf("engine created: %llu blocks, %llu bytes\n", (unsigned long long)statistics[2],
               (unsigned long long)statistics[0]);

    ObjectReference* storage = quCreateObject(engine, MEMORY_STORAGE);
    if (storage) {
        uint32_t references = 0;
        quGetProperty(engine, storage, QU_PROP_EXTERNAL_REFERENCE_COUNT, &references, sizeof references);
        printf("object of type %u, %u reference\n", quGetType(engine, storage), references);
        quReleaseObject(engine, storage);
    }

    if (!runNetwork(engine)) {
        printf("network failed: error 0x%08x\n", quGetError(engine));
        quDestroyEngine(engine);
        return 1;
    }

    if (!quCreateObject(engine, NO_SUCH_TYPE))
        printf("type %u: error 0x%08x\n", NO_SUCH_TYPE, quGetError(engine));

    if (!quDestroyEngine(engine)) return 1;
    printf("engine destroyed\n");
    return 0;
}
