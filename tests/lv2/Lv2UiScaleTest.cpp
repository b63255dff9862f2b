// The LV2 plug-in's panel as a host opens it: the UI library from the bundle,
// embedded in a host window, given the host's scale (ui:scaleFactor) when it
// is made and again later through the options interface. The panel answers
// by asking the host for a window of the zoomed panel's size.

#include "support/Lv2Bundle.h"

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr const char* pluginUri = TAVRIX_LV2_URI;
constexpr double sampleRate = 48000.0;
constexpr int idleCalls = 20; // the UI's message loop runs only in the host's idle calls

// Gives each new URI the next number, starting at 1 because LV2 keeps 0 for "not mapped". The
// first URI asked for becomes 1, the second 2, and asking for the first again still gives 1.
// Nothing is removed, so a number holds for the life of the map.
class UridMap
{
public:
    // The feature carries this object's address as its handle, so a copied or moved map would
    // still call back into the old one. The lambda captures nothing, which lets it convert to the
    // plain C function pointer LV2 expects.
    UridMap() : feature { this, [] (LV2_URID_Map_Handle h, const char* uri) { return static_cast<UridMap*> (h)->map (uri); } } {}

    LV2_URID map (const char* uri)
    {
        const auto it = std::find (uris.begin(), uris.end(), uri);
        if (it != uris.end())
            return static_cast<LV2_URID> (it - uris.begin()) + 1;

        uris.emplace_back (uri);
        // The size after the append is the new entry's index plus one, the same number the search
        // above returns for it next time.
        return static_cast<LV2_URID> (uris.size());
    }

    LV2_URID_Map feature;

private:
    std::vector<std::string> uris;
};

// A host with one plug-in instance and a window to embed its panel in.
class Lv2UiScale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Skipping here still runs TearDown, as does any failed ASSERT below, so each pointer
        // starts null and is tested before it is released.
        if (std::getenv ("DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display: run under xvfb-run, as the test command does";

        display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);

        // The framework looks these up only if they exist, as they do wherever
        // a window manager runs; a bare virtual display has them once made.
        for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                  "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_STATE",
                                  "_NET_WM_STATE_HIDDEN", "_MOTIF_WM_HINTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_FRAME_EXTENTS" })
            XInternAtom (display, name, False);

        hostWindow = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 400, 300, 0, 0, 0);
        XMapWindow (display, hostWindow);
        // Waits until the server has handled the requests, so the window exists before another
        // connection names it as a parent.
        XSync (display, False);

        world = lilv_world_new();
        plugin = loadPluginFromBundle (world, TAVRIX_LV2_BUNDLE "/", pluginUri);
        ASSERT_NE (plugin, nullptr);

        const auto intType = urids.map (LV2_ATOM__Int);
        // The option points at the maxBlock member rather than a local, so the address stays good
        // after SetUp returns. The zeroed entry after it ends the list.
        pluginOptions[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), intType, &maxBlock };
        pluginOptions[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };
        const LV2_Feature mapFeature { LV2_URID__map, &urids.feature };
        const LV2_Feature optionsFeature { LV2_OPTIONS__options, pluginOptions };
        // This feature is a bare promise about block sizes and carries no data.
        const LV2_Feature boundedBlockFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* pluginFeatures[] { &mapFeature, &optionsFeature, &boundedBlockFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, sampleRate, pluginFeatures);
        ASSERT_NE (instance, nullptr);

        LilvUIs* uis = lilv_plugin_get_uis (plugin);
        ASSERT_NE (lilv_uis_size (uis), 0u);
        const LilvUI* ui = lilv_uis_get (uis, lilv_uis_begin (uis));
        uiUri = lilv_node_as_uri (lilv_ui_get_uri (ui));
        char* binary = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_binary_uri (ui)), nullptr);
        char* bundle = lilv_file_uri_parse (lilv_node_as_uri (lilv_ui_get_bundle_uri (ui)), nullptr);
        // Copies the path, since the parsed string is freed a few lines down. The UI list is freed
        // last because the URI nodes read above belong to it.
        bundlePath = bundle;
        // RTLD_NOW resolves every function symbol at once, so a missing one fails the assertion
        // below instead of a later call into the panel.
        library = dlopen (binary, RTLD_NOW | RTLD_LOCAL);
        lilv_free (binary);
        lilv_free (bundle);
        lilv_uis_free (uis);
        ASSERT_NE (library, nullptr) << dlerror();

        const auto getDescriptor = reinterpret_cast<LV2UI_DescriptorFunction> (dlsym (library, "lv2ui_descriptor"));
        ASSERT_NE (getDescriptor, nullptr);
        descriptor = getDescriptor (0);
        ASSERT_NE (descriptor, nullptr);
    }

    // The order matters: the panel holds the instance's handle and sits in the host window, so it
    // goes first, then the instance, then the world its plug-in came from, and the window and
    // display last.
    void TearDown() override
    {
        if (descriptor != nullptr && ui != nullptr)
            descriptor->cleanup (ui);
        if (instance != nullptr)
            lilv_instance_free (instance);
        if (world != nullptr)
            lilv_world_free (world);
        if (display != nullptr)
        {
            // Needs no test of its own: the window is made straight after the display is asserted,
            // before any later step can stop SetUp.
            XDestroyWindow (display, hostWindow);
            XCloseDisplay (display);
        }
        // The UI library stays loaded: the framework inside it keeps threads
        // and static objects until the process ends.
    }

    // Opens the panel with the host's scale, or with none when it is 0.
    void openPanel (float scale)
    {
        // Kept in a member because uiOptions stores its address; setHostScale later changes the
        // value in place and passes the same array again.
        hostScale = scale;
        uiOptions[0] = { LV2_OPTIONS_INSTANCE, 0, urids.map (LV2_UI__scaleFactor), sizeof (float), urids.map (LV2_ATOM__Float), &hostScale };
        uiOptions[1] = { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr };

        // Only records the size asked for and returns 0, LV2's success. The host window itself
        // keeps its size.
        resizeFeature = { this, [] (LV2UI_Feature_Handle h, int w, int hgt)
                          {
                              static_cast<Lv2UiScale*> (h)->requested.emplace_back (w, hgt);
                              return 0;
                          } };

        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle (instance) };
        // The window's number itself travels in the data pointer; it is not the address of a
        // variable.
        const LV2_Feature parent { LV2_UI__parent, reinterpret_cast<void*> (hostWindow) };
        const LV2_Feature map { LV2_URID__map, &urids.feature };
        const LV2_Feature resize { LV2_UI__resize, &resizeFeature };
        const LV2_Feature options { LV2_OPTIONS__options, uiOptions };
        const LV2_Feature idleInterface { LV2_UI__idleInterface, nullptr };
        std::vector<const LV2_Feature*> features { &instanceAccess, &parent, &map, &resize, &idleInterface };
        // With a scale of 0 the whole options feature is left out, so the panel sees a host that
        // says nothing about scale, not one that says 0.
        if (scale > 0.0f)
            features.push_back (&options);
        features.push_back (nullptr);

        LV2UI_Widget widget = nullptr;
        // The write function does nothing, so parameter changes sent by the panel are dropped.
        ui = descriptor->instantiate (descriptor, pluginUri, bundlePath.c_str(),
                                      [] (LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}, nullptr,
                                      &widget, features.data());
        ASSERT_NE (ui, nullptr);
        idle();
    }

    void idle()
    {
        // Fetched through the descriptor, as a host does it. Both openPanel and setHostScale end
        // here, so a resize request that waits for the message loop is recorded before the test
        // looks.
        const auto* idleInterface = static_cast<const LV2UI_Idle_Interface*> (descriptor->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idleInterface, nullptr);
        for (int i = 0; i < idleCalls; ++i)
            idleInterface->idle (ui);
    }

    // Needs openPanel first, which makes the panel and fills uiOptions.
    void setHostScale (float scale)
    {
        const auto* optionsInterface = static_cast<const LV2_Options_Interface*> (descriptor->extension_data (LV2_OPTIONS__interface));
        ASSERT_NE (optionsInterface, nullptr);
        hostScale = scale;
        optionsInterface->set (ui, uiOptions);
        idle();
    }

    // Gives 0 by 0 when nothing was requested, which matches none of the expected sizes. Only the
    // newest request counts, so sizes asked for on the way do not matter.
    std::pair<int, int> lastRequest() const { return requested.empty() ? std::pair<int, int> {} : requested.back(); }

    // One map serves both the plug-in and its panel, so a URI has the same number on either side.
    UridMap urids;
    Display* display = nullptr;
    Window hostWindow = 0;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    int32_t maxBlock = 512;
    LV2_Options_Option pluginOptions[2] {};
    LV2_Options_Option uiOptions[2] {};
    float hostScale = 1.0f;
    std::string uiUri, bundlePath;
    void* library = nullptr;
    const LV2UI_Descriptor* descriptor = nullptr;
    LV2UI_Handle ui = nullptr;
    LV2UI_Resize resizeFeature {};
    std::vector<std::pair<int, int>> requested;
};
} // namespace

TEST_F (Lv2UiScale, ThePanelTakesTheHostsScaleWhenOpenedAndLater)
{
    // The panel is 1400 by 450 unscaled, so 1.5 gives 2100 by 675. The later scales apply to that
    // same base, not to the current size: 2.0 gives 2800 by 900 and 0.5 gives 700 by 225.
    openPanel (1.5f);
    EXPECT_EQ (lastRequest(), (std::pair<int, int> { 2100, 675 }));

    setHostScale (2.0f);
    EXPECT_EQ (lastRequest(), (std::pair<int, int> { 2800, 900 }));

    setHostScale (0.5f);
    EXPECT_EQ (lastRequest(), (std::pair<int, int> { 700, 225 }));
}

TEST_F (Lv2UiScale, WithoutAHostScaleThePanelIsAtOneHundredPercent)
{
    openPanel (0.0f);
    EXPECT_EQ (lastRequest(), (std::pair<int, int> { 1400, 450 }));
}
