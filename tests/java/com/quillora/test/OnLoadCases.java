package com.quillora.test;

import static com.quillora.test.Check.*;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.nio.channels.Channels;

import com.quillora.internal.engine.Library;

/**
 * Run on a class path whose Java side has Library alone: the library loads
 * and its natives work although the classes it looks up are missing.
 */
final class OnLoadCases {
    private OnLoadCases() {}

    static void run() {
        test("the binding works without the classes it looks up", () -> {
            for (String missing : new String[] {"com.quillora.engine.IProgress",
                    "com.quillora.internal.engine.NativeCallback", "com.quillora.internal.engine.ParameterList"}) {
                boolean found;
                try {
                    Class.forName(missing);
                    found = true;
                } catch (ClassNotFoundException expected) {
                    found = false;
                }
                that(!found, missing + " is not on the class path");
            }
            equal(8, Library.quSizeOf(), "pointer size");
            long e = newEngine();
            long t = target(e, 2);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            that(Library.quStoreObject(e, t, Channels.newChannel(out)), "stored");
            long loaded = Library.quLoadObject(e, Channels.newChannel(new ByteArrayInputStream(out.toByteArray())));
            that(loaded != 0, "loaded");
            equal(2, property(e, loaded, PROP_MODE), "mode");
            Library.quReleaseObject(e, loaded);
            Library.quReleaseObject(e, t);
            that(Library.quDestroyEngine(e), "destroyed");
        });
    }
}
