package com.quillora.internal.engine;

import java.nio.ByteBuffer;

/** The argument area of a dynamic call: a direct buffer of argument pointers. */
public class ParameterList {
    private final ByteBuffer buffer;

    public ParameterList(ByteBuffer buffer) {
        this.buffer = buffer;
    }

    /** Asked on every call; the buffer may change between calls. */
    public ByteBuffer getByteBuffer() {
        return buffer;
    }
}
