package com.quillora.engine;

/** Progress of a long engine operation; answering false asks it to stop. */
public interface IProgress {
    boolean update(int done, int total);
}
