// The stand-alone application as a user starts it: on a machine with no sound
// card, and with a settings file that is not what the framework wrote. It runs
// in a home folder of its own, so no real user's settings are touched, and
// needs a display (the test command provides a virtual one). Where the screen's
// size or the desktop's settings matter, it gets a virtual screen of its own.

#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

#include "support/XSession.h" // after gtest: the X headers define None and Bool

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr auto startTimeout = std::chrono::seconds (60);
constexpr auto quitTimeout = std::chrono::seconds (30);
constexpr auto settleTime = std::chrono::seconds (2); // let it run a little, timers and all
constexpr float valueTolerance = 1.0e-6f;
constexpr int closeRequestEveryPolls = 60; // three seconds

class StandaloneApp : public ::testing::Test
{
protected:
    StandaloneApp()
    {
        home = juce::File::createTempFile ("tavrix-app-home");
        home.createDirectory();
        settingsFile = home.getChildFile (".config/Tavrix.settings");
        outputFile = home.getChildFile ("output.txt");
    }

    ~StandaloneApp() override
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        home.deleteRecursively();
    }

    void SetUp() override
    {
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display: run under xvfb-run, as the test command does";
    }

    // Starts the app with HOME in the temporary folder; its output goes to a
    // file. A JACK server someone left running must not give it a device, and
    // where jackd is installed, JACK must not start one of its own either.
    // On `displayName` when given, else on the test's own display.
    void start (const char* displayName = nullptr)
    {
        std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString(),
                                               "JACK_DEFAULT_SERVER=tavrix-test-no-such-server",
                                               "JACK_NO_START_SERVER=1" };
        if (displayName != nullptr)
            environment.push_back (std::string ("DISPLAY=") + displayName);

        for (auto** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0
                && std::strncmp (*e, "JACK_DEFAULT_SERVER=", 20) != 0 && std::strncmp (*e, "JACK_NO_START_SERVER=", 21) != 0
                && (displayName == nullptr || std::strncmp (*e, "DISPLAY=", 8) != 0))
                environment.emplace_back (*e);

        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::string program = TAVRIX_APP_PATH;
        char* const argv[] { program.data(), nullptr };

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        const auto output = outputFile.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
        ASSERT_EQ (posix_spawn (&pid, program.c_str(), &files, nullptr, argv, envp.data()), 0);
        posix_spawn_file_actions_destroy (&files);
    }

    bool isRunning() const { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }

    // Starts the app, lets it run, closes its window, and expects a clean exit.
    void startPlayAndClose()
    {
        XDisplay x;
        ASSERT_TRUE (x.isOpen());
        start();

        Window window = 0;
        ASSERT_TRUE (waitFor (startTimeout, [&] { return ! isRunning() || (window = x.findWindow ("Tavrix", pid)) != 0; }));
        ASSERT_TRUE (isRunning()) << "it stopped: " << outputFile.loadFileAsString();
        ASSERT_NE (window, 0u);

        std::this_thread::sleep_for (settleTime);
        ASSERT_TRUE (isRunning()) << "it stopped: " << outputFile.loadFileAsString();
        closeAndWait (x, window);
    }

    // Starts the app and waits until its window is on the screen; gives the window.
    Window startAndShow (const XDisplay& x, const char* displayName = nullptr)
    {
        start (displayName);
        Window window = 0;
        EXPECT_TRUE (waitFor (startTimeout, [&]
        {
            if (! isRunning())
                return true;
            window = x.findWindow ("Tavrix", pid);
            return window != 0 && ! x.geometryOf (window).isEmpty();
        }));
        EXPECT_TRUE (isRunning()) << "it stopped: " << outputFile.loadFileAsString();
        std::this_thread::sleep_for (settleTime);
        return window;
    }

    // Asks the window to close, as the window manager's close button does, and
    // expects a clean exit. Asked again now and then, as a user clicks again: a
    // busy machine can start the app so slowly that it misses the first request.
    // Each time the app's window is looked up afresh: the framework may have
    // made its native window anew since (a change of zoom or size can).
    void closeAndWait (const XDisplay& x, Window window)
    {
        int status = -1, polls = 0;
        ASSERT_TRUE (waitFor (quitTimeout, [&]
        {
            if (polls++ % closeRequestEveryPolls == 0)
            {
                if (const auto now = x.findWindow ("Tavrix", pid); now != 0)
                    window = now;

                x.askToClose (window);
            }

            return ::waitpid (pid, &status, WNOHANG) == pid;
        }))
            << "it did not quit: " << outputFile.loadFileAsString();
        pid = 0;
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
    }

    juce::String savedSetting (const juce::String& key) const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tavrix";
        return juce::PropertiesFile (settingsFile, options).getValue (key);
    }

    // The synthesiser's state as the app saved it on closing.
    std::unique_ptr<VornAudioProcessor> savedProcessor() const
    {
        juce::PropertiesFile::Options options;
        options.applicationName = "Tavrix";
        juce::PropertiesFile settings (settingsFile, options);

        juce::MemoryBlock state;
        if (! state.fromBase64Encoding (settings.getValue ("filterState")) || state.getSize() == 0)
            return nullptr;

        auto processor = std::make_unique<VornAudioProcessor>();
        processor->setStateInformation (state.getData(), (int) state.getSize());
        return processor;
    }

    void expectDefaultSound() const
    {
        const auto saved = savedProcessor();
        ASSERT_NE (saved, nullptr) << "no state saved in " << settingsFile.loadFileAsString();

        VornAudioProcessor fresh;
        for (const auto& id : fresh.parameterIds())
            EXPECT_NEAR (saved->getParameterTree().getRawParameterValue (id)->load(),
                         fresh.getParameterTree().getRawParameterValue (id)->load(), valueTolerance) << id;
    }

    // Whatever the framework or the system libraries print, nothing should
    // sound like a fault.
    void expectNothingAlarming() const
    {
        const auto output = outputFile.loadFileAsString().toLowerCase();
        for (const auto* word : { "assert", "exception", "crash", "fatal", "corrupt", "leak", "abort", "segmentation" })
            EXPECT_FALSE (output.contains (word)) << word << " in:\n" << output;
    }

    juce::File home, settingsFile, outputFile;
    pid_t pid = 0;
};
} // namespace

TEST_F (StandaloneApp, RunsAndQuitsCleanlyWithNoAudioDevice)
{
    startPlayAndClose();
    expectNothingAlarming();
    expectDefaultSound();

    // The settings it wrote are read back without complaint.
    EXPECT_TRUE (juce::parseXML (settingsFile) != nullptr);
    startPlayAndClose();
    expectDefaultSound();
}

TEST_F (StandaloneApp, StartsWithDefaultsFromACorruptSettingsFile)
{
    const juce::String validButWrong
        = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
          "  <VALUE name=\"filterState\" val=\"41.Zm9vYmFyCg==garbage\"/>\n"
          "  <VALUE name=\"audioSetup\">\n"
          "    <DEVICESETUP deviceType=\"NoSuchType\" audioOutputDeviceName=\"hw:99\" audioDeviceRate=\"-5\"\n"
          "                 audioDeviceBufferSize=\"999999999\" audioDeviceOutChans=\"zz\"/>\n"
          "  </VALUE>\n"
          "  <VALUE name=\"windowX\" val=\"-99999\"/>\n"
          "  <VALUE name=\"windowY\" val=\"nan\"/>\n"
          "</PROPERTIES>\n";

    // A state block whose document was cut short mid-write.
    juce::MemoryBlock cutState;
    {
        VornAudioProcessor p;
        p.getParameterTree().getParameter ("gain")->setValueNotifyingHost (0.9f);
        p.getStateInformation (cutState);
        cutState.setSize (cutState.getSize() / 2);
    }
    const auto cutStateSettings = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                  "  <VALUE name=\"filterState\" val=\"" + cutState.toBase64Encoding() + "\"/>\n"
                                  "</PROPERTIES>\n";

    juce::MemoryBlock noise (4096);
    juce::Random random (11);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    struct Case { const char* name; juce::MemoryBlock content; };
    const Case cases[] {
        { "random bytes", noise },
        { "cut-off XML", juce::MemoryBlock (validButWrong.toRawUTF8(), (size_t) validButWrong.length() / 2) },
        { "empty", {} },
        { "nonsense values", juce::MemoryBlock (validButWrong.toRawUTF8(), (size_t) validButWrong.getNumBytesAsUTF8()) },
        { "half a state", juce::MemoryBlock (cutStateSettings.toRawUTF8(), cutStateSettings.getNumBytesAsUTF8()) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
        ASSERT_TRUE (settingsFile.replaceWithData (c.content.getData(), c.content.getSize()));

        startPlayAndClose();
        expectNothingAlarming();
        expectDefaultSound();
    }
}

namespace
{
constexpr auto zoomSettleTimeout = std::chrono::seconds (10);
constexpr int widestFrame = 10; // the window's edges around the panel, both sides together

// The panel's place inside the app's window: the window's frame is as wide on
// every side, the title bar and any notice sit above the panel.
juce::Rectangle<int> panelIn (juce::Rectangle<int> window, float zoom)
{
    const auto size = juce::Rectangle<int> (juce::roundToInt (1400.0f * zoom), juce::roundToInt (450.0f * zoom));
    const auto side = (window.getWidth() - size.getWidth()) / 2;
    return size.withPosition (window.getX() + side, window.getBottom() - side - size.getHeight());
}

bool widthShowsZoom (juce::Rectangle<int> window, float zoom)
{
    const auto panel = juce::roundToInt (1400.0f * zoom);
    return window.getWidth() >= panel && window.getWidth() <= panel + widestFrame;
}
} // namespace

TEST_F (StandaloneApp, OpensWhollyInsideA1366By768Screen)
{
    PrivateScreen screen (1366, 768);
    ASSERT_TRUE (screen.isRunning());
    XDisplay x (screen.displayName());
    ASSERT_TRUE (x.isOpen());

    struct Case { const char* what; const char* settings; };
    const Case cases[] {
        { "first start", nullptr },
        { "a zoom chosen on a larger screen, and a place off this one",
          "<PROPERTIES><VALUE name=\"panelZoom\" val=\"1.5\"/><VALUE name=\"windowX\" val=\"-500\"/>"
          "<VALUE name=\"windowY\" val=\"2000\"/></PROPERTIES>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settingsFile.deleteFile();
        if (c.settings != nullptr)
        {
            ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
            ASSERT_TRUE (settingsFile.replaceWithText (c.settings));
        }

        const auto window = startAndShow (x, screen.displayName());
        ASSERT_NE (window, 0u);
        const auto bounds = x.geometryOf (window);
        RecordProperty (std::string ("window, ") + c.what, bounds.toString().toStdString());
        EXPECT_TRUE (juce::Rectangle<int> (1366, 768).contains (bounds)) << bounds.toString();
        EXPECT_GE (bounds.getWidth(), 1300) << "as large as fits: " << bounds.toString();
        closeAndWait (x, window);

        // Fitting the screen is not the player's choice: a chosen zoom stays for a larger screen.
        EXPECT_EQ (savedSetting ("panelZoom"), c.settings != nullptr ? "1.5" : "");
    }
}

TEST_F (StandaloneApp, FirstStartFollowsTheDesktopsScaleThenTheRememberedZoom)
{
    PrivateScreen screen (3840, 2160);
    ASSERT_TRUE (screen.isRunning());
    XDisplay x (screen.displayName());
    ASSERT_TRUE (x.isOpen());

    struct Case { int xftDpi; const char* remembered; float expectedZoom; };
    const Case cases[] { { 192, nullptr, 2.0f }, { 144, nullptr, 1.5f }, { 96, nullptr, 1.0f }, { 192, "0.75", 0.75f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.xftDpi) + " dpi, remembered " + (c.remembered != nullptr ? c.remembered : "nothing"));
        settingsFile.deleteFile();
        if (c.remembered != nullptr)
        {
            ASSERT_TRUE (settingsFile.getParentDirectory().createDirectory());
            ASSERT_TRUE (settingsFile.replaceWithText (juce::String ("<PROPERTIES><VALUE name=\"panelZoom\" val=\"")
                                                       + c.remembered + "\"/></PROPERTIES>"));
        }

        x.setXftDpi (c.xftDpi);
        const auto window = startAndShow (x, screen.displayName());
        ASSERT_NE (window, 0u);
        const auto bounds = x.geometryOf (window);
        EXPECT_TRUE (widthShowsZoom (bounds, c.expectedZoom)) << bounds.toString();
        closeAndWait (x, window);
    }
}

TEST_F (StandaloneApp, RemembersTheZoomChosenByDraggingThePanelsCorner)
{
    PrivateScreen screen (1920, 1080);
    ASSERT_TRUE (screen.isRunning());
    XDisplay x (screen.displayName());
    ASSERT_TRUE (x.isOpen());

    auto window = startAndShow (x, screen.displayName());
    ASSERT_NE (window, 0u);
    const auto before = x.geometryOf (window);
    ASSERT_TRUE (widthShowsZoom (before, 1.0f)) << before.toString();

    // The grip fills the panel's bottom-right corner: pull it 140 pixels
    // right and 45 down, a tenth of the panel's size.
    const auto panel = panelIn (before, 1.0f);
    x.drag (panel.getBottomRight() - juce::Point<int> (6, 6), { 140, 45 });

    juce::Rectangle<int> after;
    EXPECT_TRUE (waitFor (zoomSettleTimeout, [&] { return widthShowsZoom (after = x.geometryOf (window), 1.1f); }))
        << after.toString();
    closeAndWait (x, window);
    EXPECT_NEAR (savedSetting ("panelZoom").getFloatValue(), 1.1f, 0.01f);

    // Started again, it opens at that zoom.
    window = startAndShow (x, screen.displayName());
    ASSERT_NE (window, 0u);
    EXPECT_EQ (x.geometryOf (window).getWidth(), after.getWidth());
    closeAndWait (x, window);
}

TEST_F (StandaloneApp, DraggingTheWindowsCornerZoomsThePanelWithItsShapeKept)
{
    PrivateScreen screen (1920, 1080);
    ASSERT_TRUE (screen.isRunning());
    XDisplay x (screen.displayName());
    ASSERT_TRUE (x.isOpen());

    const auto window = startAndShow (x, screen.displayName());
    ASSERT_NE (window, 0u);
    const auto before = x.geometryOf (window);
    const auto frameWidth = before.getWidth() - 1400, frameHeight = before.getHeight() - 450;

    // Mostly sideways: the panel grows as a whole, not only wider.
    x.drag (before.getBottomRight() - juce::Point<int> (2, 2), { 280, 20 });

    juce::Rectangle<int> after;
    EXPECT_TRUE (waitFor (zoomSettleTimeout, [&] { return (after = x.geometryOf (window)).getWidth() > before.getWidth() + 50; }))
        << after.toString();
    std::this_thread::sleep_for (settleTime);
    after = x.geometryOf (window);

    const auto zoom = (float) (after.getWidth() - frameWidth) / 1400.0f;
    EXPECT_NEAR (after.getHeight() - frameHeight, 450.0f * zoom, 2.0f) << after.toString();
    closeAndWait (x, window);
    EXPECT_NEAR (savedSetting ("panelZoom").getFloatValue(), zoom, 0.01f);
}

TEST_F (StandaloneApp, QuitSignalsSaveTheSoundAsClosingTheWindowDoes)
{
    PrivateScreen screen (1920, 1080);
    ASSERT_TRUE (screen.isRunning());
    XDisplay x (screen.displayName());
    ASSERT_TRUE (x.isOpen());

    VornAudioProcessor fresh;
    const auto defaultGain = fresh.getParameterTree().getRawParameterValue ("gain")->load();

    for (const auto signal : { SIGINT, SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signal));
        settingsFile.deleteFile();

        const auto window = startAndShow (x, screen.displayName());
        ASSERT_NE (window, 0u);

        // Turn the output gain knob up, as a player would.
        const auto panel = panelIn (x.geometryOf (window), 1.0f);
        x.drag (panel.getPosition() + juce::Point<int> (1247 + 42, 264 + 37), { 0, -80 });
        std::this_thread::sleep_for (settleTime);

        ::kill (pid, signal);
        int status = -1;
        ASSERT_TRUE (waitFor (quitTimeout, [&] { return ::waitpid (pid, &status, WNOHANG) == pid; }))
            << "it did not quit: " << outputFile.loadFileAsString();
        pid = 0;
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;

        const auto saved = savedProcessor();
        ASSERT_NE (saved, nullptr) << "no sound saved in " << settingsFile.loadFileAsString();
        EXPECT_GT (saved->getParameterTree().getRawParameterValue ("gain")->load(), defaultGain + 0.05f);
        EXPECT_TRUE (savedSetting ("windowX").isNotEmpty()) << "and the window's place";
        expectNothingAlarming();
    }
}

TEST_F (StandaloneApp, TheDisplayGoingAwaySavesTheSound)
{
    PrivateScreen screen (1920, 1080);
    ASSERT_TRUE (screen.isRunning());
    auto x = std::make_unique<XDisplay> (screen.displayName());
    ASSERT_TRUE (x->isOpen());

    VornAudioProcessor fresh;
    const auto defaultGain = fresh.getParameterTree().getRawParameterValue ("gain")->load();

    const auto window = startAndShow (*x, screen.displayName());
    ASSERT_NE (window, 0u);
    const auto panel = panelIn (x->geometryOf (window), 1.0f);
    x->drag (panel.getPosition() + juce::Point<int> (1247 + 42, 264 + 37), { 0, -80 });
    std::this_thread::sleep_for (settleTime);

    x = nullptr;
    screen.stop();
    ASSERT_TRUE (waitFor (quitTimeout, [&] { return ::waitpid (pid, nullptr, WNOHANG) == pid; }))
        << "it did not end: " << outputFile.loadFileAsString();
    pid = 0;

    const auto saved = savedProcessor();
    ASSERT_NE (saved, nullptr) << "no sound saved in " << settingsFile.loadFileAsString();
    EXPECT_GT (saved->getParameterTree().getRawParameterValue ("gain")->load(), defaultGain + 0.05f);
}
