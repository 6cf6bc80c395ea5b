package com.quillora.test;

import static com.quillora.test.Check.*;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.channels.Channels;
import java.nio.channels.ReadableByteChannel;
import java.nio.channels.WritableByteChannel;
import java.util.Arrays;

import com.quillora.internal.engine.Library;

/** Loads and stores through Java channels, against C callbacks over the same bytes. */
final class ChannelCases {
    private ChannelCases() {}

    /** Takes at most `most` bytes a call and answers `claim(taken)`; counts its calls. */
    private static final class Sink implements WritableByteChannel {
        final ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        final int most;
        final java.util.function.IntUnaryOperator claim;
        int calls;

        Sink(int most, java.util.function.IntUnaryOperator claim) {
            this.most = most;
            this.claim = claim;
        }

        @Override
        public int write(ByteBuffer source) throws IOException {
            calls++;
            int n = Math.min(most, source.remaining());
            byte[] chunk = new byte[n];
            source.get(chunk);
            bytes.write(chunk);
            return claim.applyAsInt(n);
        }

        @Override
        public boolean isOpen() {
            return true;
        }

        @Override
        public void close() {}
    }

    /** Gives at most `most` bytes a call of `data` and answers `claim(given, room)`, -1 at the end. */
    private static final class Source implements ReadableByteChannel {
        final byte[] data;
        final int most;
        final java.util.function.IntBinaryOperator claim;
        int at, calls;

        Source(byte[] data, int most, java.util.function.IntBinaryOperator claim) {
            this.data = data;
            this.most = most;
            this.claim = claim;
        }

        @Override
        public int read(ByteBuffer target) {
            calls++;
            if (at == data.length) return -1;
            int n = Math.min(most, Math.min(target.remaining(), data.length - at));
            int room = target.remaining();
            target.put(data, at, n);
            at += n;
            return claim.applyAsInt(n, room);
        }

        @Override
        public boolean isOpen() {
            return true;
        }

        @Override
        public void close() {}
    }

    static final IOException THROWN = new IOException("channel failure");

    private static byte[] storeThroughChannel(long e, long object) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        that(Library.quStoreObject(e, object, Channels.newChannel(out)), "stored");
        return out.toByteArray();
    }

    static void run() {
        long e = newEngine();
        long t = target(e, 2);
        long pay = payload(e, 10_000);
        byte[] targetBytes = Oracle.storeBytes(e, t);
        byte[] payloadBytes = Oracle.storeBytes(e, pay);

        test("a channel receives the bytes a C write callback receives", () -> {
            equalBytes(targetBytes, storeThroughChannel(e, t), "target record");
            equalBytes(payloadBytes, storeThroughChannel(e, pay), "payload record");
        });

        test("a stored record loads back from a channel", () -> {
            long loaded = Library.quLoadObject(e, Channels.newChannel(new ByteArrayInputStream(targetBytes)));
            that(loaded != 0, "loaded");
            equal(FIXTURE_TARGET, Library.quGetType(e, loaded), "type");
            equal(2, property(e, loaded, PROP_MODE), "mode");
            Library.quReleaseObject(e, loaded);
        });

        record WriteRow(String name, int most, java.util.function.IntUnaryOperator claim, boolean stores) {}
        WriteRow[] writes = {
            new WriteRow("at most 7 bytes a call", 7, n -> n, true),
            new WriteRow("1 byte a call", 1, n -> n, true),
            new WriteRow("answers 0", 0, n -> 0, false),
            new WriteRow("claims more than it took", 5, n -> n + 1, false),
            new WriteRow("answers -5", 5, n -> -5, false),
            new WriteRow("claims one byte more than the buffer holds", Integer.MAX_VALUE, n -> n + 1, false),
        };
        for (WriteRow w : writes) {
            test("store into a channel that " + w.name(), () -> {
                Sink sink = new Sink(w.most(), w.claim());
                boolean stored = Library.quStoreObject(e, pay, sink);
                equal(w.stores() ? 1 : 0, stored ? 1 : 0, "stored");
                if (w.stores()) equalBytes(payloadBytes, sink.bytes.toByteArray(), "bytes");
                else equal(ERR_IO_FAILURE, Library.quGetError(e), "QU_ERR_IO_FAILURE");
            });
        }

        test("a channel's exception reaches the caller of a store", () -> {
            Sink failing = new Sink(1, n -> {
                throw new RuntimeException(THROWN);
            });
            Throwable caught = null;
            try {
                Library.quStoreObject(e, pay, failing);
            } catch (RuntimeException thrown) {
                caught = thrown.getCause();
            }
            that(caught == THROWN, "the thrown exception");
            equal(1, failing.calls, "not called again with the exception pending");
            equal(ERR_IO_FAILURE, Library.quGetError(e), "QU_ERR_IO_FAILURE");
        });

        record ReadRow(String name, int most, java.util.function.IntBinaryOperator claim, boolean loads, int error) {}
        ReadRow[] reads = {
            new ReadRow("at most 7 bytes a call", 7, (n, room) -> n, true, 0),
            new ReadRow("1 byte a call", 1, (n, room) -> n, true, 0),
            new ReadRow("claims one byte more than the buffer holds", Integer.MAX_VALUE, (n, room) -> room + 1, false,
                    ERR_IO_FAILURE),
            new ReadRow("answers -5", 7, (n, room) -> -5, false, ERR_IO_FAILURE),
        };
        for (ReadRow r : reads) {
            test("load from a channel that " + r.name(), () -> {
                long loaded = Library.quLoadObject(e, new Source(payloadBytes, r.most(), r.claim()));
                equal(r.loads() ? 1 : 0, loaded != 0 ? 1 : 0, "loaded");
                if (loaded != 0) {
                    equalBytes(payloadBytes, Oracle.storeBytes(e, loaded), "the same object");
                    Library.quReleaseObject(e, loaded);
                } else {
                    equal(r.error(), Library.quGetError(e), "error");
                }
            });
        }

        test("a channel's exception reaches the caller of a load", () -> {
            Source failing = new Source(payloadBytes, 7, (n, room) -> {
                throw new RuntimeException(THROWN);
            });
            Throwable caught = null;
            try {
                Library.quLoadObject(e, failing);
            } catch (RuntimeException thrown) {
                caught = thrown.getCause();
            }
            that(caught == THROWN, "the thrown exception");
            equal(1, failing.calls, "not called again with the exception pending");
            equal(ERR_IO_FAILURE, Library.quGetError(e), "QU_ERR_IO_FAILURE");
        });

        test("the end of a cut channel is the end of a C callback's bytes", () -> {
            int[] cuts = {0, 3, 10, payloadBytes.length / 2, payloadBytes.length - 1};
            for (int cut : cuts) {
                byte[] part = Arrays.copyOf(payloadBytes, cut);
                long ours = Library.quLoadObject(e, Channels.newChannel(new ByteArrayInputStream(part)));
                int ourError = Library.quGetError(e);
                long theirs = Oracle.loadBytes(e, part);
                int theirError = Oracle.error(e);
                equal(0, ours, "nothing loaded from " + cut + " bytes");
                equal(0, theirs, "C loads nothing from " + cut + " bytes");
                equal(theirError, ourError, "error after " + cut + " bytes");
            }
        });

        test("a null channel is a missing callback", () -> {
            equal(0, Library.quLoadObject(e, null), "no load");
            equal(ERR_INVALID_CALLBACK, Library.quGetError(e), "load: QU_ERR_INVALID_CALLBACK");
            that(!Library.quStoreObject(e, pay, null), "no store");
            equal(ERR_INVALID_CALLBACK, Library.quGetError(e), "store: QU_ERR_INVALID_CALLBACK");
        });

        test("100,000 one-byte reads and writes in one call make no local references pile up", () -> {
            long big = payload(e, 100_000);
            byte[] bytes = Oracle.storeBytes(e, big);
            Sink sink = new Sink(1, n -> n);
            that(Library.quStoreObject(e, big, sink), "stored");
            that(sink.calls >= 100_000, "one call a byte");
            Source source = new Source(bytes, 1, (n, room) -> n);
            long loaded = Library.quLoadObject(e, source);
            that(loaded != 0, "loaded");
            that(source.calls >= 100_000, "one call a byte");
            Library.quReleaseObject(e, loaded);
            Library.quReleaseObject(e, big);
        });

        Library.quReleaseObject(e, t);
        Library.quReleaseObject(e, pay);
        Library.quDestroyEngine(e);
    }
}
