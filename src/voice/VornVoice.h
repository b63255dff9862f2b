#pragma once

#include "dsp/BandLimitedOscillator.h"
#include "dsp/ControlOscillator.h"
#include "dsp/HalfBandOversampler.h"
#include "dsp/NoiseSource.h"
#include "dsp/TransistorLadderFilter.h"
#include "dsp/VoiceMixer.h"
#include "tuning/KeyTuning.h"
#include "voice/Contour.h"
#include "voice/ControlPath.h"
#include "voice/NoteExpression.h"
#include "voice/NoteValues.h"
#include "voice/RestTimer.h"
#include "voice/SongPosition.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The instrument's single voice: three oscillators, noise and the external
// input through the mixer, the ladder filter, two contours and the amplifier,
// driven by its ControlPath, which computes pitch, cutoff and modulation per
// sample.
//
// Settings arrive through the setters below on whatever thread changed them.
// Plain values are atomics that each render call reads once; anything the audio
// thread must apply itself (each contour's rates, the glide ramp, the output-gain
// target) is flagged and applied at the start of the next render, note start
// or note stop. The stages take their own settings safely.
class VornVoice final : public juce::SynthesiserVoice,
                        public ExpressiveVoice
{
public:
    VornVoice();
    ~VornVoice() override;

    void prepare (double newSampleRate, int maximumBlockSize);

    bool canPlaySound (juce::SynthesiserSound*) override;
    void startNote (int midiNoteNumber, float velocity, juce::SynthesiserSound*, int currentPitchWheelPosition) override;
    void stopNote (float velocity, bool allowTailOff) override;
    void pitchWheelMoved (int newPitchWheelValue) override;
    void controllerMoved (int controllerNumber, int newControllerValue) override;
    void channelPressureChanged (int newChannelPressureValue) override;
    void aftertouchChanged (int newAftertouchValue) override;
    void noteExpressionChanged (const NoteExpression&) noexcept override;
    void renderNextBlock (juce::AudioBuffer<float>& outputBuffer, int startSample, int numSamples) override;
    using juce::SynthesiserVoice::renderNextBlock;

    // Ends the note at once: silent oscillators, idle contours, no current note.
    void killNote();

    //==============================================================================
    // What the voice plays; any thread. Oscillators count from 0.
    void setOscillatorOn (int oscillator, bool on) noexcept { mixer.setOscillatorOn (oscillator, on); }
    void setOscillatorWaveform (int oscillator, int shape) noexcept { oscillators[(size_t) oscillator].setWaveform (shape); }
    // An octave choice: 0 is "LO", seven octaves below 8'; 1 to 5 are 32' to 2'.
    void setOscillatorOctave (int oscillator, int octave) noexcept { controls.setOscillatorOctave (oscillator, octave); }
    // Oscillators 1 and 2 (the second and third) only: the first sets the pitch.
    void setOscillatorDetune (int oscillator, double semitones) noexcept { controls.setOscillatorDetune (oscillator, semitones); }
    void setOscillatorGain (int oscillator, float level) noexcept { mixer.setOscillatorGain (oscillator, level); }
    void setOscillatorQuality (int quality) noexcept; // a BandLimitedOscillator::Quality
    void setNoiseOn (bool on) noexcept { mixer.setNoiseOn (on); }
    void setNoiseGain (float level) noexcept { mixer.setNoiseGain (level); }
    void setNoiseWhite (bool white) noexcept { noise.setWhite (white); }
    void setExternalInputGain (float level) noexcept { mixer.setExternalInputGain (level); }

    void setLfoSquare (bool square) noexcept;
    void setLfoRate (double hz) noexcept { lfoRate.store (hz, std::memory_order_relaxed); } // taken at the next render
    void setLfoSync (bool synced) noexcept { lfoSync.store (synced, std::memory_order_relaxed); }
    void setLfoSyncRate (int noteValue) noexcept { lfoSyncRate.store (noteValue, std::memory_order_relaxed); } // a NoteValues index
    void setLfoRetrigger (bool on) noexcept { lfoRetrigger.store (on, std::memory_order_relaxed); }

    void setCutoff (double hz) noexcept { controls.setCutoff (hz); }
    void setResonance (float resonance) noexcept { filter.setResonance (resonance); }
    void setContourAmount (double amount) noexcept { controls.setContourAmount (amount); }
    // Attack and decay in seconds, sustain a level from 0 to 1.
    enum class ContourStage { attack, decay, sustain };
    void setFilterContour (ContourStage stage, float value) noexcept { set (filterSettings, stage, value, filterContourChanged); }
    void setLoudnessContour (ContourStage stage, float value) noexcept { set (loudnessSettings, stage, value, loudnessContourChanged); }
    void setReleaseOn (bool on) noexcept;
    void setGlideOn (bool on) noexcept { controls.setGlideOn (on); }
    void setGlideTime (float seconds) noexcept { controls.setGlideTime (seconds); }

    void setKeyboardControl1 (bool on) noexcept { controls.setKeyboardControl1 (on); }
    void setKeyboardControl2 (bool on) noexcept { controls.setKeyboardControl2 (on); }
    void setOsc3KeyboardControl (bool on) noexcept { controls.setOsc3KeyboardControl (on); }
    void setOscillatorModulation (bool on) noexcept;
    void setFilterModulation (bool on) noexcept { controls.setFilterModulation (on); }
    // The left-hand source: the filter contour, or oscillator 3.
    void setModulationLeftIsContour (bool contour) noexcept { controls.setModulationLeftIsContour (contour); }
    // The right-hand source: the LFO, or the noise.
    void setModulationRightIsLfo (bool lfoSource) noexcept;
    void setModulationMix (double mix) noexcept { controls.setModulationMix (mix); }
    void setModulationAmount (double amount) noexcept { controls.setModulationAmount (amount); }
    void setAftertouchAmount (double amount) noexcept { controls.setAftertouchAmount (amount); }
    void setVelocityToCutoff (double amount) noexcept { controls.setVelocityToCutoff (amount); }
    void setTimbreToCutoff (double amount) noexcept { controls.setTimbreToCutoff (amount); }

    void setTune (double semitones) noexcept { controls.setTune (semitones); }
    void setBendRange (float semitones) noexcept { controls.setBendRange (semitones); }
    void setGainOn (bool on) noexcept;
    void setGain (float newGain) noexcept;

    // The notes the keys play; without a table each key plays its own MIDI
    // note. The table is written and read under the synthesiser's lock, and a
    // change to the sounding key taken at once moves the note at the next
    // render. Before playing.
    void setKeyTuning (const KeyTuning* table) noexcept { controls.setKeyTuning (table); }

    // The song's tempo and place for the block about to be rendered; the
    // audio thread, before the block's render calls. A synced LFO follows it.
    void setSongPosition (const SongPosition& position) noexcept { song = position; }

    // A note starts with no other key held (not legato): with retrigger on,
    // the LFO starts its cycle again. Under the synthesiser's lock.
    void startPhrase() noexcept;

    // Makes the noise, audio and modulation alike, repeat exactly (tests, offline renders).
    void setNoiseSeed (juce::int64 seed) { noise.setSeed (seed); }

    // How long the voice renders silence after a note before it waits (tests
    // compare with a voice that never waits: infinity). Before prepare.
    void setSuspendAfter (double seconds) noexcept { rests.setSuspendAfter (seconds); }
    bool isSuspended() const noexcept { return isQuiet() && rests.isWaiting(); }
    double getLfoPhase() const noexcept { return lfo.getPhase(); }
    double getLfoFrequency() const noexcept { return lfoFrequency; }

    // How much later the Clean quality sounds than Classic, in samples: the
    // ladder's oversampler (the oscillators keep their phase). After prepare.
    int getCleanDelayInSamples() const noexcept;

    // Ticks of the three oscillators since construction: for tests that bound a block's work.
    std::uint64_t getOscillatorTicks() const noexcept;

    // What the last render call computed for its final sample; for tests and meters.
    double getLastPitch() const noexcept { return controls.getLastPitch(); }
    double getLastOscillatorFrequency (int oscillator) const noexcept { return controls.getLastOscillatorFrequency (oscillator); }
    double getLastCutoffFrequency() const noexcept { return controls.getLastCutoffFrequency(); }
    bool isLoudnessContourActive() const noexcept { return loudnessContour.isActive(); }
    bool isFilterContourActive() const noexcept { return filterContour.isActive(); }

private:
    enum PendingChange : juce::uint32
    {
        loudnessContourChanged = 1 << 0,
        filterContourChanged = 1 << 1,
        outputGainChanged = 1 << 2
    };

    // A contour's attack, decay and sustain, as the setters leave them.
    using ContourSettings = std::array<std::atomic<float>, 3>;

    void request (PendingChange change) noexcept { pendingChanges.fetch_or (change, std::memory_order_acq_rel); }
    void set (ContourSettings& settings, ContourStage stage, float value, PendingChange change) noexcept
    {
        settings[(size_t) stage].store (value, std::memory_order_relaxed);
        request (change);
    }
    void applyPendingChanges() noexcept;
    void applyContourSettings (Contour&, const ContourSettings&) noexcept;
    float releaseTime (float decaySeconds) const noexcept;
    void updateOutputGain() noexcept;
    void updateOscillatorDroopSwitches() noexcept;
    bool isQuiet() const noexcept;
    static void clearOutput (juce::AudioBuffer<float>& output, int startSample, int numSamples) noexcept;
    void followTempo (int startSample) noexcept;
    void skip (int numSamples) noexcept;
    void renderRange (juce::AudioBuffer<float>& output, int numSamples);
    void renderFilter (float* samples, int numSamples) noexcept;

    ControlPath controls;
    RestTimer rests;

    // Work buffers for one render range, sized by prepare.
    std::array<juce::AudioBuffer<float>, 3> oscOutput;
    juce::AudioBuffer<float> noiseOutput;

    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> outputGain { 0.3f };

    std::array<BandLimitedOscillator, 3> oscillators { BandLimitedOscillator (0), BandLimitedOscillator (0), BandLimitedOscillator (1) };
    NoiseSource noise;
    VoiceMixer mixer;
    ControlOscillator lfo { false };
    TransistorLadderFilter filter;

    // In the Clean quality the ladder runs at twice the rate, so the harmonics
    // its tanh stages add above the host's Nyquist frequency are filtered away
    // instead of folding back into the audible band.
    HalfBandOversampler filterOversampler;
    std::atomic<bool> cleanFilter { false };
    bool filterOversampled = false; // what the audio thread runs now

    Contour loudnessContour;
    Contour filterContour;

    double sampleRate = 1.0;
    int workBufferSize = 0;

    // Written by the setters on any thread, read by the audio thread.
    std::atomic<double> lfoRate { 3.0 };
    std::atomic<bool> lfoSync { false };
    std::atomic<int> lfoSyncRate { NoteValues::quarterNote };
    std::atomic<bool> lfoRetrigger { false };
    std::atomic<float> gain { 0.3f };
    std::atomic<bool> releaseEnabled { false };
    std::atomic<bool> gainEnabled { true };
    ContourSettings filterSettings { 0.1f, 0.1f, 1.0f };
    ContourSettings loudnessSettings { 0.1f, 0.1f, 1.0f };
    std::atomic<juce::uint32> pendingChanges { 0 };

    // Audio thread only (render, note and controller calls come under the synthesiser's lock).
    SongPosition song;
    double lfoFrequency = 3.0;       // what the LFO runs at in this block, synced or not
    bool lfoLocked = false;          // its phase follows the song's position in this block
    double lfoCycleStart = 0.0;      // the song position, in quarter notes, its cycles count from
    bool lfoCycleStartPending = false; // a retrigger: the next locked block starts the cycles there
    float velocityGain = 1.0f;
    const int channelCount = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornVoice)
};
