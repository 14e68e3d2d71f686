// The few file operations the gadgets are made of: configfs attributes and
// folders, and descriptors that close themselves. Each failure throws
// std::system_error naming the path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gadget {

void writeFile(const std::string& path, const std::string& contents);
void writeFile(const std::string& path, const std::vector<std::uint8_t>& contents);
std::string readFile(const std::string& path);
void makeLink(const std::string& target, const std::string& path);
// Gone already is no failure.
void removeLink(const std::string& path);

[[noreturn]] void throwErrno(const std::string& what);

// The calling thread's id, and whether a thread of this process is asleep
// in the kernel (state S: waiting for I/O, a poll or a lock), not running or
// about to run.
int currentThreadId();
bool isAsleep(int threadId);

// A folder made for as long as the object lives (configfs entries, mount
// points); one that was there before is left alone.
class Folder {
public:
    explicit Folder(std::string path);
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool made_ = false;
};

// A file system mounted for as long as the object lives.
class Mount {
public:
    Mount(const std::string& source, std::string target, const std::string& type);
    ~Mount();
    Mount(const Mount&) = delete;
    Mount& operator=(const Mount&) = delete;

private:
    std::string target_;
};

class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const std::string& path, int flags);
    ~FileDescriptor();
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

}  // namespace gadget
