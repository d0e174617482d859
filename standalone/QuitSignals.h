#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (a session manager, Ctrl-C in a terminal, the terminal closed) into
// an ordinary quit on the message thread, so they save the settings like the close button. The handler only
// writes a byte to a pipe; the message loop reads the pipe and calls the quit function.
#include <functional>

namespace gt::standalone
{
class QuitSignals
{
  public:
    // Installs the handlers; onQuit runs on the message thread for each signal received.
    explicit QuitSignals(std::function<void()> onQuit);
    // Puts back the handlers that were there before.
    ~QuitSignals();
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    bool isInstalled() const { return installed_; }

  private:
    std::function<void()> onQuit_;
    bool installed_ = false;
};
} // namespace gt::standalone
