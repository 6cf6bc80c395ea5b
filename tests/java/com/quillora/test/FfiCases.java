package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.ByteBuffer;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.ParameterList;

/** Dynamic calls of C functions and engine tables, against the C compiler's own calls. */
final class FfiCases {
    private FfiCases() {}

    // Values of each kind 0..9 as bits, the extremes included.
    static final long[][] VALUES = {
        {0, -1, Byte.MIN_VALUE, Byte.MAX_VALUE},
        {0, -1, Short.MIN_VALUE, Short.MAX_VALUE},
        {0, -1, Integer.MIN_VALUE, Integer.MAX_VALUE},
        {0, -1, Long.MIN_VALUE, Long.MAX_VALUE},
        {0, 1, 0x7F, 0xFF},
        {0, 1, 0x7FFF, 0xFFFF},
        {0, 1, 0x7FFFFFFFL, 0xFFFFFFFFL},
        {Float.floatToRawIntBits(-0.0f), Float.floatToRawIntBits(Float.MAX_VALUE),
                Float.floatToRawIntBits(Float.MIN_VALUE), Float.floatToRawIntBits(-1.5f)},
        {Double.doubleToRawLongBits(-0.0), Double.doubleToRawLongBits(Double.MAX_VALUE),
                Double.doubleToRawLongBits(Double.MIN_VALUE), Double.doubleToRawLongBits(Math.PI)},
        {0, 0x1000, 0x7FFFFFFFFFFFF000L, 0xFFFFFFFFFFFFFFF0L},
    };

    static final long[] F = FfiOracle.functions();

    static double mixedExpected() {
        // The arguments of FfiOracle.callMixedStub, and of the dynamic call below.
        return -5 * 1.0 + 60000 * 3.0 + -70000 * 5.0 + -5000000000L * 7.0 + 1.5f * 11.0 + 2.25 * 13.0 + 200 * 17.0
                + -300 * 19.0 + 4000000000L * 23.0 + 0x1234 * 29.0;
    }

    static final int[] MIXED_KINDS = {0, 5, 2, 3, 7, 8, 4, 1, 6, 9};
    static final long[] MIXED_BITS = {-5, 60000, -70000, -5000000000L, Float.floatToRawIntBits(1.5f),
        Double.doubleToRawLongBits(2.25), 200, -300, 4000000000L, 0x1234};

    static void run() {
        long e = newEngine();

        for (int kind = 0; kind <= 9; ++kind) {
            final int k = kind;
            test("a call of kind " + k + " writes exactly its bytes", () -> {
                Area area = new Area(2, 24);
                for (long value : VALUES[k]) {
                    area.fill();
                    area.put(1, k, value);
                    int before = FfiOracle.calls();
                    Library.quInvokeNativeFunction(F[k], -1, area.list, 2, new int[] {k, k}, area.offset);
                    equal(before + 1, FfiOracle.calls(), "called once");
                    equal(Area.over(k, value), area.raw(0), "result slot for 0x" + Long.toHexString(value));
                    equal(Area.DECOY, area.buffer.getLong(16), "decoy in front of the area");
                }
            });
        }

        test("a void function, and a NULL result word", () -> {
            Area area = new Area(2, 8);
            area.put(1, 2, 1234);
            Library.quInvokeNativeFunction(F[FfiOracle.NOTHING], -1, area.list, 2, new int[] {10, 2}, area.offset);
            equal(1234, FfiOracle.voidSeen(), "argument");
            equal(0xAAAAAAAAAAAAAAAAL, area.raw(0), "nothing stored");
            area.pointer(0, 0);
            area.put(1, 2, 77);
            int before = FfiOracle.calls();
            Library.quInvokeNativeFunction(F[2], -1, area.list, 2, new int[] {2, 2}, area.offset);
            equal(before + 1, FfiOracle.calls(), "called with no result word");
            equal(0xAAAAAAAAAAAAAAAAL, area.raw(0), "nothing stored");
        });

        test("ten mixed kinds and 31 arguments on the stack", () -> {
            Area area = new Area(11, 0);
            int[] codes = new int[11];
            codes[0] = 8;
            for (int i = 0; i < 10; ++i) {
                codes[i + 1] = MIXED_KINDS[i];
                area.put(i + 1, MIXED_KINDS[i], MIXED_BITS[i]);
            }
            Library.quInvokeNativeFunction(F[FfiOracle.MIXED], -1, area.list, 11, codes, 0);
            that(Double.longBitsToDouble(area.raw(0)) == mixedExpected(), "mixed: " + Double.longBitsToDouble(area.raw(0)));

            Area many = new Area(32, 0);
            int[] manyCodes = new int[32];
            manyCodes[0] = 8;
            double expected = 0;
            for (int i = 0; i < 31; ++i) {
                boolean integer = i % 2 == 0;
                manyCodes[i + 1] = integer ? 3 : 8;
                double value = (i + 1) * (integer ? 1 : 0.5);
                many.put(i + 1, integer ? 3 : 8, integer ? (long) value : Double.doubleToRawLongBits(value));
                expected += value * (i + 1);
            }
            Library.quInvokeNativeFunction(F[FfiOracle.MANY], -1, many.list, 32, manyCodes, 0);
            that(Double.longBitsToDouble(many.raw(0)) == expected, "31 arguments");
        });

        test("table entries by index, and an exported function called dynamically", () -> {
            Area area = new Area(2, 16);
            area.put(1, 2, 9);
            Library.quInvokeNativeFunction(F[FfiOracle.TABLE], 7, area.list, 2, new int[] {8, 2}, area.offset);
            that(Double.longBitsToDouble(area.raw(0)) == 9 / 8.0, "entry 7");
            Area call = new Area(3, 0);
            call.put(1, 9, e);
            call.put(2, 6, 151);
            Library.quInvokeNativeFunction(F[FfiOracle.GET_INTERFACE], -1, call.list, 3, new int[] {9, 9, 6}, 0);
            long table = Library.quGetInterface(e, 151);
            that(table != 0, "ICharset");
            equal(table, call.raw(0), "quGetInterface(engine, 151)");
        });

        test("code lists interleaved, and dynamic calls inside a callback of a dynamic call", () -> {
            // More code lists than a thread keeps prepared, in turn.
            Area area = new Area(2, 0);
            for (int round = 0; round < 3; ++round) {
                for (int k = 0; k <= 9; ++k) {
                    area.fill();
                    area.put(1, k, VALUES[k][3]);
                    Library.quInvokeNativeFunction(F[k], -1, area.list, 2, new int[] {k, k}, 0);
                    equal(Area.over(k, VALUES[k][3]), area.raw(0), "kind " + k + ", round " + round);
                }
            }
            // callThrough(stub, 5) = stub(5) + 1, where the stub makes a call of every kind.
            Area inner = new Area(2, 0), slots = new Area(2, 0), outer = new Area(3, 0);
            com.quillora.internal.engine.NativeCallback busy = new com.quillora.internal.engine.NativeCallback() {
                @Override
                public void invoke() {
                    for (int k = 0; k <= 9; ++k) {
                        inner.put(1, k, VALUES[k][1]);
                        Library.quInvokeNativeFunction(F[k], -1, inner.list, 2, new int[] {k, k}, 0);
                    }
                    slots.put(0, 2, slots.get(1, 2) * 10);
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(busy, stub, slots.buffer, 2, new int[] {2, 2}, 0);
            outer.put(1, 9, function);
            outer.put(2, 2, 5);
            Library.quInvokeNativeFunction(F[FfiOracle.CALL_THROUGH], -1, outer.list, 3, new int[] {2, 9, 2}, 0);
            equal(Area.over(2, 51), outer.raw(0), "the outer call's result");
            Library.quDestroyCallbackStub(stub);
        });

        InvokerCases.run(e);
        PreparationCases.run();
        Library.quDestroyEngine(e);
    }
}
