package com.quillora.test;

import com.quillora.internal.engine.Library;

/** The C side of the comparisons: the test-only library libquillora_jni_oracle.so. */
final class Oracle {
    static {
        Library.quSizeOf(); // the binding first, so that its JNI_OnLoad has run
        System.loadLibrary("quillora_jni_oracle");
    }

    private Oracle() {}

    // Exported functions by number (see jni_oracle.c), answers widened to long.
    static final int GET_INTERFACE = 0, IMPLEMENTS = 1, IS_COMPATIBLE = 2, GET_TYPE_PROPERTY = 3,
            SET_TYPE_PROPERTY = 4, CREATE_OBJECT = 5, CREATE_OBJECT_EX = 6, ACQUIRE = 7, RELEASE = 8, CLONE = 9,
            IS_SAME = 10, GET_TYPE = 11, GET_PROPERTY = 12, SET_PROPERTY = 13, GET_ERROR = 14, CREATE_ENGINE = 15,
            DESTROY_ENGINE = 16;

    static native long call(int function, long engine, long a, long b, long c, long d);
    static native String serviceName(long engine, int type);
    static native byte[] storeBytes(long engine, long object);
    static native long loadBytes(long engine, byte[] bytes);
    static native boolean storeFile(long engine, long object, byte[] path, byte[] mediaType);
    static native long loadFile(long engine, byte[] path, byte[] mediaType);
    static native byte[][] listDirectory(byte[] path);
    static native boolean removeFile(byte[] path);
    static native boolean run(long engine, long object, long progress, long user);
    static native int progressLoop(long progress, long user, int count);
    static native boolean progressOnNativeThread(long progress, long user);
    static native boolean attachedEngineThread(long engine);

    static int error(long engine) {
        return (int) call(GET_ERROR, engine, 0, 0, 0, 0);
    }

    static volatile Thread recorded;

    /** Called by the engine thread of attachedEngineThread. */
    static void recordThread() {
        recorded = Thread.currentThread();
    }
}
