#include "support/ProcessorAbuse.h"

#include "tuning/MidiTuningMessage.h"
#include "tuning/Tuning.h"
#include "host/VornAudioProcessor.h"
#include "support/AllocationCounter.h"
#include "voice/VornVoice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace
{
constexpr double rates[] { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0,
                           88200.0, 96000.0, 176400.0, 192000.0, 352800.0, 384000.0 };
constexpr int largestPreparedBlock = 4096;
constexpr int eventPositionStep = 8; // a position byte reaches past most blocks
constexpr int longestText = 4096;    // of a state, scale or map taken from the script
constexpr juce::int64 noiseSeed = 1; // the voice's noise, the same in every run

// After a panic the voice is silent at once; the output stage's filters still
// hold what came before. They are symmetric about their latency, so twice it
// drains them, and the fractional-delay allpass fades within a further 2 ms
// (this leaves it twice that).
constexpr int panicDrainLatencies = 2;
constexpr double panicDrainSeconds = 0.004;
constexpr double panicListenSeconds = 0.005; // then this long must be silent
constexpr float silenceLevel = 1.0e-6f;      // -120 dBFS
constexpr int smallestSettleBlock = 64;

//==============================================================================
class Cursor
{
public:
    Cursor (const std::uint8_t* bytes, size_t count) : data (bytes), remaining (count) {}

    bool empty() const noexcept { return remaining == 0; }

    int byte() noexcept
    {
        if (remaining == 0)
            return 0;

        --remaining;
        return *data++;
    }

    // Every read is a statement of its own: the order in which a call's
    // arguments are evaluated differs between compilers, and the corpus that
    // clang's fuzzer finds must play the same in the tests gcc builds.
    int word() noexcept
    {
        const auto high = byte();
        return high << 8 | byte();
    }

    // A length: mostly short, so that random bytes make scripts of many
    // steps; FF and a word give any length up to `longest`.
    int length (int longest) noexcept
    {
        const auto b = byte();
        return b != longForm ? b % shortLengths : word() % (longest + 1);
    }

    static constexpr int longForm = 0xff, shortLengths = 64;

    // Up to `count` bytes at once, fewer when the script ends first.
    juce::MemoryBlock take (size_t count)
    {
        count = std::min (count, remaining);
        juce::MemoryBlock bytes (data, count);
        data += count;
        remaining -= count;
        return bytes;
    }

private:
    const std::uint8_t* data;
    size_t remaining;
};

//==============================================================================
// The MIDI Tuning Standard's message layouts, written out here from the
// standard rather than taken from the synthesiser's reader, so the two check
// each other: a message built to the standard must be applied, a damaged one
// refused.
namespace TuningStandard
{
constexpr juce::uint8 nonRealTime = 0x7e, realTime = 0x7f, allDevices = 0x7f, tuning = 0x08;
constexpr juce::uint8 bulkDump = 0x01, singleNote = 0x02, singleNoteWithBank = 0x07, scaleOctave1Byte = 0x08,
                      scaleOctave2Byte = 0x09;
constexpr int keys = 128;
constexpr int nameBytes = 16;
constexpr int frequencyBytes = 3;
constexpr int offsetsPerOctave = 12;
constexpr juce::uint8 dumpName[nameBytes + 1] = "script tuning   ";

enum class Damage { none, unterminated, shortened, lengthened, topBitSet, wrongCountOrChecksum };

Damage damageOf (int b) noexcept
{
    switch (b % 8)
    {
        case 0:  return Damage::shortened;
        case 1:  return Damage::lengthened;
        case 2:  return Damage::topBitSet;
        case 3:  return Damage::wrongCountOrChecksum;
        case 4:  return Damage::unterminated;
        default: return Damage::none;
    }
}

juce::uint8 data7 (int b) noexcept { return (juce::uint8) (b & 0x7f); }

void addFrequency (std::vector<juce::uint8>& body, int semitone, int fraction)
{
    body.push_back (data7 (semitone));
    body.push_back (data7 (fraction >> 7));
    body.push_back (data7 (fraction));
}

struct Built
{
    juce::MidiMessage message;
    bool shouldApply = false;
};

Built build (Cursor& in)
{
    const auto form = in.byte();
    const auto universal = (form / 5) % 2 == 0 ? realTime : nonRealTime;
    const auto deviceChoice = in.byte();
    const auto device = deviceChoice % 4 < 2 ? allDevices : deviceChoice % 4 == 2 ? juce::uint8 { 0 }
                                                                                  : data7 (deviceChoice >> 2);
    const auto damageByte = in.byte();
    const auto damage = damageOf (damageByte);

    static constexpr juce::uint8 subIds[] { singleNote, singleNoteWithBank, scaleOctave1Byte, scaleOctave2Byte, bulkDump };
    const auto sub = subIds[(size_t) form % std::size (subIds)];

    std::vector<juce::uint8> body { universal, device, tuning, sub };
    size_t countIndex = 0;
    auto reachesAChannel = true;

    switch (sub)
    {
        case singleNote:
        case singleNoteWithBank:
        {
            if (sub == singleNoteWithBank)
                body.push_back (data7 (in.byte())); // bank

            body.push_back (data7 (in.byte()));     // program
            countIndex = body.size();
            const auto count = in.byte() % keys;
            body.push_back ((juce::uint8) count);

            for (int i = 0; i < count; ++i)
            {
                body.push_back (data7 (in.byte())); // key
                const auto semitone = in.byte();
                addFrequency (body, semitone, in.word()); // 7F 7F 7F leaves the key alone
            }
            break;
        }

        case scaleOctave1Byte:
        case scaleOctave2Byte:
        {
            const juce::uint8 mask[] { (juce::uint8) (in.byte() & 0x03), data7 (in.byte()), data7 (in.byte()) };
            body.insert (body.end(), std::begin (mask), std::end (mask));
            reachesAChannel = (mask[0] | mask[1] | mask[2]) != 0;

            for (int i = 0; i < offsetsPerOctave * (sub == scaleOctave1Byte ? 1 : 2); ++i)
                body.push_back (data7 (in.byte()));
            break;
        }

        case bulkDump:
        default:
        {
            body.push_back (data7 (in.byte())); // program
            body.insert (body.end(), dumpName, dumpName + nameBytes);

            switch (in.byte() % 3)
            {
                case 0:
                {
                    // Every key shifted by whole semitones and a fraction.
                    const auto shift = in.byte() - 64;
                    const auto fraction = in.word();
                    for (int key = 0; key < keys; ++key)
                        addFrequency (body, juce::jlimit (0, keys - 1, key + shift), fraction);
                    break;
                }
                case 1:
                {
                    // Every key left as it is, but a few.
                    const auto first = body.size();
                    for (int key = 0; key < keys; ++key)
                        addFrequency (body, 0x7f, 0x3fff);

                    for (int i = in.byte() % keys; --i >= 0;)
                    {
                        const auto at = first + (size_t) (in.byte() % keys) * frequencyBytes;
                        body[at] = data7 (in.byte());
                        const auto fraction = in.word();
                        body[at + 1] = data7 (fraction >> 7);
                        body[at + 2] = data7 (fraction);
                    }
                    break;
                }
                default:
                    for (int i = 0; i < keys * frequencyBytes; ++i)
                        body.push_back (data7 (in.byte()));
                    break;
            }

            // Every byte from the universal ID to the last key's, exclusive-ored.
            juce::uint8 checksum = 0;
            for (auto b : body)
                checksum ^= b;
            body.push_back (data7 (checksum));
            break;
        }
    }

    const auto forThisDevice = device == allDevices || device == 0;
    auto shouldApply = forThisDevice && reachesAChannel;

    switch (damage)
    {
        case Damage::shortened:
            body.pop_back();
            shouldApply = false;
            break;
        case Damage::lengthened:
            body.push_back (data7 (damageByte >> 3));
            shouldApply = false;
            break;
        case Damage::topBitSet:
            body[(size_t) in.byte() % body.size()] |= 0x80;
            shouldApply = false;
            break;
        case Damage::wrongCountOrChecksum:
            if (sub == bulkDump)
                body.back() = data7 (body.back() + 1);
            else if (countIndex != 0)
                body[countIndex] = data7 (body[countIndex] + 1);
            else
                body.pop_back(); // a scale/octave message has no count: one offset short
            shouldApply = false;
            break;
        case Damage::unterminated:
        case Damage::none:
            break;
    }

    if (damage == Damage::unterminated)
    {
        // Without its F7, as a host that strips it might pass it on: the reader takes it.
        body.insert (body.begin(), 0xf0);
        return { juce::MidiMessage (body.data(), (int) body.size()), shouldApply };
    }

    return { juce::MidiMessage::createSysExMessage (body.data(), (int) body.size()), shouldApply };
}
} // namespace TuningStandard

//==============================================================================
// Scales and maps for the script to pick: odd sizes, periods other than the
// octave, unmapped keys, a refused map.
juce::String equalDivisions (const char* name, int steps, double periodCents, const char* period)
{
    juce::String text;
    text << name << "\n" << steps << "\n";
    for (int i = 1; i < steps; ++i)
        text << juce::String (periodCents * i / steps, 6) << "\n";
    return text << period << "\n";
}

const juce::StringArray& builtInScales()
{
    static const juce::StringArray scales {
        equalDivisions ("19 equal", 19, 1200.0, "2/1"),
        equalDivisions ("13 steps of the twelfth", 13, 1901.955, "3/1"),
        "Just major on C\n12\n16/15\n9/8\n6/5\n5/4\n4/3\n45/32\n3/2\n8/5\n5/3\n9/5\n15/8\n2/1\n",
        "Octaves alone\n1\n2/1\n",
        "Wide steps\n2\n-1200.0\n50000.0\n",
    };
    return scales;
}

const juce::StringArray& builtInMappings()
{
    static const juce::StringArray mappings {
        "12\n0\n127\n60\n69\n432\n12\n0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n",
        "12\n0\n127\n60\n69\n440\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n",
        "0\n0\n127\n60\n69\n440\n0\n",
        "7\n36\n84\n60\n62\n261.6\n12\n0\n2\n4\n5\n7\n9\n11\n",
        "12\n0\n127\n60\n61\n440\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n", // reference on an unmapped key: refused
    };
    return mappings;
}

Tuning tuningOf (int scale, int mapping = -1)
{
    auto result = Tuning().withScale ("built-in scale", builtInScales()[scale]);

    if (result.tuning.has_value() && mapping >= 0)
        result = result.tuning->withMapping ("built-in map", builtInMappings()[mapping]);

    jassert (result.tuning.has_value());
    return result.tuning.value_or (Tuning());
}

// The framework's state block around a document's text: magic, length, text, zero.
juce::MemoryBlock wrapAsStateBlock (const void* text, size_t length)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x21324356); // "VC2!"
    out.writeInt ((int) length);
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Restored into a new processor, a parameter's value passes through the
// framework's skewed float mapping (to 0..1 and back, twice), which can move a
// shaped control such as the cutoff by a few float steps: at most 2.8e-6 of
// its value, 0.005 cents of cutoff, over any number of reopenings. A state
// reads the same when everything else matches exactly and each parameter
// within this.
constexpr double parameterRoundTrip = 1.0e-5; // relative

juce::String documentText (const juce::MemoryBlock& block)
{
    const auto document = VornAudioProcessor::parseStateBlock (block.getData(), (int) block.getSize());
    return document != nullptr ? document->toString() : juce::String ("(unreadable)");
}

// The document with the parameters' values taken out, and those values in order.
std::pair<juce::String, std::vector<double>> splitParameterValues (const juce::MemoryBlock& block)
{
    auto document = VornAudioProcessor::parseStateBlock (block.getData(), (int) block.getSize());

    if (document == nullptr)
        return { "(unreadable)", {} };

    std::vector<double> values;

    for (auto* param : document->getChildWithTagNameIterator ("PARAM"))
        if (param->hasAttribute ("value"))
        {
            values.push_back (param->getDoubleAttribute ("value"));
            param->removeAttribute ("value");
        }

    return { document->toString(), values };
}

bool readTheSame (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    if (a == b)
        return true;

    const auto [textA, valuesA] = splitParameterValues (a);
    const auto [textB, valuesB] = splitParameterValues (b);

    return textA == textB && valuesA.size() == valuesB.size()
        && std::equal (valuesA.begin(), valuesA.end(), valuesB.begin(), [] (double x, double y)
                       { return std::abs (x - y) <= parameterRoundTrip * std::max (std::abs (x), std::abs (y)); });
}

// States a host or a preset file might hold: the defaults, an edited sound
// with a tuning and a forgotten controller, a scale with a map, and a tuning
// element that no longer reads.
std::vector<juce::MemoryBlock> makeBuiltInStates()
{
    std::vector<juce::MemoryBlock> states (4);
    VornAudioProcessor processor;
    processor.getStateInformation (states[0]);

    const auto set = [&processor] (const char* id, float plain)
    {
        if (auto* parameter = processor.getParameterTree().getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    };

    set ("filter_resonance", 8.0f);
    set ("filter_cutoff_rate", 200.0f);
    set ("osc_quality", 1.0f);
    set ("glide_enabler", 1.0f);
    set ("glide_rate", 0.5f);
    set ("release_enabler", 1.0f);
    set ("midi_channel", 3.0f);
    set ("pitch_bend_range", 24.0f);
    set ("ext_input_mute", 1.0f);
    set ("stealCriterion", 0.0f);
    processor.forgetController (processor.parameterIds().indexOf ("filter_cutoff_rate"));
    processor.setTuning (tuningOf (0));
    processor.getStateInformation (states[1]);

    VornAudioProcessor other;
    other.setTuning (tuningOf (2, 1));
    other.getStateInformation (states[2]);

    if (auto document = VornAudioProcessor::parseStateBlock (states[0].getData(), (int) states[0].getSize()))
    {
        auto* bad = document->createNewChildElement (Tuning::elementTag)->createNewChildElement ("SCALE");
        bad->setAttribute ("name", "damaged");
        bad->setAttribute ("text", "no scale\nmany\n");
        juce::AudioProcessor::copyXmlToBinary (*document, states[3]);
    }

    return states;
}

const std::vector<juce::MemoryBlock>& builtInStates()
{
    static const auto states = makeBuiltInStates();
    return states;
}

//==============================================================================
// What the host feeds the external input: a steady signal, now and then a
// sample that is no number at all.
class InputSignal
{
public:
    void set (Cursor& in)
    {
        kind = in.byte() % 6;
        amplitude = (float) in.byte() / 64.0f; // up to four times full scale
        increment = (double) (in.byte() + 1) / 512.0;
        nonFinite = in.byte() % 4;
        stride = in.byte() + 1;
        noise.setSeed (in.byte());
    }

    void fill (float* samples, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            samples[i] = next();

            if (nonFinite != 0 && ++sinceNonFinite >= stride)
            {
                sinceNonFinite = 0;
                samples[i] = nonFinite == 1 ? std::numeric_limits<float>::quiet_NaN()
                           : nonFinite == 2 ? std::numeric_limits<float>::infinity()
                                            : -std::numeric_limits<float>::infinity();
            }
        }
    }

private:
    float next() noexcept
    {
        phase += increment;
        phase -= std::floor (phase);

        switch (kind)
        {
            case 1:  return amplitude;
            case 2:  return amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * phase);
            case 3:  return phase < 0.5 ? amplitude : -amplitude;
            case 4:  return amplitude * (2.0f * noise.nextFloat() - 1.0f);
            case 5:  return (flip = ! flip) ? amplitude : -amplitude;
            default: return 0.0f;
        }
    }

    int kind = 0;
    float amplitude = 0.0f;
    double phase = 0.0, increment = 0.0;
    int nonFinite = 0, stride = 1, sinceNonFinite = 0;
    bool flip = false;
    juce::Random noise { 0 };
};

//==============================================================================
// A host's transport as the script plays it: no play head at all, one that
// knows nothing, one that tells only a tempo, or a song that plays, stops,
// loops, jumps and changes tempo, with values no sane host sends among them.
// While it plays, its position moves on with every block at its tempo.
class ScriptPlayHead final : public juce::AudioPlayHead
{
public:
    enum class Kind { silent, tempoOnly, stopped, playing };

    // Returns whether the processor should be given this play head (false:
    // it is taken away, as a host without a transport has none).
    bool set (Cursor& in)
    {
        const auto choice = in.byte() % 8;

        if (choice == 0)
            return false;

        kind = choice == 1 ? Kind::silent : choice == 2 ? Kind::tempoOnly : choice < 5 ? Kind::stopped : Kind::playing;

        const double oddTempos[] { 0.0, -120.0, 1.0e-3, 1.0e6, std::numeric_limits<double>::quiet_NaN(),
                                   std::numeric_limits<double>::infinity() };
        const auto tempoByte = in.byte();
        bpm = tempoByte < 16 ? oddTempos[(size_t) tempoByte % std::size (oddTempos)] : 20.0 + (double) in.word() * 0.005;

        // A jump: to the song's start, anywhere, far away, or before the start.
        switch (in.byte() % 5)
        {
            case 0:  ppq = 0.0; break;
            case 1:  ppq = (double) in.word() / 64.0; break;
            case 2:  ppq = 1.0e9 + (double) in.word(); break;
            case 3:  ppq = -(double) in.word() / 64.0; break;
            default: break; // carries on where it was
        }

        numerator = in.byte() % 16; // 0 among them
        denominator = 1 << (in.byte() % 5);
        looping = in.byte() % 4 == 0;
        loopStart = (double) (in.byte() % 16);
        loopEnd = loopStart + (double) (in.byte() % 8); // may be empty
        return true;
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (kind == Kind::silent)
            return {};

        PositionInfo info;
        info.setBpm (bpm);

        if (kind == Kind::tempoOnly)
            return info;

        info.setIsPlaying (kind == Kind::playing);
        info.setPpqPosition (ppq);
        info.setTimeSignature (TimeSignature { numerator, denominator });
        info.setIsLooping (looping);
        info.setLoopPoints (LoopPoints { loopStart, loopEnd });
        info.setTimeInSamples ((juce::int64) (ppq * 1000.0));
        return info;
    }

    // The block just played moves a playing song on, round its loop.
    void advance (int numSamples, double sampleRate) noexcept
    {
        if (kind != Kind::playing || ! std::isfinite (bpm))
            return;

        ppq += (double) numSamples / sampleRate * bpm / 60.0;

        if (looping && loopEnd > loopStart && ppq >= loopEnd)
            ppq = loopStart + std::fmod (ppq - loopStart, loopEnd - loopStart);
    }

private:
    Kind kind = Kind::silent;
    double bpm = 120.0, ppq = 0.0, loopStart = 0.0, loopEnd = 0.0;
    int numerator = 4, denominator = 4;
    bool looping = false;
};

//==============================================================================
juce::MidiMessage readMessage (Cursor& in)
{
    const auto channel = in.byte() % 16 + 1;
    const auto note = [&in]
    {
        const auto b = in.byte();
        return b < 64 ? 0 : b < 128 ? 127 : b % 128;
    };

    const auto kind = in.byte() % 10;

    switch (kind)
    {
        case 0:
        {
            // Any status byte at all, with whatever follows it, even data bytes
            // with the top bit set.
            const juce::uint8 raw[] { (juce::uint8) (in.byte() | 0x80), (juce::uint8) in.byte(), (juce::uint8) in.byte() };
            const auto length = raw[0] == 0xf0 || raw[0] == 0xff ? 3 : juce::MidiMessage::getMessageLengthFromFirstByte (raw[0]);
            return juce::MidiMessage (raw, length);
        }
        case 1: case 2: case 3:
        {
            const auto key = note();
            const auto value = in.byte() % 128; // velocity 0 included
            return kind == 1 ? juce::MidiMessage::aftertouchChange (channel, key, value)
                 : kind == 2 ? juce::MidiMessage::noteOn (channel, key, (juce::uint8) value)
                             : juce::MidiMessage::noteOff (channel, key, (juce::uint8) value);
        }
        case 4:
        {
            const int extremes[] { 0, 16383, 8192, 1 };
            const auto b = in.byte();
            return juce::MidiMessage::pitchWheel (channel, b < 128 ? extremes[b % 4] : in.word() % 16384);
        }
        case 5:
        {
            const auto controller = in.byte() % 128;
            return juce::MidiMessage::controllerEvent (channel, controller, in.byte() % 128);
        }
        case 6:  return juce::MidiMessage::allNotesOff (channel);
        case 7:  return juce::MidiMessage::controllerEvent (channel, 121, 0); // reset all controllers
        case 8:  return juce::MidiMessage::allSoundOff (channel);
        default: return juce::MidiMessage::channelPressureChange (channel, in.byte() % 128);
    }
}

// With 512 prepared, case 3 gives 513 to 768 samples and case 4 gives 1543.
int readBlockSize (Cursor& in, int prepared)
{
    switch (in.byte() % 8)
    {
        case 0:  return 0;
        case 1:  return 1;
        case 2:  return in.byte() | 1;
        case 3:  return prepared + 1 + in.byte();
        case 4:  return 3 * prepared + 7;
        case 5:  return in.word() % 2048;
        default: return prepared;
    }
}

std::uint64_t mix (std::uint64_t digest, float sample) noexcept
{
    // FNV-1a over the sample's bits.
    std::uint32_t bits = 0;
    std::memcpy (&bits, &sample, sizeof (bits));
    return (digest ^ bits) * 0x100000001b3ull;
}

//==============================================================================
class Abuse
{
public:
    Abuse (const std::uint8_t* script, size_t size) : in (script, size)
    {
        parameters = processor.getParameters();
        midi.ensureSize (65536);
        quiet.ensureSize (16);

        if (auto* voice = dynamic_cast<VornVoice*> (processor.getSynthesiser().getVoice (0)))
            voice->setNoiseSeed (noiseSeed);

        // The first byte picks the output: mono or stereo.
        if (in.byte() % 2 == 1)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::mono());
            layout.outputBuses.add (juce::AudioChannelSet::mono());
            processor.setBusesLayout (layout);
            channels = 1;
        }
    }

    ProcessorAbuse::Report run()
    {
        while (! in.empty() && report.problem.isEmpty())
            step();

        if (report.problem.isEmpty())
            process (juce::jmax (1, blockSize), midi);

        return report;
    }

private:
    void step()
    {
        switch (in.byte() % 16)
        {
            case 0: case 1: case 2: midiEvent(); break;
            case 3:  tuningMessage(); break;
            case 4:  rawSysex(); break;
            case 5: case 6: parameterChange(); break;
            case 7:  prepareOrRelease(); break;
            case 8:  externalInput(); break;
            case 9:  restore(); break;
            case 10: loadTuning(); break;
            case 11: bindings(); break;
            case 12: messageThread(); break;
            case 13: transport(); break;
            default: process (readBlockSize (in, blockSize), midi); break;
        }
    }

    int position() { return in.byte() * eventPositionStep; }

    void midiEvent()
    {
        const auto at = position();

        if (in.byte() % 8 == 0)
        {
            // A registered parameter: the bend range (0: semitones, then
            // perhaps cents) or MPE's zone configuration (6: the number of
            // member channels), mostly on the zones' master channels 1 and 16.
            const auto where = in.byte();
            const auto channel = where < 96 ? 1 : where < 192 ? 16 : where % 16 + 1;
            const auto parameter = in.byte() % 2 == 0 ? 0 : 6;
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 101, 0), at);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 100, parameter), at);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 6, in.byte() % 128), at);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 38, in.byte() % 128), at);
            return;
        }

        const auto message = readMessage (in);
        midi.addEvent (message, at);

        // Storms: the same controller many times in one block.
        if (message.isController() && in.byte() < 32)
            for (int i = in.byte(); --i >= 0;)
                midi.addEvent (message, at);
    }

    void tuningMessage()
    {
        const auto at = position();
        const auto built = TuningStandard::build (in);

        // As the buffer holds it (it ends a sysex at the first F7).
        juce::MidiBuffer one;
        one.addEvent (built.message, 0);
        const auto stored = *one.begin();

        KeyTuning keys;
        const auto outcome = MidiTuningMessage::apply (stored.data, stored.numBytes, 0, keys);

        if (outcome.applied != built.shouldApply)
        {
            report.problem = built.shouldApply ? juce::String ("a tuning message built to the standard was refused: ")
                                                     + (outcome.problem != nullptr ? outcome.problem : "not for this synthesiser")
                                               : juce::String ("a damaged tuning message was applied");
            report.problem << " (" << juce::String::toHexString (stored.data, stored.numBytes) << ")";
            return;
        }

        midi.addEvent (built.message, at);
    }

    void rawSysex()
    {
        const auto at = position();
        const auto body = in.take ((size_t) in.length (ProcessorAbuse::longestSysex));
        static const juce::uint8 nothing = 0; // the framework copies from the pointer even for no bytes
        midi.addEvent (juce::MidiMessage::createSysExMessage (body.isEmpty() ? &nothing : body.getData(), (int) body.getSize()), at);
    }

    void parameterChange()
    {
        auto* parameter = parameters[in.byte() % parameters.size()];
        const auto kind = in.byte() % 4;
        const auto value = kind == 0 ? 0.0f : kind == 1 ? 1.0f : (float) in.word() / 65535.0f;

        if (kind == 3)
        {
            // The panel's way: a gesture, which the undo history records.
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (value);
            parameter->endChangeGesture();
            return;
        }

        automate (*parameter, value);
    }

    // A host's automation, which may come on the audio thread.
    void automate (juce::AudioProcessorParameter& parameter, float value)
    {
        AllocationCounter counter;
        parameter.setValueNotifyingHost (value);

        if (counter.count() != 0)
            report.problem << counter.count() << " allocations setting " << parameter.getName (64) << " on the audio thread";
    }

    void prepareOrRelease()
    {
        if (in.byte() % 4 == 0)
        {
            processor.releaseResources();
            prepared = false;
            return;
        }

        rate = rates[(size_t) in.byte() % std::size (rates)];
        blockSize = in.byte() == 0 ? 0 : in.word() % largestPreparedBlock + 1;
        prepareNow();
    }

    void prepareNow()
    {
        processor.setRateAndBufferSizeDetails (rate, blockSize);
        processor.prepareToPlay (rate, blockSize);
        prepared = true;
    }

    void externalInput()
    {
        const auto choice = in.byte() % 3;

        if (choice < 2)
            if (auto* parameter = processor.getParameterTree().getParameter ("ext_input_mute"))
                automate (*parameter, choice == 0 ? 1.0f : 0.0f);

        input.set (in);
    }

    void restore()
    {
        const auto asPreset = in.byte() % 2 == 1;
        const auto& states = builtInStates();
        const auto source = (size_t) in.byte() % (states.size() + 2);

        juce::MemoryBlock block;

        if (source < states.size())
            block = states[source];
        else if (source == states.size())
            block = in.take ((size_t) in.length (longestText));
        else
        {
            const auto text = in.take ((size_t) in.length (longestText));
            block = wrapAsStateBlock (text.getData(), text.getSize());
        }

        if (asPreset)
            processor.loadPreset (block.getData(), (int) block.getSize());
        else
            processor.setStateInformation (block.getData(), (int) block.getSize());

        // What was restored, saved, restored (in a processor of its own, so
        // the check changes nothing here) and saved again, reads the same.
        if (reloaded == nullptr)
            reloaded = std::make_unique<VornAudioProcessor>();

        juce::MemoryBlock saved, savedAgain;
        processor.getStateInformation (saved);
        reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
        reloaded->getStateInformation (savedAgain);

        if (! readTheSame (saved, savedAgain))
            report.problem = "a state saved, restored and saved again differs:\n" + documentText (saved) + "\n"
                           + documentText (savedAgain);
    }

    void transport()
    {
        processor.setPlayHead (playHead.set (in) ? &playHead : nullptr);
    }

    void loadTuning()
    {
        const auto kind = in.byte() % 5;

        if (kind == 4)
        {
            processor.setTuning (Tuning());
            return;
        }

        const auto isScale = kind % 2 == 0;
        juce::String text;

        if (kind < 2)
        {
            const auto bytes = in.take ((size_t) in.length (longestText));
            const auto decoded = Tuning::decodeText (bytes.getData(), bytes.getSize());

            if (! decoded.has_value())
                return;

            text = *decoded;
        }
        else
        {
            const auto& list = isScale ? builtInScales() : builtInMappings();
            text = list[in.byte() % list.size()];
        }

        const auto current = processor.getTuning();
        const auto result = isScale ? current.withScale ("script scale", text) : current.withMapping ("script map", text);

        if (result.tuning.has_value())
            processor.setTuning (*result.tuning);
    }

    void bindings()
    {
        const auto kind = in.byte() % 4;
        const auto index = in.byte() % VornAudioProcessor::numParameters;

        switch (kind)
        {
            case 0:  processor.learnController (index); break;
            case 1:  processor.forgetController (index); break;
            case 2:  processor.resetControllers(); break;
            default: processor.cancelControllerLearning(); break;
        }
    }

    void messageThread()
    {
        switch (in.byte() % 6)
        {
            // What the timer does every few milliseconds, at the script's moment.
            case 0: processor.handOverControllerMoves(); break;
            case 1: processor.getUndoManager().undo(); break;
            case 2: processor.getUndoManager().redo(); break;
            case 3: case 4:
            {
                const auto key = in.byte() % 128;
                processor.playKeyboardNote (key, in.byte() % 2 == 0);
                keyboardNotesPending = true;
                break;
            }
            default: panic(); break;
        }
    }

    void panic()
    {
        // Keys typed before the panic would sound after it, as they should.
        if (keyboardNotesPending && ! process (0, quiet))
            return;

        processor.panic();

        // The MIDI gathered for the next block waits until after the silence.
        if (! prepared)
            prepareNow();

        const auto drain = panicDrainLatencies * processor.getLatencySamples()
                         + (juce::int64) std::ceil (panicDrainSeconds * rate);
        const auto listen = (juce::int64) std::ceil (panicListenSeconds * rate);
        const auto settleBlock = juce::jlimit (smallestSettleBlock, largestPreparedBlock, blockSize);

        for (juce::int64 done = 0; done < drain + listen;)
        {
            const auto numSamples = (int) std::min<juce::int64> (settleBlock, drain + listen - done);

            if (! process (numSamples, quiet))
                return;

            for (int channel = 0; channel < channels; ++channel)
            {
                const auto* samples = buffer.getReadPointer (channel);

                for (int i = (int) juce::jlimit<juce::int64> (0, numSamples, drain - done); i < numSamples; ++i)
                {
                    if (std::abs (samples[i]) > silenceLevel)
                    {
                        report.problem << "a panic left " << samples[i] << " at sample " << (done + i) << " after it ("
                                       << rate << " Hz)";
                        return;
                    }
                }
            }

            done += numSamples;
        }
    }

    bool process (int numSamples, juce::MidiBuffer& events)
    {
        // A host prepares before it plays again.
        if (! prepared)
            prepareNow();

        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), channels, numSamples);

        // The input bus arrives on channel 0; what a host leaves in the other
        // output channel must not come out either.
        for (int channel = 0; channel < channels; ++channel)
            input.fill (block.getWritePointer (channel), numSamples);

        long allocations = 0;
        {
            AllocationCounter counter;
            processor.processBlock (block, events);
            allocations = counter.count();
        }

        playHead.advance (numSamples, rate);

        events.clear();
        keyboardNotesPending = false;
        ++report.blocks;
        report.samples += numSamples;

        if (allocations != 0)
            report.problem << allocations << " allocations on the audio thread";
        else
            check (block, numSamples);

        if (report.problem.isEmpty())
            return true;

        report.problem << " in block " << report.blocks << " (" << numSamples << " samples at " << rate
                       << " Hz, prepared for " << blockSize << ")";
        return false;
    }

    void check (const juce::AudioBuffer<float>& block, int numSamples)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto* samples = block.getReadPointer (channel);

            for (int i = 0; i < numSamples; ++i)
            {
                if (! std::isfinite (samples[i]))
                {
                    report.problem = "a non-finite sample";
                    return;
                }

                report.peak = juce::jmax (report.peak, std::abs (samples[i]));
                report.digest = mix (report.digest, samples[i]);
            }
        }

        if (report.peak > ProcessorAbuse::outputCeiling)
            report.problem << "a sample beyond the clipper's ceiling: " << report.peak;
    }

    Cursor in;
    VornAudioProcessor processor;
    std::unique_ptr<VornAudioProcessor> reloaded; // for the states' round trip
    juce::Array<juce::AudioProcessorParameter*> parameters;
    int channels = 2;
    juce::AudioBuffer<float> buffer { 2, ProcessorAbuse::longestBlock };
    juce::MidiBuffer midi, quiet;
    InputSignal input;
    ScriptPlayHead playHead;

    bool prepared = false;
    bool keyboardNotesPending = false;
    double rate = 48000.0;
    int blockSize = 512;

    ProcessorAbuse::Report report;
};
} // namespace

ProcessorAbuse::Report ProcessorAbuse::run (const std::uint8_t* script, size_t size)
{
    Abuse abuse (script, size);
    return abuse.run();
}

juce::MemoryBlock ProcessorAbuse::randomScript (juce::int64 seed, size_t size)
{
    juce::Random random (seed);
    juce::MemoryBlock script (size);

    for (size_t i = 0; i < size; ++i)
        script[i] = (char) random.nextInt (256);

    return script;
}
