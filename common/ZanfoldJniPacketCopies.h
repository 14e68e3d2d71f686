// The packets of one native call, copied between the Java byte arrays and
// buffers of the bridge's own, on which the pipe works.
//
// A report is copied with Get/SetByteArrayRegion, which costs the JVM no
// allocation. Pinning an array instead (GetByteArrayElements) makes HotSpot
// copy the whole array into memory it allocates, and the pipe's waits rule out
// pinning it critically.
//
// Every packet's report is copied in when it is reserved, so that a buffer the
// pipe leaves alone gives its array back what it held; the read packets' are
// copied out again when the pipe is done. Until then a read packet's array
// stays referenced: up to 4096 of them by local references, in a local frame
// made for them (a few fit the native's own); beyond that by global
// references, since a JVM grants a native only so many local references
// (HotSpot at most 65,536) and -Xcheck:jni counts every live local reference
// at every JNI call, which grows with the square of their number. Every array
// the JVM can hold therefore works.
//
// The buffers are kept from one call to the next (the library's calls never
// overlap), so that a call no bigger than an earlier one allocates nothing. A
// call made from inside another (a GetRawData that runs a transaction) has
// buffers of its own.
#pragma once

#include <jni.h>

#include <vector>

#include "common/ZanfoldJniLocalFrame.h"

// The byte array a packet object's GetRawData answers, if it holds at least
// i_MinimumLength bytes; null otherwise (a class without GetRawData, a
// GetRawData that throws or answers null, a shorter array). A local reference;
// so is the packet's class, which lasts until the native returns.
jbyteArray GetPacketArray(JNIEnv* i_pEnv, jobject i_pPacket, jsize i_MinimumLength);

// One array of packet objects of a call: its length, known already, and the
// size of the report each of its packets carries.
struct CPacketArray {
    jobjectArray m_Packets;
    jsize m_NumPackets;
    jsize m_ReportSize;
};

// The buffers of one write-read call and the arrays to copy the reads back to.
struct CPacketCopyLists {
    std::vector<unsigned char> m_Bytes;
    std::vector<unsigned char*> m_Write;
    std::vector<unsigned char*> m_Read;
    std::vector<jbyteArray> m_ReadArrays;
};

// The copied packets of one write-read call; every reference is let go on
// every path out.
class CPacketCopies {
public:
    explicit CPacketCopies(JNIEnv* i_pEnv);
    ~CPacketCopies();
    CPacketCopies(const CPacketCopies&) = delete;
    CPacketCopies& operator=(const CPacketCopies&) = delete;

    // Copies in every write packet, then every read packet, in index order;
    // neither array is null. False on bad input (a null element, a packet as
    // GetPacketArray refuses it) or when the JVM has no room for the local
    // references (its OutOfMemoryError pending). Throws std::bad_alloc when
    // the buffers or a global reference cannot be had.
    bool Reserve(const CPacketArray& i_rWrite, const CPacketArray& i_rRead);
    const std::vector<unsigned char*>& Write() const { return m_pLists->m_Write; }
    const std::vector<unsigned char*>& Read() const { return m_pLists->m_Read; }
    // Copies every read buffer back into its array, in index order, so that a
    // packet read twice ends with its later report.
    void CopyReadPacketsOut();

private:
    // Appends the reports of the packets of i_rArray to the buffers from
    // io_pBytes on; with i_KeepArrays (the read packets) the arrays are held
    // in m_ReadArrays.
    bool CopyIn(const CPacketArray& i_rArray, unsigned char* io_pBytes, std::vector<unsigned char*>* io_pBuffers,
                bool i_KeepArrays);

    JNIEnv* m_pEnv;
    CPacketCopyLists m_OwnLists;
    CPacketCopyLists* m_pLists;
    jsize m_ReadReportSize;
    bool m_AreReadArraysGlobal;
    // Popped after the destructor's body has let go of every global reference.
    CLocalFrame m_Frame;
};

// The buffer of one continuous read's packet, kept between calls: room for
// i_Size bytes until the next call. Throws std::bad_alloc.
unsigned char* ContinuousReadBuffer(jsize i_Size);

// Gives back the buffers kept between calls; for JNI_OnUnload.
void FreeKeptPacketCopies() noexcept;
