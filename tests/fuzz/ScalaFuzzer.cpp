// Feeds arbitrary bytes to the Scala scale and keyboard-map readers (a scale,
// then after a zero byte a map): nothing may crash or hang, and whatever
// reads must be fit to play (see faultInScala).

#include "support/ScalaChecks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    const auto fault = faultInScala (data, size);

    if (fault.isNotEmpty())
    {
        std::fprintf (stderr, "%s\n", fault.toRawUTF8());
        std::abort();
    }

    return 0;
}
