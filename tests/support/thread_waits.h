#pragma once
// Waiting in a test for what another thread does: a condition met within a bound, and whether a
// thread sleeps in the kernel on a lock or a condition (a futex). The latter tells a thread that
// waits its turn from one that is merely late, so a test can hold a resource exactly until the
// other thread has come to it, rather than for a guessed time.
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

namespace gt::test
{
// The kernel's id of the calling thread (what /proc/self/task lists).
inline pid_t kernelThreadId()
{
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Whether the thread of this process with that kernel id sleeps on a futex (a mutex, a condition
// variable, an atomic wait). False for a running thread and for one that has ended.
inline bool isWaitingOnAFutex(pid_t thread)
{
    const std::string task = "/proc/self/task/" + std::to_string(thread);
    std::ifstream statFile(task + "/stat");
    std::string stat;
    if (!std::getline(statFile, stat))
        return false;
    const auto close = stat.rfind(')'); // the name in parentheses may hold spaces
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'S')
        return false;
    std::ifstream wchanFile(task + "/wchan");
    std::string wchan;
    std::getline(wchanFile, wchan);
    return wchan.find("futex") != std::string::npos;
}

// Checks the condition until it holds, for at most the bound; whether it held.
template <class Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds bound = std::chrono::seconds(20))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= end)
            return condition();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}
} // namespace gt::test
