#include "gadget/Files.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace gadget {

void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

namespace {

void writeBytes(const std::string& path, const void* data, std::size_t length)
{
    FileDescriptor file(path, O_WRONLY);
    // A configfs attribute takes its value in one write.
    const ssize_t written = ::write(file.get(), data, length);
    if (written < 0)
        throwErrno("write " + path);
    if (static_cast<std::size_t>(written) != length)
        throw std::runtime_error("short write to " + path);
}

}  // namespace

void writeFile(const std::string& path, const std::string& contents)
{
    writeBytes(path, contents.data(), contents.size());
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& contents)
{
    writeBytes(path, contents.data(), contents.size());
}

std::string readFile(const std::string& path)
{
    FileDescriptor file(path, O_RDONLY);
    std::string contents;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
        if (got < 0)
            throwErrno("read " + path);
        if (got == 0)
            return contents;
        contents.append(buffer, static_cast<std::size_t>(got));
    }
}

Folder::Folder(std::string path) : path_(std::move(path))
{
    made_ = ::mkdir(path_.c_str(), 0755) == 0;
    if (!made_ && errno != EEXIST)
        throwErrno("mkdir " + path_);
}

Folder::~Folder()
{
    if (made_)
        ::rmdir(path_.c_str());
}

Mount::Mount(const std::string& source, std::string target, const std::string& type) : target_(std::move(target))
{
    if (::mount(source.c_str(), target_.c_str(), type.c_str(), 0, nullptr) != 0)
        throwErrno("mount " + type + " " + source + " on " + target_);
}

Mount::~Mount()
{
    ::umount2(target_.c_str(), MNT_DETACH);
}

void removeLink(const std::string& path)
{
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        throwErrno("unlink " + path);
}

void makeLink(const std::string& target, const std::string& path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throwErrno("symlink " + path);
}

int currentThreadId()
{
    return static_cast<int>(::gettid());
}

bool isAsleep(int threadId)
{
    // "<tid> (<name>) <state> ...": the name may hold blanks, not ")".
    const std::string stat = readFile("/proc/self/task/" + std::to_string(threadId) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S';
}

FileDescriptor::FileDescriptor(const std::string& path, int flags)
    : fd_(::open(path.c_str(), flags | O_CLOEXEC))
{
    if (fd_ < 0)
        throwErrno("open " + path);
}

FileDescriptor::~FileDescriptor()
{
    if (fd_ >= 0)
        ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

}  // namespace gadget
