// History tests: a history subclass whose changes set one cell of a small
// integer array (value: cell, old and new number), each change carrying one
// or two counted payload records, and a listener that counts its calls.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/type/class_kit.h"
#include "core/type/type_registry.h"
#include "core/object/ref_counted_object.h"
#include "ink/history/history.h"
#include "tests/ink/ink_test_support.h"

namespace qu::test {

constexpr uint32_t kArrayHistoryId = 9301;
constexpr uint32_t kCountingListenerId = 9302;
// Must stay at or below 256, because a packed change has 8 bits for the cell.
constexpr uint32_t kCells = 8;

// The release slot deletes one record and does not follow next, so the slot has to be called once
// for each record of a chain.
struct Payload {
    uint64_t id;
    Payload* next;  // the chain runs through the second word
};

// History must stay the first member, because the slots cast the History pointer they receive
// straight to ArrayHistory. The document and the counter are borrowed: makeArrayHistory sets them
// after construction, and destroying the history does not free them.
struct ArrayHistory {
    History history;
    std::array<int32_t, kCells>* document;
    int64_t* livePayloads;
    int32_t refuseAfter;  // slot 3 and 4 calls to allow before refusing once; -1 never
};

// Bits 0 to 7 hold the cell, 8 to 23 the old number and 24 to 39 the new one: cell 2 going from 3
// to 5 is 0x5000302. Numbers must fit in 16 signed bits. The cast to uint16_t keeps the sign bits
// of a negative number from spilling into the next field.
inline uint64_t Edit_value(uint32_t cell, int32_t from, int32_t to) {
    return uint64_t(cell) | uint64_t(uint16_t(from)) << 8 | uint64_t(uint16_t(to)) << 24;
}
inline uint32_t Edit_cell(uint64_t v) { return uint32_t(v & 0xFF); }
// Going through int16_t brings the sign back: -1 is stored as 0xFFFF and read as -1.
inline int32_t Edit_from(uint64_t v) { return int16_t(uint16_t(v >> 8)); }
inline int32_t Edit_to(uint64_t v) { return int16_t(uint16_t(v >> 24)); }

// Undo and redo share this counter. With refuseAfter at 1, the first call passes, the second is
// refused and calls from the third on pass again, which lets the history repair what it had half
// done.
inline bool ArrayHistory_allowed(ArrayHistory* h) {
    if (h->refuseAfter < 0) return true;
    if (h->refuseAfter == 0) {
        h->refuseAfter = -1;  // one refusal: what is done back goes through
        return false;
    }
    --h->refuseAfter;
    return true;
}

// Each slot checks the cell holds what the change expects: a change undone
// twice or out of order fails the test rather than going unnoticed.
inline bool ArrayHistory_undo(EngineCore*, History* history, HistoryChange* change) {
    auto* h = reinterpret_cast<ArrayHistory*>(history);
    if (!ArrayHistory_allowed(h)) return false;
    int32_t& cell = (*h->document)[Edit_cell(change->value)];
    // EXPECT records a mismatch and carries on, so the slot still returns true and the history
    // does not take a wrong cell for a refusal.
    EXPECT_EQ(cell, Edit_to(change->value)) << "undo finds the change's result";
    cell = Edit_from(change->value);
    return true;
}
inline bool ArrayHistory_redo(EngineCore*, History* history, HistoryChange* change) {
    auto* h = reinterpret_cast<ArrayHistory*>(history);
    if (!ArrayHistory_allowed(h)) return false;
    int32_t& cell = (*h->document)[Edit_cell(change->value)];
    EXPECT_EQ(cell, Edit_from(change->value)) << "redo finds the change's origin";
    cell = Edit_to(change->value);
    return true;
}
inline void ArrayHistory_release(EngineCore*, History* history, void* payload) {
    auto* h = reinterpret_cast<ArrayHistory*>(history);
    // Pairs with the increment in HistoryTest::edit; a total of zero at the end means as many
    // releases as records made.
    --*h->livePayloads;
    delete static_cast<Payload*>(payload);
}
inline void ArrayHistory_destroy(EngineCore* engine, void* object) { History_destroy(engine, object); }
inline bool ArrayHistory_construct(EngineCore* engine, void* object) {
    if (!History_construct(engine, object)) return false;
    auto* h = static_cast<ArrayHistory*>(object);
    // The slots read through these pointers without a null check, so they must be set before a
    // change is applied or released.
    h->document = nullptr;
    h->livePayloads = nullptr;
    h->refuseAfter = -1;
    return true;
}

// Declared ahead of its definition because the method table points to the record, while the record
// reaches the method table through the class table.
extern const TypeRecord ArrayHistory_record;
inline const HistoryMethods ArrayHistory_methods = {
    {ArrayHistory_destroy, &ArrayHistory_record}, ArrayHistory_release, ArrayHistory_undo, ArrayHistory_redo,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
inline const ConstructorTable ArrayHistory_constructors = {ArrayHistory_construct, nullptr, nullptr};
inline const ClassTable ArrayHistory_class =
    ClassKit_table(ClassKit_instanceSize<ArrayHistory>, &ArrayHistory_methods.header, &ArrayHistory_constructors);
inline const TypeRecord ArrayHistory_record = ClassKit_class(kArrayHistoryId, kHistoryTypeId, &ArrayHistory_class);

// ---- A listener that counts each call ----------------------------------------------------
struct CountingListener {
    // Must come first, since the base construct and destroy functions are given the same object
    // pointer.
    RefCountedObject base;
    // Indexed by the place of the function in CountingListener_functions, so calls[0] counts begun
    // steps and calls[1] ended ones. Reordering that table would change what the tests read.
    std::array<int32_t, 7> calls;
    int32_t endedKept;  // "ended, not discarded"
};
inline CountingListener* listenerOf(void* l) { return static_cast<CountingListener*>(l); }
inline const IHistoryListenerFunctions CountingListener_functions = {
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[0]; },
    [](EngineCore*, void* l, uint8_t discarded) {
        ++listenerOf(l)->calls[1];
        // calls[1] counts both outcomes, so the number of discarded steps is calls[1] minus
        // endedKept.
        if (!discarded) ++listenerOf(l)->endedKept;
    },
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[2]; },
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[3]; },
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[4]; },
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[5]; },
    [](EngineCore*, void* l) { ++listenerOf(l)->calls[6]; },
};
inline bool CountingListener_construct(EngineCore* engine, void* object) {
    if (!RefCountedObject_construct(engine, object)) return false;
    listenerOf(object)->calls = {};
    listenerOf(object)->endedKept = 0;
    return true;
}
extern const TypeRecord CountingListener_record;
inline const MethodTable CountingListener_methods = {RefCountedObject_destroy, &CountingListener_record};
inline const ConstructorTable CountingListener_constructors = {CountingListener_construct, nullptr, nullptr};
inline const ClassTable CountingListener_class =
    ClassKit_table(ClassKit_instanceSize<CountingListener>, &CountingListener_methods, &CountingListener_constructors,
                   {.queryInterface = ClassKit_queryOne<QU_TYPE_IHISTORY_LISTENER, &CountingListener_functions>});
inline const TypeRecord CountingListener_record =
    ClassKit_class(kCountingListenerId, QU_TYPE_REF_COUNTED_OBJECT, &CountingListener_class);

// Registers both test classes once the base fixture has set up the engine, then supplies the
// payload counter and the edit helper that the history tests build on.
class HistoryTest : public InkTest {
protected:
    void SetUp() override {
        InkTest::SetUp();
        ASSERT_TRUE(TypeRegistry_register(engine, &ArrayHistory_record));
        ASSERT_TRUE(TypeRegistry_register(engine, &CountingListener_record));
    }
    // The array must outlive the history, which keeps a plain pointer to it.
    ArrayHistory* makeArrayHistory(std::array<int32_t, kCells>* document) {
        auto* h = make<ArrayHistory>(kArrayHistoryId);
        EXPECT_NE(h, nullptr);
        h->document = document;
        h->livePayloads = &livePayloads;
        return h;
    }
    History* as(ArrayHistory* h) { return &h->history; }
    // Applies and records document[cell] = to, with payload records.
    bool edit(ArrayHistory* h, std::array<int32_t, kCells>& document, uint32_t cell, int32_t to,
              int payloads = 1) {
        // Reads the cell before the change is applied, so the packed old number is the one an undo
        // has to restore.
        HistoryChange* change = History_allocChange(engine, as(h), Edit_value(cell, document[cell], to));
        if (!change) return false;
        for (int i = 0; i < payloads; ++i) {
            // Each record is put in front of the chain, so with two payloads the second points to
            // the first.
            change->payload = new Payload{nextPayload++, static_cast<Payload*>(change->payload)};
            ++livePayloads;
        }
        if (History_applyAndAddChange(engine, as(h), change)) return true;
        // A change that could not be added still belongs to this function and must be freed here
        // together with its payload records.
        History_freeChanges(engine, as(h), change);
        return false;
    }
    void release(void* object) { RefCountedObject_release(engine, object); }
    int64_t livePayloads = 0;
    uint64_t nextPayload = 1;
};

}  // namespace qu::test
