// The editor's commands: the option menu, presets, channels A and B, impulse responses, the
// microphone pads, the cabinet and about panels and the combo stepping buttons.
#include "editor/EditorCommands.h"
#include "editor/PluginEditor.h"

#include "editor/controls/VelmorMicSliderJ5.h"
#include "editor/menus/VelmorIrMenu.h"
#include "editor/menus/VelmorPresetMenu.h"
#include "editor/panels/PanelPaths.h"
#include "editor/panels/VelmorAlertComponent.h"
#include "editor/panels/VelmorFileBrowser.h"
#include "editor/panels/VelmorSplashScreen.h"
#include "modules/IrPathLimit.h"
#include "processor/PluginProcessor.h"

#include "ProductVersion.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace param = gt::param;
using Refresh = gt::EditorLink::Refresh;

namespace gt::commands
{
juce::String aboutVersionText()
{
    return juce::String(kProductVersion) + " (64bit)";
}

juce::String newerVersionMessage(const juce::String& presetPath)
{
    return "\"" + presetPath + "\"\n" + "was made using a newer version of " + "Glimmerhausen Tessaryn" +
           ".\n" + "To use this preset correctly, please install the newest version from: " + kDownloadPage;
}

namespace
{
enum class IrProblem
{
    none,
    missing,
    unreadable,
    unsupported,
    tooLong
};

IrProblem irProblemOf(IrLoadStatus status)
{
    switch (status)
    {
    case IrLoadStatus::notFound:
    case IrLoadStatus::notAbsolute:
        return IrProblem::missing;
    case IrLoadStatus::unreadable:
    case IrLoadStatus::notRegularFile:
        return IrProblem::unreadable;
    case IrLoadStatus::tooLarge:
    case IrLoadStatus::notWaveFile:
        return IrProblem::unsupported;
    case IrLoadStatus::pathTooLong:
        return IrProblem::tooLong;
    case IrLoadStatus::noPath:
    case IrLoadStatus::loaded:
    case IrLoadStatus::pending:
        break;
    }
    return IrProblem::none;
}
} // namespace

juce::String irLoadFailureMessage(const juce::String& path, IrLoadStatus status)
{
    juce::String why;
    switch (irProblemOf(status))
    {
    case IrProblem::missing:
        why = "The file is missing.";
        break;
    case IrProblem::unreadable:
        why = "The file cannot be read.";
        break;
    case IrProblem::tooLong:
        why = "The file path is too long.";
        break;
    case IrProblem::unsupported:
    case IrProblem::none:
        why = "It is not a supported *.wav file.";
        break;
    }
    // A path too long for the panel (one the loader refuses for its length runs to five lines and
    // pushes the reason out of sight) keeps its start and its file name.
    constexpr int kMostShown = 120;
    const auto shown = path.length() <= kMostShown ? path
                                                   : path.substring(0, 40) + "..." +
                                                         path.substring(path.length() - (kMostShown - 43));
    return "The Impulse Response could not be loaded:\n\"" + shown + "\"\n" + why;
}

juce::String irProblemNote(IrLoadStatus status)
{
    switch (irProblemOf(status))
    {
    case IrProblem::missing:
        return "missing";
    case IrProblem::unreadable:
        return "unreadable";
    case IrProblem::unsupported:
        return "unsupported";
    case IrProblem::tooLong:
        return "path too long";
    case IrProblem::none:
        break;
    }
    return {};
}

juce::String missingManualMessage(const juce::File& manual)
{
    return "User manual on: \"" + manual.getFullPathName() + "\" is not available.";
}

juce::String openFailedMessage(const juce::String& what, const juce::String& target, bool openerMissing)
{
    return "Could not open " + what + ":\n\"" + target + "\"\n" +
           (openerMissing ? "No program to open it was found (xdg-open)." : "The desktop could not open it.");
}

bool isInsideFolder(const juce::File& file, const juce::File& folder)
{
    std::error_code error;
    const auto f = std::filesystem::weakly_canonical(file.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto d = std::filesystem::weakly_canonical(folder.getFullPathName().toStdString(), error);
    if (error)
        return false;
    const auto relative = f.lexically_relative(d);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

juce::File savePresetTarget(const juce::File& presetsFolder, const juce::String& currentPresetPath)
{
    // Paths stored on Windows keep their backslashes.
    const auto relative = currentPresetPath.replaceCharacter('\\', '/');
    if (relative.isEmpty() || juce::File::isAbsolutePath(relative))
        return {};
    const auto file = presetsFolder.getChildFile(relative);
    if (!file.existsAsFile() || !file.hasFileExtension(".vtsp") || !isInsideFolder(file, presetsFolder))
        return {};
    return file;
}

int steppedItemId(int selectedId, int numItems, bool next)
{
    if (numItems <= 0)
        return 0;
    // Nothing selected counts as before the first item.
    if (selectedId < 1 || selectedId > numItems)
        return next ? 1 : numItems;
    if (next)
        return selectedId == numItems ? 1 : selectedId + 1;
    return selectedId == 1 ? numItems : selectedId - 1;
}
} // namespace gt::commands

namespace
{
// Openers started and not yet reaped: each is reaped once it has finished, so none stays a zombie.
// Process ids only, so nothing of the plug-in's outlives it when it is unloaded.
std::vector<pid_t>& openers()
{
    static std::vector<pid_t> list;
    return list;
}
} // namespace

int GlimmerhausenTessarynAudioProcessorEditor::startDesktopOpener(const juce::String& pathOrUrl,
                                                                  const juce::String& program)
{
    auto& list = openers();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](pid_t pid) { return ::waitpid(pid, nullptr, WNOHANG) != 0; }),
               list.end());
    // An argument list, no shell: the path is never interpreted, and an executable file is opened
    // by the desktop's opener like any other file, never run. posix_spawn, not fork: the host has
    // many threads, and nothing but exec runs in the child.
    std::string name = program.toStdString(), argument = pathOrUrl.toStdString();
    char* argv[] = {name.data(), argument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int failed = ::posix_spawnp(&pid, name.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    return failed != 0 ? 0 : static_cast<int>(pid);
}

// The opener runs on: the timer learns how it ended, and the message panel says when it failed.
void GlimmerhausenTessarynAudioProcessorEditor::openWithDesktop(const juce::String& pathOrUrl,
                                                                const juce::String& what)
{
    const int pid = startDesktopOpener(pathOrUrl, desktopOpener_);
    if (pid == 0)
        showMessage(gt::commands::openFailedMessage(what, pathOrUrl, true), 4);
    else
        pendingOpeners_.push_back({pid, what, pathOrUrl});
}

void GlimmerhausenTessarynAudioProcessorEditor::checkDesktopOpeners()
{
    for (auto it = pendingOpeners_.begin(); it != pendingOpeners_.end();)
    {
        int status = 0;
        const pid_t done = ::waitpid(static_cast<pid_t>(it->pid), &status, WNOHANG);
        if (done == 0)
        {
            ++it;
            continue;
        }
        // Exit status 0 is success; a status the child could not even exec with (127) or any other
        // is a failure. A child reaped elsewhere (-1) says nothing either way.
        if (done > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0))
            showMessage(gt::commands::openFailedMessage(it->what, it->target, false), 4);
        it = pendingOpeners_.erase(it);
    }
}

// Openers still running when the editor closes are reaped later, by the next one started.
void GlimmerhausenTessarynAudioProcessorEditor::releaseDesktopOpeners()
{
    for (const auto& opener : pendingOpeners_)
        openers().push_back(static_cast<pid_t>(opener.pid));
    pendingOpeners_.clear();
}

// ---------------------------------------------------------------------------------------------
// Option menu.

juce::PopupMenu GlimmerhausenTessarynAudioProcessorEditor::createOptionMenu()
{
    using namespace gt::commands;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&getLookAndFeel());
    const auto lockName = audioProcessor_.getParameterRecordName(param::inputChannel);
    menu.addItem(kSavePreset, optionMenuText(kSavePreset));
    menu.addItem(kSavePresetAs, optionMenuText(kSavePresetAs));
    menu.addSeparator();
    menu.addItem(kGoToPresetFolder, optionMenuText(kGoToPresetFolder));
    menu.addSeparator();
    menu.addItem(kLockInputChannel, optionMenuText(kLockInputChannel), true,
                 audioProcessor_.isStaticParameterLocked(lockName));
    menu.addSeparator();
    menu.addItem(kUserManual, optionMenuText(kUserManual));
    menu.addSeparator();
    menu.addItem(kWebsite, optionMenuText(kWebsite));
    return menu;
}

void GlimmerhausenTessarynAudioProcessorEditor::showOptionMenu()
{
    // JUCE 7 plug-ins have no modal loops: the choice arrives in a callback, which a deleted editor
    // must never see.
    juce::Component::SafePointer<GlimmerhausenTessarynAudioProcessorEditor> safe(this);
    createOptionMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(fileButton_.get()).withStandardItemHeight(20),
        [safe](int result)
        {
            if (auto* editor = safe.getComponent())
                editor->handleOptionMenuResult(result);
        });
}

void GlimmerhausenTessarynAudioProcessorEditor::handleOptionMenuResult(int itemId)
{
    using namespace gt::commands;
    const auto presets = folders_.presetsFolder();
    switch (itemId)
    {
    case kSavePreset:
    {
        // Only a preset file inside the presets folder is saved over; a stored path from a host or a
        // document that leads elsewhere opens the save panel instead.
        const auto target = savePresetTarget(presets, audioProcessor_.getCurrentPresetPath());
        if (target != juce::File())
        {
            overwritePresetComponent_->targetFile_ = target;
            overwritePresetComponent_->setMessage(gt::panels::overwriteQuestion(target, presets));
            overwritePresetComponent_->showAlert(2, 1);
        }
        else
        {
            createPresetFolder();
            savePresetBrowser_->showBrowser();
        }
        break;
    }
    case kSavePresetAs:
        createPresetFolder();
        savePresetBrowser_->showBrowser();
        break;
    case kGoToPresetFolder:
        if (presets.isDirectory())
            openWithDesktop(presets.getFullPathName(), "the preset folder");
        break;
    case kLockInputChannel:
    {
        const auto name = audioProcessor_.getParameterRecordName(param::inputChannel);
        audioProcessor_.setStaticParameterLocked(name, !audioProcessor_.isStaticParameterLocked(name));
        audioProcessor_.requestRefresh(Refresh::AllControls);
        audioProcessor_.requestRefresh(Refresh::PresetName);
        break;
    }
    case kUserManual:
    {
        const auto manual = folders_.userManual();
        if (manual.existsAsFile())
            openWithDesktop(manual.getFullPathName(), "the user manual");
        else
            showMessage(missingManualMessage(manual), 4);
        break;
    }
    case kWebsite:
        openWithDesktop(kMakerWebsite, "the website");
        break;
    default:
        break;
    }
}

void GlimmerhausenTessarynAudioProcessorEditor::showMessage(const juce::String& message, int icon)
{
    alert_->setMessage(message);
    alert_->showAlert(1, icon);
}

// ---------------------------------------------------------------------------------------------
// Presets.

void GlimmerhausenTessarynAudioProcessorEditor::raiseLoadFlags()
{
    auto& p = audioProcessor_;
    for (auto flag : {Refresh::CabinetLayout, Refresh::CabinetA, Refresh::CabinetB, Refresh::MicrophoneA,
                      Refresh::MicrophoneB, Refresh::AllControls, Refresh::PresetName})
        p.requestRefresh(flag);
}

bool GlimmerhausenTessarynAudioProcessorEditor::applyPreset(const juce::String& path)
{
    const int code = presetMenu_->loadPreset(&audioProcessor_, path);
    if (code != gt::patch::kApplied && code != gt::patch::kNewerVersion)
        return false; // nothing was applied (no message: a foreign file is not this program's business)
    audioProcessor_.setCurrentPresetPath(path);
    if (code == gt::patch::kNewerVersion)
        showMessage(gt::commands::newerVersionMessage(path), 1);
    raiseLoadFlags();
    audioProcessor_.updateHostDisplay();
    return true;
}

void GlimmerhausenTessarynAudioProcessorEditor::showPresetInUse()
{
    // The preset really in use, marked when the settings differ from it.
    presetMenu_->setCurrentRelativePath(audioProcessor_.getCurrentPresetPath());
    presetMenu_->checkModified(&audioProcessor_);
}

void GlimmerhausenTessarynAudioProcessorEditor::loadPickedPreset()
{
    if (!applyPreset(presetMenu_->getRelativePath()))
        showPresetInUse();
}

void GlimmerhausenTessarynAudioProcessorEditor::stepPreset(Step direction)
{
    // Presets that cannot be applied are passed over; once round the menu without one, the preset in
    // use stays.
    for (int tries = presetMenu_->getNumItems(); tries > 0; --tries)
    {
        direction == Step::next ? presetMenu_->selectNext() : presetMenu_->selectPrevious();
        if (applyPreset(presetMenu_->getRelativePath()))
            return;
    }
    showPresetInUse();
}

void GlimmerhausenTessarynAudioProcessorEditor::loadNextPreset()
{
    stepPreset(Step::next);
}

void GlimmerhausenTessarynAudioProcessorEditor::loadPreviousPreset()
{
    stepPreset(Step::previous);
}

// ---------------------------------------------------------------------------------------------
// Channels A and B.

void GlimmerhausenTessarynAudioProcessorEditor::switchChannel()
{
    const int channel = presetABButton_->getToggleState() ? 1 : 0;
    presetMenu_->setCurrentRelativePath(audioProcessor_.getPresetPath(channel));
    setCopyButtonPicture(channel == 1);
    // Sets the active channel, then (processing suspended, module updates off) writes every unlocked
    // parameter and the texts of the new channel, reapplies them and resumes.
    audioProcessor_.switchChannel(channel);
    raiseLoadFlags();
    audioProcessor_.updateHostDisplay();
}

void GlimmerhausenTessarynAudioProcessorEditor::copyChannelToOther()
{
    if (presetABButton_->getToggleState())
        audioProcessor_.copyChannel(1, 0);
    else
        audioProcessor_.copyChannel(0, 1);
}

// ---------------------------------------------------------------------------------------------
// Impulse responses.

juce::String GlimmerhausenTessarynAudioProcessorEditor::irRefusal(const juce::String& path)
{
    if (gt::isIrPathTooLong(path))
        return gt::commands::kIrPathTooLongMessage;
    if (!irBrowser_->isValidWaveFile(path))
        return gt::commands::kIrInvalidMessage;
    return {};
}

bool GlimmerhausenTessarynAudioProcessorEditor::acceptIrPath(const juce::String& path)
{
    const auto refusal = irRefusal(path);
    if (refusal.isNotEmpty())
    {
        showMessage(refusal, 1);
        return false;
    }
    audioProcessor_.setTextParameter(0, path);
    skipIrPathRefresh_ = true;
    audioProcessor_.requestRefresh(Refresh::AllControls);
    audioProcessor_.requestRefresh(Refresh::IrPath);
    return true;
}

void GlimmerhausenTessarynAudioProcessorEditor::loadPickedIr()
{
    // A refused pick leaves the loaded response in place, and the menu shows that one again.
    if (!acceptIrPath(irMenu_->getCurrentFilePath()))
        irMenu_->setCurrentFile(audioProcessor_.getTextParameter(0));
}

void GlimmerhausenTessarynAudioProcessorEditor::stepIr(Step direction)
{
    if (irMenu_->getCurrentFilePath().isEmpty())
        return;
    // Files that fail the check are passed over without a message; once round the folder without
    // one that passes, the loaded response stays and is shown again.
    const auto loaded = audioProcessor_.getTextParameter(0);
    for (int tries = irMenu_->getNumItems(); tries > 0; --tries)
    {
        direction == Step::next ? irMenu_->selectNext() : irMenu_->selectPrevious();
        const auto path = irMenu_->getCurrentFilePath();
        if (path == loaded)
            break;
        if (irRefusal(path).isEmpty())
        {
            acceptIrPath(path);
            return;
        }
    }
    irMenu_->setCurrentFile(loaded);
}

void GlimmerhausenTessarynAudioProcessorEditor::loadNextIr()
{
    stepIr(Step::next);
}

void GlimmerhausenTessarynAudioProcessorEditor::loadPreviousIr()
{
    stepIr(Step::previous);
}

void GlimmerhausenTessarynAudioProcessorEditor::showIrLoadState()
{
    auto& loader = audioProcessor_.irLoader();
    const auto path = audioProcessor_.getTextParameter(0);
    auto status = loader.getLoadStatus();
    bool loaderSpeaks = true;
    if (path.isEmpty())
    {
        status = IrLoadStatus::noPath;
    }
    else if (gt::isIrPathTooLong(path))
    {
        // Kept from a state or preset, never handed to the loader.
        status = IrLoadStatus::pathTooLong;
        loaderSpeaks = false;
    }
    else if (status == IrLoadStatus::noPath || status == IrLoadStatus::pathTooLong ||
             loader.getTextParameter(0) != path)
    {
        // The loader has not read this path (no audio device has prepared the processor, or the path
        // has only just arrived): the same checks as the loader's, once per path, say whether it could.
        if (path != checkedIrPath_)
        {
            checkedIrPath_ = path;
            checkedIrStatus_ = NewAmpIRLoader::checkFile(path.toRawUTF8());
        }
        status = checkedIrStatus_;
        loaderSpeaks = false;
    }
    if (status != IrLoadStatus::pending)
        irMenu_->setLoadProblem(gt::commands::irProblemNote(status));
    // One message at a time: a failure waits while the panel says something else.
    if (alert_->isVisible())
        return;
    juce::String failedPath;
    IrLoadStatus why{};
    if (!loaderSpeaks)
    {
        if (gt::commands::irProblemNote(status).isEmpty())
            return;
        failedPath = path;
        why = status;
    }
    else if (!loader.takeLoadFailure(failedPath, why))
    {
        return;
    }
    // Said once: the loader's own report of a failure the editor's check has told already is no news.
    const auto problem = gt::commands::irProblemNote(why);
    if (failedPath == reportedIrPath_ && problem == reportedIrProblem_)
        return;
    reportedIrPath_ = failedPath;
    reportedIrProblem_ = problem;
    showMessage(gt::commands::irLoadFailureMessage(failedPath, why), 1);
}

void GlimmerhausenTessarynAudioProcessorEditor::unloadIr()
{
    if (audioProcessor_.getTextParameter(0).isEmpty())
        return;
    audioProcessor_.setTextParameter(0, {});
    irMenu_->setCurrentFile({});
    skipIrPathRefresh_ = true;
    audioProcessor_.requestRefresh(Refresh::AllControls);
    audioProcessor_.requestRefresh(Refresh::IrPath);
}

void GlimmerhausenTessarynAudioProcessorEditor::showIrBrowser()
{
    irBrowser_->skipRefreshFlag_ = &skipIrPathRefresh_;
    irBrowser_->showBrowser();
}

// ---------------------------------------------------------------------------------------------
// Microphone pads.

namespace
{
// Both axes of a pad in one gesture, with module updates off so the cabinet is rebuilt once, after both.
void assignPad(GlimmerhausenTessarynAudioProcessor& processor, const VelmorMicSliderJ5& pad, int axisIndex)
{
    auto* axis = processor.getParameterObject(axisIndex);
    auto* distance = processor.getParameterObject(axisIndex + 1);
    const float x = pad.invertX_ ? pad.getX() : 1.0f - pad.getX();
    const float y = pad.invertY_ ? pad.getY() : 1.0f - pad.getY();
    processor.holdModuleUpdates();
    axis->beginChangeGesture();
    distance->beginChangeGesture();
    *dynamic_cast<juce::AudioParameterFloat*>(axis) = x;
    *dynamic_cast<juce::AudioParameterFloat*>(distance) = y;
    distance->endChangeGesture();
    axis->endChangeGesture();
    processor.updateCabinet(); // rebuilds once and switches module updates back on
}
} // namespace

void GlimmerhausenTessarynAudioProcessorEditor::micPadAMoved()
{
    assignPad(audioProcessor_, *micAxisDistancePadA_, param::micAxisA);
}

void GlimmerhausenTessarynAudioProcessorEditor::micPadBMoved()
{
    assignPad(audioProcessor_, *micAxisDistancePadB_, param::micAxisB);
}

namespace
{
void assignSwitch(GlimmerhausenTessarynAudioProcessor& processor, int index, bool on)
{
    if (auto* b = dynamic_cast<juce::AudioParameterBool*>(processor.getParameterObject(index)))
    {
        b->beginChangeGesture();
        *b = on;
        b->endChangeGesture();
    }
}
} // namespace

void GlimmerhausenTessarynAudioProcessorEditor::micAngledAClicked()
{
    const bool angled = micAngledOnButtonA_->getToggleState();
    assignSwitch(audioProcessor_, param::micAngledOnA, angled);
    updateMicPadImage(micTypeMenuA_->getSelectedId(), angled, true);
}

void GlimmerhausenTessarynAudioProcessorEditor::micAngledBClicked()
{
    const bool angled = micAngledOnButtonB_->getToggleState();
    assignSwitch(audioProcessor_, param::micAngledOnB, angled);
    updateMicPadImage(micTypeMenuB_->getSelectedId(), angled, false);
}

// ---------------------------------------------------------------------------------------------
// Cabinet panel, about panel, combo stepping.

void GlimmerhausenTessarynAudioProcessorEditor::toggleCabinetPanel()
{
    const bool visible = cabsetButton_->getToggleState();
    audioProcessor_.setCabinetPanelVisible(visible);
    cabContainer_->setVisible(visible);
}

void GlimmerhausenTessarynAudioProcessorEditor::showAbout()
{
    aboutContainer_->setVersionText(gt::commands::aboutVersionText());
    aboutContainer_->showSplash();
}

void GlimmerhausenTessarynAudioProcessorEditor::stepComboBox(juce::ComboBox& box, Step direction,
                                                             int parameterIndex)
{
    const int id =
        gt::commands::steppedItemId(box.getSelectedId(), box.getNumItems(), direction == Step::next);
    if (id == 0)
        return;
    // The box changes quietly (its own onChange does not run); the parameter is assigned once here.
    box.setSelectedId(id, juce::dontSendNotification);
    if (auto* choice =
            dynamic_cast<juce::AudioParameterChoice*>(audioProcessor_.getParameterObject(parameterIndex)))
    {
        choice->beginChangeGesture();
        *choice = id - 1;
        choice->endChangeGesture();
    }
}
