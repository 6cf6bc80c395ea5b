package com.quillora.test;

import static com.quillora.test.Check.*;

import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Random;

import com.quillora.internal.engine.Library;

/** quNewStringUTF against Java's own UTF-8 decoder. */
final class StringCases {
    private StringCases() {}

    private static String convert(byte[] utf8) {
        ByteBuffer text = direct(utf8.length + 1);
        text.put(utf8).put((byte) 0);
        return Library.quNewStringUTF(address(text));
    }

    // Code points of one UTF-8 length class; no U+0000 (the end of the text),
    // no surrogates (no UTF-8 form) and no U+FEFF (a leading one is read as a
    // byte-order mark).
    private static int codePoint(Random random, int bytes) {
        for (;;) {
            int c = switch (bytes) {
                case 1 -> 1 + random.nextInt(0x7F);
                case 2 -> 0x80 + random.nextInt(0x800 - 0x80);
                case 3 -> 0x800 + random.nextInt(0x10000 - 0x800);
                default -> 0x10000 + random.nextInt(0x110000 - 0x10000);
            };
            if ((c < 0xD800 || c > 0xDFFF) && c != 0xFEFF) return c;
        }
    }

    static void run() {
        test("seeded random texts of every UTF-8 length class", () -> {
            Random random = new Random(20261229);
            int[] lengths = {0, 1, 2, 17, 1000, 70_000};
            for (int classes = 0; classes <= 4; ++classes) {
                for (int length : lengths) {
                    StringBuilder text = new StringBuilder();
                    for (int i = 0; i < length; ++i)
                        text.appendCodePoint(codePoint(random, classes == 0 ? 1 + random.nextInt(4) : classes));
                    byte[] utf8 = text.toString().getBytes(StandardCharsets.UTF_8);
                    String expected = new String(utf8, StandardCharsets.UTF_8);
                    String got = convert(utf8);
                    that(expected.equals(got), "class " + classes + ", " + length + " code points: "
                            + (got == null ? "null" : got.length() + " units"));
                }
            }
        });

        test("a character outside the basic plane is a surrogate pair", () -> {
            String face = convert("\ud83d\ude00".getBytes(StandardCharsets.UTF_8));
            that(face != null && face.length() == 2 && face.codePointAt(0) == 0x1F600, "U+1F600");
        });

        test("malformed UTF-8 gives null", () -> {
            byte[][] malformed = {
                {(byte) 0x80}, {'a', (byte) 0xBF, 'b'}, {(byte) 0xC3}, {'x', (byte) 0xE2, (byte) 0x82},
                {(byte) 0xF0, (byte) 0x9F, (byte) 0x98}, {(byte) 0xFF}, {(byte) 0xC3, 'a'},
            };
            for (byte[] bytes : malformed) that(convert(bytes) == null, java.util.Arrays.toString(bytes));
        });

        test("address 0 gives null", () -> that(Library.quNewStringUTF(0) == null, "null"));
    }
}
