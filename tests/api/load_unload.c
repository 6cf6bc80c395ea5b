/* Loads and unloads the library in this process, twice, as a host that
 * opens it at run time does: loading prepares the default engine and the
 * dispatch table, unloading takes them and every component library away. */
#include <quillora/quillora.h>

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef ObjectReference* (*CreateEngine)(uint32_t, const void*, const void*);
typedef bool (*DestroyEngine)(ObjectReference*);
typedef uint32_t (*GetError)(ObjectReference*);

static int fail(const char* what) {
    fprintf(stderr, "load_unload: %s\n", what);
    return 1;
}

static int useOnce(void) {
    void* library = dlopen(QU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror());
    const EngineDispatchTable* const* exported = (const EngineDispatchTable* const*)dlsym(library, "QuilloraEngine");
    CreateEngine create = (CreateEngine)dlsym(library, "quCreateEngine");
    DestroyEngine destroy = (DestroyEngine)dlsym(library, "quDestroyEngine");
    GetError getError = (GetError)dlsym(library, "quGetError");
    if (!exported || !create || !destroy || !getError) return fail("symbols missing");
    const EngineDispatchTable* dispatch = *exported;
    if (dispatch->magic != QU_ENGINE_DISPATCH_MAGIC || strcmp(dispatch->name, "Engine") != 0 ||
        dispatch->version != QU_ENGINE_VERSION || dispatch->versionAgain != QU_ENGINE_VERSION)
        return fail("dispatch table");
    for (unsigned i = 0; i < QU_FOREIGN_CALL_TYPE_COUNT; ++i)
        if (!dispatch->foreignCallTypes[i]) return fail("foreign-call types");

    setenv("QUILLORA_COMPONENTS", "Fixture", 1);
    ObjectReference* engine = create(QU_ENGINE_VERSION, NULL, NULL);
    if (!engine) return fail("engine creation");
    if (dispatch->resolveEngine(engine, false) == NULL) return fail("resolving the handle");
    void* component = dlopen(QU_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!component) return fail("component library not loaded");
    dlclose(component);
    if (!destroy(engine) || destroy(engine) || getError(NULL) != QU_ERR_INVALID_ENGINE)
        return fail("engine destruction");
    unsetenv("QUILLORA_COMPONENTS");

    if (dlclose(library) != 0) return fail(dlerror());
    if (dlopen(QU_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD)) return fail("library still loaded");
    if (dlopen(QU_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD)) return fail("component library still loaded");
    return 0;
}

int main(void) {
    for (int round = 0; round < 2; ++round)
        if (useOnce()) return 1;
    return 0;
}
