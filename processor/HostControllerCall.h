#pragma once
// A call the host makes through the plug-in's edit controller (VST3), which hosts make on their own
// user-interface thread. On Linux, with no editor open, that is not JUCE's message thread (the plug-in
// runs its own until a host attaches its run loop), so without this mark a program the host picks
// through its "Program" parameter was reported back only as output values of the next block, which
// a host may pass to the controller and never to its own parameter list: the host went on showing the
// old values while the plug-in played and saved the program's.
//
// The build's copy of JUCE's VST3 wrapper (cmake/patches/juce_VST3_Wrapper.patch) marks the program
// change it makes on the host's behalf, and reports value changes made inside the mark to the host at
// once, as edits, like those made on the message thread. The processor records a bulk change made
// inside the mark on the calling thread and tells the host there, before it returns.
namespace gt
{
class HostControllerCall
{
  public:
    HostControllerCall() noexcept : previous_(depth()) { ++depth(); }
    ~HostControllerCall() { depth() = previous_; }
    HostControllerCall(const HostControllerCall&) = delete;
    HostControllerCall& operator=(const HostControllerCall&) = delete;

    static bool isActive() noexcept { return depth() > 0; }

  private:
    static int& depth() noexcept
    {
        thread_local int calls = 0;
        return calls;
    }
    int previous_;
};
} // namespace gt
