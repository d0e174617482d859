#pragma once
// "Which thread am I": the one way this code asks it. A thread marks a role on itself, for a scope
// (a ThreadMark object restores what it found when it ends, so marks nest) or until it sets the
// mark again (set), and only that same thread reads the mark back: one thread_local per role, no lock,
// no allocation, safe on the audio thread. No thread reads another thread's mark; what another thread
// must know goes through an atomic. Every role is named here, with the header that says why it exists.
namespace gt
{
namespace role
{
struct InlineFollowUps; // follow-ups of a change may block and run here (modules/FollowUpThreads.h)
struct HostUiCall;      // inside a call the host made on its user-interface thread (processor/HostUiCall.h)
struct InsideCallback;  // this thread runs processBlock now (processor/ProcessBlock.cpp)
struct RunsCallback;    // this thread, not the message thread, has run the callback (for life)
struct TellingHostOfRecord; // this thread tells listeners of values a record stored (processor/Programs.cpp)
struct RecordTokenHolder;   // the processor whose record token this thread holds (processor/RecordToken.h)
} // namespace role

template <typename Role, typename Value = bool> class ThreadMark
{
  public:
    explicit ThreadMark(Value value = Value{true}) noexcept : previous_(slot()) { slot() = value; }
    ~ThreadMark() { slot() = previous_; }
    ThreadMark(const ThreadMark&) = delete;
    ThreadMark& operator=(const ThreadMark&) = delete;

    static Value current() noexcept { return slot(); }
    static bool isActive() noexcept { return static_cast<bool>(slot()); }
    static void set(Value value = Value{true}) noexcept { slot() = value; }

  private:
    static Value& slot() noexcept
    {
        thread_local Value value{};
        return value;
    }
    Value previous_;
};
} // namespace gt
