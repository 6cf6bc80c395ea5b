/* JSON files and configuration bundles as an application loads them:
 * quLoadObjectFromFile and quStoreObjectToFile, with the public headers
 * alone. */
#include <quillora/quillora.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "check.h"

/* Starts as the mkdtemp template and ends as the real name. The 25 characters and the closing zero
   fit in 64 bytes. */
static char directory[64];

static void put(const char* name, const char* content) {
    char file[128];
    snprintf(file, sizeof file, "%s/%s", directory, name);
    FILE* f = fopen(file, "wb");
    CHECK(f != NULL);
    if (!f) return;
    fputs(content, f);
    fclose(f);
}

/* Without a media type the last argument is NULL and the library has to find the format itself.
   The size of all ones goes with text that ends at its zero byte, so no length is counted. */
static ObjectReference* load(ObjectReference* e, const char* name, const char* mediaType) {
    char file[128];
    snprintf(file, sizeof file, "%s/%s", directory, name);
    MemoryStreamParams path = {(const uint8_t*)file, ~(uint64_t)0};
    MemoryStreamParams type = {(const uint8_t*)mediaType, ~(uint64_t)0};
    return quLoadObjectFromFile(e, NULL, &path, mediaType ? &type : NULL);
}

static bool store(ObjectReference* e, ObjectReference* object, const char* name) {
    char file[128];
    snprintf(file, sizeof file, "%s/%s", directory, name);
    MemoryStreamParams path = {(const uint8_t*)file, ~(uint64_t)0};
    return quStoreObjectToFile(e, object, NULL, &path, NULL);
}

int main(void) {
    strcpy(directory, "/tmp/qu-config-api-XXXXXX");
    CHECK(mkdtemp(directory) != NULL);
    ObjectReference* e = quCreateEngine(QU_ENGINE_VERSION, NULL, NULL);
    CHECK(e != NULL);

    /* The three leading bytes are the UTF-8 byte order mark, which the loader must accept. The
       brace ends the last hex escape; a hex digit there would be read as part of it. */
    put("a.json", "\xEF\xBB\xBF{\"k\": [1, 2.5, \"x\"], \"n\": null}");
    ObjectReference* value = load(e, "a.json", NULL);
    CHECK(value && quGetType(e, value) == QU_TYPE_JSON_VALUE);
    CHECK(value && store(e, value, "b.json"));
    ObjectReference* again = load(e, "b.json", NULL);
    CHECK(again && quGetType(e, again) == QU_TYPE_JSON_VALUE);
    const IJsonFunctions* json = quGetInterface(e, QU_TYPE_IJSON);
    CHECK(json && again && json->getType(e, again) == QU_JSON_OBJECT);
    /* The array is cut off after its comma, so the load must give NULL, not a partial value. */
    put("bad.json", "[1,");
    CHECK(load(e, "bad.json", NULL) == NULL);

    put("b.conf", "Bundle-Name: b\n\nName: c\nType: Text\nConfiguration-Script: AddResDir .\n");
    ObjectReference* bundle = load(e, "b.conf", NULL);
    CHECK(bundle && quGetType(e, bundle) == QU_TYPE_CONFIGURATION_BUNDLE);
    /* The .txt name does not tell the format, so the media type is passed. Properties load as a
       configuration bundle too. */
    put("p.txt", "key=value\n");
    ObjectReference* properties = load(e, "p.txt", "text/x-java-properties");
    CHECK(properties && quGetType(e, properties) == QU_TYPE_CONFIGURATION_BUNDLE);
    /* Bundles cannot be stored. */
    CHECK(bundle && !store(e, bundle, "copy.conf"));

    ObjectReference* objects[] = {value, again, bundle, properties};
    /* A load that failed was counted above, so its NULL entry is skipped. References are released
       before the engine is destroyed. */
    for (size_t i = 0; i < sizeof objects / sizeof *objects; ++i)
        if (objects[i]) CHECK(quReleaseObject(e, objects[i]));
    CHECK(quDestroyEngine(e));
    char command[128];
    snprintf(command, sizeof command, "rm -rf '%s'", directory);
    CHECK(system(command) == 0);
    if (failures) fprintf(stderr, "%d checks failed\n", failures);
    return failures ? 1 : 0;
}
