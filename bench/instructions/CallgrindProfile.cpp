/*
 * Turns a callgrind dump into a CallgrindProfile in one pass, line by line. Name lines set the
 * current object, file, function and callee; the cost lines that follow are charged to whatever is
 * current, so lines must be handled in the order written. A "calls=" line changes the meaning of
 * the next cost line: it is then the cost of that call, not the function's own. Functions refer to
 * each other by index into the profile's vector, which stays valid as the vector grows.
 */
#include "CallgrindProfile.h"

#include <cctype>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace bench {
namespace {

// Names may be compressed: "(7) name" defines number 7, "(7)" refers to it.
class NameTable {
public:
    // "(7) memcpy" stores memcpy under 7 and returns it; a later "(7)" returns memcpy again. The
    // digit test leaves plain names that begin with a bracket, such as "(anonymous namespace)::f",
    // as they are.
    std::string resolve(const std::string& value)
    {
        if (value.size() < 2 || value[0] != '(' || !std::isdigit(static_cast<unsigned char>(value[1])))
            return value;
        const std::size_t close = value.find(')');
        if (close == std::string::npos)
            throw std::runtime_error("bad compressed name: " + value);
        const std::string number = value.substr(1, close - 1);
        if (close + 1 < value.size()) {
            std::string name = value.substr(value.find_first_not_of(' ', close + 1));
            names_[number] = name;
            return name;
        }
        const auto found = names_.find(number);
        if (found == names_.end())
            throw std::runtime_error("undefined compressed name: " + value);
        return found->second;
    }

private:
    std::map<std::string, std::string> names_;
};

// "f'2" is callgrind's second recursion level of f: the same function.
std::string withoutRecursionMark(std::string name)
{
    // Only a quote followed by nothing but digits is a mark: "f'2" becomes "f", while a quote
    // elsewhere in a name stays.
    const std::size_t mark = name.rfind('\'');
    if (mark != std::string::npos && mark + 1 < name.size() &&
        name.find_first_not_of("0123456789", mark + 1) == std::string::npos)
        name.erase(mark);
    return name;
}

class Reader {
public:
    CallgrindProfile read(std::istream& in)
    {
        std::string line;
        while (std::getline(in, line))
            readLine(line);
        // A member is not moved from implicitly, so the move avoids copying the profile; the
        // Reader is spent afterwards.
        return std::move(profile_);
    }

private:
    void readLine(const std::string& line)
    {
        if (line.empty() || line[0] == '#')
            return;
        const std::size_t equals = line.find('=');
        const std::size_t colon = line.find(':');
        // The separator that comes first decides: "fn=(3) std::sort" is a name line although it
        // holds colons, "events: Ir" a header. Cost lines begin with a digit or a sign, so the
        // letter test sends them on.
        if (equals != std::string::npos && (colon == std::string::npos || equals < colon) &&
            std::isalpha(static_cast<unsigned char>(line[0]))) {
            positionName(line.substr(0, equals), line.substr(equals + 1));
        } else if (colon != std::string::npos && std::isalpha(static_cast<unsigned char>(line[0]))) {
            header(line.substr(0, colon), line.substr(colon + 1));
        } else {
            costLine(line);
        }
    }

    void header(const std::string& key, const std::string& value)
    {
        std::istringstream words(value);
        if (key == "positions") {
            // "positions: instr line" gives 2: the number of columns costLine must skip before the
            // cost.
            positions_ = 0;
            for (std::string word; words >> word;)
                ++positions_;
        } else if (key == "events") {
            std::string first;
            words >> first;
            // costLine reads one number after the positions, so that first event has to be the
            // instruction count.
            if (first != "Ir")
                throw std::runtime_error("the first event is not Ir but " + first);
        }
    }

    void positionName(const std::string& key, const std::string& value)
    {
        if (key == "ob") {
            object_ = objects_.resolve(value);
        } else if (key == "fl") {
            file_ = files_.resolve(value);
        } else if (key == "fi" || key == "fe" || key == "cfi" || key == "cfl") {
            // Such a line may be the one that defines a number; without this call a later "fl=(n)"
            // would throw.
            files_.resolve(value);  // inlined code or the callee's file: only the table matters
        } else if (key == "fn") {
            // Uses the object and file read before it, so "ob=" and "fl=" have to be handled
            // first.
            function_ = functionIndex(object_, functions_.resolve(value));
            profile_.functions[*function_].files.insert(file_);
        } else if (key == "cob") {
            calleeObject_ = objects_.resolve(value);
        } else if (key == "cfn") {
            // With no "cob=" line the callee lies in the caller's own object.
            callee_ = functionIndex(calleeObject_.value_or(object_), functions_.resolve(value));
        } else if (key == "calls") {
            std::istringstream(value) >> callCount_;
            callCostFollows_ = true;
        }
        // jump= and jcnd= are only written with --collect-jumps, which is not used.
    }

    void costLine(const std::string& line)
    {
        std::istringstream words(line);
        std::string word;
        // Read as words since a position may be hexadecimal, relative ("+3") or "*".
        for (int i = 0; i < positions_; ++i)
            words >> word;
        std::uint64_t instructions = 0;
        words >> instructions;
        if (!function_)
            throw std::runtime_error("a cost line outside any function: " + line);
        if (callCostFollows_) {
            if (!callee_)
                throw std::runtime_error("a call without a callee: " + line);
            // The inclusive cost stays out of self: the callee's own cost lines already count it.
            profile_.functions[*function_].calls.push_back({*callee_, callCount_, instructions});
            profile_.functions[*callee_].timesCalled += callCount_;
            profile_.functions[*callee_].callers.push_back(*function_);
            // cob= and cfn= name the callee of one call only.
            callCostFollows_ = false;
            calleeObject_.reset();
            callee_.reset();
        } else {
            profile_.functions[*function_].self += instructions;
        }
    }

    std::size_t functionIndex(const std::string& object, const std::string& name)
    {
        // The object is part of the key, so equal names in two libraries stay apart, while
        // recursion levels merge into one entry.
        const auto key = std::make_pair(object, withoutRecursionMark(name));
        const auto found = index_.find(key);
        if (found != index_.end())
            return found->second;
        CallgrindFunction function;
        function.object = key.first;
        function.name = key.second;
        profile_.functions.push_back(std::move(function));
        index_.emplace(key, profile_.functions.size() - 1);
        return profile_.functions.size() - 1;
    }

    CallgrindProfile profile_;
    std::map<std::pair<std::string, std::string>, std::size_t> index_;
    NameTable objects_;
    NameTable files_;
    NameTable functions_;
    int positions_ = 1;
    std::string object_;
    std::string file_;
    std::optional<std::size_t> function_;
    std::optional<std::string> calleeObject_;
    std::optional<std::size_t> callee_;
    std::uint64_t callCount_ = 0;
    bool callCostFollows_ = false;
};

}  // namespace

CallgrindProfile readCallgrindProfile(std::istream& in)
{
    return Reader().read(in);
}

}  // namespace bench
