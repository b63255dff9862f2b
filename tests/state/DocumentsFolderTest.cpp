/*
 * Lays out a small folder tree for each case, asks findFactoryPresetsFolder where the presets are
 * for a binary path inside it, and compares the answer with the folder made for that case.
 */
#include "state/DocumentsFolder.h"

#include <gtest/gtest.h>

namespace
{
// Where the factory presets are found for each place the binary may live.
TEST (FactoryPresetsFolder, BesideTheBinaryThenInItsBundleThenUnderShareThenNone)
{
    const auto root = juce::File::createTempFile ("tavrix-layout");
    struct Case
    {
        // All three paths are relative to the temporary root. The binary is not created; the
        // search gets just its path.
        const char* binary;
        const char* folderToCreate;
        const char* expected; // empty: none found
    };
    const Case cases[] {
        { "Tavrix.lv2/libTavrix.so", "Tavrix.lv2/presets", "Tavrix.lv2/presets" },
        { "usr/lib/vst3/Tavrix.vst3/Contents/x86_64-linux/Tavrix.so", "usr/lib/vst3/Tavrix.vst3/Contents/Resources/presets",
          "usr/lib/vst3/Tavrix.vst3/Contents/Resources/presets" },
        { "usr/bin/tavrix", "usr/share/tavrix/presets", "usr/share/tavrix/presets" },
        { "build/Standalone/Tavrix", "build/Standalone/presets", "build/Standalone/presets" },
        { "opt/bin/tavrix", "opt/share/other", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.binary);
        // The cases share one root, so a folder left from an earlier one could be found by a later
        // one.
        root.deleteRecursively();
        ASSERT_TRUE (root.getChildFile (c.folderToCreate).createDirectory());

        const auto found = findFactoryPresetsFolder (root.getChildFile (c.binary));
        EXPECT_EQ (found, juce::String (c.expected).isEmpty() ? juce::File() : root.getChildFile (c.expected));
    }

    root.deleteRecursively();
}
} // namespace
