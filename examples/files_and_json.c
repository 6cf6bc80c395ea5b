/* Documents and files from C, with the public header alone: a JSON text is
 * parsed, edited and printed; the printed text is written into an entry of a
 * zip archive and read back through a "zip://" path; a small network is
 * stored to a file and loaded back from it. Every step says what it did;
 * the program answers 0 when all went as it should.
 *
 *   quillora_files_example [DIRECTORY]   (default: a new one under /tmp) */
#include <quillora/quillora.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static ObjectReference* engine;
static const IJsonFunctions* json;
static const ITextPrinterFunctions* printer;
static const IStringPrinterFunctions* strings;
static const IFileSystemFunctions* files;
static const ICallbackStreamFunctions* streams;

/* A NUL-terminated UTF-8 text as the entries take it. */
static MemoryStreamParams text(const char* s) {
    MemoryStreamParams p = {(const uint8_t*)s, UINT64_MAX};
    return p;
}

static int failed(const char* what) {
    printf("%s failed: error 0x%08x %s\n", what, quGetError(engine), quGetErrorMessage(engine));
    return 1;
}

/* The value's JSON text, printed by "%!p" (the value is given by its
 * reference) into a string printer; NULL on failure. The text stays the
 * printer's: it is copied out before the printer goes. */
static char* printed(ObjectReference* value) {
    ObjectReference* out = quCreateObject(engine, QU_TYPE_STRING_PRINTER);
    if (!out) return NULL;
    char* copy = NULL;
    if (printer->printf(engine, out, "%!p", value) && printer->flush(engine, out)) {
        const char* t = (const char*)strings->getText(engine, out);
        copy = t ? strdup(t) : NULL;
    }
    quReleaseObject(engine, out);
    return copy;
}

static int editJson(char** settings) {
    MemoryStreamParams source = text("{\"model\": \"letters\", \"layers\": [4, 12], \"steps\": 100}");
    ObjectReference* doc = json->parse(engine, NULL, &source);
    if (!doc) return failed("parsing");
    /* Setting copies the value: ours is released right after. */
    ObjectReference* steps = json->createInteger(engine, 400);
    MemoryStreamParams key = text("steps");
    bool ok = steps && json->objectSet(engine, doc, NULL, &key, steps);
    quReleaseObject(engine, steps);
    MemoryStreamParams layersKey = text("layers");
    ObjectReference* layers = ok ? json->objectGet(engine, doc, NULL, &layersKey) : NULL;
    ObjectReference* classes = json->createInteger(engine, 4);
    ok = layers && classes && json->arrayInsert(engine, layers, -1, classes);
    quReleaseObject(engine, classes);
    quReleaseObject(engine, layers);
    if (!ok) {
        quReleaseObject(engine, doc);
        return failed("editing");
    }
    *settings = printed(doc);
    quReleaseObject(engine, doc);
    if (!*settings) return failed("printing");
    printf("JSON edited and printed: %s\n", *settings);
    return 0;
}

/* Writes the text into an entry of the archive, reads it back and parses
 * it again: it prints the same. */
static int zipRoundTrip(ObjectReference* fs, const char* directory, const char* settings) {
    char path[512];
    snprintf(path, sizeof path, "zip://%s/settings.zip!/config/settings.json", directory);
    MemoryStreamParams where = text(path);
    ObjectReference* out = files->open(engine, fs, NULL, &where, QU_OPEN_WRITE);
    if (!out) return failed("opening the entry for writing");
    uint64_t length = strlen(settings);
    bool ok = streams->write(engine, out, settings, length) == length;
    quReleaseObject(engine, out); /* the stream closes: the entry and the archive's directory are written */
    if (!ok) return failed("writing the entry");

    ObjectReference* in = files->open(engine, fs, NULL, &where, QU_OPEN_READ);
    if (!in) return failed("opening the entry for reading");
    char back[512];
    uint64_t got = streams->read(engine, in, back, sizeof back - 1);
    quReleaseObject(engine, in);
    if (got == ~(uint64_t)0) return failed("reading the entry");
    back[got] = 0;
    printf("read back from %s: %llu bytes\n", path, (unsigned long long)got);

    MemoryStreamParams again = text(back);
    ObjectReference* reread = json->parse(engine, NULL, &again);
    char* reprinted = reread ? printed(reread) : NULL;
    quReleaseObject(engine, reread);
    bool same = reprinted && strcmp(reprinted, settings) == 0;
    free(reprinted);
    if (!same) return failed("reading the same document");
    printf("the entry parses and prints as the document written\n");
    return 0;
}

/* A network stored to a ".res" file by its extension, and loaded back. */
static int fileRoundTrip(const char* directory) {
    const uint32_t kinds[2] = {NEURAL_LAYER_DENSE, NEURAL_LAYER_DENSE};
    const int32_t sizes[2] = {3, 2};
    const uint32_t activations[2] = {NEURAL_ACT_IDENTITY, NEURAL_ACT_SOFTMAX};
    NeuralNetConfig config = {0};
    config.stackCount = 1;
    config.layerCount = 2;
    config.layerKinds = kinds;
    config.layerSizes = sizes;
    config.activationKinds = activations;
    config.gateActivation = NEURAL_ACT_LOGISTIC;
    ObjectReference* net = quCreateObjectEx(engine, QU_TYPE_NEURAL_NET, &config, sizeof config);
    if (!net) return failed("making the network");
    char path[512];
    snprintf(path, sizeof path, "%s/network.res", directory);
    MemoryStreamParams where = text(path);
    bool stored = quStoreObjectToFile(engine, net, NULL, &where, NULL);
    quReleaseObject(engine, net);
    if (!stored) return failed("storing the network");
    ObjectReference* loaded = quLoadObjectFromFile(engine, NULL, &where, NULL);
    if (!loaded) return failed("loading the network");
    printf("network stored to %s and loaded back: type %u\n", path, quGetType(engine, loaded));
    quReleaseObject(engine, loaded);
    return 0;
}

int main(int argc, char** argv) {
    char scratch[] = "/tmp/quillora-example-XXXXXX";
    const char* directory = argc > 1 ? argv[1] : mkdtemp(scratch);
    if (!directory) return 1;
    engine = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    if (!engine) return failed("making the engine");
    /* The interface tables are the engine's: they stay valid as long as it. */
    json = (const IJsonFunctions*)quGetInterface(engine, QU_TYPE_IJSON);
    printer = (const ITextPrinterFunctions*)quGetInterface(engine, QU_TYPE_ITEXT_PRINTER);
    strings = (const IStringPrinterFunctions*)quGetInterface(engine, QU_TYPE_ISTRING_PRINTER);
    files = (const IFileSystemFunctions*)quGetInterface(engine, QU_TYPE_IFILE_SYSTEM);
    streams = (const ICallbackStreamFunctions*)quGetInterface(engine, QU_TYPE_ICALLBACK_STREAM);
    if (!json || !printer || !strings || !files || !streams) return failed("finding the interfaces");
    /* A file system of its own: native files, and zip archives under "zip://". */
    ObjectReference* fs = quCreateObject(engine, QU_TYPE_FILE_SYSTEM);
    if (!fs) return failed("making a file system");

    char* settings = NULL;
    int result = editJson(&settings);
    if (!result) result = zipRoundTrip(fs, directory, settings);
    if (!result) result = fileRoundTrip(directory);
    free(settings);
    quReleaseObject(engine, fs);
    if (!quDestroyEngine(engine)) return 1;
    if (directory == scratch) {
        char command[600];
        snprintf(command, sizeof command, "rm -rf '%s'", scratch);
        if (system(command) != 0) result = 1;
    }
    if (!result) printf("all done\n");
    return result;
}
