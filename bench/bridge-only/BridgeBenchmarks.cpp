// The bridge's packet natives over the pipe that only copies, called straight
// from C++ in a virtual machine that this program hosts, so that the
// program's counting operator new sees every heap allocation the bridge makes.
// Once warmed up, a call must allocate nothing: a benchmark that sees an
// allocation in its timed calls fails. The smoke run checks every JNI call.
#include <benchmark/benchmark.h>
#include <jni.h>

#include <cstdint>
#include <string>

#include "bench/native/BenchMain.h"
#include "tests/support/AllocationCounter.h"

extern "C" {
JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM*, void*);
JNIEXPORT void JNICALL Java_io_NativeIoPipeManager_nativeGetCandidateIoPipes(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeWriteReadPackets(JNIEnv*, jobject, jobjectArray,
                                                                       jobjectArray, jint);
JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStartContinuousRead(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeStopContinuousRead(JNIEnv*, jobject);
JNIEXPORT jboolean JNICALL Java_io_NativeIoPipe_nativeContinuousRead(JNIEnv*, jobject, jobject);
}

namespace bench {
namespace {

const jint g_packetBytes = 64;
const int g_warmUpCalls = 16;

// Whether the hosted virtual machine checks every JNI call (-Xcheck:jni): in
// the smoke run, which looks for warnings rather than times.
bool g_checkJni = false;

// The hosted virtual machine and the caller object that holds the copying
// pipe's token; made once, for every benchmark, and kept until the process
// ends (a process can host a virtual machine only once).
class HostedBridge {
public:
    HostedBridge()
    {
        std::string classPath = "-Djava.class.path=" BRIDGE_BENCH_CLASS_PATH;
        JavaVMOption options[] = {{const_cast<char*>(classPath.c_str()), nullptr},
                                  {const_cast<char*>("-Xcheck:jni"), nullptr}};
        JavaVMInitArgs args{JNI_VERSION_1_8, g_checkJni ? 2 : 1, options, JNI_FALSE};
        void* env = nullptr;
        if (JNI_CreateJavaVM(&vm_, &env, &args) != JNI_OK)
            return;
        env_ = static_cast<JNIEnv*>(env);
        if (JNI_OnLoad(vm_, nullptr) != JNI_VERSION_1_2)
            return;
        jclass callerClass = env_->FindClass("benchbridge/Caller");
        jclass packetClass = env_->FindClass("io/Packet");
        if (callerClass == nullptr || packetClass == nullptr)
            return;
        packetClass_ = static_cast<jclass>(env_->NewGlobalRef(packetClass));
        packetConstructor_ = env_->GetMethodID(packetClass, "<init>", "(I)V");
        jobject caller = env_->AllocObject(callerClass);
        caller_ = env_->NewGlobalRef(caller);
        env_->DeleteLocalRef(caller);
        env_->DeleteLocalRef(callerClass);
        env_->DeleteLocalRef(packetClass);
        // The enumeration's callback stores the one pipe's token in the caller.
        Java_io_NativeIoPipeManager_nativeGetCandidateIoPipes(env_, caller_);
    }

    HostedBridge(const HostedBridge&) = delete;
    HostedBridge& operator=(const HostedBridge&) = delete;

    bool ready() const { return caller_ != nullptr && !env_->ExceptionCheck(); }
    JNIEnv* env() const { return env_; }
    jobject caller() const { return caller_; }

    // A global array of count packets of the copying pipe's size.
    jobjectArray packets(jsize count)
    {
        jobjectArray local = env_->NewObjectArray(count, packetClass_, nullptr);
        for (jsize i = 0; local != nullptr && i < count; ++i) {
            jobject packet = env_->NewObject(packetClass_, packetConstructor_, g_packetBytes);
            env_->SetObjectArrayElement(local, i, packet);
            env_->DeleteLocalRef(packet);
        }
        jobjectArray array = static_cast<jobjectArray>(env_->NewGlobalRef(local));
        env_->DeleteLocalRef(local);
        return array;
    }

    jobject packet()
    {
        jobject local = env_->NewObject(packetClass_, packetConstructor_, g_packetBytes);
        jobject packet = env_->NewGlobalRef(local);
        env_->DeleteLocalRef(local);
        return packet;
    }

private:
    JavaVM* vm_ = nullptr;
    JNIEnv* env_ = nullptr;
    jclass packetClass_ = nullptr;
    jmethodID packetConstructor_ = nullptr;
    jobject caller_ = nullptr;
};

HostedBridge& hostedBridge()
{
    static HostedBridge bridge;
    return bridge;
}

// Times calls after a warm-up; fails the benchmark on a failed call or on
// any heap allocation in the timed calls. Each call gets a local frame of its
// own, as a native called from Java does: the references it leaves go with it.
template <class Call>
void measureCalls(benchmark::State& state, JNIEnv* env, Call nativeCall)
{
    auto call = [&] {
        if (env->PushLocalFrame(16) != JNI_OK)
            return false;
        const bool succeeded = nativeCall();
        env->PopLocalFrame(nullptr);
        return succeeded;
    };
    for (int i = 0; i < g_warmUpCalls; ++i) {
        if (!call()) {
            state.SkipWithError("a warm-up call failed");
            return;
        }
    }
    const std::uint64_t allocationsBefore = testsupport::allocationsMade();
    for (auto _ : state) {
        if (!call()) {
            state.SkipWithError("a call failed");
            return;
        }
    }
    const std::uint64_t allocations = testsupport::allocationsMade() - allocationsBefore;
    state.counters["allocs/op"] =
        benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
    if (allocations != 0)
        state.SkipWithError((std::to_string(allocations) + " heap allocations in " +
                             std::to_string(state.iterations()) + " warmed-up calls")
                                .c_str());
}

void WriteReadPackets(benchmark::State& state)
{
    HostedBridge& bridge = hostedBridge();
    if (!bridge.ready()) {
        state.SkipWithError("the virtual machine or the bridge could not be set up");
        return;
    }
    const auto count = static_cast<jsize>(state.range(0));
    jobjectArray write = bridge.packets(count);
    jobjectArray read = bridge.packets(count);
    measureCalls(state, bridge.env(), [&] {
        return Java_io_NativeIoPipe_nativeWriteReadPackets(bridge.env(), bridge.caller(), write, read,
                                                           0) == JNI_TRUE;
    });
    state.SetItemsProcessed(state.iterations() * count);
    bridge.env()->DeleteGlobalRef(write);
    bridge.env()->DeleteGlobalRef(read);
}

void ContinuousRead(benchmark::State& state)
{
    HostedBridge& bridge = hostedBridge();
    if (!bridge.ready() ||
        Java_io_NativeIoPipe_nativeStartContinuousRead(bridge.env(), bridge.caller()) != JNI_TRUE) {
        state.SkipWithError("the stream could not be started");
        return;
    }
    jobject packet = bridge.packet();
    measureCalls(state, bridge.env(), [&] {
        return Java_io_NativeIoPipe_nativeContinuousRead(bridge.env(), bridge.caller(), packet) ==
               JNI_TRUE;
    });
    Java_io_NativeIoPipe_nativeStopContinuousRead(bridge.env(), bridge.caller());
    bridge.env()->DeleteGlobalRef(packet);
}

}  // namespace

void registerBenchmarks(bool smoke)
{
    g_checkJni = smoke;
    auto writeRead = benchmark::RegisterBenchmark("WriteReadPackets", WriteReadPackets)
                         ->Arg(1)->Arg(8)->Arg(100)->Arg(1000);
    auto continuousRead = benchmark::RegisterBenchmark("ContinuousRead", ContinuousRead);
    if (smoke) {
        writeRead->Iterations(10);
        continuousRead->Iterations(10);
    }
}

}  // namespace bench
