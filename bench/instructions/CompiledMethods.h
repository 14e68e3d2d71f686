// The JVM's compiled code, from its compilation log
// (-XX:+UnlockDiagnosticVMOptions -XX:+LogCompilation): where each method's
// code lies, so that the addresses callgrind names such code by can be told
// apart by method.
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace bench {

struct CompiledMethod {
    std::uint64_t address = 0;  // the start of its code blob
    std::uint64_t size = 0;
    std::string method;         // "io.NativeIoPipe writeReadPackets ([Ljava/lang/Object;...)Z"
    bool nativeWrapper = false; // the JVM's call into a native method, not the method's code

    std::string className() const { return method.substr(0, method.find(' ')); }
    std::string methodName() const
    {
        const std::size_t start = method.find(' ') + 1;
        return start == 0 ? std::string() : method.substr(start, method.find(' ', start) - start);
    }
};

class CompiledMethods {
public:
    // Reads every <nmethod .../> element of a compilation log.
    static CompiledMethods read(std::istream& log);

    // The method whose code holds the address callgrind names a function by
    // ("0x0000000013bd1e40", recursion marks removed), if any. Code reused for
    // a later method belongs to the later one.
    const CompiledMethod* find(const std::string& functionName) const;

private:
    std::vector<CompiledMethod> methods_;  // in the log's order
};

}  // namespace bench
