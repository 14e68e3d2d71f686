package io;

import java.util.ArrayList;
import java.util.List;

/** Finds the I/O pipes of the supported USB devices that are plugged in. */
public class NativeIoPipeManager {
    private final List<Integer> m_Candidates = new ArrayList<>();

    /** Loads the library first if need be (see {@link NativeIoPipe#NativeIoPipe()}). */
    public NativeIoPipeManager() {
        NativeLibrary.load();
    }

    /**
     * Enumerates the devices now and answers the token of every candidate pipe,
     * in the library's order. A pipe kept from an earlier enumeration keeps its token.
     */
    public List<Integer> getCandidateTokens() {
        synchronized (NativeLibrary.LOCK) {
            m_Candidates.clear();
            nativeGetCandidateIoPipes();
            return new ArrayList<>(m_Candidates);
        }
    }

    /** Called back by the library once per candidate pipe during an enumeration. */
    protected void AddCandidateIoPipe(int token) {
        m_Candidates.add(token);
    }

    private native void nativeGetCandidateIoPipes();
}
