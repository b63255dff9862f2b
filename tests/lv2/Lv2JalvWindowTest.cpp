// The LV2 plug-in's panel in a real host window: jalv.gtk3 under a window
// manager (openbox), on a 1920 x 1080 virtual screen of its own, with a dummy
// JACK server of its own. The panel is zoomed from its grip and its menu, and
// the window manager maximises and resizes the window. After each step the
// plug-in's window must have the size the step gives, and hold the whole
// panel at the largest zoom that fits, centred, with the plain surround
// around it. Set TAVRIX_SCREENSHOT_DIR to keep a picture of each step.

#include "editor/PanelLayout.h"
#include "editor/PanelZoom.h"

#include <gtest/gtest.h>

#include "support/XSession.h" // after gtest: the X headers define None and Bool

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <optional>

namespace
{
constexpr int screenWidth = 1920, screenHeight = 1080;
constexpr auto startTimeout = std::chrono::seconds (90);
constexpr auto stepTimeout = std::chrono::seconds (30);
constexpr auto stopTimeout = std::chrono::seconds (10);
constexpr int edgeTolerance = 2;       // the zoomed panel's edges round to whole pixels, its place too
constexpr float textBrightness = 0.8f; // a menu's lettering, against its dark background
constexpr int minimumRowGap = 2;       // between two rows of a menu drawn at 50 %, with room to spare
constexpr int zoomMenuRows = 1 + (int) std::size (PanelZoom::menuPercents); // the heading, then the steps

bool isInstalled (const char* program)
{
    return juce::File::createFileWithoutCheckingPath ("/usr/bin").getChildFile (program).existsAsFile()
        || juce::File::createFileWithoutCheckingPath ("/usr/local/bin").getChildFile (program).existsAsFile();
}

// A program run for the test, its output in a log; stopped as a session's
// end stops it.
class Program
{
public:
    Program() = default;
    Program (const std::vector<std::string>& args, const std::vector<std::string>& extraEnvironment, const juce::File& log)
    {
        std::vector<std::string> environment = extraEnvironment;
        for (auto** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            const auto name = entry.substr (0, entry.find ('=') + 1);
            const auto overridden = std::any_of (extraEnvironment.begin(), extraEnvironment.end(),
                                                 [&] (const std::string& x) { return x.rfind (name, 0) == 0; });
            if (! overridden)
                environment.push_back (entry);
        }

        std::vector<std::string> argStorage = args;
        std::vector<char*> argv, envp;
        for (auto& a : argStorage)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init (&files);
        const auto output = log.getFullPathName().toStdString();
        posix_spawn_file_actions_addopen (&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&files, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&files, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawnp (&pid, argv[0], &files, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&files);
    }

    Program (Program&& other) noexcept : pid (std::exchange (other.pid, 0)) {}
    Program& operator= (Program&& other) noexcept
    {
        stop();
        pid = std::exchange (other.pid, 0);
        return *this;
    }
    ~Program() { stop(); }

    bool isRunning() const { return pid > 0 && ::waitpid (pid, nullptr, WNOHANG) == 0; }
    pid_t id() const noexcept { return pid; }

    // The exit status once it has ended by itself, or nothing while it runs.
    std::optional<int> finished()
    {
        int status = 0;
        if (pid <= 0 || ::waitpid (pid, &status, WNOHANG) != pid)
            return std::nullopt;

        pid = 0;
        return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    void stop()
    {
        if (pid <= 0)
            return;

        ::kill (pid, SIGTERM);
        if (! waitFor (stopTimeout, [this] { return ::waitpid (pid, nullptr, WNOHANG) == pid; }))
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
        pid = 0;
    }

private:
    pid_t pid = 0;
};

// Where the whole panel sits in a window of `size`: the largest zoom that
// fits, centred.
juce::Rectangle<int> panelFitting (juce::Rectangle<int> size)
{
    const auto zoom = PanelZoom::limited (PanelZoom::toFit (size));
    const auto panel = PanelZoom::sizeAt (zoom);
    return panel.withPosition (juce::jmax (0, (size.getWidth() - panel.getWidth()) / 2),
                               juce::jmax (0, (size.getHeight() - panel.getHeight()) / 2));
}

// Where an image shows the panel: neither its surround, nor the black of a
// window not yet painted, nor off the screen. The panel's own edges are
// neither (its artwork, its bottom strip).
juce::Rectangle<int> paintedPanel (const juce::Image& image)
{
    int left = image.getWidth(), top = image.getHeight(), right = -1, bottom = -1;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() == 0 || pixel == PanelLayout::surround || pixel == juce::Colours::black)
                continue;

            left = juce::jmin (left, x);
            right = juce::jmax (right, x);
            top = juce::jmin (top, y);
            bottom = juce::jmax (bottom, y);
        }

    return right < 0 ? juce::Rectangle<int>() : juce::Rectangle<int>::leftTopRightBottom (left, top, right + 1, bottom + 1);
}

// How many pixels the screen shows outside `panel` that are not the plain surround.
int strayPixels (const juce::Image& image, juce::Rectangle<int> panel)
{
    const auto around = panel.expanded (edgeTolerance);
    int stray = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            if (pixel.getAlpha() != 0 && ! around.contains (x, y) && pixel != PanelLayout::surround)
                ++stray;
        }

    return stray;
}

// The rows of lettering in a menu, top to bottom, as the middle line of each.
// Small type can have a line without a bright pixel inside a letter; a row
// ends only at a wider gap.
std::vector<int> menuRows (const juce::Image& menu)
{
    std::vector<int> rows;
    int start = -1, last = -1;

    for (int y = 0; y < menu.getHeight(); ++y)
    {
        bool lettering = false;
        for (int x = 0; x < menu.getWidth() && ! lettering; ++x)
            lettering = menu.getPixelAt (x, y).getBrightness() > textBrightness;

        if (! lettering)
            continue;

        if (start >= 0 && y - last > minimumRowGap)
        {
            rows.push_back ((start + last) / 2);
            start = -1;
        }

        if (start < 0)
            start = y;
        last = y;
    }

    if (start >= 0)
        rows.push_back ((start + last) / 2);

    return rows;
}

class JalvWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const auto* program : { "Xvfb", "openbox", "jackd", "jack_lsp", "jalv.gtk3" })
            if (! isInstalled (program))
                GTEST_SKIP() << program << " is not installed (scripts/bootstrap.sh installs it)";

        home = juce::File::createTempFile ("tavrix-jalv-home");
        ASSERT_TRUE (home.createDirectory());
        log = home.getChildFile ("programs.log");

        screen = std::make_unique<PrivateScreen> (screenWidth, screenHeight);
        ASSERT_TRUE (screen->isRunning());
        x = std::make_unique<XDisplay> (screen->displayName());
        ASSERT_TRUE (x->isOpen());

        const std::vector<std::string> environment {
            "HOME=" + home.getFullPathName().toStdString(), "DISPLAY=" + std::string (screen->displayName()),
            "JACK_DEFAULT_SERVER=" + jackServer, "JACK_NO_START_SERVER=1",
            "LV2_PATH=" + juce::File (TAVRIX_LV2_BUNDLE).getParentDirectory().getFullPathName().toStdString(),
            "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString()
        };

        windowManager = Program ({ "openbox", "--sm-disable" }, environment, log);
        const auto supportingCheck = XInternAtom (x->get(), "_NET_SUPPORTING_WM_CHECK", False);
        ASSERT_TRUE (waitFor (startTimeout, [&] { return hasProperty (DefaultRootWindow (x->get()), supportingCheck); }))
            << "openbox did not start: " << log.loadFileAsString();

        jack = Program ({ "jackd", "--no-realtime", "-n", jackServer, "-d", "dummy", "-r", "48000", "-p", "256" }, environment, log);
        ASSERT_TRUE (waitFor (startTimeout, [&]
        {
            Program probe ({ "jack_lsp" }, environment, log);
            std::optional<int> status;
            waitFor (stopTimeout, [&] { return (status = probe.finished()).has_value(); });
            return (status && *status == 0) || ! jack.isRunning();
        }));
        ASSERT_TRUE (jack.isRunning()) << "the JACK server did not start: " << log.loadFileAsString();

        jalv = Program ({ "jalv.gtk3", TAVRIX_LV2_URI }, environment, log);
        ASSERT_TRUE (waitFor (startTimeout, [&]
        {
            if (! jalv.isRunning())
                return true;

            hostWindow = x->findWindow (DefaultRootWindow (x->get()), [&] (Window w)
            {
                return x->nameOf (w) == "Tavrix" && x->ownerOf (w) == jalv.id() && ! x->geometryOf (w).isEmpty();
            });
            pluginWindow = hostWindow == 0 ? 0 : findPluginWindow();
            return pluginWindow != 0 && ! x->geometryOf (pluginWindow).isEmpty();
        }));
        ASSERT_TRUE (jalv.isRunning()) << "jalv stopped: " << log.loadFileAsString();
        ASSERT_NE (pluginWindow, 0u);

        // In the top-left corner, so the grip can be dragged right and down
        // without the pointer meeting the screen's edge.
        XMoveWindow (x->get(), hostWindow, 0, 0);
        XFlush (x->get());
        ASSERT_TRUE (waitFor (stepTimeout, [&] { return x->geometryOf (hostWindow).getX() < screenWidth / 10; }));
    }

    void TearDown() override
    {
        jalv.stop();
        jack.stop();
        windowManager.stop();
        x.reset();
        screen.reset();

        if (home.isDirectory())
            home.deleteRecursively();
    }

    // The panel's own window: the framework's, inside the host's, the one
    // without a class of its own.
    Window findPluginWindow() const
    {
        return x->findWindow (hostWindow, [&] (Window w)
        {
            return w != hostWindow && x->ownerOf (w) == jalv.id() && x->classOf (w).empty()
                && x->geometryOf (w).getWidth() > 1;
        });
    }

    bool hasProperty (Window window, Atom property) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* value = nullptr;
        const auto found = XGetWindowProperty (x->get(), window, property, 0, 1, False, AnyPropertyType, &type, &format,
                                               &count, &after, &value) == Success && value != nullptr;
        if (value != nullptr)
            XFree (value);
        return found;
    }

    juce::Rectangle<int> pluginArea() const
    {
        // The framework may make its window anew.
        if (x->geometryOf (pluginWindow).isEmpty())
            pluginWindow = findPluginWindow();

        return x->geometryOf (pluginWindow);
    }

    // The host's menu bar and the like: what the host's window has beyond the plug-in's.
    juce::Point<int> hostExtra() const
    {
        const auto host = x->geometryOf (hostWindow), plugin = pluginArea();
        return { host.getWidth() - plugin.getWidth(), host.getHeight() - plugin.getHeight() };
    }

    // The window manager's part: maximise, restore, or a size for the whole window.
    void setMaximised (bool maximised) const
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = hostWindow;
        event.xclient.message_type = XInternAtom (x->get(), "_NET_WM_STATE", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = maximised ? 1 : 0;
        event.xclient.data.l[1] = (long) XInternAtom (x->get(), "_NET_WM_STATE_MAXIMIZED_VERT", False);
        event.xclient.data.l[2] = (long) XInternAtom (x->get(), "_NET_WM_STATE_MAXIMIZED_HORZ", False);
        event.xclient.data.l[3] = 1;
        XSendEvent (x->get(), DefaultRootWindow (x->get()), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush (x->get());
    }

    void resizePluginAreaTo (int width, int height) const
    {
        const auto extra = hostExtra();
        XResizeWindow (x->get(), hostWindow, (unsigned int) (width + extra.x), (unsigned int) (height + extra.y));
        XFlush (x->get());
    }

    juce::Point<int> onScreen (juce::Point<float> panelPoint) const
    {
        const auto area = pluginArea();
        const auto panel = panelFitting (area.withZeroOrigin());
        const auto zoom = (float) panel.getWidth() / (float) PanelLayout::width;
        return area.getPosition() + panel.getPosition() + (panelPoint * zoom).roundToInt();
    }

    juce::Point<int> grip() const { return onScreen ({ PanelLayout::width - 6.0f, PanelLayout::height - 6.0f }); }

    // Clicks the grip and, in the menu it opens, the row of `percent`.
    void chooseInTheMenu (int percent) const
    {
        const auto* step = std::find (std::begin (PanelZoom::menuPercents), std::end (PanelZoom::menuPercents), percent);
        ASSERT_NE (step, std::end (PanelZoom::menuPercents));

        x->click (grip());

        Window menu = 0;
        std::vector<int> rows;
        ASSERT_TRUE (waitFor (stepTimeout, [&]
        {
            menu = x->findWindow (DefaultRootWindow (x->get()), [&] (Window w)
            {
                return x->nameOf (w) == "menu" && x->ownerOf (w) == jalv.id() && ! x->geometryOf (w).isEmpty();
            });
            rows = menu != 0 ? menuRows (x->imageOf (menu)) : std::vector<int>();
            return (int) rows.size() == zoomMenuRows;
        })) << "no zoom menu of " << zoomMenuRows << " rows (" << rows.size() << " found)";

        const auto area = x->geometryOf (menu);
        x->click ({ area.getCentreX(), area.getY() + rows[(size_t) (1 + (step - std::begin (PanelZoom::menuPercents)))] });
    }

    // Waits for the plug-in's window to reach `size`, or a size that is
    // right, and the panel to be painted where it fits; then checks both.
    void expectFittedPanel (const char* step, juce::Rectangle<int> size)
    {
        expectFittedPanel (step, [size] (juce::Rectangle<int> area) { return area == size; });
        EXPECT_EQ (pluginArea().withZeroOrigin(), size) << step;
    }

    void expectFittedPanel (const char* step, const std::function<bool (juce::Rectangle<int>)>& sizeIsRight)
    {
        SCOPED_TRACE (step);
        juce::Rectangle<int> area, painted, fitting;
        int stray = 0;
        const auto reached = waitFor (stepTimeout, [&]
        {
            area = pluginArea();
            if (area.isEmpty() || ! sizeIsRight (area.withZeroOrigin()))
                return false;

            fitting = panelFitting (area.withZeroOrigin());
            const auto image = x->imageOf (pluginWindow);
            painted = paintedPanel (image);
            stray = strayPixels (image, fitting);
            return isNear (painted, visiblePart (fitting, area)) && stray == 0;
        });

        keepScreenshot (step);
        std::cout << step << ": plug-in window " << area.getWidth() << " x " << area.getHeight() << ", panel "
                  << painted.toString() << " (" << juce::roundToInt (100.0f * (float) fitting.getWidth() / PanelLayout::width)
                  << " %)" << std::endl;

        EXPECT_TRUE (reached) << "the plug-in's window is " << area.toString();
        EXPECT_TRUE (isNear (painted, visiblePart (fitting, area)))
            << "painted " << painted.toString() << ", the fitting panel " << fitting.toString() << " in " << area.toString();
        EXPECT_EQ (stray, 0) << "pixels around the panel that are not its surround";
    }

    // The part of a rectangle in the plug-in's window that the screen shows.
    static juce::Rectangle<int> visiblePart (juce::Rectangle<int> r, juce::Rectangle<int> windowOnScreen)
    {
        return (r + windowOnScreen.getPosition()).getIntersection ({ screenWidth, screenHeight }) - windowOnScreen.getPosition();
    }

    static bool isNear (juce::Rectangle<int> a, juce::Rectangle<int> b)
    {
        return std::abs (a.getX() - b.getX()) <= edgeTolerance && std::abs (a.getY() - b.getY()) <= edgeTolerance
            && std::abs (a.getRight() - b.getRight()) <= edgeTolerance && std::abs (a.getBottom() - b.getBottom()) <= edgeTolerance;
    }

    void keepScreenshot (const char* step) const
    {
        const auto* folder = std::getenv ("TAVRIX_SCREENSHOT_DIR");
        if (folder == nullptr)
            return;

        const auto file = juce::File (folder).getChildFile (juce::String ("jalv-") + step + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (x->imageOf (DefaultRootWindow (x->get())), out);
    }

    juce::File home, log;
    std::string jackServer = "tavrix-jalv-" + std::to_string (::getpid());
    std::unique_ptr<PrivateScreen> screen;
    std::unique_ptr<XDisplay> x;
    Program windowManager, jack, jalv;
    Window hostWindow = 0;
    mutable Window pluginWindow = 0;
};
} // namespace

TEST_F (JalvWindow, ThePanelFitsTheWindowAfterEveryZoomAndResize)
{
    expectFittedPanel ("opened", { PanelLayout::width, PanelLayout::height });

    // The grip's corner follows the pointer: 1.2 times the panel's corner.
    x->drag (grip(), { 280, 90 });
    expectFittedPanel ("grip-dragged-to-120", { 1680, 540 });

    chooseInTheMenu (150);
    expectFittedPanel ("chosen-150", { 2100, 675 });

    // The screen less the window's frame and the host's menu bar.
    setMaximised (true);
    expectFittedPanel ("maximised", [] (juce::Rectangle<int> area)
    {
        return area.getWidth() > screenWidth * 9 / 10 && area.getWidth() <= screenWidth
            && area.getHeight() > screenHeight * 9 / 10 && area.getHeight() <= screenHeight;
    });

    setMaximised (false);
    expectFittedPanel ("restored", { 2100, 675 });

    // Sizes the window manager gives, smaller than the panel too.
    for (const auto& size : { juce::Rectangle<int> (1800, 475), juce::Rectangle<int> (900, 700) })
    {
        resizePluginAreaTo (size.getWidth(), size.getHeight());
        expectFittedPanel (size.getWidth() == 900 ? "resized-900x700" : "resized-1800x475", size);
    }

    // A larger zoom asks for room again; the host keeps the height it has.
    chooseInTheMenu (100);
    expectFittedPanel ("chosen-100-in-900x700", { PanelLayout::width, 700 });
}
