// Placeholders ${name} in script lines and the byte-range replacement
// they grow the line with. Lengths are checked in 64 bits: a line never
// wraps past the 32-bit length of its buffer.
#include <cstring>

#include "core/engine/core_services.h"
#include "core/memory/byte_buffer.h"
#include "document/json/json_store.h"
#include "lang/configuration/configuration_manager.h"

namespace qu {

bool ByteBuffer_replaceRange(EngineCore* engine, ByteBuffer* buffer, uint32_t offset, uint32_t count,
                             const uint8_t* bytes, uint32_t n) {
    if (offset > buffer->length) offset = buffer->length;
    if (count > buffer->length - offset) count = buffer->length - offset;
    uint64_t length = uint64_t(buffer->length) - count + n;
    if (length > UINT32_MAX - 1) return Error_fail(engine, QU_ERR_LIMIT_EXCEEDED);
    if (!ByteBuffer_reserve(engine, 1, buffer, uint32_t(length))) return false;
    uint32_t tail = buffer->length - offset - count;
    if (tail) std::memmove(buffer->bytes + offset + n, buffer->bytes + offset + count, tail);
    if (n) {
        if (bytes) std::memcpy(buffer->bytes + offset, bytes, n);
        else std::memset(buffer->bytes + offset, 0, n);
    }
    buffer->length = uint32_t(length);
    buffer->bytes[buffer->length] = 0;
    return true;
}

namespace {

// Replaces [offset, offset + count) by the value of the variable named by
// the bytes inside the placeholder; its length in *inserted.
bool substituteVariable(EngineCore* engine, ConfigurationManager* manager, ByteBuffer* buffer, uint32_t offset,
                        uint32_t count, uint32_t* inserted) {
    MutexGuard guard(&manager->variablesMutex);
    uint8_t* close = buffer->bytes + offset + count - 1;
    *close = 0;  // the name, NUL-terminated where its brace was
    JsonCell* cell = JsonStore_objectGet(engine, manager->variables, manager->variablesRoot,
                                         reinterpret_cast<const char*>(buffer->bytes + offset + 2));
    *close = '}';
    uint32_t length = 0;
    const uint8_t* value = cell && cell->kind == QU_JSON_STRING ? JsonStore_stringBytes(cell, &length) : nullptr;
    if (value) length = uint32_t(strnlen(reinterpret_cast<const char*>(value), length));
    *inserted = length;
    return ByteBuffer_replaceRange(engine, buffer, offset, count, value, length);
}

}  // namespace

bool ConfigurationManager_expandVariables(EngineCore* engine, ConfigurationManager* manager, ByteBuffer* buffer) {
    uint32_t at = 0;
    while (buffer->bytes && uint64_t(at) + 2 <= buffer->length) {
        auto* open = static_cast<uint8_t*>(std::memchr(buffer->bytes + at, '$', buffer->length - at));
        if (!open) break;
        uint32_t offset = uint32_t(open - buffer->bytes);
        if (offset + 1 >= buffer->length || open[1] != '{') {
            at = offset + 1;
            continue;
        }
        uint8_t* nameBegin = open + 2;
        auto* close = static_cast<uint8_t*>(
            std::memchr(nameBegin, '}', buffer->length - (offset + 2)));
        if (!close || !ConfigurationManager_isValidVariableName(nameBegin, close)) {
            at = offset + 2;
            continue;
        }
        uint32_t inserted = 0;
        if (!substituteVariable(engine, manager, buffer, offset, uint32_t(close - open) + 1, &inserted)) return false;
        at = offset + inserted;  // a value is never expanded again
    }
    return true;
}

}  // namespace qu
