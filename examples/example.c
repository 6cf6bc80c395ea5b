/* A small application of the engine library, written against the public
 * header only: it creates an engine, creates an object, reads an error and
 * destroys what it made. */
#include <quillora/quillora.h>
#include <stdio.h>

enum { MEMORY_STORAGE = 51, NO_SUCH_TYPE = 12345 };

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

    if (!quCreateObject(engine, NO_SUCH_TYPE))
        printf("type %u: error 0x%08x\n", NO_SUCH_TYPE, quGetError(engine));

    if (!quDestroyEngine(engine)) return 1;
    printf("engine destroyed\n");
    return 0;
}
