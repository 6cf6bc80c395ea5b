package com.quillora.test;

import java.nio.ByteBuffer;

import com.quillora.internal.engine.Library;
import com.quillora.internal.engine.ParameterList;

/**
 * An argument area as the tests lay it out: at `offset` (decoy words in
 * front), word i points to value slot i of 8 bytes further on in the same
 * direct buffer. Slot 0 is the result; the invokers get offset + 8.
 */
final class Area {
    static final int[] SIZES = {1, 2, 4, 8, 1, 2, 4, 4, 8, 8};
    static final long DECOY = 0xDEC0DEDEC0DEL;

    final ByteBuffer buffer;
    final int offset, words;
    final ParameterList list;

    Area(int words, int offset) {
        this.words = words;
        this.offset = offset;
        buffer = Check.direct(offset + 16 * words);
        for (int at = 0; at + 8 <= offset; at += 8) buffer.putLong(at, DECOY);
        long base = Check.address(buffer);
        for (int i = 0; i < words; ++i) buffer.putLong(offset + 8 * i, base + slotAt(i));
        list = new ParameterList(buffer);
        fill();
    }

    int slotAt(int i) {
        return offset + 8 * words + 8 * i;
    }

    long address() {
        return Check.address(buffer) + offset;
    }

    /** Every value slot 0xAA. */
    void fill() {
        for (int i = 0; i < words; ++i) buffer.putLong(slotAt(i), 0xAAAAAAAAAAAAAAAAL);
    }

    void pointer(int word, long address) {
        buffer.putLong(offset + 8 * word, address);
    }

    /** Writes the low bytes of `bits` of a kind's size into the slot. */
    void put(int slot, int kind, long bits) {
        for (int b = 0; b < SIZES[kind]; ++b) buffer.put(slotAt(slot) + b, (byte) (bits >>> (8 * b)));
    }

    long raw(int slot) {
        return buffer.getLong(slotAt(slot));
    }

    /** The slot as written by a value of the kind over 0xAA. */
    static long over(int kind, long bits) {
        int size = SIZES[kind];
        long mask = size == 8 ? -1L : (1L << (8 * size)) - 1;
        return (0xAAAAAAAAAAAAAAAAL & ~mask) | (bits & mask);
    }

    /** The value of a kind in the slot, widened as C widens it. */
    long get(int slot, int kind) {
        int at = slotAt(slot);
        return switch (kind) {
            case 0 -> buffer.get(at);
            case 1 -> buffer.getShort(at);
            case 2, 7 -> buffer.getInt(at);
            case 4 -> buffer.get(at) & 0xFFL;
            case 5 -> buffer.getShort(at) & 0xFFFFL;
            case 6 -> buffer.getInt(at) & 0xFFFFFFFFL;
            default -> buffer.getLong(at);
        };
    }

    static {
        Library.quSizeOf();
    }
}
