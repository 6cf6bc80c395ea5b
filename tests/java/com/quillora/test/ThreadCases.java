package com.quillora.test;

import static com.quillora.test.Check.*;

import com.quillora.internal.engine.Library;
import com.quillora.test.ProgressCases.Listener;
import com.quillora.test.ProgressCases.Stub;

/** The progress function on other threads, and engine threads detached when they end. */
final class ThreadCases {
    private ThreadCases() {}

    static void run() {
        test("the progress function on a fresh native thread", () -> {
            Listener listener = new Listener();
            try (Stub stub = new Stub(listener)) {
                that(Oracle.progressOnNativeThread(stub.function, stub.user()), "answered true");
            }
            that(listener.heard.toString().equals("[(3,4)]"), "heard " + listener.heard);
            Thread native_ = listener.thread;
            that(native_ != null && native_ != Thread.currentThread(), "called on the native thread");
            that(ends(native_), "the native thread is detached when it ends");
        });

        test("a listener that throws on a native thread cancels, and the thread still detaches", () -> {
            Thread[] ran = {null};
            com.quillora.engine.IProgress failing = (done, total) -> {
                ran[0] = Thread.currentThread();
                throw new IllegalStateException("listener failure on a native thread (expected in this test)");
            };
            try (Stub stub = new Stub(failing)) {
                that(!Oracle.progressOnNativeThread(stub.function, stub.user()), "answered false");
            }
            that(ran[0] != null && ends(ran[0]), "detached when it ends");
        });

        test("the progress function on a second Java thread", () -> {
            Listener listener = new Listener();
            int[] answered = {-1};
            try (Stub stub = new Stub(listener)) {
                Thread second = new Thread(() -> answered[0] = Oracle.progressLoop(stub.function, stub.user(), 2));
                second.start();
                second.join();
                equal(2, answered[0], "answered true twice");
                that(listener.thread == second, "called on the second thread");
            }
        });

        for (byte[] data : new byte[][] {null, {7, 7}}) {
            test("engine threads detach when they end, engine made " + (data == null ? "without" : "with")
                    + " a data array", () -> {
                long e = Library.quCreateEngine(ENGINE_VERSION, data, 0);
                that(e != 0, "engine created");
                Oracle.recorded = null;
                that(Oracle.attachedEngineThread(e), "the engine thread ran into Java");
                Thread engineThread = Oracle.recorded;
                that(engineThread != null && engineThread != Thread.currentThread(), "recorded");
                that(ends(engineThread), "detached by the thread-exit hook");
                that(Library.quDestroyEngine(e), "destroyed");
            });
        }
    }
}
