/* A first application of the engine library, written against the public
 * header only. It teaches a small bidirectional LSTM network to read: each
 * sequence of frames shows some of the letters a, b and c, each letter for a
 * few frames with gaps between them, and the network learns, by
 * connectionist temporal classification (CTC), to give the letters in their
 * order without being told which frames hold which letter. It prints the
 * loss as it falls and what the network reads from sequences it has never
 * seen, stores the trained network and loads it back, and ends with a
 * failure on purpose, to show how errors are read. It answers 0 when the
 * trained network reads every unseen sequence right. */
#include <quillora/quillora.h>
#include <stdio.h>
#include <string.h>

enum {
    LETTERS = 3,             /* a, b, c */
    CLASSES = LETTERS + 1,   /* the last class is CTC's blank: "no letter here" */
    INPUTS = LETTERS + 1,    /* one channel per letter and one for a gap */
    HIDDEN = 12,
    MAX_FRAMES = 24,
    MAX_LABELS = 4,
    TRAINING_SEQUENCES = 16,
    STEPS = 400,
    NO_SUCH_TYPE = 12345
};

/* One sequence: frames of features and the letters they show, in order. */
typedef struct Sequence {
    float features[MAX_FRAMES * INPUTS];
    uint32_t labels[MAX_LABELS];
    int32_t frames, labelCount;
} Sequence;

/* A small generator of our own, so that every run shows the same numbers. */
static uint32_t nextRandom(uint32_t* state) {
    *state = *state * 1664525u + 1013904223u;
    return *state >> 8;
}

/* Two to four letters, each shown for two or three frames, with gaps of one
 * or two frames around them; a little noise on every channel. */
static void makeSequence(Sequence* s, uint32_t* random) {
    memset(s, 0, sizeof *s);
    s->labelCount = 2 + (int32_t)(nextRandom(random) % 3);
    int32_t t = 0;
    for (int32_t k = 0; k < s->labelCount; ++k) {
        const uint32_t letter = nextRandom(random) % LETTERS;
        s->labels[k] = letter;
        for (int32_t gap = 1 + (int32_t)(nextRandom(random) % 2); gap > 0; --gap)
            s->features[t++ * INPUTS + LETTERS] = 1.0f;
        for (int32_t shown = 2 + (int32_t)(nextRandom(random) % 2); shown > 0; --shown)
            s->features[t++ * INPUTS + letter] = 1.0f;
    }
    s->features[t++ * INPUTS + LETTERS] = 1.0f;
    s->frames = t;
    for (int32_t i = 0; i < t * INPUTS; ++i) s->features[i] += 0.1f * ((float)(nextRandom(random) % 1000) / 1000.0f);
}

static void printLetters(const char* what, const int32_t* labels, int32_t count) {
    printf("%s \"", what);
    for (int32_t k = 0; k < count; ++k) putchar('a' + labels[k]);
    printf("\"");
}

/* Sequences the trained network misread. */
static int misread;

/* What the network reads from a sequence, next to the truth. */
static bool readSequence(EngineCore* core, NeuralNet* net, const Sequence* s) {
    int32_t read[MAX_FRAMES], truth[MAX_LABELS], count = 0;
    float scores[MAX_FRAMES];
    if (!NeuralNet_methods(net)->decodeBestPathFeatures(core, net, s->frames, s->features, INPUTS, read, scores,
                                                        &count))
        return false;
    for (int32_t k = 0; k < s->labelCount; ++k) truth[k] = (int32_t)s->labels[k];
    printLetters("  shown", truth, s->labelCount);
    printLetters(", read", read, count);
    const bool right = count == s->labelCount && memcmp(read, truth, sizeof(int32_t) * (size_t)count) == 0;
    printf("%s\n", right ? "" : "  (wrong)");
    misread += !right;
    return true;
}

/* Stored forms go to memory here; files work alike (quStoreObjectToFile). */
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

static bool trainAndRead(ObjectReference* engine) {
    /* Objects are handed out as references; the network's methods take the
     * engine core and the object itself. */
    EngineCore* core = QuilloraEngine->resolveEngine(engine, false);
    const uint32_t kinds[3] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_LSTM, NEURAL_LAYER_DENSE};
    const int32_t sizes[3] = {INPUTS, HIDDEN, CLASSES};
    const uint32_t activations[3] = {NEURAL_ACT_IDENTITY, NEURAL_ACT_TANH, NEURAL_ACT_SOFTMAX};
    NeuralNetConfig config = {0};
    config.stackCount = 2; /* bidirectional: the second stack reads the frames backward */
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
    bool ok = m->initWeights(core, net, NEURAL_INIT_UNIFORM, 0.5f);
    printf("a bidirectional LSTM network: %d inputs, %d LSTM units each way, %d classes, %d parameters\n", INPUTS,
           HIDDEN, CLASSES, (int)m->getParameterCount(core, net));

    static Sequence training[TRAINING_SEQUENCES], unseen[3];
    uint32_t random = 7;
    for (int i = 0; i < TRAINING_SEQUENCES; ++i) makeSequence(&training[i], &random);
    for (int i = 0; i < 3; ++i) makeSequence(&unseen[i], &random);

    printf("before training:\n");
    for (int i = 0; ok && i < 3; ++i) ok = readSequence(core, net, &unseen[i]);

    NeuralTrainingOptions options = {0};
    options.learningRate = 0.05f;
    options.momentum = 0.9f;
    options.truncation = -1; /* back-propagate through the whole sequence */
    NeuralCtcOptions ctc = {0};
    double sum = 0;
    printf("training on %d sequences, the mean CTC loss (nats) of every 50 steps:", TRAINING_SEQUENCES);
    for (int step = 1; ok && step <= STEPS; ++step) {
        const Sequence* s = &training[step % TRAINING_SEQUENCES];
        NeuralCtcResult result;
        ok = m->trainCtc(core, net, s->frames, s->features, INPUTS, s->labels, s->labelCount, &options, &ctc, &result);
        sum += result.loss;
        if (step % 50 == 0) {
            printf(" %.2f", sum / 50);
            sum = 0;
        }
    }
    printf("\n");

    static Buffer stored;
    ok = ok && quStoreObject(engine, built, writeBytes, &stored);
    quReleaseObject(engine, built); /* the last reference: the network goes */
    if (!ok) return false;
    printf("trained network stored (%llu bytes) and loaded back; it reads sequences it never saw:\n",
           (unsigned long long)stored.size);
    ObjectReference* loaded = quLoadObject(engine, readBytes, &stored);
    if (!loaded) return false;
    net = (NeuralNet*)loaded->object;
    misread = 0;
    for (int i = 0; ok && i < 3; ++i) ok = readSequence(core, net, &unseen[i]);
    quReleaseObject(engine, loaded);
    return ok;
}

int main(void) {
    ObjectReference* engine = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    if (!engine) {
        printf("no engine: 0x%08x %s\n", quGetError(NULL), quGetErrorMessage(NULL));
        return 1;
    }
    if (!trainAndRead(engine)) {
        printf("the network failed: error 0x%08x %s\n", quGetError(engine), quGetErrorMessage(engine));
        quDestroyEngine(engine);
        return 1;
    }

    /* Every call that fails answers false or NULL and leaves a code and a
     * message for the calling thread, read until its next call. */
    printf("on purpose, an object of type %d, which no library registered:\n", NO_SUCH_TYPE);
    if (!quCreateObject(engine, NO_SUCH_TYPE)) {
        const uint32_t code = quGetError(engine);
        const char* message = quGetErrorMessage(engine);
        printf("  refused with error 0x%08x%s%s%s\n", code, code == QU_ERR_NO_SUCH_TYPE ? " (QU_ERR_NO_SUCH_TYPE)" : "",
               message && *message ? ": " : "", message ? message : "");
    }

    if (!quDestroyEngine(engine)) return 1;
    printf("engine destroyed\n");
    return misread ? 2 : 0; /* the trained network should read every unseen sequence */
}
