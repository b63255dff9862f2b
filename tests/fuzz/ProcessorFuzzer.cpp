// Plays arbitrary bytes at the processor as a script of a host's and a
// player's abuse (see ProcessorAbuse, which also says what is checked). The
// script decides everything, on this one thread, so a finding replays alone.

#include "support/ProcessorAbuse.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // The parameter tree needs a message manager. It lives until the process
    // ends and is never torn down: at exit the framework's shutdown ran after
    // other static destructors and freed its singletons twice.
    [[maybe_unused]] static const auto* framework = new juce::ScopedJuceInitialiser_GUI();

    const auto report = ProcessorAbuse::run (data, size);

    if (report.problem.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", report.problem.toRawUTF8());
        std::abort();
    }

    return 0;
}
