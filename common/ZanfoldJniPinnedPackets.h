// The packet objects of one write-read call, pinned: the packet lists the pipe
// works on, and the arrays to release afterwards.
//
// A pinned array stays referenced until it is released, so a call holds one
// reference per packet. A call of up to 4096 packets holds
// them as local references, in a local frame made for them. A bigger call
// holds them as global references: a JVM grants a native only so many local
// references (HotSpot at most 65,536), and -Xcheck:jni counts every live local
// reference at every JNI call, which grows with the square of their number.
// Every array the JVM can hold therefore works.
//
// The lists are kept from one call to the next (the library's calls never
// overlap), so that a call no bigger than an earlier one allocates nothing. A
// call made from inside another (a GetRawData that runs a transaction) uses
// lists of its own.
#pragma once

#include <jni.h>

#include <utility>
#include <vector>

#include "common/ZanfoldJniLocalFrame.h"

typedef std::vector<std::pair<jbyteArray, jbyte*> > CByteArrayInfoList;

enum EArrayReference { ARRAY_REFERENCE_LOCAL, ARRAY_REFERENCE_GLOBAL };

// Pins the byte array of one packet object (one whose class has GetRawData);
// null, with nothing pinned, if it answers no array of at least
// i_MinimumLength bytes. The caller releases *o_pArray with mode 0.
jbyte* PinPacket(JNIEnv* i_pEnv, jobject i_pPacket, jsize i_MinimumLength, jbyteArray* o_pArray);

// Pins the byte array of every packet object of i_pObjectArray and appends it
// to both lists, each array held by a reference of the kind i_Reference; the
// local frame in use has room for the local ones. Answers false, leaving what
// it pinned in io_pByteArrayInfo for FreePacketListFromObjectArray, on a null
// element, a packet class without GetRawData, a GetRawData that throws or
// answers null, or an array shorter than i_MinimumLength bytes.
// Throws std::bad_alloc when the JVM has no global reference left.
bool ReservePacketListFromObjectArray(JNIEnv* i_pEnv, jobjectArray i_pObjectArray,
                                      std::vector<unsigned char*>* io_pPacketList,
                                      CByteArrayInfoList* io_pByteArrayInfo,
                                      jsize i_MinimumLength, EArrayReference i_Reference);
// Releases every pinned array with mode 0 (contents written back, the JVM's
// copy freed) and empties the list. Global references are deleted; local ones
// go with their frame.
void FreePacketListFromObjectArray(JNIEnv* i_pEnv, CByteArrayInfoList* io_pByteArrayInfo,
                                   EArrayReference i_Reference);

// The lists of one call: what the pipe works on and, parallel to it, what to release.
struct CPacketLists {
    std::vector<unsigned char*> m_Write;
    std::vector<unsigned char*> m_Read;
    CByteArrayInfoList m_WriteInfo;
    CByteArrayInfoList m_ReadInfo;
};

// The pinned packets of one write-read call; released on every path out.
class CPinnedPackets {
public:
    explicit CPinnedPackets(JNIEnv* i_pEnv);
    // The write arrays are released first, so that a packet used for both
    // gets its reply written back last.
    ~CPinnedPackets();
    CPinnedPackets(const CPinnedPackets&) = delete;
    CPinnedPackets& operator=(const CPinnedPackets&) = delete;

    // Pins every write packet, then every read packet, in index order; neither
    // array is null. False on bad input (as ReservePacketListFromObjectArray)
    // or when the JVM has no room for the local references (its
    // OutOfMemoryError pending).
    bool Reserve(jobjectArray i_pWrite, jsize i_MinimumWriteLength, jobjectArray i_pRead,
                 jsize i_MinimumReadLength);
    const std::vector<unsigned char*>& Write() const { return m_pLists->m_Write; }
    const std::vector<unsigned char*>& Read() const { return m_pLists->m_Read; }

private:
    JNIEnv* m_pEnv;
    CPacketLists m_OwnLists;
    CPacketLists* m_pLists;
    EArrayReference m_Reference;
    // Popped after the destructor's body has released every array.
    CLocalFrame m_Frame;
};

// Gives back the storage of the lists kept between calls; for JNI_OnUnload.
void FreeKeptPacketLists() noexcept;
