#pragma once

#include "app/QuitSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <memory>

class VornEditor;

// The stand-alone application: the framework's plug-in window, which keeps
// the sound, the audio setup and the window's place in the settings file,
// plus what the synthesiser needs of it:
//  - the panel's zoom is remembered there; the first start follows the
//    desktop's scale, and the window never opens larger than the work area;
//  - so is the tempo a synced LFO follows, there being no host to give one;
//  - Ctrl-C, SIGTERM, SIGHUP and the X server going away save as the Quit
//    command (closing the window) does, instead of quitting without saving.
class StandaloneApp : public juce::JUCEApplication,
                      private juce::ComponentListener
{
public:
    StandaloneApp();

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted (const juce::String&) override {}

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // The settings key the zoom is kept under, as a fraction (1 is 100 %).
    static constexpr const char* zoomKey = "panelZoom";

    // Saves what closing the window saves, for a quit that cannot go through
    // the window any more (the display has gone).
    void saveEverything();

private:
    juce::PropertiesFile* settings();
    void componentChildrenChanged (juce::Component&) override;
    void adoptEditor();
    void zoomAsRemembered();
    void placeWindow();

    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<QuitSignals> quitSignals;
    juce::Component::SafePointer<VornEditor> editor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandaloneApp)
};
