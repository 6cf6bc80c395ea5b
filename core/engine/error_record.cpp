// Per-thread error records of an engine family, the process-wide count of
// records that hold an error, and the per-engine state of CoreServices that
// keeps them.
#include <atomic>
#include <cstdarg>
#include <cstring>

#include "core/engine/core_services.h"
#include "core/engine/engine_core.h"
#include "core/text/string_printer.h"
#include "core/type/type_registry.h"

namespace qu {
namespace {

uint32_t gActiveErrorCount = 0;

// Per-engine state of CoreServices.
struct CoreServicesState {
    const void* publicTable;
    uint64_t key;          // thread key of the family's records (the root's)
    uint8_t ownsKey;       // root engines own the key, child engines borrow it
    ErrorRecord inlineRecord;  // the record of the root engine's creating thread
};

// A record being made on this thread: an allocation failure inside must not
// try to make one again.
thread_local bool tMakingRecord = false;

void ActiveErrors_change(uint32_t oldCode, uint32_t newCode) {
    int delta = (oldCode == 0 && newCode != 0) ? 1 : (oldCode != 0 && newCode == 0) ? -1 : 0;
    if (delta == 0) return;
    uint32_t old = std::atomic_ref(gActiveErrorCount).load();
    uint32_t next;
    do {
        if (delta < 0 && old == 0) return;
        next = old + static_cast<uint32_t>(delta);
    } while (!std::atomic_ref(gActiveErrorCount).compare_exchange_strong(old, next));
}

CoreServicesState* CoreServices_state(EngineCore* engine) {
    // No completion here: the state is completed while the engine is built,
    // before any error can be recorded in it.
    TypeRegistryEntry* entry = TypeRegistry_entry(engine, kCoreServicesTypeId);
    if (!entry || !std::atomic_ref(entry->completed).load(std::memory_order_acquire)) return nullptr;
    return static_cast<CoreServicesState*>(TypeRegistryEntry_handle(entry));
}

// Runs when a thread that holds a record ends, and for every record when the
// family's key is deleted.
void ErrorRecord_cleanup(void* value) {
    auto* record = static_cast<ErrorRecord*>(value);
    if (record->code != 0) {
        ActiveErrors_change(record->code, 0);
        record->code = 0;
        record->message[0] = 0;
    }
    CoreServicesState* state = CoreServices_state(record->engine);
    if (state && record == &state->inlineRecord) return;
    CoreServices_free(record->engine, record);
}

// Cuts a text of `length` bytes to at most 1023 bytes at a character
// boundary: a cut never leaves half of a UTF-8 sequence behind.
void ErrorRecord_storeMessage(ErrorRecord* record, const char* text, size_t length) {
    constexpr size_t kMax = kErrorMessageCapacity - 1;
    if (length > kMax) {
        size_t cut = kMax;
        for (int back = 0; back < 3 && cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
        if ((static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) cut = kMax;  // not UTF-8: cut at the byte limit
        length = cut;
    }
    std::memcpy(record->message, text, length);
    record->message[length] = 0;
}

// Formats a message with the engine's printf dialect through a string
// printer made for it. The buffer holds a few bytes past the message limit
// so that the cut can see where the next character begins. Without a
// printer the message stays empty.
size_t ErrorMessage_format(EngineCore* engine, char* buffer, size_t capacity, const char* format, va_list arguments) {
    buffer[0] = 0;
    TypeHandle type = TypeRegistry_getRecord(engine, kStringPrinterTypeId)
                          ? TypeRegistry_find(engine, kStringPrinterTypeId)
                          : nullptr;
    auto* printer = type ? static_cast<StringPrinter*>(TypeRegistry_createDefault(engine, type)) : nullptr;
    if (!printer) return 0;
    TextPrinter_vprintf(engine, &printer->base, format, arguments);
    const uint8_t* text = StringPrinter_getText(engine, printer);
    size_t length = text ? printer->text.length : 0;
    if (length > capacity - 1) length = capacity - 1;
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = 0;
    TypeRegistry_destroyObject(engine, printer);
    return length;
}

// ---- Type state ----------------------------------------------------------------
uint64_t CoreServices_stateSize() { return sizeof(CoreServicesState); }

bool CoreServices_initState(EngineCore* engine, void* raw) {
    auto* state = static_cast<CoreServicesState*>(raw);
    std::memset(&state->inlineRecord, 0, sizeof(state->inlineRecord));
    state->inlineRecord.engine = EngineCore_root(engine);
    if (engine->parent) {
        CoreServicesState* parentState = CoreServices_state(engine->parent);
        if (!parentState) return false;
        state->key = parentState->key;
        state->ownsKey = 0;
        return true;
    }
    if (!ThreadKey_create(&state->key, ErrorRecord_cleanup)) return false;
    state->ownsKey = 1;
    if (!ThreadKey_set(state->key, &state->inlineRecord)) {
        ThreadKey_delete(state->key);
        return false;
    }
    return true;
}

void CoreServices_finiState(EngineCore*, void* raw) {
    auto* state = static_cast<CoreServicesState*>(raw);
    if (state->ownsKey) ThreadKey_delete(state->key);
}

}  // namespace

const TypeStateDescriptor ErrorRecord_stateDescriptor = {
    CoreServices_stateSize, CoreServices_initState, CoreServices_finiState, nullptr, nullptr,
};

uint32_t CoreServices_activeErrorCount() { return std::atomic_ref(gActiveErrorCount).load(); }

ErrorRecord* ErrorRecord_get(EngineCore* engine) {
    CoreServicesState* state = CoreServices_state(engine);
    if (!state) return nullptr;
    auto* record = static_cast<ErrorRecord*>(ThreadKey_get(state->key));
    if (record || tMakingRecord) return record;
    // Records belong to the root: a child engine may go while the thread
    // that made a record through it still runs.
    EngineCore* root = EngineCore_root(engine);
    tMakingRecord = true;
    record = static_cast<ErrorRecord*>(CoreServices_allocateZeroed(root, sizeof(ErrorRecord), 1));
    tMakingRecord = false;
    if (!record) return nullptr;
    record->engine = root;
    if (!ThreadKey_set(state->key, record)) {
        CoreServices_free(root, record);
        return nullptr;
    }
    return record;
}

void ErrorRecord_releaseForThread(EngineCore* engine) {
    CoreServicesState* state = CoreServices_state(engine);
    if (!state) return;
    auto* record = static_cast<ErrorRecord*>(ThreadKey_get(state->key));
    if (!record) return;
    ThreadKey_set(state->key, nullptr);
    ErrorRecord_cleanup(record);
}

void CoreServices_setError(EngineCore* engine, uint32_t code, const char* format, ...) {
    if (code == 0 && CoreServices_activeErrorCount() == 0) return;
    ErrorRecord* record = ErrorRecord_get(engine);
    if (!record) return;
    // The message is made before the code is stored, so that an error raised
    // while making it cannot replace the code being recorded.
    char text[kErrorMessageCapacity + 4];
    size_t length = 0;
    if (format) {
        if (std::strchr(format, '%')) {
            va_list arguments;
            va_start(arguments, format);
            length = ErrorMessage_format(engine, text, sizeof(text), format, arguments);
            va_end(arguments);
            format = text;
        } else {
            length = std::strlen(format);
        }
    }
    uint32_t oldCode = record->code;
    record->code = code;
    ErrorRecord_storeMessage(record, format ? format : "", length);
    ActiveErrors_change(oldCode, code);
}

uint32_t Error_current(EngineCore* engine) {
    const char* message = nullptr;
    return CoreServices_getError(engine, &message);
}

void Error_recordUnlessHeld(EngineCore* engine, uint32_t code) {
    if (Error_current(engine) == QU_ERR_NONE) CoreServices_setError(engine, code, nullptr);
}

uint32_t CoreServices_getError(EngineCore* engine, const char** message) {
    static const char kEmpty[] = "";
    if (CoreServices_activeErrorCount() == 0) {
        if (message) *message = kEmpty;
        return QU_ERR_NONE;
    }
    ErrorRecord* record = ErrorRecord_get(engine);
    if (!record) {
        if (message) *message = kEmpty;
        return QU_ERR_OUT_OF_MEMORY;
    }
    if (message) *message = record->message;
    return record->code;
}

}  // namespace qu
