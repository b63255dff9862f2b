// The stand-alone application as a user starts it: on a machine with no sound
// card, and with a settings file that is not what the framework wrote. It runs
// in a home folder of its own, so no real user's settings are touched, and
// needs a display (the test command provides a virtual one).

#include "host/VornAudioProcessor.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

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

bool waitFor (std::chrono::seconds timeout, const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }

    return true;
}

// Finds the application's window by its class and process, and asks it to
// close, as a window manager does when the user clicks the close button.
class Display
{
public:
    // The framework looks the close request's names up only if they exist,
    // as they do wherever a window manager runs; a bare virtual display has
    // them only once someone makes them.
    Display() : display (XOpenDisplay (nullptr))
    {
        // Windows of other programs may vanish while the tree is searched.
        XSetErrorHandler ([] (::Display*, XErrorEvent*) { return 0; });

        if (display != nullptr)
        {
            protocols = XInternAtom (display, "WM_PROTOCOLS", False);
            deleteWindow = XInternAtom (display, "WM_DELETE_WINDOW", False);
            XSync (display, False);
        }
    }
    ~Display()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    Window findWindow (const char* windowClass, pid_t pid) const
    {
        return findWindow (DefaultRootWindow (display), windowClass, pid);
    }

    void askToClose (Window window) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = (long) deleteWindow;
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent (display, window, False, NoEventMask, &event);
        XFlush (display);
    }

private:
    Window findWindow (Window parent, const char* windowClass, pid_t pid) const
    {
        XClassHint hint {};
        if (XGetClassHint (display, parent, &hint) != 0)
        {
            const bool found = hint.res_class != nullptr && std::strcmp (hint.res_class, windowClass) == 0
                            && ownerOf (parent) == pid;
            XFree (hint.res_name);
            XFree (hint.res_class);
            if (found)
                return parent;
        }

        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int count = 0;
        Window found = 0;

        if (XQueryTree (display, parent, &root, &parentOfParent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count && found == 0; ++i)
                found = findWindow (children[i], windowClass, pid);

            if (children != nullptr)
                XFree (children);
        }

        return found;
    }

    pid_t ownerOf (Window window) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        pid_t owner = 0;

        if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False,
                                XA_CARDINAL, &type, &format, &count, &after, &value) == Success
            && value != nullptr)
        {
            if (count == 1 && format == 32)
                owner = (pid_t) *reinterpret_cast<unsigned long*> (value);
            XFree (value);
        }

        return owner;
    }

    ::Display* display;
    Atom protocols = 0, deleteWindow = 0;
};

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
    // file. A JACK server someone left running must not give it a device.
    void start()
    {
        std::vector<std::string> environment { "HOME=" + home.getFullPathName().toStdString(),
                                               "JACK_DEFAULT_SERVER=tavrix-test-no-such-server" };
        for (auto** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "HOME=", 5) != 0 && std::strncmp (*e, "XDG_CONFIG_HOME=", 16) != 0
                && std::strncmp (*e, "JACK_DEFAULT_SERVER=", 20) != 0)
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
        Display x;
        ASSERT_TRUE (x.isOpen());
        start();

        Window window = 0;
        ASSERT_TRUE (waitFor (startTimeout, [&] { return ! isRunning() || (window = x.findWindow ("Tavrix", pid)) != 0; }));
        ASSERT_TRUE (isRunning()) << "it stopped: " << outputFile.loadFileAsString();
        ASSERT_NE (window, 0u);

        std::this_thread::sleep_for (settleTime);
        ASSERT_TRUE (isRunning()) << "it stopped: " << outputFile.loadFileAsString();

        // Asked again now and then, as a user clicks again: a busy machine can
        // start the app so slowly that it misses the first request.
        int status = -1, polls = 0;
        ASSERT_TRUE (waitFor (quitTimeout, [&]
        {
            if (polls++ % closeRequestEveryPolls == 0)
                x.askToClose (window);

            return ::waitpid (pid, &status, WNOHANG) == pid;
        }))
            << "it did not quit: " << outputFile.loadFileAsString();
        pid = 0;
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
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
