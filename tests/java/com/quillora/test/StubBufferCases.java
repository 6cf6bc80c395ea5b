package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.ByteBuffer;

import com.quillora.internal.engine.Library;
import com.quillora.test.ProgressCases.Listener;

/** Buffers that cannot hold a progress stub are refused and left as they are. */
final class StubBufferCases {
    private StubBufferCases() {}

    static void run() {
        test("null, heap and short buffers are refused and left as they are", () -> {
            Listener listener = new Listener();
            equal(0, Library.quInitializeNotifyProgressFuncStub(listener, null), "null");
            Library.quFinalizeNotifyProgressFuncStub(null);
            for (ByteBuffer buffer : new ByteBuffer[] {filled(ByteBuffer.allocate(24)), filled(direct(23))}) {
                equal(0, Library.quInitializeNotifyProgressFuncStub(listener, buffer), buffer.toString());
                that(untouched(buffer), "nothing written into " + buffer);
                Library.quFinalizeNotifyProgressFuncStub(buffer);
                that(untouched(buffer), "nothing finalized in " + buffer);
            }
        });

        test("a second finalize does nothing", () -> {
            ByteBuffer stub = direct(32);
            that(Library.quInitializeNotifyProgressFuncStub(new Listener(), stub) != 0, "initialised");
            Library.quFinalizeNotifyProgressFuncStub(stub);
            Library.quFinalizeNotifyProgressFuncStub(stub);
            for (int word = 0; word < 4; ++word) equal(0, stub.getLong(word * 8), "word " + word);
        });
    }
}
