// Parameters change on one thread while another renders notes, as when the
// panel is played during a performance. Run in the ThreadSanitizer build
// (-DTAVRIX_SANITIZER=thread) this proves the hand-over race-free; in other
// builds it is a smoke test.
#include "voice/VoiceRig.h"

#include <atomic>
#include <random>
#include <thread>

TEST (VoiceConcurrency, ParameterChangesWhileRendering)
{
    VoiceRig rig (48000.0, 64);
    std::atomic<bool> done { false };

    std::thread editor ([&]
    {
        std::mt19937 random (99);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        auto& tree = rig.processor.getParameterTree();
        const auto ids = rig.processor.parameterIds();

        for (int round = 0; round < 200 && ! done.load(); ++round)
            for (const auto& id : ids)
                if (id != "stealCriterion" && id != "ext_input_mute")
                    tree.getParameter (id)->setValueNotifyingHost (unit (random));
    });

    juce::AudioBuffer<float> buffer (2, rig.blockSize);
    for (int block = 0; block < 3000; ++block)
    {
        juce::MidiBuffer midi;
        if (block % 50 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 40 + block % 30, 0.9f), 0);
        if (block % 50 == 30)
            midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (block - 30) % 30), 0);

        buffer.clear();
        rig.processor.processBlock (buffer, midi);
        for (int i = 0; i < rig.blockSize; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (0, i)));
    }

    done = true;
    editor.join();
}
