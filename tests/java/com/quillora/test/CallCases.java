package com.quillora.test;

import static com.quillora.test.Check.*;
import static com.quillora.test.Oracle.*;

import java.nio.ByteBuffer;

import com.quillora.internal.engine.Library;

/** The natives that mirror exported functions against the same calls made from C. */
final class CallCases {
    private CallCases() {}

    private static long bool(boolean value) {
        return value ? 1 : 0;
    }

    /** The binding's native for an exported function number, its answer widened as Oracle.call widens. */
    private static long viaBinding(int function, long e, long a, long b, long c, long d) {
        return switch (function) {
            case GET_INTERFACE -> Library.quGetInterface(e, (int) a);
            case IMPLEMENTS -> Library.quImplements(e, (int) a, (int) b);
            case IS_COMPATIBLE -> Library.quIsCompatible(e, (int) a, (int) b);
            case GET_TYPE_PROPERTY -> bool(Library.quGetTypeProperty(e, (int) a, (int) b, c, (int) d));
            case SET_TYPE_PROPERTY -> bool(Library.quSetTypeProperty(e, (int) a, (int) b, c, (int) d));
            case CREATE_OBJECT -> Library.quCreateObject(e, (int) a);
            case CREATE_OBJECT_EX -> Library.quCreateObjectEx(e, (int) a, b, (int) c);
            case ACQUIRE -> Library.quAcquireObject(e, a);
            case RELEASE -> bool(Library.quReleaseObject(e, a));
            case CLONE -> Library.quCloneObject(e, a);
            case IS_SAME -> Library.quIsSame(e, a, b);
            case GET_TYPE -> Library.quGetType(e, a);
            case GET_PROPERTY -> bool(Library.quGetProperty(e, a, (int) b, c, (int) d));
            case SET_PROPERTY -> bool(Library.quSetProperty(e, a, (int) b, c, (int) d));
            case CREATE_ENGINE -> Library.quCreateEngine((int) a, null, 0);
            case DESTROY_ENGINE -> bool(Library.quDestroyEngine(e));
            default -> throw new IllegalArgumentException("function " + function);
        };
    }

    // A row's new reference differs between the two sides: only whether
    // there is one is compared, and it is dropped again.
    private static boolean answersNewReference(int function) {
        return function == CREATE_OBJECT || function == CREATE_OBJECT_EX || function == ACQUIRE || function == CLONE;
    }

    private static final long FRESH = -77; // a new reference of the target, one per side

    private record Row(String name, int function, long engine, long a, long b, long c, long d) {}

    private static Row row(String name, int function, long engine, long a, long b, long c, long d) {
        return new Row(name, function, engine, a, b, c, d);
    }

    static void run() {
        long e = newEngine();
        long other = newEngine();
        long gone = newEngine();
        Library.quDestroyEngine(gone);
        long t = target(e, 1);
        long bare = Library.quCreateObject(e, FIXTURE_BARE);
        long pay = payload(e, 16);
        long released = Library.quAcquireObject(e, t);
        Library.quReleaseObject(e, released);
        long foreign = target(other, 0);
        ByteBuffer buffer = direct(64);
        long buf = address(buffer);
        final int IRUNNABLE = 164, ISERIALIZABLE = 17, IATTACH = 152, REFCOUNTED = 4, OBJECT = 3, CHARSET = 101;

        Row[] rows = {
            row("interface with functions", GET_INTERFACE, e, IRUNNABLE, 0, 0, 0),
            row("interface without functions", GET_INTERFACE, e, ISERIALIZABLE, 0, 0, 0),
            row("class id as interface", GET_INTERFACE, e, FIXTURE_TARGET, 0, 0, 0),
            row("unregistered interface", GET_INTERFACE, e, 123456, 0, 0, 0),
            row("interface, handle 0", GET_INTERFACE, 0, IRUNNABLE, 0, 0, 0),
            row("interface, destroyed engine", GET_INTERFACE, gone, IRUNNABLE, 0, 0, 0),
            row("implements", IMPLEMENTS, e, FIXTURE_TARGET, IATTACH, 0, 0),
            row("does not implement", IMPLEMENTS, e, FIXTURE_BARE, IRUNNABLE, 0, 0),
            row("implements, unregistered type", IMPLEMENTS, e, 77777, IRUNNABLE, 0, 0),
            row("implements, class as interface", IMPLEMENTS, e, FIXTURE_TARGET, FIXTURE_BARE, 0, 0),
            row("implements, unsigned type id", IMPLEMENTS, e, -1, IRUNNABLE, 0, 0),
            row("compatible with itself", IS_COMPATIBLE, e, FIXTURE_TARGET, FIXTURE_TARGET, 0, 0),
            row("compatible with a base", IS_COMPATIBLE, e, FIXTURE_TARGET, REFCOUNTED, 0, 0),
            row("base not compatible", IS_COMPATIBLE, e, REFCOUNTED, FIXTURE_TARGET, 0, 0),
            row("compatible, unregistered", IS_COMPATIBLE, e, FIXTURE_TARGET, 88888, 0, 0),
            row("engine statistics", GET_TYPE_PROPERTY, e, 0, 4, buf, 32),
            row("engine statistics, NULL buffer", GET_TYPE_PROPERTY, e, 0, 4, 0, 32),
            row("default engine statistics", GET_TYPE_PROPERTY, 0, 0, 4, buf, 32),
            row("type property 1 of type 0 with a handle", GET_TYPE_PROPERTY, e, 0, 1, buf, 4),
            row("type property 1 of type 0, handle 0", GET_TYPE_PROPERTY, 0, 0, 1, buf, 4),
            row("live object limit", GET_TYPE_PROPERTY, e, REFCOUNTED, 0, buf, 4),
            row("live object limit, wrong size", GET_TYPE_PROPERTY, e, REFCOUNTED, 0, buf, 3),
            row("live object limit, size -1", GET_TYPE_PROPERTY, e, REFCOUNTED, 0, buf, -1),
            row("live object limit, NULL buffer", GET_TYPE_PROPERTY, e, REFCOUNTED, 0, 0, 4),
            row("unknown type property", GET_TYPE_PROPERTY, e, REFCOUNTED, 77, buf, 4),
            row("type property of an unregistered type", GET_TYPE_PROPERTY, e, 99999, 0, buf, 4),
            row("type property, handle 0, type 4", GET_TYPE_PROPERTY, 0, REFCOUNTED, 0, buf, 4),
            row("set engine statistics", SET_TYPE_PROPERTY, e, 0, 4, buf, 32),
            row("set live object count", SET_TYPE_PROPERTY, e, REFCOUNTED, 1, buf, 4),
            row("set live object limit, NULL and size 0", SET_TYPE_PROPERTY, e, REFCOUNTED, 0, 0, 0),
            row("set live object limit, NULL and size 7", SET_TYPE_PROPERTY, e, REFCOUNTED, 0, 0, 7),
            row("set type property, destroyed engine", SET_TYPE_PROPERTY, gone, REFCOUNTED, 0, 0, 0),
            row("create a class", CREATE_OBJECT, e, FIXTURE_TARGET, 0, 0, 0),
            row("create an interface", CREATE_OBJECT, e, IRUNNABLE, 0, 0, 0),
            row("create an abstract class", CREATE_OBJECT, e, OBJECT, 0, 0, 0),
            row("create an unregistered type", CREATE_OBJECT, e, 99999, 0, 0, 0),
            row("create, handle 0", CREATE_OBJECT, 0, FIXTURE_TARGET, 0, 0, 0),
            row("create with size 0", CREATE_OBJECT_EX, e, FIXTURE_TARGET, 0, 0, 0),
            row("create with parameters, no such constructor", CREATE_OBJECT_EX, e, FIXTURE_TARGET, buf, 8, 0),
            row("create with NULL parameters", CREATE_OBJECT_EX, e, CHARSET, 0, 8, 0),
            row("create with NULL parameters, size -1", CREATE_OBJECT_EX, e, FIXTURE_TARGET, 0, -1, 0),
            row("acquire", ACQUIRE, e, t, 0, 0, 0),
            row("acquire a released reference", ACQUIRE, e, released, 0, 0, 0),
            row("acquire a reference of another engine", ACQUIRE, e, foreign, 0, 0, 0),
            row("acquire an engine handle", ACQUIRE, e, other, 0, 0, 0),
            row("acquire an object without counts", ACQUIRE, e, bare, 0, 0, 0),
            row("acquire reference 0", ACQUIRE, e, 0, 0, 0, 0),
            row("release", RELEASE, e, FRESH, 0, 0, 0),
            row("release a released reference", RELEASE, e, released, 0, 0, 0),
            row("release, handle 0", RELEASE, 0, t, 0, 0, 0),
            row("clone through the copy constructor", CLONE, e, t, 0, 0, 0),
            row("clone without a copy constructor", CLONE, e, pay, 0, 0, 0),
            row("clone a released reference", CLONE, e, released, 0, 0, 0),
            row("same object", IS_SAME, e, t, t, 0, 0),
            row("other objects", IS_SAME, e, t, pay, 0, 0),
            row("same, released reference", IS_SAME, e, t, released, 0, 0),
            row("same engine handles, handle 0", IS_SAME, 0, e, e, 0, 0),
            row("other engine handles, handle 0", IS_SAME, 0, e, other, 0, 0),
            row("type", GET_TYPE, e, t, 0, 0, 0),
            row("type of a released reference", GET_TYPE, e, released, 0, 0, 0),
            row("type, destroyed engine", GET_TYPE, gone, t, 0, 0, 0),
            row("property", GET_PROPERTY, e, t, PROP_MODE, buf, 4),
            row("property, wrong size", GET_PROPERTY, e, t, PROP_MODE, buf, 8),
            row("property, size -1", GET_PROPERTY, e, t, PROP_MODE, buf, -1),
            row("property, NULL buffer", GET_PROPERTY, e, t, PROP_MODE, 0, 4),
            row("unknown property", GET_PROPERTY, e, t, 0x7777, buf, 4),
            row("property of a foreign reference", GET_PROPERTY, e, foreign, PROP_MODE, buf, 4),
            row("set a read-only property", SET_PROPERTY, e, t, PROP_RUNS, buf, 4),
            row("set an unknown property", SET_PROPERTY, e, t, 0x7777, buf, 4),
            row("create an engine of another version", CREATE_ENGINE, 0, 0x01000000, 0, 0, 0),
            row("destroy a destroyed engine", DESTROY_ENGINE, gone, 0, 0, 0, 0),
            row("destroy handle 0", DESTROY_ENGINE, 0, 0, 0, 0, 0),
        };
        for (Row r : rows) {
            test("as C: " + r.name(), () -> {
                long a = r.a() == FRESH ? Library.quAcquireObject(e, t) : r.a();
                long ours = viaBinding(r.function(), r.engine(), a, r.b(), r.c(), r.d());
                int ourError = Library.quGetError(r.engine());
                long ca = r.a() == FRESH ? Library.quAcquireObject(e, t) : r.a();
                long theirs = call(r.function(), r.engine(), ca, r.b(), r.c(), r.d());
                int theirError = error(r.engine());
                equal(theirError, ourError, "error code");
                if (answersNewReference(r.function())) {
                    equal(theirs != 0 ? 1 : 0, ours != 0 ? 1 : 0, "a new reference");
                    long owner = r.engine();
                    if (ours != 0) Library.quReleaseObject(owner, ours);
                    if (theirs != 0) Library.quReleaseObject(owner, theirs);
                } else if (r.function() == CREATE_ENGINE) {
                    equal(theirs != 0 ? 1 : 0, ours != 0 ? 1 : 0, "an engine");
                } else {
                    equal(theirs, ours, "answer");
                }
            });
        }

        test("an int size of -1 is 0xFFFFFFFF, not all ones", () -> {
            // 0xFFFFFFFF asked of a 4-byte property is a wrong size, not a
            // 64-bit size that would pass through a truncation.
            that(!Library.quGetProperty(e, t, PROP_MODE, buf, -1), "refused");
            equal(0x01020005, Library.quGetError(e), "QU_ERR_INVALID_SIZE");
        });

        test("a clone is a copy by the copy constructor", () -> {
            long copy = Library.quCloneObject(e, t);
            that(copy != 0 && copy != t, "a new reference");
            equal(FIXTURE_TARGET, Library.quGetType(e, copy), "type");
            equal(1, property(e, copy, PROP_MODE), "mode copied");
            Library.quReleaseObject(e, copy);
            equal(0, Library.quCloneObject(e, pay), "no store-and-load fallback");
            equal(ERR_NOT_SUPPORTED, Library.quGetError(e), "QU_ERR_NOT_SUPPORTED");
        });

        test("service names", () -> {
            Object[][] cases = {
                {e, FIXTURE_TARGET, "Fixture"}, {e, PAYLOAD, "JavaPayload"}, {e, REFCOUNTED, "Engine"},
                {e, 123456, "Engine"}, {0L, FIXTURE_TARGET, null}, {gone, FIXTURE_TARGET, null},
            };
            for (Object[] c : cases) {
                long engine = (Long) c[0];
                int type = (Integer) c[1];
                String name = Library.quTypeToServiceName(engine, type);
                that(java.util.Objects.equals(c[2], name), type + ": " + name);
                that(java.util.Objects.equals(serviceName(engine, type), name), type + " as C");
            }
        });

        test("engines with and without a data array", () -> {
            for (byte[] data : new byte[][] {null, {}, {1, 2, 3}}) {
                long engine = Library.quCreateEngine(ENGINE_VERSION, data, 0);
                that(engine != 0, "created");
                long object = Library.quCreateObject(engine, FIXTURE_TARGET);
                that(object != 0 && Library.quReleaseObject(engine, object), "usable");
                that(Library.quDestroyEngine(engine), "destroyed");
                equal(0, Library.quGetError(0), "no error");
            }
        });

        test("direct buffers and the pointer size", () -> {
            equal(8, Library.quSizeOf(), "pointer size");
            equal(0, Library.quGetDirectBufferAddress(null), "null buffer");
            equal(0, Library.quGetDirectBufferAddress(ByteBuffer.allocate(16)), "heap buffer");
            ByteBuffer over = Library.quNewDirectByteBuffer(buf + 8, 16);
            that(over.isDirect() && over.capacity() == 16, "a direct buffer of that size");
            over.put(0, (byte) 0x5A);
            equal(0x5A, buffer.get(8), "over the same memory");
            equal(buf + 8, Library.quGetDirectBufferAddress(over), "its address");
        });

        Library.quReleaseObject(e, t);
        Library.quReleaseObject(e, bare);
        Library.quReleaseObject(e, pay);
        Library.quDestroyEngine(other);
        Library.quDestroyEngine(e);
    }
}
