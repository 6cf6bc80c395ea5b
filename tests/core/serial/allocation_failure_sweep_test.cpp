// Every allocation of a store, a load, a clone and a printf failing in turn:
// each failure must be reported with a code and lose no memory.
#include <gtest/gtest.h>

#include "base/charset/charset_object.h"
#include "core/object/in_place.h"
#include "core/serial/clone_through_storage.h"
#include "core/stream/memory_storage.h"
#include "core/object/reference_table.h"
#include "core/serialization_test_support.h"
#include "core/text/string_printer.h"

using namespace qu;
using namespace qu::test;

namespace {

// Runs a step again and again, each time granting one allocation more, and checks after each round
// that a failed step left an error code and that the count of live blocks is back where it began.
// The sweep hands the step an arm callback, so the step itself decides from which point its
// allocations are counted; what it sets up before that call is not refused. A step must destroy
// what it made before it returns, or the balance check fails. The tests supply steps for storing,
// loading, cloning and printing.
class AllocationFailureSweepTest : public SerializationTest {
protected:
    // Runs the step with the k-th allocation after its arm() failing, for
    // k = 0, 1, ... until the step succeeds with no allocation refused.
    template <class Step>
    void sweep(const char* name, Step step) {
        for (int64_t k = 0; k < 400; ++k) {
            SCOPED_TRACE(testing::Message() << name << ", allocation " << k << " fails");
            // Pages the engine keeps for its next storages are not lost.
            auto live = [&] { return CountingMemory::liveBlocks.load() - MemoryStorage_cachedPages(engine); };
            int64_t blocksBefore = live();
            clearError();
            bool ok = step([&] { CountingMemory::failAfter = k; });
            // The counter holds the allocations still allowed, so it must be read before the reset
            // below. A step that needs exactly 3 also leaves 0 at k = 3; the sweep then goes on to
            // k = 4, where one is left over and the round counts as granted.
            bool refused = CountingMemory::failAfter.load() == 0;
            CountingMemory::failAfter = -1;
            if (!ok) {
                EXPECT_NE(lastError(), QU_ERR_NONE) << "a failure leaves a code";
            }
            EXPECT_EQ(live(), blocksBefore) << "nothing lost";
            if (HasFailure()) return;
            if (!refused) {
                EXPECT_TRUE(ok) << "succeeds once every allocation is granted";
                return;
            }
        }
    }
};

TEST_F(AllocationFailureSweepTest, StoreLoadAndClone) {
    Tree* t = tree(3, 3);
    Bytes little = store(t), big = store(t, kObjectWriterBigEndian);
    sweep("store", [&](auto arm) {
        MemoryStorage storage;
        arm();
        if (!MemoryStorage_init(engine, &storage)) return false;
        bool ok = ObjectWriter_storeObject(engine, Storage_writer(&storage.base), t, kObjectWriterBigEndian);
        InPlace_destroy(engine, &storage);
        return ok;
    });
    for (const Bytes* bytes : {&little, &big})
        for (Source source : kAllSources)
            sweep(sourceName(source), [&](auto arm) {
                // Built before arm(), so a refusal hits the load and not the making of the source;
                // its destructor runs before the sweep counts the live blocks again.
                SourceStream in(engine, source, *bytes);
                arm();
                void* object = ObjectReader_loadObject(engine, in.stream(), 0);
                if (object) destroy(object);
                return object != nullptr;
            });
    sweep("clone", [&](auto arm) {
        arm();
        void* copy = Object_cloneThroughStorage(engine, t);
        if (copy) destroy(copy);
        return copy != nullptr;
    });
    destroy(t);
}

TEST_F(AllocationFailureSweepTest, Printf) {
    sweep("printf", [&](auto arm) {
        arm();
        void* printer = TypeRegistry_createDefault(engine, TypeRegistry_find(engine, kStringPrinterTypeId));
        if (!printer) return false;
        auto* p = static_cast<StringPrinter*>(printer);
        // The precision of 700 and the width of 300 make the text about 1000 characters long, far
        // more than the short arguments alone would.
        TextPrinter_printf(engine, &p->base, "%s %.700f %300d %ls", "text", 1.5, 7, u"wide");
        bool ok = TextPrinter_isOk(engine, &p->base);
        TypeRegistry_destroyObject(engine, printer);
        return ok;
    });
    void* charset = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kCharsetTypeId), "UTF-8", 8);
    ObjectReference* charsetRef = ReferenceTable_makeReference(engine, charset, kReferenceExternal);
    ASSERT_NE(charsetRef, nullptr);
    sweep("printf to a callback", [&](auto arm) {
        // Reports every byte as taken, so the callback itself gives the printer no reason to fail.
        auto write = [](const void*, uint64_t n, void*) { return n; };
        PrinterCallbackParams params{write, nullptr, charsetRef, kLineEndLf};
        arm();
        void* printer = TypeRegistry_createWithParams(engine, TypeRegistry_find(engine, kTextPrinterTypeId), &params,
                                                      sizeof params);
        if (!printer) return false;
        TextPrinter_printf(engine, static_cast<TextPrinter*>(printer), "%s %d", "text", 7);
        bool ok = TextPrinter_isOk(engine, static_cast<TextPrinter*>(printer));
        TypeRegistry_destroyObject(engine, printer);
        return ok;
    });
    EXPECT_TRUE(ReferenceTable_release(engine, charsetRef, true));
}

}  // namespace
