#include "state/FileWriting.h"

namespace
{
constexpr int writeBufferBytes = 16384;
}

bool writeFileAtomically (const juce::File& target, const juce::MemoryBlock& bytes)
{
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream out (temp.getFile(), writeBufferBytes);

        if (out.failedToOpen())
            return false;

        out.write (bytes.getData(), bytes.getSize());
        out.flush();

        if (! out.getStatus().wasOk())
            return false;
    }

    // A short write (a full disk, a size limit) leaves the stream's status alone.
    if (temp.getFile().getSize() != (juce::int64) bytes.getSize())
        return false;

    return temp.overwriteTargetFileWithTemporary();
}
