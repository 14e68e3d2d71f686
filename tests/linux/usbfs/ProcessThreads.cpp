/*
 * Lists /proc/self/task, where the kernel keeps one directory per thread, and answers from the
 * names found there. Every query reads the directory anew, so an answer is a snapshot that may be
 * outdated at once. Only the count, and the wait that polls it, leave out "gmain"; the name
 * queries include it.
 */
#include "tests/linux/usbfs/ProcessThreads.h"

#include <dirent.h>

#include <fstream>
#include <vector>
#include <thread>

namespace usbfs {

namespace {

std::vector<std::string> namesOfThreads()
{
    std::vector<std::string> names;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            if (entry->d_name[0] == '.')
                continue;
            // A thread that ends after readdir() listed it has no file to open any more; its name
            // is then empty, but it still counts.
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names.push_back(name);
        }
        closedir(tasks);
    }
    return names;
}

}  // namespace

std::size_t countThreads()
{
    std::size_t count = 0;
    for (const std::string& name : namesOfThreads())
        count += name != "gmain" ? 1 : 0;
    return count;
}

std::string threadNames()
{
    std::string names;
    for (const std::string& name : namesOfThreads())
        names += (names.empty() ? "" : ", ") + name;
    return names;
}

bool hasThreadNamed(const std::string& name)
{
    for (const std::string& thread : namesOfThreads()) {
        if (thread == name)
            return true;
    }
    return false;
}

std::size_t waitForThreads(std::size_t expected, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    std::size_t count = countThreads();
    while (count > expected && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = countThreads();
    }
    return count;
}

}  // namespace usbfs
