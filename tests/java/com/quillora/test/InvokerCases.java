package com.quillora.test;

import static com.quillora.test.Check.*;

import java.util.ArrayList;
import java.util.List;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.NativeCallback;

/** The eight interface invokers on a C table and on the engine's own tables. */
final class InvokerCases {
    private InvokerCases() {}

    static void run(long e) {
        long table = FfiCases.F[FfiOracle.TABLE];
        // Invokers get the area from word 1 on (offset + 8): no result word.
        Area area = new Area(2, 8);
        int[] i32 = {2};
        int at = area.offset + 8;

        test("each invoker on the entry of its kind", () -> {
            area.put(1, 2, 77);
            Library.quInvokeVoidInterfaceFunction(0, table, 0, area.list, 1, i32, at);
            equal(77, FfiOracle.voidSeen(), "void");
            long[][] cases = { // entry, argument, expected answer
                {1, 1, 1}, {1, 256, 0}, {1, 0, 0},
                {2, 127, -128}, {2, 199, -56}, {2, -1, 0},
                {3, 32767, 32767}, {3, 65535, -1}, {3, -32768, -32768},
                {4, Integer.MIN_VALUE, Integer.MIN_VALUE}, {4, Integer.MAX_VALUE, Integer.MAX_VALUE},
                {5, -3, -3L << 32},
            };
            for (long[] c : cases) {
                area.put(1, 2, c[1]);
                int entry = (int) c[0];
                long got = switch (entry) {
                    case 1 -> Library.quInvokeBooleanInterfaceFunction(0, table, 1, area.list, 1, i32, at) ? 1 : 0;
                    case 2 -> Library.quInvokeByteInterfaceFunction(0, table, 2, area.list, 1, i32, at);
                    case 3 -> Library.quInvokeShortInterfaceFunction(0, table, 3, area.list, 1, i32, at);
                    case 4 -> Library.quInvokeIntInterfaceFunction(0, table, 4, area.list, 1, i32, at);
                    default -> Library.quInvokeLongInterfaceFunction(0, table, 5, area.list, 1, i32, at);
                };
                equal(c[2], got, "entry " + entry + " of " + c[1]);
            }
            area.put(1, 2, 10);
            that(Library.quInvokeFloatInterfaceFunction(0, table, 6, area.list, 1, i32, at) == 2.5f, "float");
            area.put(1, 2, 3);
            that(Library.quInvokeDoubleInterfaceFunction(0, table, 7, area.list, 1, i32, at) == 0.375, "double");
        });

        test("ICharset through the invokers", () -> {
            long charsets = Library.quGetInterface(e, 151);
            long charset = Library.quCreateObject(e, 101);
            that(charsets != 0 && charset != 0, "a charset");
            Area call = new Area(6, 0);
            call.put(1, 9, e);
            call.put(2, 9, charset);
            int base = call.offset + 8;
            equal(26, Library.quInvokeIntInterfaceFunction(0, charsets, 0, call.list, 2, new int[] {9, 9}, base),
                    "replacement character");
            call.put(3, 6, 0x3F);
            that(Library.quInvokeBooleanInterfaceFunction(0, charsets, 1, call.list, 3, new int[] {9, 9, 6}, base),
                    "set");
            equal(0x3F, Library.quInvokeIntInterfaceFunction(0, charsets, 0, call.list, 2, new int[] {9, 9}, base),
                    "read back");
            // splitGraphemes(engine, charset, text record, ends, maximum): "A" + U+0301, then "x".
            java.nio.ByteBuffer text = direct(4).put(new byte[] {65, (byte) 0xCC, (byte) 0x81, 0x78});
            java.nio.ByteBuffer record = direct(16);
            record.putLong(0, address(text)).putLong(8, 4);
            java.nio.ByteBuffer ends = direct(32);
            call.put(3, 9, address(record));
            call.put(4, 9, address(ends));
            call.put(5, 2, 8);
            int[] split = {9, 9, 9, 9, 2};
            equal(2, Library.quInvokeIntInterfaceFunction(0, charsets, 3, call.list, 5, split, base), "two graphemes");
            equal(3, ends.getInt(0), "first end");
            equal(4, ends.getInt(4), "second end");
            long notCharset = target(e, 0);
            call.put(2, 9, notCharset);
            equal(-1, Library.quInvokeIntInterfaceFunction(0, charsets, 3, call.list, 5, split, base), "no charset");
            equal(ERR_NOT_SUPPORTED, Library.quGetError(e), "QU_ERR_NOT_SUPPORTED");
            long gone = newEngine();
            Library.quDestroyEngine(gone);
            call.put(1, 9, gone);
            equal(-1, Library.quInvokeIntInterfaceFunction(0, charsets, 3, call.list, 5, split, base), "gone engine");
            equal(ERR_INVALID_ENGINE, Library.quGetError(gone), "QU_ERR_INVALID_ENGINE");
            Library.quReleaseObject(e, notCharset);
            Library.quReleaseObject(e, charset);
        });

        test("IRunnable with a progress stub and with a callback stub that cancels", () -> {
            long runnable = Library.quGetInterface(e, 164);
            Area call = new Area(5, 0);
            int[] codes = {9, 9, 9, 9};
            int base = call.offset + 8;
            long t = target(e, 1);
            ProgressCases.Listener listener = new ProgressCases.Listener();
            try (ProgressCases.Stub stub = new ProgressCases.Stub(listener)) {
                call.put(1, 9, e);
                call.put(2, 9, t);
                call.put(3, 9, stub.function);
                call.put(4, 9, stub.user());
                that(Library.quInvokeBooleanInterfaceFunction(0, runnable, 0, call.list, 4, codes, base), "ran");
            }
            that(listener.heard.toString().equals("[(0,1), (1,2), (2,2)]"), "heard " + listener.heard);

            // bool progress(u32 done, u32 total, void* user) as a callback stub.
            Area slots = new Area(4, 0);
            List<String> heard = new ArrayList<>();
            NativeCallback cancelAtQuarter = new NativeCallback() {
                @Override
                public void invoke() {
                    long done = slots.get(1, 6), total = slots.get(2, 6);
                    heard.add("(" + done + "," + total + ")");
                    slots.put(0, 4, done == 1 && total == 4 ? 0 : 1);
                }
            };
            java.nio.ByteBuffer stub = direct(24);
            long progress = Library.quInitializeCallbackStub(cancelAtQuarter, stub, slots.buffer, 4,
                    new int[] {4, 6, 6, 9}, slots.offset);
            that(progress != 0, "stub made");
            long stops = target(e, 2);
            call.put(2, 9, stops);
            call.put(3, 9, progress);
            call.put(4, 9, 0);
            that(!Library.quInvokeBooleanInterfaceFunction(0, runnable, 0, call.list, 4, codes, base), "cancelled");
            that(heard.toString().equals("[(0,1), (1,4)]"), "heard " + heard);
            Library.quDestroyCallbackStub(stub);
            Library.quReleaseObject(e, stops);
            Library.quReleaseObject(e, t);
        });

        test("100,000 dynamic calls from Java make no local references pile up", () -> {
            area.put(1, 2, 5);
            long sum = 0;
            for (int i = 0; i < 100_000; ++i) sum += Library.quInvokeIntInterfaceFunction(0, table, 4, area.list, 1, i32, at);
            equal(500_000, sum, "every call answered");
        });
    }
}
