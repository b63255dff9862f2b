#pragma once

#include "dsp/BandLimitedOscillator.h"
#include "dsp/ControlOscillator.h"
#include "dsp/NoiseSource.h"
#include "tuning/KeyTuning.h"
#include "voice/Contour.h"
#include "voice/NoteExpression.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <limits>

// The voice's control path: from the key, the glide, the wheels, the
// tuning, MPE's expression and the modulation mix to each sample's
// oscillator frequencies, filter cutoff and modulation rate, which the
// voice's stages then render with.
//
// Settings arrive through the setters on whatever thread changed them, as
// atomics that each render reads once; a new glide time or switch is taken
// by the audio thread at applyPendingChanges. Everything else is the audio
// thread's, under the synthesiser's lock.
class ControlPath
{
public:
    ControlPath();

    // Sizes the work buffers; the first note after it has no note to glide from.
    void prepare (double newSampleRate, int maximumBlockSize);

    //==============================================================================
    // Settings; any thread.
    void setOscillatorOctave (int oscillator, int octave) noexcept; // see VornVoice
    void setOscillatorDetune (int oscillator, double semitones) noexcept;
    void setCutoff (double hz) noexcept;
    void setContourAmount (double amount) noexcept { contourAmount.store (amount, std::memory_order_relaxed); }
    void setGlideOn (bool on) noexcept;
    void setGlideTime (float seconds) noexcept;
    void setKeyboardControl1 (bool on) noexcept { keyboardControl1.store (on, std::memory_order_relaxed); }
    void setKeyboardControl2 (bool on) noexcept { keyboardControl2.store (on, std::memory_order_relaxed); }
    void setOsc3KeyboardControl (bool on) noexcept { osc3KeyboardControl.store (on, std::memory_order_relaxed); }
    void setOscillatorModulation (bool on) noexcept { oscModulation.store (on, std::memory_order_relaxed); }
    void setFilterModulation (bool on) noexcept { filterModulation.store (on, std::memory_order_relaxed); }
    void setModulationLeftIsContour (bool contour) noexcept { modSourceIsContour.store (contour, std::memory_order_relaxed); }
    void setModulationRightIsLfo (bool lfoSource) noexcept { modSourceIsLfo.store (lfoSource, std::memory_order_relaxed); }
    void setModulationMix (double mix) noexcept { modulationMix.store (mix, std::memory_order_relaxed); }
    void setModulationAmount (double amount) noexcept { modulationAmount.store (amount, std::memory_order_relaxed); }
    void setAftertouchAmount (double amount) noexcept { aftertouchAmount.store (amount, std::memory_order_relaxed); }
    void setVelocityToCutoff (double amount) noexcept { velocityToCutoff.store (amount, std::memory_order_relaxed); }
    void setTimbreToCutoff (double amount) noexcept { timbreToCutoff.store (amount, std::memory_order_relaxed); }
    void setTune (double semitones) noexcept { tune.store (semitones, std::memory_order_relaxed); }
    void setBendRange (float semitones) noexcept { bendRange.store (semitones, std::memory_order_relaxed); }

    bool modulatesPitch() const noexcept { return oscModulation.load (std::memory_order_relaxed); }
    bool rightSourceIsLfo() const noexcept { return modSourceIsLfo.load (std::memory_order_relaxed); }
    double getModulationMix() const noexcept { return modulationMix.load (std::memory_order_relaxed); }

    // See VornVoice::setKeyTuning.
    void setKeyTuning (const KeyTuning* table) noexcept { keyTuning = table; }

    //==============================================================================
    // The audio thread's, under the synthesiser's lock.
    void applyPendingChanges() noexcept;

    // A key goes down: the glide sets out for its note from where the pitch
    // is, the wheel as the key's channel has it.
    void startNote (int midiNoteNumber, float velocity, int currentPitchWheelPosition) noexcept;

    // Before a block's renders: a sounding key retuned at once moves its note.
    void startBlock (int soundingKey) noexcept;

    void pitchWheelMoved (int newPitchWheelValue) noexcept { pitchWheelPosition = newPitchWheelValue; }
    void controllerMoved (int controllerNumber, int newControllerValue) noexcept;
    void channelPressureChanged (int newChannelPressureValue) noexcept;
    void aftertouchChanged (int newAftertouchValue) noexcept;
    void noteExpressionChanged (const NoteExpression&) noexcept;

    // The modulation the knob, the wheel and the pressure add up to.
    double modulationDepth() const noexcept;

    // What the control path reads of the stages it drives, and which of them
    // it renders itself (oscillator 3, whose output is the next sample's
    // modulation source).
    struct Sources
    {
        Contour& filterContour;
        ControlOscillator& lfo;
        NoiseSource& noise;
        BandLimitedOscillator& osc3;
        bool osc3Heard;       // the mixer lets oscillator 3 through
        double lfoFrequency;  // what the LFO runs at in this block
        bool lfoLocked;       // its phase follows the song's position
    };

    // Computes the next numSamples of frequencies, cutoffs and modulation
    // rates, and renders oscillator 3 into osc3Output.
    void render (int numSamples, const Sources&, float* osc3Output);

    // Moves on through a rest in closed form: the glide's ramp, and what the
    // three oscillators run at meanwhile, without the modulation, which is not heard.
    std::array<double, 3> skip (int numSamples) noexcept;

    // The last render's, per sample.
    const juce::AudioBuffer<double>& getOscillatorFrequencies (int oscillator) const noexcept { return oscFrequency[(size_t) oscillator]; }
    const juce::AudioBuffer<double>& getCutoffFrequencies() const noexcept { return cutoffFrequency; }
    const juce::AudioBuffer<double>& getModulationRates() const noexcept { return modulationRate; }
    // Each oscillator's over the last render: what a muted one moves on by.
    double getMeanFrequency (int oscillator) const noexcept { return meanFrequency[(size_t) oscillator]; }
    // True when the last render held every oscillator's frequency and the cutoff for the whole range.
    bool frequenciesHeld() const noexcept { return lastRenderHeld; }

    // What the last render computed for its final sample; for tests and meters.
    double getLastPitch() const noexcept { return lastPitch; }
    double getLastOscillatorFrequency (int oscillator) const noexcept { return lastOscillatorFrequency[(size_t) oscillator]; }
    double getLastCutoffFrequency() const noexcept { return lastCutoffFrequency; }

private:
    double pitchBend() const noexcept;
    double timbreSemitones() const noexcept;
    void resetGlideRamp() noexcept;
    double noteOfKey (int key) noexcept;
    std::array<double, 3> restingFrequencies (double pitch) noexcept;

    const double keyTrack2Weight = 2.0 / 3.0;
    const double keyTrack1Weight = 1.0 / 3.0;

    // Work buffers for one render range, sized by prepare.
    std::array<juce::AudioBuffer<double>, 3> oscFrequency;
    juce::AudioBuffer<double> cutoffFrequency;
    juce::AudioBuffer<double> modulationRate;

    juce::SmoothedValue<double, juce::ValueSmoothingTypes::Linear> glide { 0.0 };
    double sampleRate = 1.0;

    // Written by the setters on any thread, read by the audio thread.
    std::atomic<float> glideTime { 0.001f };
    std::atomic<bool> glideEnabled { false };
    std::atomic<bool> glideChanged { false }; // the ramp is reset at the next applyPendingChanges
    std::atomic<double> cutoffNote;
    std::atomic<double> contourAmount { 0.0 };
    std::atomic<double> modulationMix { 1.0 };
    std::atomic<double> modulationAmount { 0.0 };
    std::atomic<double> aftertouchAmount { 0.0 };
    std::atomic<double> velocityToCutoff { 0.0 };
    std::atomic<double> timbreToCutoff { 0.0 };
    std::atomic<double> tune { 0.0 };
    std::atomic<float> bendRange { 12.0f }; // semitones each way
    std::atomic<double> osc2Detune { 0.0 }, osc3Detune { 0.0 };
    std::array<std::atomic<double>, 3> octaveFactor { 1.0, 1.0, 1.0 };
    std::atomic<bool> modSourceIsContour { true };
    std::atomic<bool> modSourceIsLfo { true };
    std::atomic<bool> oscModulation { false };
    std::atomic<bool> filterModulation { false };
    std::atomic<bool> osc3KeyboardControl { true };
    std::atomic<bool> keyboardControl1 { false };
    std::atomic<bool> keyboardControl2 { false };

    // Audio thread only.
    double noteVelocity = 1.0;
    double wheelController = 0.0;
    double channelPressure = 0.0; // 0 to 1, the channel's pressure
    double notePressure = 0.0;    // 0 to 1, the sounding key's own pressure
    double lastOsc3Output = 0.0;
    // The wheel's last position, 0 to 16383; until it first moves there is no bend at all.
    static constexpr int wheelUntouched = -1;
    static constexpr int wheelCentre = 8192;
    int pitchWheelPosition = wheelUntouched;
    NoteExpression expression; // MPE's, for the sounding note; inactive without MPE
    bool glidingFromLastNote = false; // a note started since the last render glides from the one before
    const KeyTuning* keyTuning = nullptr;
    bool awaitingFirstNote = true; // since construction or prepare: the glide has no note to start from
    std::uint32_t tuningSeen = 0; // the sounding key's count of moves when the glide target was taken

    // The last note the control path turned into a frequency, and that
    // frequency: pitches and cutoff stand still most of the time, and the
    // conversion is the dearest step of a sample.
    struct NoteFrequency
    {
        double note = std::numeric_limits<double>::quiet_NaN();
        double frequency = 0.0;

        double of (double newNote) noexcept;
    };

    std::array<NoteFrequency, 2> noteFrequencies; // oscillator 1 (the others follow it), then the cutoff
    NoteFrequency freeOsc3Note;

    // The frequency ratio of an interval in semitones, kept for the last interval asked for.
    struct IntervalRatio
    {
        double semitones = std::numeric_limits<double>::quiet_NaN();
        double ratio = 1.0;

        double of (double newSemitones) noexcept;
    };

    std::array<IntervalRatio, 2> intervalRatios; // oscillators 2 and 3 from oscillator 1

    std::array<double, 3> meanFrequency {}; // each oscillator's over the last range rendered
    bool lastRenderHeld = false;
    double lastPitch = 0.0;
    std::array<double, 3> lastOscillatorFrequency {};
    double lastCutoffFrequency = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ControlPath)
};
