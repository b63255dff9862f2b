/*
 * Passes one parameter's plain value to the VornVoice setter that takes it. The processor's
 * applySetting finds the table row for an ID, deals with three parameters itself and sends the
 * others here while it has a VornVoice. Switches and several two-way choices go through isOn,
 * other choices through choiceIndex, and continuous values pass unchanged in the units of the
 * parameter layout.
 */
#include "host/VoiceParameters.h"

#include "voice/VornVoice.h"

#include <cmath>

namespace
{
// Also serves choices of two entries, whose index is 0 or 1. Any value other than zero counts as
// on.
bool isOn (float switchValue) noexcept
{
    return switchValue != 0.0f;
}

// Rounds before the cast, which alone would cut 2.9999998 down to 2 instead of giving 3. The index
// is not checked against the length of its list; the setter receives it as it is.
int choiceIndex (float value) noexcept
{
    return static_cast<int> (std::nearbyint (value));
}
} // namespace

// Every parameter has its case and none a default, so a parameter added
// without one is a warning of the compiler's (-Wswitch-enum).
bool VoiceParameters::apply (VornVoice& voice, Parameter parameter, float x) noexcept
{
    using Stage = VornVoice::ContourStage;

    switch (parameter)
    {
        // The voice counts oscillators from 0, so osc1 is index 0 and osc3 is index 2 in every
        // oscillator setter below.
        case Parameter::osc1On:              voice.setOscillatorOn (0, isOn (x)); break;
        case Parameter::osc2On:              voice.setOscillatorOn (1, isOn (x)); break;
        case Parameter::osc3On:              voice.setOscillatorOn (2, isOn (x)); break;
        case Parameter::osc1Waveform:        voice.setOscillatorWaveform (0, choiceIndex (x)); break;
        case Parameter::osc2Waveform:        voice.setOscillatorWaveform (1, choiceIndex (x)); break;
        case Parameter::osc3Waveform:        voice.setOscillatorWaveform (2, choiceIndex (x)); break;
        case Parameter::osc1Octave:          voice.setOscillatorOctave (0, choiceIndex (x)); break;
        case Parameter::osc2Octave:          voice.setOscillatorOctave (1, choiceIndex (x)); break;
        case Parameter::osc3Octave:          voice.setOscillatorOctave (2, choiceIndex (x)); break;
        // Detune starts at index 1 because the layout has no detune for the first oscillator; the
        // value is in semitones.
        case Parameter::osc2Detune:          voice.setOscillatorDetune (1, x); break;
        case Parameter::osc3Detune:          voice.setOscillatorDetune (2, x); break;
        case Parameter::osc1Gain:            voice.setOscillatorGain (0, x); break;
        case Parameter::osc2Gain:            voice.setOscillatorGain (1, x); break;
        case Parameter::osc3Gain:            voice.setOscillatorGain (2, x); break;
        case Parameter::oscQuality:          voice.setOscillatorQuality (choiceIndex (x)); break;
        case Parameter::noiseOn:             voice.setNoiseOn (isOn (x)); break;
        case Parameter::noiseGain:           voice.setNoiseGain (x); break;
        // Index 1 of noise_type is White, so on means white and off means pink.
        case Parameter::noiseType:           voice.setNoiseWhite (isOn (x)); break;
        // Only the gain of the external input reaches the voice; its switch is kept by the
        // processor, which clears the buffer before rendering while the input is off.
        case Parameter::externalInputGain:   voice.setExternalInputGain (x); break;
        // Index 1 of lfo_waveform is Square, and 0 is Triangular.
        case Parameter::lfoWaveform:         voice.setLfoSquare (isOn (x)); break;
        case Parameter::lfoRate:             voice.setLfoRate (x); break;
        case Parameter::lfoSync:             voice.setLfoSync (isOn (x)); break;
        // The index counts through NoteValues::all, from which the layout takes the names of this
        // choice.
        case Parameter::lfoSyncRate:         voice.setLfoSyncRate (choiceIndex (x)); break;
        case Parameter::lfoRetrigger:        voice.setLfoRetrigger (isOn (x)); break;
        case Parameter::cutoff:              voice.setCutoff (x); break;
        case Parameter::resonance:           voice.setResonance (x); break;
        case Parameter::contourAmount:       voice.setContourAmount (x); break;
        // One setter serves all three stages of a contour, so the unit of x depends on the stage:
        // seconds for attack and decay, a level from 0 to 1 for sustain.
        case Parameter::filterAttack:        voice.setFilterContour (Stage::attack, x); break;
        case Parameter::filterDecay:         voice.setFilterContour (Stage::decay, x); break;
        case Parameter::filterSustain:       voice.setFilterContour (Stage::sustain, x); break;
        case Parameter::loudnessAttack:      voice.setLoudnessContour (Stage::attack, x); break;
        case Parameter::loudnessDecay:       voice.setLoudnessContour (Stage::decay, x); break;
        case Parameter::loudnessSustain:     voice.setLoudnessContour (Stage::sustain, x); break;
        case Parameter::releaseOn:           voice.setReleaseOn (isOn (x)); break;
        case Parameter::glideOn:             voice.setGlideOn (isOn (x)); break;
        case Parameter::glideRate:           voice.setGlideTime (x); break;
        case Parameter::keyboardControl1:    voice.setKeyboardControl1 (isOn (x)); break;
        case Parameter::keyboardControl2:    voice.setKeyboardControl2 (isOn (x)); break;
        case Parameter::osc3KeyboardControl: voice.setOsc3KeyboardControl (isOn (x)); break;
        case Parameter::oscModulation:       voice.setOscillatorModulation (isOn (x)); break;
        case Parameter::filterModulation:    voice.setFilterModulation (isOn (x)); break;
        // Index 1 of modSx is Filter EG, so on selects the contour and off selects oscillator 3.
        case Parameter::modulationLeftSource:  voice.setModulationLeftIsContour (isOn (x)); break;
        // Index 1 of modRx is LFO, so on selects the LFO and off selects noise.
        case Parameter::modulationRightSource: voice.setModulationRightIsLfo (isOn (x)); break;
        case Parameter::modulationMix:       voice.setModulationMix (x); break;
        case Parameter::modulationAmount:    voice.setModulationAmount (x); break;
        case Parameter::aftertouchAmount:    voice.setAftertouchAmount (x); break;
        case Parameter::velocityToCutoff:    voice.setVelocityToCutoff (x); break;
        case Parameter::mpeTimbreToCutoff:   voice.setTimbreToCutoff (x); break;
        case Parameter::tune:                voice.setTune (x); break;
        case Parameter::pitchBendRange:      voice.setBendRange (x); break;
        case Parameter::gainOn:              voice.setGainOn (isOn (x)); break;
        case Parameter::gain:                voice.setGain (x); break;

        // The processor's and its synthesiser's.
        case Parameter::externalInputOn:
        case Parameter::notePriority:
        case Parameter::midiChannel:
        // With no default in the switch, count needs a case of its own to keep the compiler's
        // check quiet; it shares the refusal.
        case Parameter::count:
            return false;
    }

    // Each break leads here after its setter call, so true means that the voice was given the
    // value.
    return true;
}
