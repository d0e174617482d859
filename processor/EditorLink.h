#pragma once
// What the editor reads from the processor and asks of it without a call into the processor's work:
// the flags that ask the editor's 50 ms timer to show a part again, the two meters, the cabinet
// panel's visibility, the active channel and the hold on module updates a microphone pad's drag
// takes. The processor implements it; the editor owns nothing here.
#include <atomic>

namespace gt
{
class EditorLink
{
  public:
    // The parts of the editor a refresh flag asks it to show again. The editor serves the cabinet,
    // microphone, channel-button and impulse-response flags only in a pass that AllControls starts.
    enum class Refresh
    {
        PresetName,
        AllControls,
        ChannelButton,
        CabinetA,
        CabinetB,
        CabinetLayout,
        MicrophoneA,
        MicrophoneB,
        IrPath
    };

    // Any thread: the editor shows the part again on its next tick.
    void requestRefresh(Refresh part) noexcept { flag(part).store(true); }
    // The editor's timer: whether the part was asked for, cleared in the same step, so a request
    // raised on another thread while a tick runs is served by the next tick instead of lost.
    bool takeRefresh(Refresh part) noexcept { return flag(part).exchange(false); }
    // Whether a request waits, without taking it (tests).
    bool isRefreshRequested(Refresh part) const noexcept
    {
        return const_cast<EditorLink*>(this)->flag(part).load();
    }

    // The input meter's level and the output clip light, written by the audio callback.
    float inputLevel() const noexcept { return inputLevel_.load(); }
    float clipIndicator() const noexcept { return clipIndicator_.load(); }

    // The cabinet panel's visibility: the editor's choice, kept by the processor so a reopened
    // editor shows it as it was.
    bool isCabinetPanelVisible() const noexcept { return cabinetPanelVisible_.load(); }
    void setCabinetPanelVisible(bool visible) noexcept { cabinetPanelVisible_.store(visible); }

    // The current program's active channel: 0 (A) or 1 (B).
    virtual int getActiveChannel() const noexcept = 0;

    // A microphone pad sets both axes in one gesture: module updates stay off until the processor's
    // updateCabinet switches them on again, so the cabinet is rebuilt once, after both.
    void holdModuleUpdates() noexcept { moduleUpdatesEnabled_.store(false); }
    bool areModuleUpdatesEnabled() const noexcept { return moduleUpdatesEnabled_.load(); }

  protected:
    EditorLink() = default;
    virtual ~EditorLink() = default;

    // The processor's side. Module updates are off until the first preparation raises them, then
    // only while the editor's microphone pad sets both axes: the pad's gesture turns them off and
    // updateCabinet on again. Nothing else writes them: a bulk change holds follow-ups back by its own
    // mark (see followUpsAllowed).
    std::atomic<bool> moduleUpdatesEnabled_{false};
    std::atomic<bool> cabinetPanelVisible_{true};
    std::atomic<bool> refreshPresetName_{false};
    std::atomic<bool> refreshAllControls_{false};
    std::atomic<bool> refreshChannelButton_{false};
    std::atomic<bool> refreshCabinetA_{false};
    std::atomic<bool> refreshCabinetB_{false};
    std::atomic<bool> refreshCabinetLayout_{false};
    std::atomic<bool> refreshMicrophoneA_{false};
    std::atomic<bool> refreshMicrophoneB_{false};
    std::atomic<bool> refreshIrPath_{false};
    std::atomic<float> inputLevel_{0.0f};
    std::atomic<float> clipIndicator_{0.0f};

  private:
    std::atomic<bool>& flag(Refresh part) noexcept
    {
        switch (part)
        {
        case Refresh::PresetName:
            return refreshPresetName_;
        case Refresh::AllControls:
            return refreshAllControls_;
        case Refresh::ChannelButton:
            return refreshChannelButton_;
        case Refresh::CabinetA:
            return refreshCabinetA_;
        case Refresh::CabinetB:
            return refreshCabinetB_;
        case Refresh::CabinetLayout:
            return refreshCabinetLayout_;
        case Refresh::MicrophoneA:
            return refreshMicrophoneA_;
        case Refresh::MicrophoneB:
            return refreshMicrophoneB_;
        case Refresh::IrPath:
            break;
        }
        return refreshIrPath_;
    }
};
} // namespace gt
