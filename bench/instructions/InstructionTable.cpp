// Prints the instruction tables of docs/performance.md from callgrind's dumps
// of bench.InstructionCounts (scripts/bench-instructions.sh runs both):
//
//   instruction_table --source-root DIR --compiled-methods LOG [--platform OBJECT]...
//                     --cases FILE DUMP...
//
// FILE holds the program's "case<TAB>role<TAB>name<TAB>calls<TAB>packets per
// call" lines, one per DUMP, in the same order; LOG is the JVM's compilation
// log of the same run. Every function is charged to an owner by its ELF
// object (the platform is libSimPlatform and any OBJECT given) and, inside the
// product, by its source folder: utils/ and the Java bridge of common/
// (ZanfoldJni*, the token table) are the bridge, any other folder of the
// project, and the pipe model of common/ that the back ends share, a back
// end; code the product's object holds from elsewhere (standard library
// templates, JNI's inline wrappers) goes to the owner of its callers.
// Compiled Java code is found by its address in LOG: the methods of the io.*
// classes (baseline.* for the baseline) are our Java code, the JVM's calls
// into native methods and all other Java code are the JVM's.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallgrindProfile.h"
#include "CompiledMethods.h"

namespace bench {
namespace {

// kJava is our Java code: the compiled methods of the classes in Rules::ourJava.
enum Owner { kBridge, kJava, kBackEnd, kPlatform, kRuntime, kJvm, kOwners };
using Shares = std::array<double, kOwners>;

struct Rules {
    std::string sourceRoot;  // ends with '/'
    std::vector<std::string> productObjects{"libNativeIoPipe."};
    // Natives that stand where the bridge stands: their code counts as the bridge's.
    std::vector<std::string> nativeObjects{"libBenchBaseline."};
    std::vector<std::string> platformObjects{"libSimPlatform."};
    // Class name prefixes of our Java code: the product's, and the baseline's.
    std::vector<std::string> ourJava{"io.", "baseline."};
    // The Java methods the natives call back, through JNI: inside the natives' cost.
    std::vector<std::string> callbacks{"GetRawData", "AddCandidateIoPipe"};
    CompiledMethods compiled;
};

// An empty part is found in every text, so an empty entry would match every object.
bool containsAny(const std::string& text, const std::vector<std::string>& parts)
{
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return text.find(part) != std::string::npos; });
}

bool startsWithAny(const std::string& text, const std::vector<std::string>& prefixes)
{
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string& prefix) { return text.rfind(prefix, 0) == 0; });
}

bool isRuntimeObject(const std::string& object)
{
    const std::string base = object.substr(object.rfind('/') + 1);
    static const std::vector<std::string> prefixes = {"libc.so", "libc-", "ld-linux", "libstdc++", "libgcc_s",
                                                      "libm.so", "libpthread", "libdl"};
    return startsWithAny(base, prefixes);
}

bool isAllocator(const CallgrindFunction& function)
{
    // operator new is not listed: it is runtime code that reaches malloc, and allocationsPerCall
    // finds it that way. Listing it would not change the count of one, but a name left out that
    // calls none of these counts as no allocation.
    static const char* const names[] = {"malloc", "calloc", "realloc", "posix_memalign",
                                        "aligned_alloc", "memalign"};
    return isRuntimeObject(function.object) &&
           std::any_of(std::begin(names), std::end(names),
                       [&](const char* name) { return function.name == name; });
}

// The name a reader knows: no namespaces, no parameters.
std::string shortName(std::string name)
{
    // This must precede the cut at '(' or the name would end at the anonymous namespace.
    // "a::(anonymous namespace)::Pipe::Send(std::string)" becomes "a::Pipe::Send(std::string)",
    // then "a::Pipe::Send", then "Send"; cutting the parameters first keeps their own "::" out of
    // the last search.
    for (std::size_t at; (at = name.find("(anonymous namespace)::")) != std::string::npos;)
        name.erase(at, std::strlen("(anonymous namespace)::"));
    name = name.substr(0, name.find('('));
    const std::size_t scope = name.rfind("::");
    return scope == std::string::npos ? name : name.substr(scope + 2);
}

Shares only(Owner owner)
{
    Shares shares{};
    shares[owner] = 1;
    return shares;
}

// What each function of one dump costs whom.
class Attribution {
public:
    Attribution(const CallgrindProfile& profile, const Rules& rules)
        : profile_(profile), rules_(rules), owners_(profile.functions.size()),
          nativeWrappers_(profile.functions.size()), callbacks_(profile.functions.size()),
          productShares_(profile.functions.size()), allocations_(profile.functions.size())
    {
        for (std::size_t i = 0; i < owners_.size(); ++i) {
            const CompiledMethod* method = compiledMethodOf(profile.functions[i]);
            nativeWrappers_[i] = method != nullptr && method->nativeWrapper;
            callbacks_[i] = method != nullptr && std::find(rules.callbacks.begin(), rules.callbacks.end(),
                                                           method->methodName()) != rules.callbacks.end();
            owners_[i] = directOwner(profile.functions[i], method);
        }
    }

    // The owner of a function's own code, shared out when it is charged to callers.
    Shares sharesOf(std::size_t function)
    {
        if (owners_[function])
            return only(*owners_[function]);
        return productSharesOf(function);
    }

    bool is(std::size_t function, Owner owner) const { return owners_[function] == owner; }
    // Neither product nor platform: code that the caller's owner is charged with.
    bool isForeign(std::size_t function) const
    {
        return is(function, kRuntime) || is(function, kJvm) || is(function, kJava);
    }
    // The JVM's way into a native method: its own work, not the caller's.
    bool isNativeWrapper(std::size_t function) const { return nativeWrappers_[function]; }
    // Java code the natives call back through JNI, so already in those calls' cost.
    bool isCallback(std::size_t function) const { return callbacks_[function]; }

    // Allocations one call of a foreign function makes, itself or through the foreign code it calls.
    double allocationsPerCall(std::size_t function)
    {
        const CallgrindFunction& f = profile_.functions[function];
        if (isAllocator(f))
            return 1;
        if (allocations_[function])
            return *allocations_[function];
        allocations_[function] = 0;  // a cycle adds nothing
        double made = 0;
        for (const CallgrindCall& call : f.calls) {
            if (isForeign(call.callee))
                made += static_cast<double>(call.count) * allocationsPerCall(call.callee);
        }
        allocations_[function] = f.timesCalled == 0 ? 0 : made / static_cast<double>(f.timesCalled);
        return *allocations_[function];
    }

private:
    // The compiled Java code a function of no known object is, if any.
    const CompiledMethod* compiledMethodOf(const CallgrindFunction& f) const
    {
        if (isRuntimeObject(f.object) || containsAny(f.object, rules_.platformObjects) ||
            containsAny(f.object, rules_.nativeObjects) || containsAny(f.object, rules_.productObjects))
            return nullptr;
        return rules_.compiled.find(f.name);
    }

    std::optional<Owner> directOwner(const CallgrindFunction& f, const CompiledMethod* method) const
    {
        if (isRuntimeObject(f.object))
            return kRuntime;
        if (containsAny(f.object, rules_.platformObjects))
            return kPlatform;
        if (containsAny(f.object, rules_.nativeObjects))
            return kBridge;
        if (!containsAny(f.object, rules_.productObjects)) {
            const bool ours = method != nullptr && !method->nativeWrapper &&
                              startsWithAny(method->className(), rules_.ourJava);
            return ours ? kJava : kJvm;
        }
        std::optional<Owner> owner;
        for (const std::string& file : f.files) {
            if (file.rfind(rules_.sourceRoot, 0) != 0)
                continue;
            const std::string path = file.substr(rules_.sourceRoot.size());
            const bool isBridge = path.rfind("utils/", 0) == 0 ||
                                  path.rfind("common/ZanfoldJni", 0) == 0 ||
                                  path.rfind("common/IoPipeTokenTable.", 0) == 0;
            owner = isBridge ? kBridge : kBackEnd;
        }
        return owner;  // none: decided by the callers
    }

    // Product code from outside the project's folders belongs to whoever in
    // the product calls it, in proportion to the instructions of the calls.
    Shares productSharesOf(std::size_t function)
    {
        // Results are kept per function, as many paths through the call graph lead to the same
        // one. If the bridge's calls to a template cost 300 instructions and the back end's 100,
        // the shares are 0.75 and 0.25.
        if (productShares_[function])
            return *productShares_[function];
        productShares_[function] = Shares{};  // a cycle adds nothing
        Shares shares{};
        double total = 0;
        std::vector<std::size_t> callers = profile_.functions[function].callers;
        std::sort(callers.begin(), callers.end());
        // The reader adds a caller once per call record. The loop below already goes through all
        // of a caller's calls, so a caller left in twice would weigh twice.
        callers.erase(std::unique(callers.begin(), callers.end()), callers.end());
        for (std::size_t caller : callers) {
            const Shares callerShares = productSharesOfCaller(caller);
            for (const CallgrindCall& call : profile_.functions[caller].calls) {
                if (call.callee != function)
                    continue;
                // At least 1, so that a call recorded with no instructions still names its caller.
                const double weight = static_cast<double>(std::max<std::uint64_t>(call.inclusive, 1));
                for (int owner = 0; owner < kOwners; ++owner)
                    shares[owner] += weight * callerShares[owner];
                total += weight;
            }
        }
        // Each call weighs at least 1, so a total of zero means that no caller was recorded; the
        // bridge then takes the whole cost.
        if (total == 0)
            return *(productShares_[function] = only(kBridge));
        for (double& share : shares)
            share /= total;
        return *(productShares_[function] = shares);
    }

    // Called from the virtual machine, the product is in its bridge; called
    // from the platform (a completion), in its back end; called from the
    // runtime or from other such code, wherever the product called that from.
    Shares productSharesOfCaller(std::size_t caller)
    {
        switch (owners_[caller].value_or(kRuntime)) {
        case kBridge:
        case kBackEnd:
            return only(*owners_[caller]);
        case kPlatform:
            return only(kBackEnd);
        case kJvm:
        case kJava:
            return only(kBridge);
        default:
            return productSharesOf(caller);
        }
    }

    const CallgrindProfile& profile_;
    const Rules& rules_;
    std::vector<std::optional<Owner>> owners_;
    std::vector<bool> nativeWrappers_;
    std::vector<bool> callbacks_;
    std::vector<std::optional<Shares>> productShares_;
    std::vector<std::optional<double>> allocations_;
};

// What bench.InstructionCounts says of each case it ran.
struct Case {
    std::string role;  // "transaction", "stream", "enumeration" or "baseline"
    std::string name;
    // How many calls the dump covers: measure divides every sum by it. A double, as the figures
    // per call may be fractions.
    double calls = 0;
    int packetsPerCall = 0;

    // A baseline shares its name with the case it is compared with, so the prefix tells the two
    // rows apart.
    std::string label() const { return role == "baseline" ? "baseline " + name : name; }
};

struct CaseFigures {
    Case what;
    Shares own{};          // instructions per call of each owner's own code
    Shares charged{};      // ... with what each owner's code called charged to it
    Shares allocations{};  // heap allocations per call, charged in the same way
    std::map<std::string, double> platformCalls;  // by the back end, per call
    // The JVM's functions the bridge calls: calls and their instructions, per call.
    std::map<std::string, std::pair<double, double>> jvmCalls;

    double total() const
    {
        double sum = 0;
        for (double value : own)
            sum += value;
        return sum;
    }
    double product() const { return charged[kBridge] + charged[kJava] + charged[kBackEnd]; }
    double productAllocations() const { return allocations[kBridge] + allocations[kJava] + allocations[kBackEnd]; }
};

// Charges every function's code to its owners, and what it calls to its
// callers: the runtime to whoever calls it; the JNI functions the bridge calls
// (with the Java code they call back) to the bridge; the Java and JVM code our
// Java code calls to it, up to the native methods it calls. The JVM is left
// with the rest: its calls into and out of native methods, the benchmark's
// own loop, its other threads' work.
CaseFigures measure(const Case& what, const CallgrindProfile& profile, const Rules& rules)
{
    CaseFigures figures;
    figures.what = what;
    Attribution attribution(profile, rules);
    double allAllocations = 0;
    for (std::size_t i = 0; i < profile.functions.size(); ++i) {
        const CallgrindFunction& f = profile.functions[i];
        const Shares shares = attribution.sharesOf(i);
        for (int owner = 0; owner < kOwners; ++owner)
            figures.own[owner] += shares[owner] * static_cast<double>(f.self);
        for (const CallgrindCall& call : f.calls) {
            if (isAllocator(profile.functions[call.callee]))
                allAllocations += static_cast<double>(call.count);
        }

        // Whose calls are charged, and which of them.
        Shares chargedShares = shares;
        if (attribution.is(i, kJava) && !attribution.isCallback(i))
            chargedShares = only(kJava);
        else if (attribution.isForeign(i))
            continue;
        for (int owner = 0; owner < kOwners; ++owner)
            figures.charged[owner] += chargedShares[owner] * static_cast<double>(f.self);
        for (const CallgrindCall& call : f.calls) {
            const std::size_t callee = call.callee;
            Shares callShares{};
            if (attribution.is(callee, kRuntime)) {
                callShares = chargedShares;
            } else if (attribution.isForeign(callee) && !attribution.is(callee, kJava) &&
                       !attribution.isNativeWrapper(callee)) {
                // The JVM's code, called by the bridge (JNI functions) or by our Java code.
                callShares[kBridge] = chargedShares[kBridge];
                callShares[kJava] = chargedShares[kJava];
                if (callShares[kBridge] > 0) {
                    // Code the JVM generates (GetIntField's fast path, say) has no name.
                    const std::string& name = profile.functions[callee].name;
                    auto& rCalls = figures.jvmCalls[name.rfind("0x", 0) == 0 ? "generated code" : shortName(name)];
                    rCalls.first += callShares[kBridge] * static_cast<double>(call.count);
                    rCalls.second += callShares[kBridge] * static_cast<double>(call.inclusive);
                }
            } else if (attribution.is(callee, kJava) && chargedShares[kBridge] > 0) {
                callShares[kBridge] = chargedShares[kBridge];
            } else if (chargedShares[kBackEnd] > 0 && attribution.sharesOf(callee)[kPlatform] == 1) {
                figures.platformCalls[shortName(profile.functions[callee].name)] +=
                    chargedShares[kBackEnd] * static_cast<double>(call.count);
            }
            const double allocations = static_cast<double>(call.count) * attribution.allocationsPerCall(callee);
            for (int owner = 0; owner < kOwners; ++owner) {
                figures.charged[owner] += callShares[owner] * static_cast<double>(call.inclusive);
                if (attribution.isForeign(callee))
                    figures.allocations[owner] += callShares[owner] * allocations;
            }
        }
    }
    figures.charged[kJvm] = figures.total();
    figures.allocations[kJvm] = allAllocations;
    for (int owner = 0; owner < kOwners; ++owner) {
        if (owner != kJvm) {
            figures.charged[kJvm] -= figures.charged[owner];
            figures.allocations[kJvm] -= figures.allocations[owner];
        }
    }
    // Less than nothing left: some code was charged twice.
    if (figures.charged[kJvm] < -0.5 || figures.allocations[kJvm] < -0.5)
        throw std::runtime_error(what.label() + ": more charged than was counted");
    for (Shares* perCall : {&figures.own, &figures.charged, &figures.allocations}) {
        for (double& value : *perCall)
            value /= what.calls;
    }
    for (auto& entry : figures.platformCalls)
        entry.second /= what.calls;
    for (auto& entry : figures.jvmCalls) {
        entry.second.first /= what.calls;
        entry.second.second /= what.calls;
    }
    return figures;
}

// 12 345 678, as the documents write numbers.
std::string grouped(double value)
{
    std::string digits = std::to_string(std::llround(value));
    const std::size_t first = digits[0] == '-' ? 1 : 0;
    // Works from the right, so an insertion does not move the places still to come: 1234567
    // becomes "1234 567", then "1 234 567". Starting after the sign keeps -123 from turning into
    // "- 123".
    for (std::size_t at = digits.size(); at > first + 3; at -= 3)
        digits.insert(at - 3, " ");
    return digits;
}

std::string decimal(double value, int places)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// Counts per call: whole ones plainly, rare ones with the digits that show them.
std::string count(double value)
{
    if (std::fabs(value - std::round(value)) < 1e-6)
        return grouped(value);
    return decimal(value, std::fabs(value) < 0.1 ? 3 : 2);
}

// The goal of docs/performance.md: what the product causes, apart from the
// platform, at most this much more than the baseline's native and wrapper.
const double g_MostOverBaseline = 1.3;

// Pairs by name. The pointer leads into cases, so it holds only while that vector is unchanged;
// null means that there is nothing to compare with, which is also the answer for a baseline
// itself.
const CaseFigures* baselineOf(const CaseFigures& c, const std::vector<CaseFigures>& cases)
{
    if (c.what.role == "baseline")
        return nullptr;
    for (const CaseFigures& other : cases) {
        if (other.what.role == "baseline" && other.what.name == c.what.name)
            return &other;
    }
    return nullptr;
}

std::string ratioToBaseline(double figure, const CaseFigures* baseline, double baselineFigure)
{
    return baseline != nullptr ? decimal(figure / baselineFigure, 2) : "-";
}

void printOwnCode(const std::vector<CaseFigures>& cases)
{
    std::cout << "Instructions per call, each owner's own code:\n\n"
              << "| call | total | total / baseline | bridge | Java | back end | platform | libc, libstdc++ |"
                 " JVM |\n"
              << "|---|--:|--:|--:|--:|--:|--:|--:|--:|\n";
    for (const CaseFigures& c : cases) {
        const CaseFigures* baseline = baselineOf(c, cases);
        std::cout << "| " << c.what.label() << " | " << grouped(c.total()) << " | "
                  << ratioToBaseline(c.total(), baseline, baseline ? baseline->total() : 0);
        for (double value : c.own)
            std::cout << " | " << grouped(value);
        std::cout << " |\n";
    }
    std::cout << "\nFor the baseline the bridge column is the baseline native's own code, and Java its"
                 " wrapper's.\n";
}

void printCharged(const std::vector<CaseFigures>& cases)
{
    std::cout << "\nInstructions per call charged to the code that caused them; the product is the bridge,"
                 " the Java wrappers and the back end:\n\n"
              << "| call | bridge | Java | back end | product | product / baseline | product per packet |"
                 " platform | JVM |\n"
              << "|---|--:|--:|--:|--:|--:|--:|--:|--:|\n";
    for (const CaseFigures& c : cases) {
        const CaseFigures* baseline = baselineOf(c, cases);
        std::cout << "| " << c.what.label() << " | " << grouped(c.charged[kBridge]) << " | "
                  << grouped(c.charged[kJava]) << " | " << grouped(c.charged[kBackEnd]) << " | "
                  << grouped(c.product()) << " | "
                  << ratioToBaseline(c.product(), baseline, baseline ? baseline->product() : 0) << " | "
                  << (c.what.packetsPerCall > 0 ? grouped(c.product() / c.what.packetsPerCall) : "-")
                  << " | " << grouped(c.charged[kPlatform]) << " | " << grouped(c.charged[kJvm]) << " |\n";
    }
}

void printAllocations(const std::vector<CaseFigures>& cases)
{
    std::cout << "\nHeap allocations per call (malloc and its kin), charged in the same way:\n\n"
              << "| call | bridge | Java | back end | platform | JVM |\n|---|--:|--:|--:|--:|--:|\n";
    for (const CaseFigures& c : cases) {
        std::cout << "| " << c.what.label() << " | " << count(c.allocations[kBridge]) << " | "
                  << count(c.allocations[kJava]) << " | " << count(c.allocations[kBackEnd]) << " | "
                  << count(c.allocations[kPlatform]) << " | " << count(c.allocations[kJvm]) << " |\n";
    }
}

void printPlatformCalls(const std::vector<CaseFigures>& cases)
{
    std::cout << "\nPlatform calls per call, made by the back end:\n\n| call | all | each |\n|---|--:|---|\n";
    for (const CaseFigures& c : cases) {
        // Leaves out cases without a platform call from the back end, such as a baseline that
        // never enters the platform.
        if (c.platformCalls.empty())
            continue;
        double total = 0;
        std::string each;
        // The map is sorted by name, so the list keeps the same order from run to run.
        for (const auto& [name, calls] : c.platformCalls) {
            total += calls;
            each += (each.empty() ? "" : ", ") + name + " " + count(calls);
        }
        std::cout << "| " << c.what.label() << " | " << count(total) << " | " << each << " |\n";
    }
}

void printJvmCalls(const std::vector<CaseFigures>& cases)
{
    std::cout << "\nJNI functions the bridge calls, per call: how often, and the instructions of each call with"
                 " all it runs (the Java methods it calls back included):\n\n"
              << "| call | instructions | each |\n|---|--:|---|\n";
    for (const CaseFigures& c : cases) {
        if (c.jvmCalls.empty())
            continue;
        double total = 0;
        std::string each;
        for (const auto& [name, calls] : c.jvmCalls) {
            total += calls.second;
            each += (each.empty() ? "" : ", ") + name + " " + count(calls.first) + " × " +
                    grouped(calls.second / calls.first);
        }
        std::cout << "| " << c.what.label() << " | " << grouped(total) << " | " << each << " |\n";
    }
}

void printGoals(const std::vector<CaseFigures>& cases)
{
    auto verdict = [](bool met) { return met ? "met" : "NOT MET"; };
    std::cout << "\nGoals:\n\n| goal | call | figure | met? |\n|---|---|--:|---|\n";
    for (const CaseFigures& c : cases) {
        const CaseFigures* baseline = baselineOf(c, cases);
        if (baseline == nullptr)
            continue;
        const double ratio = c.product() / baseline->product();
        std::cout << "| product / baseline <= " << decimal(g_MostOverBaseline, 1) << " | " << c.what.name << " | "
                  << decimal(ratio, 2) << " | " << verdict(ratio <= g_MostOverBaseline) << " |\n";
    }
    for (const CaseFigures& c : cases) {
        if (c.what.role != "transaction" && c.what.role != "stream")
            continue;
        std::cout << "| product heap allocations per call = 0 | " << c.what.name << " | "
                  << count(c.productAllocations()) << " | " << verdict(c.productAllocations() == 0) << " |\n";
    }
}

std::vector<Case> readCases(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<Case> cases;
    for (std::string line; std::getline(in, line);) {
        // Other lines are passed over, so the program's remaining output may stand in the same
        // file.
        if (line.rfind("case\t", 0) != 0)
            continue;
        std::istringstream fields(line.substr(5));
        Case c;
        std::string calls;
        std::string packets;
        // Splits at tabs only, so a name may contain spaces. A missing number leaves an empty
        // string, on which stod and stoi throw; main then reports the failure.
        std::getline(fields, c.role, '\t');
        std::getline(fields, c.name, '\t');
        std::getline(fields, calls, '\t');
        std::getline(fields, packets, '\t');
        c.calls = std::stod(calls);
        c.packetsPerCall = std::stoi(packets);
        cases.push_back(c);
    }
    return cases;
}

int run(int argc, char** argv)
{
    Rules rules;
    std::string casesPath;
    std::string compiledPath;
    std::vector<std::string> dumps;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--source-root" && i + 1 < argc) {
            rules.sourceRoot = argv[++i];
            if (rules.sourceRoot.empty() || rules.sourceRoot.back() != '/')
                rules.sourceRoot += '/';
        } else if (argument == "--platform" && i + 1 < argc) {
            rules.platformObjects.push_back(argv[++i]);
        } else if (argument == "--compiled-methods" && i + 1 < argc) {
            compiledPath = argv[++i];
        } else if (argument == "--cases" && i + 1 < argc) {
            casesPath = argv[++i];
        } else {
            dumps.push_back(argument);
        }
    }
    const std::vector<Case> cases = readCases(casesPath);
    if (rules.sourceRoot.empty() || compiledPath.empty() || cases.size() != dumps.size()) {
        std::cerr << "usage: instruction_table --source-root DIR --compiled-methods LOG [--platform OBJECT]..."
                  << " --cases FILE DUMP... (one dump per case; " << cases.size() << " cases, " << dumps.size()
                  << " dumps given)\n";
        return 2;
    }
    std::ifstream log(compiledPath);
    if (!log)
        throw std::runtime_error("cannot read " + compiledPath);
    rules.compiled = CompiledMethods::read(log);
    std::vector<CaseFigures> figures;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::ifstream in(dumps[i]);
        if (!in)
            throw std::runtime_error("cannot read " + dumps[i]);
        figures.push_back(measure(cases[i], readCallgrindProfile(in), rules));
    }
    printOwnCode(figures);
    printCharged(figures);
    printAllocations(figures);
    printPlatformCalls(figures);
    printJvmCalls(figures);
    printGoals(figures);
    return 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv)
{
    // Unreadable files, malformed dumps and bad numbers all arrive here as exceptions and end the
    // program with status 1, apart from the 2 for wrong usage.
    try {
        return bench::run(argc, argv);
    } catch (const std::exception& failure) {
        std::cerr << "instruction_table: " << failure.what() << '\n';
        return 1;
    }
}
