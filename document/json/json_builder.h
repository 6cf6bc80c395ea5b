// JsonBuilder (type 3011): the IJsonEvents sink that turns parse events
// into cells of its own JsonStore, through a stack of pending values.
#pragma once

#include <quillora/quillora.h>

#include <cstdint>

namespace qu {

constexpr uint32_t kJsonBuilderTypeId = QU_TYPE_JSON_BUILDER;
constexpr uint32_t kJsonValueTypeId = QU_TYPE_JSON_VALUE;

struct JsonBuilderNode {  // one 24-byte unit of the builder's pool
    JsonCell* value;
    JsonBuilderNode* below;
    void* spare;
};
static_assert(sizeof(JsonBuilderNode) == 24, "stack nodes are 24-byte units");

struct JsonBuilder {
    const MethodTable* methods;
    JsonStore* store;
    JsonCellPool pool;
    JsonBuilderNode* top;
};

// {store, value}: what a JsonValue is made from.
struct JsonValueParams {
    JsonStore* store;
    JsonCell* value;
};

struct JsonBuilderFunctions {
    void* (*getResult)(EngineCore* engine, JsonBuilder* builder);
    void (*reset)(EngineCore* engine, JsonBuilder* builder);
};

struct JsonBuilderMethods {
    MethodTable header;
    JsonBuilderFunctions functions;  // 2, 3
};

// The finished value as a new JsonValue holding the store, or NULL.
void* JsonBuilder_getResult(EngineCore* engine, JsonBuilder* builder);
void JsonBuilder_reset(EngineCore* engine, JsonBuilder* builder);

extern const IJsonEvents JsonBuilder_events;
extern const JsonBuilderMethods JsonBuilder_methods;
extern const TypeRecord JsonBuilder_typeRecord;

}  // namespace qu
