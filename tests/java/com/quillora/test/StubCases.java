package com.quillora.test;

import static com.quillora.test.Check.*;

import java.lang.ref.WeakReference;
import java.nio.ByteBuffer;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.NativeCallback;

/** Callback stubs called from C: arguments in their slots, the result back to C. */
final class StubCases {
    private StubCases() {}

    /** Copies argument slot 1 into the result slot, after recording what slot 1 held. */
    static final class Echo extends NativeCallback {
        final Area area;
        final int kind;
        long seen;
        int calls;

        Echo(Area area, int kind) {
            this.area = area;
            this.kind = kind;
        }

        @Override
        public void invoke() {
            calls++;
            seen = area.raw(1);
            area.put(0, kind, area.get(1, kind));
        }
    }

    /** What C receives for a value of the kind: the C return value widened to a long. */
    static long widened(int kind, long bits) {
        return switch (kind) {
            case 0 -> (byte) bits;
            case 1 -> (short) bits;
            case 2, 7 -> (int) bits;
            case 4 -> bits & 0xFF;
            case 5 -> bits & 0xFFFF;
            case 6 -> bits & 0xFFFFFFFFL;
            default -> bits;
        };
    }

    private static WeakReference<NativeCallback> stubWithDroppedCallback(ByteBuffer stub, Area area) {
        NativeCallback callback = new Echo(area, 2);
        that(Library.quInitializeCallbackStub(callback, stub, area.buffer, 2, new int[] {2, 2}, 0) != 0, "made");
        return new WeakReference<>(callback);
    }

    static void run() {
        for (int kind = 0; kind <= 9; ++kind) {
            final int k = kind;
            test("a stub of kind " + k + " called from C", () -> {
                Area area = new Area(2, 16);
                Echo echo = new Echo(area, k);
                ByteBuffer stub = direct(24);
                long function = Library.quInitializeCallbackStub(echo, stub, area.buffer, 2, new int[] {k, k}, area.offset);
                that(function != 0, "made");
                for (long value : FfiCases.VALUES[k]) {
                    area.fill();
                    long got = FfiOracle.callStub(k, function, value);
                    equal(Area.over(k, value), echo.seen, "argument slot for 0x" + Long.toHexString(value));
                    equal(widened(k, value), got, "C receives the result slot");
                }
                Library.quDestroyCallbackStub(stub);
            });
        }

        test("a void (i32, pointer) stub fills its argument slots and leaves the result slot", () -> {
            Area area = new Area(3, 0);
            long[] seen = new long[2];
            NativeCallback callback = new NativeCallback() {
                @Override
                public void invoke() {
                    seen[0] = area.raw(1);
                    seen[1] = area.raw(2);
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(callback, stub, area.buffer, 3, new int[] {10, 2, 9}, 0);
            FfiOracle.callVoidStub(function, 42, 0x1234);
            equal(Area.over(2, 42), seen[0], "i32 slot");
            equal(0x1234, seen[1], "pointer slot");
            equal(0xAAAAAAAAAAAAAAAAL, area.raw(0), "result slot untouched");
            Library.quDestroyCallbackStub(stub);
        });

        test("a ten-kind stub and a 40-code stub", () -> {
            Area area = new Area(11, 0);
            int[] codes = new int[11];
            codes[0] = 8;
            for (int i = 0; i < 10; ++i) codes[i + 1] = FfiCases.MIXED_KINDS[i];
            long[] seen = new long[10];
            NativeCallback mixed = new NativeCallback() {
                @Override
                public void invoke() {
                    for (int i = 0; i < 10; ++i) seen[i] = area.get(i + 1, FfiCases.MIXED_KINDS[i]);
                    area.put(0, 8, Double.doubleToRawLongBits(7.5));
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(mixed, stub, area.buffer, 11, codes, 0);
            that(FfiOracle.callMixedStub(function) == 7.5, "C receives the double");
            for (int i = 0; i < 10; ++i)
                equal(widened(FfiCases.MIXED_KINDS[i], FfiCases.MIXED_BITS[i]), seen[i], "argument " + i);
            Library.quDestroyCallbackStub(stub);

            Area forty = new Area(40, 0);
            int[] fortyCodes = new int[40];
            java.util.Arrays.fill(fortyCodes, 3);
            NativeCallback sum = new NativeCallback() {
                @Override
                public void invoke() {
                    long total = 0;
                    for (int i = 1; i < 40; ++i) total += forty.get(i, 3) * i;
                    forty.put(0, 3, total);
                }
            };
            long fortyFunction = Library.quInitializeCallbackStub(sum, stub, forty.buffer, 40, fortyCodes, 0);
            long expected = 0;
            for (int i = 1; i < 40; ++i) expected += (long) i * i;
            equal(expected, FfiOracle.callFortyStub(fortyFunction), "39 arguments in place");
            Library.quDestroyCallbackStub(stub);
        });

        test("stub layout, destroy, and destroys that do nothing", () -> {
            Area area = new Area(2, 24);
            ByteBuffer stub = direct(32);
            long function = Library.quInitializeCallbackStub(new Echo(area, 2), stub, area.buffer, 2, new int[] {2, 2}, 24);
            that(function != 0, "made");
            that(stub.getLong(0) != 0 && stub.getLong(8) != 0, "reference and block");
            equal(area.address(), stub.getLong(16), "area address plus offset");
            Library.quDestroyCallbackStub(stub);
            for (int word = 0; word < 4; ++word) equal(0, stub.getLong(8 * word), "word " + word);
            Library.quDestroyCallbackStub(stub);
            Library.quDestroyCallbackStub(null);
            ByteBuffer heap = filled(ByteBuffer.allocate(24)), small = filled(direct(23));
            Library.quDestroyCallbackStub(heap);
            Library.quDestroyCallbackStub(small);
            that(untouched(heap) && untouched(small), "heap and short buffers untouched");
        });

        test("a stub holds its callback until it is destroyed", () -> {
            ByteBuffer stub = direct(24);
            Area area = new Area(2, 0);
            WeakReference<NativeCallback> callback = stubWithDroppedCallback(stub, area);
            that(!collected(callback), "held by the stub");
            Library.quDestroyCallbackStub(stub);
            that(collected(callback), "released by destroy");
        });

        test("refused stub creations leave the stub buffer untouched", () -> {
            Area area = new Area(2, 0);
            NativeCallback callback = new Echo(area, 2);
            int[] codes = {2, 2};
            record Row(String name, NativeCallback callback, ByteBuffer stub, ByteBuffer area, int count, int[] codes) {}
            Row[] rows = {
                new Row("no callback", null, filled(direct(24)), area.buffer, 2, codes),
                new Row("no stub", callback, null, area.buffer, 2, codes),
                new Row("a heap stub", callback, filled(ByteBuffer.allocate(24)), area.buffer, 2, codes),
                new Row("a 23-byte stub", callback, filled(direct(23)), area.buffer, 2, codes),
                new Row("no area", callback, filled(direct(24)), null, 2, codes),
                new Row("a heap area", callback, filled(direct(24)), ByteBuffer.allocate(64), 2, codes),
                new Row("count 0", callback, filled(direct(24)), area.buffer, 0, codes),
                new Row("no codes", callback, filled(direct(24)), area.buffer, 2, null),
                new Row("a count above the array's length", callback, filled(direct(24)), area.buffer, 3, codes),
                new Row("code 11", callback, filled(direct(24)), area.buffer, 2, new int[] {2, 11}),
                new Row("void as an argument", callback, filled(direct(24)), area.buffer, 2, new int[] {2, 10}),
            };
            for (Row r : rows) {
                equal(0, Library.quInitializeCallbackStub(r.callback(), r.stub(), r.area(), r.count(), r.codes(), 0),
                        r.name());
                that(r.stub() == null || untouched(r.stub()), r.name() + ": untouched");
            }
        });

        test("an invoke that throws reaches the Java caller, and C receives 0", () -> {
            Area area = new Area(2, 0);
            RuntimeException thrown = new RuntimeException("invoke failure");
            int[] calls = {0};
            NativeCallback failing = new NativeCallback() {
                @Override
                public void invoke() {
                    calls[0]++;
                    area.put(0, 2, 99);
                    throw thrown;
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(failing, stub, area.buffer, 2, new int[] {2, 2}, 0);
            RuntimeException caught = null;
            try {
                FfiOracle.callStubLoop(function, 5);
            } catch (RuntimeException exception) {
                caught = exception;
            }
            that(caught == thrown, "the caller gets invoke's exception");
            equal(1, calls[0], "only the first call runs invoke");
            equal(0, FfiOracle.lastSum(), "C received zeroes");
            Library.quDestroyCallbackStub(stub);
        });

        test("100,000 callbacks in one native call make no local references pile up", () -> {
            Area area = new Area(2, 0);
            Echo echo = new Echo(area, 2);
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(echo, stub, area.buffer, 2, new int[] {2, 2}, 0);
            equal(99_999L * 100_000 / 2, FfiOracle.callStubLoop(function, 100_000), "every result");
            equal(99_999L * 100_000 / 2, FfiOracle.callStubLoopOnNativeThread(function, 100_000), "on a native thread");
            Library.quDestroyCallbackStub(stub);
        });
    }
}
