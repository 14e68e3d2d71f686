// The JNI identifiers of the Java members the bridge uses (the m_Token field,
// the AddCandidateIoPipe callback, each packet class's GetRawData), kept from
// one call to the next instead of looked up by name in every call.
//
// An identifier is kept with the class it was looked up on and used only for
// objects of exactly that class: any other class is asked by name, as a
// lookup on the object's own class finds what a subclass declares itself (a
// field of the same name hides the inherited one). Each of the last few
// objects met is remembered with its identifier too, as the same object
// needs one comparison where its class needs two calls. So every call gets
// the identifier a lookup would give it, and the cache changes no result.
//
// Classes and objects are held by weak global references. A strong one would
// keep a class, its class loader and so this library loaded for ever. An
// unloaded class or a collected object clears its reference, which then
// matches nothing again, so the identifiers of an unloaded class are never
// used; nor is the same name in another class loader, which is another class.
#pragma once

#include <jni.h>

// Looks up the m_Token field of io.NativeIoPipe and the AddCandidateIoPipe
// callback of io.NativeIoPipeManager, in JNI_OnLoad, where the class loader
// that loads the library finds them. Classes it does not find are looked up
// when first met instead; so is everything when there is no i_pVm.
void CacheBridgeMemberIds(JavaVM* i_pVm) noexcept;
// Drops every kept identifier, in JNI_OnUnload; the class references are
// deleted through i_pVm (only forgotten without one).
void ForgetBridgeMemberIds(JavaVM* i_pVm) noexcept;

// The identifier of m_Token for i_pIoPipe's class; null, with the JVM's
// NoSuchFieldError pending, for a class without one. Each of these two makes
// a local reference (the object's class) that lasts until the native returns.
jfieldID GetTokenFieldId(JNIEnv* i_pEnv, jobject i_pIoPipe);
// The identifier of AddCandidateIoPipe(int) for i_pManager's class; null,
// with the JVM's NoSuchMethodError pending, for a class without one.
jmethodID GetCandidateCallbackId(JNIEnv* i_pEnv, jobject i_pManager);
// The identifier of GetRawData() for a packet class; null, with nothing
// pending, for a class without one. Any other failure (running out of
// memory) stays pending.
jmethodID GetRawDataMethodId(JNIEnv* i_pEnv, jclass i_PacketClass);

// Where the bridge meets a packet object: each place remembers its last one.
enum EPacketPlace { PACKET_PLACE_WRITE, PACKET_PLACE_READ, PACKET_PLACE_STREAM, PACKET_PLACES };
// The same for a packet object's class, as GetTokenFieldId makes its class's
// local reference.
jmethodID GetRawDataMethodIdOf(JNIEnv* i_pEnv, jobject i_pPacket, EPacketPlace i_Place);
