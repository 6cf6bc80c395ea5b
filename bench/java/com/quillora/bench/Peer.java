package com.quillora.bench;

import com.quillora.engine.IProgress;
import com.quillora.internal.engine.Library;

/** The hand-written JNI peer (libquillora_jni_peer.so). */
final class Peer {
    static {
        Library.quSizeOf();
        System.loadLibrary("quillora_jni_peer");
    }

    private Peer() {}

    static native int progressThroughBinding(long function, long user, int count);
    static native int progressHandWritten(IProgress listener, int count);
}
