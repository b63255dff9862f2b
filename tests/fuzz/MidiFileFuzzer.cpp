// Feeds arbitrary bytes to the MIDI file reader: nothing may crash or hang, and
// whatever it reads must be fit to play (see faultIn).

#include "support/MidiFileChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto fault = faultIn (MidiFileReader::read (data, size));

    if (fault.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", fault.toRawUTF8());
        std::abort();
    }

    return 0;
}
