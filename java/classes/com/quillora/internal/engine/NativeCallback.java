package com.quillora.internal.engine;

/**
 * What a callback stub runs when native code calls it: the arguments are
 * in the stub's argument area, and invoke leaves the result there.
 */
public abstract class NativeCallback {
    public abstract void invoke();
}
