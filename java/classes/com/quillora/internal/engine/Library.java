package com.quillora.internal.engine;

import java.nio.ByteBuffer;
import java.nio.channels.ReadableByteChannel;
import java.nio.channels.WritableByteChannel;

import com.quillora.engine.IProgress;

/**
 * The natives of libquillora.so. Engine handles, object references and
 * native addresses travel as long values and the engine validates them; an
 * int that the engine takes as unsigned is passed as its unsigned value.
 */
public final class Library {
    static {
        System.loadLibrary("quillora");
    }

    private Library() {}

    public static native long quCreateEngine(int version, byte[] data, long memoryFunctions);
    public static native boolean quDestroyEngine(long engine);
    public static native int quGetError(long engine);
    public static native long quGetInterface(long engine, int interfaceId);
    public static native int quImplements(long engine, int type, int interfaceId);
    public static native int quIsCompatible(long engine, int type, int otherType);
    public static native boolean quGetTypeProperty(long engine, int type, int property, long buffer, int size);
    public static native boolean quSetTypeProperty(long engine, int type, int property, long buffer, int size);
    public static native long quCreateObject(long engine, int type);
    public static native long quCreateObjectEx(long engine, int type, long parameters, int size);
    public static native long quLoadObject(long engine, ReadableByteChannel channel);
    public static native boolean quStoreObject(long engine, long object, WritableByteChannel channel);
    public static native long quLoadObjectFromFile(long engine, String path, String mediaType);
    public static native boolean quStoreObjectToFile(long engine, long object, String path, String mediaType);
    public static native long quAcquireObject(long engine, long object);
    public static native boolean quReleaseObject(long engine, long object);
    public static native long quCloneObject(long engine, long object);
    public static native int quIsSame(long engine, long object, long other);
    /** The type id, 0xFFFFFFFF (-1) on error. */
    public static native int quGetType(long engine, long object);
    public static native boolean quGetProperty(long engine, long object, int property, long buffer, int size);
    public static native boolean quSetProperty(long engine, long object, int property, long buffer, int size);
    public static native String quTypeToServiceName(long engine, int type);
    public static native long quGetDirectBufferAddress(ByteBuffer buffer);
    public static native ByteBuffer quNewDirectByteBuffer(long address, long capacity);
    public static native String quNewStringUTF(long address);
    /**
     * Fills a direct buffer of at least 24 bytes and answers the progress
     * function to pass with the buffer's address as its user value. Every
     * initialisation needs its finalisation, which drops the listener.
     */
    public static native long quInitializeNotifyProgressFuncStub(IProgress listener, ByteBuffer stub);
    public static native void quFinalizeNotifyProgressFuncStub(ByteBuffer stub);
    public static native int quSizeOf();

    /**
     * A native function that runs callback.invoke() when called: codes[0]
     * is its result type, codes[1..count-1] its argument types (0 s8, 1 s16,
     * 2 s32, 3 s64, 4 u8, 5 u16, 6 u32, 7 float, 8 double, 9 pointer, 10
     * void). The area at offset holds the pointer of the result slot, then
     * one per argument. 0 on failure. Destroy every stub made; one stub must
     * not be called on two threads at once.
     */
    public static native long quInitializeCallbackStub(NativeCallback callback, ByteBuffer stub, ByteBuffer area,
                                                       int count, int[] codes, int offset);
    public static native void quDestroyCallbackStub(ByteBuffer stub);

    /**
     * Calls the function at functionOrTable (index -1) or entry index of the
     * table there; codes[0] is the result type. The area at offset holds
     * where the result goes (or 0), then a pointer per argument.
     */
    public static native void quInvokeNativeFunction(long functionOrTable, int index, ParameterList parameters,
                                                     int count, int[] codes, int offset);

    // Entry index of a function table, with count arguments typed by codes;
    // the area at offset holds a pointer per argument.
    public static native void quInvokeVoidInterfaceFunction(long unused, long table, int index,
                                                            ParameterList parameters, int count, int[] codes, int offset);
    public static native boolean quInvokeBooleanInterfaceFunction(long unused, long table, int index,
                                                                  ParameterList parameters, int count, int[] codes, int offset);
    public static native byte quInvokeByteInterfaceFunction(long unused, long table, int index,
                                                            ParameterList parameters, int count, int[] codes, int offset);
    public static native short quInvokeShortInterfaceFunction(long unused, long table, int index,
                                                              ParameterList parameters, int count, int[] codes, int offset);
    public static native int quInvokeIntInterfaceFunction(long unused, long table, int index,
                                                          ParameterList parameters, int count, int[] codes, int offset);
    public static native long quInvokeLongInterfaceFunction(long unused, long table, int index,
                                                            ParameterList parameters, int count, int[] codes, int offset);
    public static native float quInvokeFloatInterfaceFunction(long unused, long table, int index,
                                                              ParameterList parameters, int count, int[] codes, int offset);
    public static native double quInvokeDoubleInterfaceFunction(long unused, long table, int index,
                                                                ParameterList parameters, int count, int[] codes, int offset);
}
