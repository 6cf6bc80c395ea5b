package com.quillora.test;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.util.Arrays;

import com.quillora.internal.engine.Library;

/** Runs named cases and counts them; the shared values and fixtures of the cases. */
final class Check {
    interface Case {
        void run() throws Exception;
    }

    static int passed, failed;

    static void test(String name, Case body) {
        try {
            body.run();
            passed++;
        } catch (Throwable t) {
            failed++;
            System.out.println("FAILED " + name + ": " + t);
            t.printStackTrace(System.out);
        }
    }

    static void that(boolean ok, String what) {
        if (!ok) throw new AssertionError(what);
    }

    static void equal(long expected, long actual, String what) {
        if (expected != actual)
            throw new AssertionError(what + ": expected 0x" + Long.toHexString(expected) + ", got 0x"
                    + Long.toHexString(actual));
    }

    static void equalBytes(byte[] expected, byte[] actual, String what) {
        if (!Arrays.equals(expected, actual))
            throw new AssertionError(what + ": " + (expected == null ? -1 : expected.length) + " bytes expected, got "
                    + (actual == null ? -1 : actual.length));
    }

    static final int ENGINE_VERSION = 0x08070001;
    static final int FIXTURE_TARGET = 9000, FIXTURE_BARE = 9003, PAYLOAD = 9100;
    static final int PROP_MODE = 0x9000, PROP_RUNS = 0x9001, PROP_PAYLOAD_SIZE = 0x9100;
    static final int ERR_INVALID_ARGUMENT = 0x01000000, ERR_INVALID_ENGINE = 0x01010001,
            ERR_INVALID_CALLBACK = 0x01030001, ERR_NOT_SUPPORTED = 0x02000000, ERR_IO_FAILURE = 0x04000002;

    static long newEngine() {
        long engine = Library.quCreateEngine(ENGINE_VERSION, null, 0);
        that(engine != 0, "engine created");
        return engine;
    }

    static ByteBuffer direct(int size) {
        return ByteBuffer.allocateDirect(size).order(ByteOrder.nativeOrder());
    }

    static long address(ByteBuffer buffer) {
        return Library.quGetDirectBufferAddress(buffer);
    }

    // Reads and writes u32 properties through one scratch buffer.
    static final ByteBuffer SCRATCH = direct(64);

    static int property(long engine, long object, int id) {
        that(Library.quGetProperty(engine, object, id, address(SCRATCH), 4), "property 0x" + Integer.toHexString(id));
        return SCRATCH.getInt(0);
    }

    static void setProperty(long engine, long object, int id, int value) {
        SCRATCH.putInt(0, value);
        that(Library.quSetProperty(engine, object, id, address(SCRATCH), 4), "set property 0x" + Integer.toHexString(id));
    }

    static long target(long engine, int mode) {
        long object = Library.quCreateObject(engine, FIXTURE_TARGET);
        that(object != 0, "fixture target created");
        setProperty(engine, object, PROP_MODE, mode);
        return object;
    }

    static long payload(long engine, int size) {
        long object = Library.quCreateObject(engine, PAYLOAD);
        that(object != 0, "payload created");
        setProperty(engine, object, PROP_PAYLOAD_SIZE, size);
        return object;
    }

    /** Collects garbage until the reference is cleared, for a second at most. */
    static boolean collected(java.lang.ref.WeakReference<?> reference) throws InterruptedException {
        for (int i = 0; i < 50 && reference.get() != null; ++i) {
            System.gc();
            Thread.sleep(20);
        }
        return reference.get() == null;
    }

    /** Waits up to five seconds for the thread to end (to be detached, for an attached one). */
    static boolean ends(Thread thread) throws InterruptedException {
        for (int i = 0; i < 250 && thread.isAlive(); ++i) Thread.sleep(20);
        return !thread.isAlive();
    }

    /** Every byte 0x5A, to see that a refused call writes nothing. */
    static ByteBuffer filled(ByteBuffer buffer) {
        for (int i = 0; i < buffer.capacity(); ++i) buffer.put(i, (byte) 0x5A);
        return buffer;
    }

    static boolean untouched(ByteBuffer buffer) {
        for (int i = 0; i < buffer.capacity(); ++i)
            if (buffer.get(i) != 0x5A) return false;
        return true;
    }

    static int finish() {
        System.out.println(passed + " passed, " + failed + " failed");
        return failed == 0 && passed > 0 ? 0 : 1;
    }
}
