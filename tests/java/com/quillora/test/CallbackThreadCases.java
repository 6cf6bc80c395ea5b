package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.ByteBuffer;
import java.util.ArrayList;
import java.util.List;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.NativeCallback;

/** Callback stubs on native and engine threads. */
final class CallbackThreadCases {
    private CallbackThreadCases() {}

    static void run() {
        test("a native thread runs invoke on one attached daemon thread, detached at its end", () -> {
            Area area = new Area(2, 0);
            List<Thread> threads = new ArrayList<>();
            NativeCallback record = new NativeCallback() {
                @Override
                public void invoke() {
                    threads.add(Thread.currentThread());
                    area.put(0, 2, area.get(1, 2));
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(record, stub, area.buffer, 2, new int[] {2, 2}, 0);
            equal(0 + 1 + 2, FfiOracle.callStubLoopOnNativeThread(function, 3), "three results");
            Library.quDestroyCallbackStub(stub);
            equal(3, threads.size(), "three calls");
            Thread thread = threads.get(0);
            that(threads.stream().allMatch(t -> t == thread), "one Java thread");
            that(thread != Thread.currentThread() && thread.isDaemon(), "an attached daemon");
            that(ends(thread), "no longer alive once the native thread ended");
        });

        test("an invoke that throws on a native thread does not stop the next call there", () -> {
            Area area = new Area(2, 0);
            int[] calls = {0};
            NativeCallback failingFirst = new NativeCallback() {
                @Override
                public void invoke() {
                    area.put(0, 2, 10);
                    if (calls[0]++ == 0) throw new IllegalStateException("invoke failure on a native thread (expected in this test)");
                }
            };
            ByteBuffer stub = direct(24);
            long function = Library.quInitializeCallbackStub(failingFirst, stub, area.buffer, 2, new int[] {2, 2}, 0);
            equal(20, FfiOracle.callStubLoopOnNativeThread(function, 3), "first call answered 0, then 10 and 10");
            equal(3, calls[0], "invoke ran every time");
            Library.quDestroyCallbackStub(stub);
        });

        for (byte[] data : new byte[][] {null, {1}}) {
            test("a stub as an engine thread's body, engine made " + (data == null ? "without" : "with")
                    + " a data array", () -> {
                long e = Library.quCreateEngine(ENGINE_VERSION, data, 0);
                Area area = new Area(3, 0);
                long[] seen = new long[2];
                Thread[] ran = {null};
                NativeCallback body = new NativeCallback() {
                    @Override
                    public void invoke() {
                        ran[0] = Thread.currentThread();
                        seen[0] = area.raw(1);
                        seen[1] = area.raw(2);
                    }
                };
                ByteBuffer stub = direct(24);
                long function = Library.quInitializeCallbackStub(body, stub, area.buffer, 3, new int[] {10, 9, 9}, 0);
                that(FfiOracle.runStubOnEngineThread(e, function, 0x5151), "thread ran");
                Library.quDestroyCallbackStub(stub);
                equal(FfiOracle.engineCore(e), seen[0], "the engine");
                equal(0x5151, seen[1], "the argument");
                that(ran[0] != null && ends(ran[0]), "detached at its end");
                that(Library.quDestroyEngine(e), "destroyed");
            });
        }
    }
}
