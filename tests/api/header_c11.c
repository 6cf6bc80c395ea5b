/* The public headers are valid C11 together, and their records have their
 * fixed layout (header_alone compiles each on its own). */
#include <quillora/quillora_ids.h>
#include <quillora/quillora_types.h>
#include <quillora/quillora_records.h>
#include <quillora/quillora_streams.h>
#include <quillora/quillora_codec.h>
#include <quillora/quillora_services.h>
#include <quillora/quillora_api.h>
#include <quillora/quillora.h>

/* A component's view of an engine: the dispatch read from the core's head. */
static const CoreServicesFunctions* Core(const EngineCore* engine) {
    return (const CoreServicesFunctions*)quEngineService(engine, QU_SLOT_CORE_SERVICES);
}

int main(void) {
    ObjectReference reference = {0, 0, NULL};
    MemoryFunctions functions = {1, 0, NULL, NULL, NULL, NULL, NULL};
    CodecIterator position = {0, QU_BYTE_ORDER_NONE, QU_CODEC_DEFAULT_REPLACEMENT};
    const CoreServicesFunctions* (*core)(const EngineCore*) = Core;
    return (int)(reference.kind + functions.reserved + (QU_ERR_NONE != 0) + position.offset + (core == NULL));
}
