// The marks between which scripts/bench-instructions.sh has callgrind count
// one case of bench.InstructionCounts: it zeroes the counts on entering
// beginCase and writes them out on entering endCase. Outside valgrind they do
// nothing.
#include <jni.h>

extern "C" {

// noipa: the two must stay separate functions, as callgrind finds each by name.
__attribute__((noipa)) JNIEXPORT void JNICALL Java_bench_InstructionCounts_beginCase(JNIEnv*, jclass) {}

__attribute__((noipa)) JNIEXPORT void JNICALL Java_bench_InstructionCounts_endCase(JNIEnv*, jclass) {}

}  // extern "C"
