package com.quillora.test;

import static com.quillora.test.Check.*;

import java.lang.ref.WeakReference;
import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

import com.quillora.engine.IProgress;
import com.quillora.internal.engine.Library;

/** Progress stubs: their layout, what a listener hears, exceptions and references. */
final class ProgressCases {
    private ProgressCases() {}

    /** Records every report and answers false at (stopDone, stopTotal). */
    static final class Listener implements IProgress {
        final List<String> heard = new ArrayList<>();
        final int stopDone, stopTotal;
        volatile Thread thread;

        Listener(int stopDone, int stopTotal) {
            this.stopDone = stopDone;
            this.stopTotal = stopTotal;
        }

        Listener() {
            this(-1, -1);
        }

        @Override
        public boolean update(int done, int total) {
            thread = Thread.currentThread();
            heard.add("(" + done + "," + total + ")");
            return !(done == stopDone && total == stopTotal);
        }
    }

    static final class Stub implements AutoCloseable {
        final ByteBuffer buffer = direct(24);
        final long function;

        Stub(IProgress listener) {
            function = Library.quInitializeNotifyProgressFuncStub(listener, buffer);
            that(function != 0, "stub initialised");
        }

        long user() {
            return address(buffer);
        }

        @Override
        public void close() {
            Library.quFinalizeNotifyProgressFuncStub(buffer);
        }
    }

    private static WeakReference<IProgress> initialiseWithDroppedListener(ByteBuffer buffer) {
        Listener listener = new Listener();
        that(Library.quInitializeNotifyProgressFuncStub(listener, buffer) != 0, "initialised");
        return new WeakReference<>(listener);
    }

    static void run() {
        long e = newEngine();

        test("a stub holds the environment, the listener and the method", () -> {
            try (Stub one = new Stub(new Listener()); Stub two = new Stub(new Listener())) {
                for (int word = 0; word < 3; ++word) that(one.buffer.getLong(word * 8) != 0, "word " + word);
                equal(one.buffer.getLong(16), two.buffer.getLong(16), "one method id");
                equal(one.function, two.function, "one function for every stub");
                one.close();
                for (int word = 0; word < 3; ++word) equal(0, one.buffer.getLong(word * 8), "zeroed word " + word);
            }
        });

        record RunRow(String name, int mode, int stopDone, int stopTotal, boolean result, String heard, int runs) {}
        RunRow[] rows = {
            new RunRow("reports to the end", 1, -1, -1, true, "[(0,1), (1,2), (2,2)]", 1),
            new RunRow("silent", 0, -1, -1, true, "[(0,1), (1,1)]", 1),
            new RunRow("cancelled at (1,4)", 2, 1, 4, false, "[(0,1), (1,4)]", 1),
            new RunRow("cancelled at (0,1)", 1, 0, 1, false, "[(0,1)]", 0),
        };
        for (RunRow r : rows) {
            test("a run that is " + r.name(), () -> {
                long t = target(e, r.mode());
                Listener listener = new Listener(r.stopDone(), r.stopTotal());
                try (Stub stub = new Stub(listener)) {
                    equal(r.result() ? 1 : 0, Oracle.run(e, t, stub.function, stub.user()) ? 1 : 0, "answer");
                }
                that(listener.heard.toString().equals(r.heard()), "heard " + listener.heard);
                equal(r.runs(), property(e, t, PROP_RUNS), "runs");
                Library.quReleaseObject(e, t);
            });
        }

        test("without a listener or a stub the operation goes on", () -> {
            try (Stub stub = new Stub(null)) {
                equal(3, Oracle.progressLoop(stub.function, stub.user(), 3), "null listener");
                equal(3, Oracle.progressLoop(stub.function, 0, 3), "stub address 0");
                stub.close();
                equal(3, Oracle.progressLoop(stub.function, stub.user(), 3), "finalized stub");
            }
        });

        test("a listener that throws is not called again while its exception is pending", () -> {
            RuntimeException thrown = new RuntimeException("listener failure");
            int[] calls = {0};
            IProgress failing = (done, total) -> {
                calls[0]++;
                throw thrown;
            };
            try (Stub stub = new Stub(failing)) {
                RuntimeException caught = null;
                try {
                    Oracle.progressLoop(stub.function, stub.user(), 5);
                } catch (RuntimeException exception) {
                    caught = exception;
                }
                that(caught == thrown, "the caller gets the listener's exception");
                equal(1, calls[0], "called once");
            }
        });

        test("a stub holds its listener until it is finalized", () -> {
            ByteBuffer buffer = direct(24);
            WeakReference<IProgress> listener = initialiseWithDroppedListener(buffer);
            that(!collected(listener), "held by the stub");
            Library.quFinalizeNotifyProgressFuncStub(buffer);
            that(collected(listener), "released by finalize");
        });

        test("100,000 progress calls from one C loop make no local references pile up", () -> {
            Listener listener = new Listener();
            try (Stub stub = new Stub(listener)) {
                equal(100_000, Oracle.progressLoop(stub.function, stub.user(), 100_000), "all answered true");
            }
            equal(100_000, listener.heard.size(), "all heard");
        });

        Library.quDestroyEngine(e);
    }
}
