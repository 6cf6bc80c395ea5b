package com.quillora.bench;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

import com.quillora.engine.IProgress;
import com.quillora.internal.engine.Library;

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

    public static void main(String[] args) throws Exception {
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
