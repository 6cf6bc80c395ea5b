package com.quillora.bench;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

import com.quillora.engine.IProgress;
import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.NativeCallback;
import com.quillora.internal.engine.ParameterList;

/**
 * The binding against hand-written JNI on one thread: warm-up, then the best
 * of several System.nanoTime runs of each side, alternating. Prints each
 * pair and the ratio peer time / ours (above 1: the binding is faster).
 */
public final class BindingBench {
    private BindingBench() {}

    interface Run {
        void run() throws Exception;
    }

    private static double best(Run run, int runs) throws Exception {
        double best = Double.MAX_VALUE;
        for (int i = 0; i < runs; ++i) {
            long start = System.nanoTime();
            run.run();
            best = Math.min(best, System.nanoTime() - start);
        }
        return best;
    }

    private static void compare(String name, double units, String unit, Run ours, Run peer) throws Exception {
        for (int i = 0; i < 3; ++i) {
            ours.run();
            peer.run();
        }
        double oursNs = Double.MAX_VALUE, peerNs = Double.MAX_VALUE;
        for (int round = 0; round < 3; ++round) {
            oursNs = Math.min(oursNs, best(ours, 3));
            peerNs = Math.min(peerNs, best(peer, 3));
        }
        System.out.printf("%-40s ours %10.3f %s   peer %10.3f %s   peer/ours %.2fx%n", name, units / oursNs * 1e9,
                unit, units / peerNs * 1e9, unit, peerNs / oursNs);
    }

    /** What a listener of a long operation does: almost nothing. */
    static final class Counter implements IProgress {
        long sum;

        @Override
        public boolean update(int done, int total) {
            sum += done;
            return true;
        }
    }

    /** What a callback of the engine does in Java: almost nothing. */
    static final class Tick extends NativeCallback {
        long ticks;

        @Override
        public void invoke() {
            ticks++;
        }
    }

    // The default engine's allocation calls: stubs and calls must not allocate.
    private static long allocationCalls() {
        ByteBuffer statistics = ByteBuffer.allocateDirect(32).order(ByteOrder.nativeOrder());
        check(Library.quGetTypeProperty(0, 0, 4, Library.quGetDirectBufferAddress(statistics), 32));
        return statistics.getLong(24);
    }

    private static void dynamicCalls() throws Exception {
        final int calls = 1_000_000;
        long table = Peer.table();
        // Argument slots after the pointers; word 0 is quInvokeNativeFunction's result pointer.
        ByteBuffer area = ByteBuffer.allocateDirect(8 * 24).order(ByteOrder.nativeOrder());
        long base = Library.quGetDirectBufferAddress(area);
        for (int i = 0; i < 11; ++i) {
            area.putLong(8 * i, base + 8 * 12 + 8 * i);
            area.putInt(8 * 12 + 8 * i, i + 1);
        }
        ParameterList list = new ParameterList(area);
        int[] counts = {0, 1, 4, 10};
        int[] expected = {7, 3, 2 + 3 + 4 + 5, 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11};
        for (int entry = 0; entry < 4; ++entry) {
            final int n = counts[entry], k = entry, want = expected[entry];
            int[] codes = new int[n];
            java.util.Arrays.fill(codes, 2);
            int[] withResult = new int[n + 1];
            java.util.Arrays.fill(withResult, 2);
            Run peer = switch (n) {
                case 0 -> () -> { for (int i = 0; i < calls; ++i) check(Peer.direct0() == want); };
                case 1 -> () -> { for (int i = 0; i < calls; ++i) check(Peer.direct1(2) == want); };
                case 4 -> () -> { for (int i = 0; i < calls; ++i) check(Peer.direct4(2, 3, 4, 5) == want); };
                default -> () -> { for (int i = 0; i < calls; ++i) check(Peer.direct10(2, 3, 4, 5, 6, 7, 8, 9, 10, 11) == want); };
            };
            compare("dynamic call, int invoker, " + n + " arguments", calls, "calls/s", () -> {
                for (int i = 0; i < calls; ++i)
                    check(Library.quInvokeIntInterfaceFunction(0, table, k, list, n, codes, 8) == want);
            }, peer);
            compare("dynamic call, native function, " + n + " arguments", calls, "calls/s", () -> {
                for (int i = 0; i < calls; ++i) {
                    Library.quInvokeNativeFunction(table, k, list, n + 1, withResult, 0);
                    check(area.getInt(8 * 12) == want);
                }
            }, peer);
        }
        long before = allocationCalls();
        for (int i = 0; i < calls; ++i) Library.quInvokeIntInterfaceFunction(0, table, 1, list, 1, new int[] {2}, 8);
        System.out.printf("%-40s %d allocation calls of the engine in %d calls%n", "dynamic calls", allocationCalls() - before, calls);
    }

    private static void callbacks() throws Exception {
        final int calls = 2_000_000;
        Tick tick = new Tick();
        ByteBuffer stub = ByteBuffer.allocateDirect(24).order(ByteOrder.nativeOrder());
        ByteBuffer area = ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder());
        long function = Library.quInitializeCallbackStub(tick, stub, area, 1, new int[] {10}, 0);
        check(function != 0);
        compare("callback round trip", calls, "calls/s", () -> Peer.callStub(function, calls),
                () -> Peer.invokeHandWritten(tick, calls));
        long before = allocationCalls();
        Peer.callStub(function, calls);
        System.out.printf("%-40s %d allocation calls of the engine in %d callbacks%n", "callbacks", allocationCalls() - before, calls);
        Library.quDestroyCallbackStub(stub);
    }

    public static void main(String[] args) throws Exception {
        dynamicCalls();
        callbacks();
        final int calls = 2_000_000;
        Counter counter = new Counter();
        ByteBuffer stub = ByteBuffer.allocateDirect(24).order(ByteOrder.nativeOrder());
        long function = Library.quInitializeNotifyProgressFuncStub(counter, stub);
        long user = Library.quGetDirectBufferAddress(stub);
        compare("progress round trip", calls, "calls/s",
                () -> check(Peer.progressThroughBinding(function, user, calls) == calls),
                () -> check(Peer.progressHandWritten(counter, calls) == calls));
        Library.quFinalizeNotifyProgressFuncStub(stub);

        long engine = Library.quCreateEngine(0x08070001, null, 0);
        check(engine != 0);
        final int size = 128 << 20;
        // JavaStream: its bytes pass a 4096-byte block and are dropped, as the
        // peer's are, so both sides have the same output handling.
        long payload = Library.quCreateObject(engine, 9101);
        ByteBuffer scratch = ByteBuffer.allocateDirect(8).order(ByteOrder.nativeOrder());
        scratch.putInt(0, size);
        check(payload != 0 && Library.quSetProperty(engine, payload, 0x9100, Library.quGetDirectBufferAddress(scratch), 4));
        Path file = Files.createTempFile("quillora-bench", ".rec");
        try (FileChannel out = FileChannel.open(file, StandardOpenOption.WRITE, StandardOpenOption.TRUNCATE_EXISTING)) {
            check(Library.quStoreObject(engine, payload, out));
        }
        Library.quReleaseObject(engine, payload);
        double bytes = Files.size(file);
        Run load = () -> {
            try (FileChannel in = FileChannel.open(file)) {
                long loaded = Library.quLoadObject(engine, in);
                check(loaded != 0);
                Library.quReleaseObject(engine, loaded);
            }
        };
        for (int chunk : new int[] {4096, 1 << 20}) {
            ByteBuffer buffer = ByteBuffer.allocateDirect(chunk);
            compare("channel reads, peer " + (chunk == 4096 ? "4096-byte" : "1 MiB") + " reads", bytes / (1 << 20),
                    "MiB/s", load, () -> {
                        try (FileChannel in = FileChannel.open(file)) {
                            long total = 0;
                            for (int n; (n = in.read(buffer.clear())) >= 0;) total += n;
                            check(total == (long) bytes);
                        }
                    });
        }
        Files.delete(file);
        Library.quDestroyEngine(engine);
    }

    private static void check(boolean ok) {
        if (!ok) throw new IllegalStateException("benchmark step failed");
    }
}
