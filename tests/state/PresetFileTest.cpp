#include "state/PresetFile.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

// A preset file is read whole unless it is missing, a folder, or larger than
// any state block can be; the oversized one is a sparse file, so nothing of
// its 2 GiB is written or read.
TEST (PresetFile, ReadsAPresetWholeAndRefusesWhatCannotBeOne)
{
    const ScratchFolder scratch ("tavrix-preset-file");
    const auto preset = scratch.folder.getChildFile ("Bass.xml");
    const auto oversized = scratch.folder.getChildFile ("Huge.xml");
    const auto folder = scratch.folder.getChildFile ("Folder.xml");
    ASSERT_TRUE (preset.replaceWithText ("VC2! a block"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (oversized.create());
    std::filesystem::resize_file (oversized.getFullPathName().toStdString(),
                                  static_cast<std::uintmax_t> (PresetFile::largestBytes) + 1);

    const struct
    {
        juce::File file;
        PresetFile::Outcome expected;
        size_t bytes;
    } cases[] {
        { preset, PresetFile::Outcome::read, 12 },
        { scratch.folder.getChildFile ("Missing.xml"), PresetFile::Outcome::cannotRead, 0 },
        { folder, PresetFile::Outcome::cannotRead, 0 },
        { oversized, PresetFile::Outcome::tooLarge, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryBlock block;
        EXPECT_EQ (PresetFile::read (c.file, block), c.expected) << c.file.getFileName();
        EXPECT_EQ (block.getSize(), c.bytes) << c.file.getFileName();
    }
}
