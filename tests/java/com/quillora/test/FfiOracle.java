package com.quillora.test;

/** C functions of every kind and C callers of stubs (ffi_oracle.c). */
final class FfiOracle {
    static {
        Oracle.error(0); // loads the test library
    }

    private FfiOracle() {}

    // Indexes into functions(): identity functions of kinds 0..9, then these.
    static final int NOTHING = 10, MIXED = 11, MANY = 12, TABLE = 13, GET_INTERFACE = 14, CALL_THROUGH = 15;

    static native long[] functions();
    static native int calls();
    static native int voidSeen();
    static native long callStub(int kind, long function, long value);
    static native void callVoidStub(long function, int x, long pointer);
    static native double callMixedStub(long function);
    static native long callFortyStub(long function);
    static native long callStubLoop(long function, int count);
    static native long lastSum();
    static native long callStubLoopOnNativeThread(long function, int count);
    static native boolean runStubOnEngineThread(long engine, long function, long argument);
    static native long engineCore(long engine);
}
