// The JNI identifiers of the Java members the bridge uses (the m_Token field,
// the AddCandidateIoPipe callback, each packet class's GetRawData), kept from
// one call to the next instead of looked up by name in every call.
//
// An identifier is kept with the class it was looked up on and used only for
// objects of exactly that class: any other class is asked by name, as a
// lookup on the object's own class finds what a subclass declares itself (a
// field of the same name hides the inherited one). The last pipe objects met
// are remembered with their identifier too: the same object again needs one
// comparison where its class needs two calls, and a pipe object serves many
// calls. (Packet objects are not remembered: an application may well make new
// ones for every call, and remembering each would cost more than it saves.)
// So every call gets the identifier a lookup would give it, and the cache
// changes no result.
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
