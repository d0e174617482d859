/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the message thread: the process-wide handler
 * only writes one byte into a non-blocking pipe, and the event loop's callback on the pipe's read
 * end drains it and calls the stored quit function. The destructor puts back the earlier handlers
 * before closing the pipe.
 */
#include "standalone/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace gt::standalone
{
namespace
{
// One pipe per process: signal dispositions are process-wide too.
int signalPipe[2] = {-1, -1};
struct sigaction previousTerm
{
};
struct sigaction previousInt
{
};
struct sigaction previousHup
{
};

extern "C" void onQuitSignal(int)
{
    // The write can change errno, and the code the signal interrupted may be about to read it.
    const int savedErrno = errno;
    const char byte = 'q';
    [[maybe_unused]] const auto written =
        ::write(signalPipe[1], &byte, 1); // full pipe: a quit is already pending
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals(std::function<void()> onQuit) : onQuit_(std::move(onQuit))
{
    // A pipe that is still open means another object holds the handlers, so this one installs
    // nothing and stays not installed.
    if (signalPipe[0] >= 0 || ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    juce::LinuxEventLoop::registerFdCallback(signalPipe[0],
                                             [this](int fd)
                                             {
                                                 char buffer[64];
                                                 // Reads until the pipe is empty, so bytes that piled
                                                 // up give a single call: three signals before the
                                                 // loop runs, three bytes, one quit.
                                                 while (::read(fd, buffer, sizeof buffer) > 0)
                                                 {
                                                 }
                                                 if (onQuit_)
                                                     onQuit_();
                                             });
    struct sigaction action
    {
    };
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    // System calls the signal interrupts start again rather than failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &previousTerm);
    ::sigaction(SIGINT, &action, &previousInt);
    // A program started under nohup keeps ignoring the hang-up it was told to ignore.
    ::sigaction(SIGHUP, nullptr, &previousHup);
    if (previousHup.sa_handler != SIG_IGN)
        ::sigaction(SIGHUP, &action, nullptr);
    installed_ = true;
}

QuitSignals::~QuitSignals()
{
    if (!installed_)
        return;
    ::sigaction(SIGTERM, &previousTerm, nullptr);
    ::sigaction(SIGINT, &previousInt, nullptr);
    ::sigaction(SIGHUP, &previousHup, nullptr);
    // The handlers are already back, so none writes into the pipe once it is closed.
    juce::LinuxEventLoop::unregisterFdCallback(signalPipe[0]);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    // With -1, a later object can install the handlers again.
    signalPipe[0] = signalPipe[1] = -1;
}
} // namespace gt::standalone
