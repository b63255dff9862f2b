#include "support/ProcessorAbuse.h"

#include <gtest/gtest.h>

namespace
{
constexpr int randomScripts = 12;
constexpr size_t randomScriptBytes = 3000;

void expectSound (const juce::MemoryBlock& script)
{
    const auto report = ProcessorAbuse::run (static_cast<const std::uint8_t*> (script.getData()), script.getSize());
    EXPECT_EQ (report.problem, "");
    EXPECT_GT (report.blocks, 0);
}
} // namespace

// The processor fuzzer's findings and seeds, played again.
TEST (ProcessorAbuse, ReplaysTheFuzzersCorpus)
{
    int files = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (juce::File (TAVRIX_PROCESSOR_CORPUS_DIR), false, "*",
                                                            juce::File::findFiles))
    {
        SCOPED_TRACE (entry.getFile().getFileName());
        juce::MemoryBlock script;
        ASSERT_TRUE (entry.getFile().loadFileAsData (script));
        expectSound (script);
        ++files;
    }

    EXPECT_GT (files, 0) << "the corpus folder is missing";
}

// Long random scripts reach what the corpus, kept small, may not: many
// prepares, long blocks, storms, restores, tunings and automation all in one run.
TEST (ProcessorAbuse, SurvivesSeededRandomScripts)
{
    for (int seed = 1; seed <= randomScripts; ++seed)
    {
        SCOPED_TRACE (seed);
        expectSound (ProcessorAbuse::randomScript (seed, randomScriptBytes));
    }
}

// A finding must replay as it was found, and the fuzzer's coverage must come
// from the script alone: nothing but the bytes may decide what is played.
TEST (ProcessorAbuse, TheSameScriptPlaysTheSameRun)
{
    for (int seed = 1; seed <= randomScripts; ++seed)
    {
        SCOPED_TRACE (seed);
        const auto script = ProcessorAbuse::randomScript (seed, randomScriptBytes);
        const auto* bytes = static_cast<const std::uint8_t*> (script.getData());
        const auto first = ProcessorAbuse::run (bytes, script.getSize());
        const auto second = ProcessorAbuse::run (bytes, script.getSize());

        EXPECT_EQ (first.problem, second.problem);
        EXPECT_EQ (first.blocks, second.blocks);
        EXPECT_EQ (first.samples, second.samples);
        EXPECT_EQ (first.digest, second.digest);
    }
}
