// The marks between which scripts/bench-instructions.sh has callgrind count
// one case of bench.InstructionCounts: it zeroes the counts on entering
// beginCase and writes them out on entering endCase. Outside valgrind they do
// nothing.
#include <jni.h>

extern "C" {

// noipa: the two must stay separate functions, as callgrind finds each by name.
__attribute__((noipa)) JNIEXPORT void JNICALL Java_bench_InstructionCounts_beginCase(JNIEnv*, jclass) {}

__attribute__((noipa)) JNIEXPORT void JNICALL Java_bench_InstructionCounts_endCase(JNIEnv*, jclass) {}

// Bound now, as the library loads: a native the JVM binds at its first call
// is looked up then, and endCase's first call is inside the first case.
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*)
{
    void* env = nullptr;
    if (vm->GetEnv(&env, JNI_VERSION_1_2) != JNI_OK)
        return JNI_ERR;
    JNIEnv* jni = static_cast<JNIEnv*>(env);
    jclass marks = jni->FindClass("bench/InstructionCounts");
    if (marks == nullptr)
        return JNI_ERR;
    JNINativeMethod methods[] = {
        {const_cast<char*>("beginCase"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(Java_bench_InstructionCounts_beginCase)},
        {const_cast<char*>("endCase"), const_cast<char*>("()V"),
         reinterpret_cast<void*>(Java_bench_InstructionCounts_endCase)}};
    const jint registered = jni->RegisterNatives(marks, methods, 2);
    jni->DeleteLocalRef(marks);
    return registered == JNI_OK ? JNI_VERSION_1_2 : JNI_ERR;
}

}  // extern "C"
