// Feeds arbitrary bytes to the processor's state loader: nothing may crash or
// hang, every parameter must stay finite and inside its range, and what was
// accepted must save and load back the same.

#include "host/VornAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace
{
struct Session
{
    Session()
    {
        processor.getStateInformation (defaultBlock);
    }

    juce::ScopedJuceInitialiser_GUI framework;
    VornAudioProcessor processor;
    juce::MemoryBlock defaultBlock;
};

void requireInRange (VornAudioProcessor& processor)
{
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p);
        if (ranged == nullptr)
            continue;

        const auto& range = ranged->getNormalisableRange();
        const auto plain = processor.getParameterTree().getRawParameterValue (ranged->paramID)->load();
        const auto normalised = ranged->getValue();

        if (! (std::isfinite (plain) && plain >= range.start && plain <= range.end
               && normalised >= 0.0f && normalised <= 1.0f))
        {
            std::fprintf (stderr, "%s out of range: %g (normalised %g)\n",
                          ranged->paramID.toRawUTF8(), (double) plain, (double) normalised);
            std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    // Never torn down: the framework's shutdown at exit would run after other
    // static destructors (see the processor fuzzer).
    static auto& session = *new Session();
    static bool atDefaults = true;
    auto& processor = session.processor;

    // Most inputs are refused by the reader, and a refused block changes
    // nothing: that path needs no more than the reader itself.
    if (VornAudioProcessor::parseStateBlock (data, (int) size) == nullptr)
        return 0;

    // Every accepted input starts from the same sound, so a finding replays alone.
    if (! atDefaults)
        processor.setStateInformation (session.defaultBlock.getData(), (int) session.defaultBlock.getSize());

    atDefaults = false;
    processor.setStateInformation (data, (int) size);
    requireInRange (processor);

    // Whatever was accepted must write out and load back as it was: the
    // parameters, the bindings and the tuning.
    juce::MemoryBlock written;
    processor.getStateInformation (written);
    processor.setStateInformation (written.getData(), (int) written.getSize());
    requireInRange (processor);

    juce::MemoryBlock rewritten;
    processor.getStateInformation (rewritten);

    if (rewritten != written)
    {
        const auto text = [] (const juce::MemoryBlock& block)
        {
            const auto document = VornAudioProcessor::parseStateBlock (block.getData(), (int) block.getSize());
            return document != nullptr ? document->toString() : juce::String ("(unreadable)");
        };

        std::fprintf (stderr, "saved, loaded and saved again, the state differs:\n%s\n%s\n",
                      text (written).toRawUTF8(), text (rewritten).toRawUTF8());
        std::abort();
    }

    return 0;
}
