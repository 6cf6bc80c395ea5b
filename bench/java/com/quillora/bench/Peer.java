package com.quillora.bench;

import com.quillora.engine.IProgress;
import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.NativeCallback;

/** The hand-written JNI peer (libquillora_jni_peer.so). */
final class Peer {
    static {
        Library.quSizeOf();
        System.loadLibrary("quillora_jni_peer");
    }

    private Peer() {}

    static native int progressThroughBinding(long function, long user, int count);
    static native int progressHandWritten(IProgress listener, int count);

    static native long table(); // entries: 0, 1, 4 and 10 i32 arguments, i32 result
    static native int direct0();
    static native int direct1(int a);
    static native int direct4(int a, int b, int c, int d);
    static native int direct10(int a, int b, int c, int d, int e, int f, int g, int h, int i, int j);

    static native void callStub(long function, int count);
    static native void invokeHandWritten(NativeCallback callback, int count);
}
