/* Loads and unloads the library in this process, twice, as a host that
 * opens it at run time does: loading prepares the default engine and the
 * dispatch table, unloading takes them and every component library away. */
#include <quillora/quillora.h>

#include <dlfcn.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The library is reached only through dlsym and these types. A direct call would link the program
   to it, and it would then stay mapped after dlclose. */
typedef ObjectReference* (*CreateEngine)(uint32_t, const void*, const void*);
typedef bool (*DestroyEngine)(ObjectReference*);
typedef uint32_t (*GetError)(ObjectReference*);
typedef void (*SetError)(ObjectReference*, uint32_t);

/* A thread that records an error in the library, then outlives it. */
static pthread_mutex_t gLock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gChanged = PTHREAD_COND_INITIALIZER;
/* Once the thread runs, this is read and written only under gLock. */
static int gStage;  /* 1: the thread has used the library; 2: it is unloaded */
static SetError gSetError;

static void* outliveTheLibrary(void* unused) {
    (void)unused;
    /* Done before stage 1 is announced, while the library is certainly still mapped. */
    gSetError(NULL, QU_ERR_INVALID_STATE);
    pthread_mutex_lock(&gLock);
    gStage = 1;
    pthread_cond_broadcast(&gChanged);
    while (gStage < 2) pthread_cond_wait(&gChanged, &gLock);
    pthread_mutex_unlock(&gLock);
    return NULL; /* its thread-local values must not call into unmapped code */
}

static int fail(const char* what) {
    fprintf(stderr, "load_unload: %s\n", what);
    return 1;
}

static int useOnce(int withThread) {
    void* library = dlopen(QU_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (!library) return fail(dlerror());
    /* The exported symbol is itself a pointer, so dlsym yields the address of that pointer and the
       table is one step further on. */
    const EngineDispatchTable* const* exported = (const EngineDispatchTable* const*)dlsym(library, "QuilloraEngine");
    CreateEngine create = (CreateEngine)dlsym(library, "quCreateEngine");
    DestroyEngine destroy = (DestroyEngine)dlsym(library, "quDestroyEngine");
    GetError getError = (GetError)dlsym(library, "quGetError");
    gSetError = (SetError)dlsym(library, "quSetError");
    if (!exported || !create || !destroy || !getError || !gSetError) return fail("symbols missing");
    pthread_t thread;
    if (withThread) {
        gStage = 0;
        if (pthread_create(&thread, NULL, outliveTheLibrary, NULL) != 0) return fail("thread");
        /* Without this wait the library could be unmapped before the thread has called it. */
        pthread_mutex_lock(&gLock);
        while (gStage < 1) pthread_cond_wait(&gChanged, &gLock);
        pthread_mutex_unlock(&gLock);
    }
    const EngineDispatchTable* dispatch = *exported;
    if (dispatch->magic != QU_ENGINE_DISPATCH_MAGIC || strcmp(dispatch->name, "Engine") != 0 ||
        dispatch->version != QU_ENGINE_VERSION || dispatch->versionAgain != QU_ENGINE_VERSION)
        return fail("dispatch table");
    for (unsigned i = 0; i < QU_FOREIGN_CALL_TYPE_COUNT; ++i)
        if (!dispatch->foreignCallTypes[i]) return fail("foreign-call types");

    /* Set before the engine is created, because creation is what loads the named component. */
    setenv("QUILLORA_COMPONENTS", "Fixture", 1);
    ObjectReference* engine = create(QU_ENGINE_VERSION, NULL, NULL);
    if (!engine) return fail("engine creation");
    if (dispatch->resolveEngine(engine, false) == NULL) return fail("resolving the handle");
    /* RTLD_NOLOAD finds the library only if it is already mapped, but a hit adds a reference. The
       dlclose below gives it back; otherwise the component would still be loaded at the end. */
    void* component = dlopen(QU_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (!component) return fail("component library not loaded");
    dlclose(component);
    /* The order matters: the first destroy succeeds, the second must refuse the dead handle, and
       its error is then read with NULL because no engine is left to ask. */
    if (!destroy(engine) || destroy(engine) || getError(NULL) != QU_ERR_INVALID_ENGINE)
        return fail("engine destruction");
    unsetenv("QUILLORA_COMPONENTS");

    if (dlclose(library) != 0) return fail(dlerror());
    if (dlopen(QU_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD)) return fail("library still loaded");
    if (dlopen(QU_FIXTURE_PATH, RTLD_NOW | RTLD_NOLOAD)) return fail("component library still loaded");
    /* The thread is released only after both libraries are gone, so its exit and thread-local
       cleanup run without them. */
    if (withThread) {
        pthread_mutex_lock(&gLock);
        gStage = 2;
        pthread_cond_broadcast(&gChanged);
        pthread_mutex_unlock(&gLock);
        pthread_join(thread, NULL);
    }
    return 0;
}

int main(void) {
    /* Rounds 0 and 1 show that the library loads again after an unload; round 2 adds the thread. */
    for (int round = 0; round < 3; ++round)
        if (useOnce(round == 2)) return 1;
    return 0;
}
