package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.ByteBuffer;
import java.util.Arrays;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.ParameterList;

/** Code lists and argument areas that cannot be called: nothing is called, the answer is the failure value. */
final class PreparationCases {
    private PreparationCases() {}

    // A list as quInvokeNativeFunction takes it (result first) and as the
    // invokers take it (arguments only); both refuse it.
    private record Codes(String name, int[] codes, int count, int[] arguments, int argumentCount) {}

    private static int[] repeat(int code, int n) {
        int[] codes = new int[n];
        Arrays.fill(codes, code);
        return codes;
    }

    static final RuntimeException THROWN = new RuntimeException("no area");

    static void run() {
        long function = FfiCases.F[2]; // s32 (s32)
        long table = FfiCases.F[FfiOracle.TABLE];
        Area area = new Area(40, 0);
        int[] none = null;
        Codes[] bad = {
            new Codes("code 11", new int[] {2, 11}, 2, new int[] {11}, 1),
            new Codes("code -1", new int[] {2, -1}, 2, new int[] {-1}, 1),
            new Codes("void as an argument", new int[] {2, 10}, 2, new int[] {10}, 1),
            new Codes("33 codes, 32 argument codes", repeat(2, 33), 33, repeat(2, 32), 32),
            new Codes("a count above the array's length", new int[] {2, 2}, 3, new int[] {2}, 2),
            new Codes("count 0 with a result", new int[] {2, 2}, 0, new int[] {2}, 0),
            new Codes("count -1", new int[] {2, 2}, -1, new int[] {2}, -1),
            new Codes("no code array", none, 2, none, 1),
        };
        for (Codes c : bad) {
            test("refused codes: " + c.name(), () -> {
                int before = FfiOracle.calls();
                area.fill();
                Library.quInvokeNativeFunction(function, -1, area.list, c.count(), c.codes(), 0);
                equal(0xAAAAAAAAAAAAAAAAL, area.raw(0), "nothing stored");
                equal(before, FfiOracle.calls(), "nothing called");
                int[] arguments = c.arguments();
                int count = c.argumentCount();
                if (count == 0) return; // no arguments is a valid interface call
                equal(-1, Library.quInvokeIntInterfaceFunction(0, table, 4, area.list, count, arguments, 8), "int");
                that(!Library.quInvokeBooleanInterfaceFunction(0, table, 1, area.list, count, arguments, 8), "bool");
                equal(0, Library.quInvokeByteInterfaceFunction(0, table, 2, area.list, count, arguments, 8), "byte");
                equal(-1, Library.quInvokeShortInterfaceFunction(0, table, 3, area.list, count, arguments, 8), "short");
                equal(-1, Library.quInvokeLongInterfaceFunction(0, table, 5, area.list, count, arguments, 8), "long");
                that(Library.quInvokeFloatInterfaceFunction(0, table, 6, area.list, count, arguments, 8) == -1.0f, "float");
                that(Library.quInvokeDoubleInterfaceFunction(0, table, 7, area.list, count, arguments, 8) == -1.0, "double");
                Library.quInvokeVoidInterfaceFunction(0, table, 0, area.list, count, arguments, 8);
                equal(before, FfiOracle.calls(), "no invoker called");
            });
        }

        ParameterList nullBuffer = new ParameterList(null);
        ParameterList heap = new ParameterList(ByteBuffer.allocate(64));
        ParameterList throwing = new ParameterList(area.buffer) {
            @Override
            public ByteBuffer getByteBuffer() {
                throw THROWN;
            }
        };
        ParameterList[] missing = {null, nullBuffer, heap, throwing};
        String[] names = {"no parameter list", "no buffer", "a heap buffer", "a throwing getByteBuffer"};
        for (int m = 0; m < missing.length; ++m) {
            ParameterList list = missing[m];
            test("no argument area: " + names[m], () -> {
                int before = FfiOracle.calls();
                Object[] caught = new Object[2];
                try {
                    Library.quInvokeNativeFunction(function, -1, list, 2, new int[] {2, 2}, 0);
                } catch (RuntimeException thrown) {
                    caught[0] = thrown;
                }
                try {
                    equal(-1, Library.quInvokeIntInterfaceFunction(0, table, 4, list, 1, new int[] {2}, 8), "int");
                } catch (RuntimeException thrown) {
                    caught[1] = thrown;
                }
                equal(before, FfiOracle.calls(), "nothing called");
                boolean throwsHere = list == throwing;
                that((caught[0] == THROWN) == throwsHere && (caught[1] == THROWN) == throwsHere,
                        "the exception reaches the caller only from a throwing list");
            });
        }
    }
}
