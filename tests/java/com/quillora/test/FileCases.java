package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.Arrays;

import com.quillora.internal.engine.Library;

/** Files stored from Java load from C and the other way round, under names in standard UTF-8. */
final class FileCases {
    private FileCases() {}

    private static byte[] utf8(String text) {
        return text.getBytes(StandardCharsets.UTF_8);
    }

    private static boolean listed(String directory, String name) {
        byte[][] names = Oracle.listDirectory(utf8(directory));
        that(names != null, "directory listed");
        byte[] wanted = utf8(name);
        return Arrays.stream(names).anyMatch(entry -> Arrays.equals(entry, wanted));
    }

    private static boolean empty(String directory) {
        return Arrays.stream(Oracle.listDirectory(utf8(directory))).allMatch(entry -> entry == null);
    }

    static void run() throws Exception {
        long e = newEngine();
        long t = target(e, 2);
        String dir = Files.createTempDirectory("quillora-java").toString();
        String[] names = {"plain.res", "b\u00e4r-\u4e2d\u6587.res", "face-\ud83d\ude00.res"};
        String[] mediaTypes = {null, "application/vnd.quillora.resource"};

        for (String name : names) {
            for (String mediaType : mediaTypes) {
                String path = dir + "/" + name;
                String label = name + (mediaType == null ? "" : " as " + mediaType);
                byte[] typeBytes = mediaType == null ? null : utf8(mediaType);
                test("stored from Java, loaded from C: " + label, () -> {
                    that(Library.quStoreObjectToFile(e, t, path, mediaType), "stored");
                    that(listed(dir, name), "the file name is the path's UTF-8");
                    long loaded = Oracle.loadFile(e, utf8(path), typeBytes);
                    that(loaded != 0, "loaded from C");
                    equal(2, property(e, loaded, PROP_MODE), "mode");
                    Library.quReleaseObject(e, loaded);
                    that(Oracle.removeFile(utf8(path)), "removed");
                });
                test("stored from C, loaded from Java: " + label, () -> {
                    that(Oracle.storeFile(e, t, utf8(path), typeBytes), "stored from C");
                    long loaded = Library.quLoadObjectFromFile(e, path, mediaType);
                    that(loaded != 0, "loaded");
                    equal(2, property(e, loaded, PROP_MODE), "mode");
                    Library.quReleaseObject(e, loaded);
                    that(Oracle.removeFile(utf8(path)), "removed");
                });
            }
        }

        test("texts the engine cannot be given are refused before anything runs", () -> {
            String[][] refused = {
                {dir + "/cut\u0000short.res", null}, {dir + "/half-\ud83d.res", null}, {dir + "/\ude00.res", null},
                {dir + "/typed.res", "application/vnd.quillora.resource\u0000"}, {dir + "/typed.res", "text/\udc00"},
            };
            for (String[] r : refused) {
                that(!Library.quStoreObjectToFile(e, t, r[0], r[1]), "store refused");
                equal(ERR_INVALID_ARGUMENT, Library.quGetError(e), "store: QU_ERR_INVALID_ARGUMENT");
                equal(0, Library.quLoadObjectFromFile(e, r[0], r[1]), "load refused");
                equal(ERR_INVALID_ARGUMENT, Library.quGetError(e), "load: QU_ERR_INVALID_ARGUMENT");
            }
            that(empty(dir), "nothing written");
        });

        test("a null path calls nothing; an invalid engine fails as in C", () -> {
            that(!Library.quStoreObjectToFile(e, t, null, null), "no store");
            equal(0, Library.quLoadObjectFromFile(e, null, null), "no load");
            String path = dir + "/plain.res";
            equal(0, Library.quLoadObjectFromFile(0, path, null), "handle 0");
            equal(ERR_INVALID_ENGINE, Library.quGetError(0), "QU_ERR_INVALID_ENGINE");
            equal(0, Oracle.loadFile(0, utf8(path), null), "handle 0 from C");
            equal(ERR_INVALID_ENGINE, Oracle.error(0), "QU_ERR_INVALID_ENGINE from C");
        });

        Library.quReleaseObject(e, t);
        Library.quDestroyEngine(e);
        Files.delete(java.nio.file.Path.of(dir));
    }
}
