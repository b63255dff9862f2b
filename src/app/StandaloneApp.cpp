// For the framework's dynamically loaded Xlib, to hear of a lost display.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "app/StandaloneApp.h"

#include "app/CommandLine.h"
#include "app/DesktopGeometry.h"
#include "editor/PanelZoom.h"
#include "app/TempoMemory.h"
#include "editor/VornEditor.h"

#include <cmath>
#include <iostream>

namespace
{
constexpr int retryQuitAfterMs = 100; // while modal dialogs close

StandaloneApp* runningApp = nullptr;
XIOErrorHandler frameworkLostDisplayHandler = nullptr;

// The X server went away (the session ended without telling us): save while
// we still can; Xlib ends the process when this returns.
int onLostDisplay (::Display* display)
{
    if (runningApp != nullptr)
        runningApp->saveEverything();

    return frameworkLostDisplayHandler != nullptr ? frameworkLostDisplayHandler (display) : 0;
}
} // namespace

StandaloneApp::StandaloneApp()
{
    // Where the framework's own stand-alone app keeps its settings, so
    // nothing saved by an earlier version is lost.
    juce::PropertiesFile::Options options;
    options.applicationName = getApplicationName();
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
    options.folderName = "~/.config";
    appProperties.setStorageParameters (options);
}

const juce::String StandaloneApp::getApplicationName() { return juce::CharPointer_UTF8 (JucePlugin_Name); }
const juce::String StandaloneApp::getApplicationVersion() { return JucePlugin_VersionString; }

juce::PropertiesFile* StandaloneApp::settings()
{
    return appProperties.getUserSettings();
}

void StandaloneApp::initialise (const juce::String&)
{
    if (const auto answer = CommandLine::answer (getCommandLineParameterArray(), getApplicationVersion()))
    {
        (answer->exitCode == CommandLine::success ? std::cout : std::cerr) << answer->text << std::flush;
        setApplicationReturnValue (answer->exitCode);
        quit();
        return;
    }

    const auto background = juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId);
    mainWindow = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(), background, settings(), false);

    adoptEditor();
    placeWindow();
    mainWindow->addComponentListener (this); // "Reset to default state" makes a new editor
    mainWindow->setVisible (true);

    quitSignals = std::make_unique<QuitSignals> ([this] (int) { systemRequestedQuit(); });

    runningApp = this;
    frameworkLostDisplayHandler = juce::X11Symbols::getInstance()->xSetIOErrorHandler (onLostDisplay);
}

void StandaloneApp::shutdown()
{
    juce::X11Symbols::getInstance()->xSetIOErrorHandler (frameworkLostDisplayHandler);
    runningApp = nullptr;

    if (mainWindow != nullptr)
        mainWindow->removeComponentListener (this);

    // The window keeps its place, the audio setup and the sound as it goes.
    mainWindow = nullptr;
    appProperties.saveIfNeeded();
    quitSignals = nullptr;
}

// The Quit command, the window's close button, the session's end and the
// quit signals all come here: save the sound, then quit.
void StandaloneApp::systemRequestedQuit()
{
    if (mainWindow != nullptr)
        mainWindow->pluginHolder->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (retryQuitAfterMs, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
    }
    else
    {
        quit();
    }
}

void StandaloneApp::saveEverything()
{
    if (mainWindow != nullptr)
    {
        mainWindow->pluginHolder->savePluginState();
        mainWindow->pluginHolder->saveAudioDeviceState();

        if (auto* s = settings())
        {
            s->setValue ("windowX", mainWindow->getX());
            s->setValue ("windowY", mainWindow->getY());
        }
    }

    appProperties.saveIfNeeded();
}

//==============================================================================
void StandaloneApp::componentChildrenChanged (juce::Component&)
{
    adoptEditor();
}

void StandaloneApp::adoptEditor()
{
    auto* processor = mainWindow != nullptr ? mainWindow->getAudioProcessor() : nullptr;
    auto* newEditor = processor != nullptr ? dynamic_cast<VornEditor*> (processor->getActiveEditor()) : nullptr;

    if (newEditor == nullptr || newEditor == editor.getComponent())
        return;

    editor = newEditor;
    zoomAsRemembered();

    // "Reset to default state" makes a new processor, with the editor.
    if (auto* s = settings())
        TempoMemory::follow (*processor, *s);

    // Only the player's own choices are remembered, not the zoom the window
    // was opened at to fit a small screen.
    editor->onZoomChanged = [this] (float zoom)
    {
        if (auto* s = settings())
            s->setValue (zoomKey, zoom);
    };
}

// The zoom last chosen, or on the first start the desktop's scale; no larger
// than lets the whole window fit the work area.
void StandaloneApp::zoomAsRemembered()
{
    auto* s = settings();
    const auto wanted = s != nullptr && s->containsKey (zoomKey)
                            ? PanelZoom::limited ((float) s->getDoubleValue (zoomKey, PanelZoom::natural))
                            : PanelZoom::limited (DesktopGeometry::scaleStillToApply());
    editor->setZoom (wanted);

    const auto panel = mainWindow->getLocalArea (editor, editor->getLocalBounds());
    const auto frame = mainWindow->getLocalBounds().getWidth() - panel.getWidth();
    const auto titleAndFrame = mainWindow->getLocalBounds().getHeight() - panel.getHeight();
    const auto freeArea = DesktopGeometry::workArea();
    const auto fitting = PanelZoom::toFit ({ freeArea.getWidth() - frame, freeArea.getHeight() - titleAndFrame });

    // Whole percentages, rounded down so the last pixel fits too.
    if (wanted > fitting)
        editor->setZoom (std::floor (fitting * 100.0f) / 100.0f);
}

// Where the window was last, or in the middle of the work area the first
// time; wholly inside the work area either way.
void StandaloneApp::placeWindow()
{
    const auto freeArea = DesktopGeometry::workArea();
    auto bounds = mainWindow->getBounds().withPosition (freeArea.getCentreX() - mainWindow->getWidth() / 2,
                                                       freeArea.getCentreY() - mainWindow->getHeight() / 2);

    if (auto* s = settings(); s != nullptr && s->containsKey ("windowX") && s->containsKey ("windowY"))
        bounds.setPosition (s->getIntValue ("windowX"), s->getIntValue ("windowY"));

    bounds.setX (juce::jlimit (freeArea.getX(), juce::jmax (freeArea.getX(), freeArea.getRight() - bounds.getWidth()), bounds.getX()));
    bounds.setY (juce::jlimit (freeArea.getY(), juce::jmax (freeArea.getY(), freeArea.getBottom() - bounds.getHeight()), bounds.getY()));
    mainWindow->setBounds (bounds);
}

JUCE_CREATE_APPLICATION_DEFINE (StandaloneApp)
