#include "tuning/MidiTuningMessage.h"

namespace
{
constexpr juce::uint8 sysexStart = 0xf0;
constexpr juce::uint8 sysexEnd = 0xf7;
constexpr juce::uint8 nonRealTime = 0x7e;
constexpr juce::uint8 realTime = 0x7f;
constexpr juce::uint8 tuningStandard = 0x08;

enum SubId : juce::uint8
{
    bulkDump = 0x01,
    singleNote = 0x02,
    singleNoteWithBank = 0x07,
    scaleOctave1Byte = 0x08,
    scaleOctave2Byte = 0x09
};

// Positions in the message after F0: universal ID, device, 08, sub-ID, then data.
constexpr int headerSize = 4;

constexpr int frequencyBytes = 3;
constexpr int bulkNameBytes = 16;
constexpr int bulkDumpSize = headerSize + 1 + bulkNameBytes + KeyTuning::numKeys * frequencyBytes + 1;
constexpr int channelMaskBytes = 3;
constexpr int semitonesInOctave = 12;

// A key's frequency in three bytes: the semitone below, then 14 bits of the
// way to the next; all three at 7F means "leave the key as it is".
constexpr double fractionSteps = 16384.0;
constexpr double centsPerSemitone = 100.0;
constexpr int noChange = 0x1fffff;

// Scale/octave offsets: 1 byte is -64 to +63 cents about 40h; 2 bytes span
// -100 to almost +100 cents about 2000h.
constexpr int oneByteCentre = 0x40;
constexpr int twoByteCentre = 0x2000;
constexpr double twoByteStepsPerCent = 8192.0 / 100.0;

int frequencyWord (const juce::uint8* bytes) noexcept
{
    return (bytes[0] << 14) | (bytes[1] << 7) | bytes[2];
}

double noteOfFrequencyBytes (const juce::uint8* bytes) noexcept
{
    return bytes[0] + ((bytes[1] << 7) | bytes[2]) / fractionSteps;
}

bool channelMaskIncludes (const juce::uint8* mask, int listeningChannel) noexcept
{
    // ff: channels 15 and 16 in its two low bits; gg: 8 to 14; hh: 1 to 7.
    const auto bits = (mask[0] & 0x03) << 14 | (mask[1] & 0x7f) << 7 | (mask[2] & 0x7f);

    if (listeningChannel == 0)
        return bits != 0;

    return (bits >> (listeningChannel - 1) & 1) != 0;
}

MidiTuningMessage::Outcome refused (const char* problem) noexcept
{
    return { false, problem };
}
} // namespace

bool MidiTuningMessage::isTuningMessage (const juce::uint8* data, int size) noexcept
{
    return data != nullptr && size > headerSize && data[0] == sysexStart
        && (data[1] == nonRealTime || data[1] == realTime) && data[3] == tuningStandard;
}

MidiTuningMessage::Outcome MidiTuningMessage::apply (const juce::uint8* data, int size, int listeningChannel,
                                                     KeyTuning& keys) noexcept
{
    if (! isTuningMessage (data, size))
        return {};

    // The body: what lies between F0 and F7.
    const auto* body = data + 1;
    auto length = size - 1;

    if (body[length - 1] == sysexEnd)
        --length;

    if (length < headerSize)
        return {};

    if (body[1] != allDevices && body[1] != ownDevice)
        return {};

    const auto sub = body[3];

    if (sub != bulkDump && sub != singleNote && sub != singleNoteWithBank && sub != scaleOctave1Byte
        && sub != scaleOctave2Byte)
        return {}; // dump requests and the like: nothing to answer with

    for (int i = 0; i < length; ++i)
        if (body[i] >= 0x80)
            return refused ("a data byte has its top bit set (the message is cut short or damaged)");

    const auto* payload = body + headerSize;
    const auto payloadSize = length - headerSize;

    // Real-time messages retune what sounds; the others apply from the next note.
    const auto takes = body[0] == realTime ? KeyTuning::Takes::atOnce : KeyTuning::Takes::fromNextNote;

    switch (sub)
    {
        case bulkDump:
        {
            if (length != bulkDumpSize)
                return refused ("a bulk tuning dump holds 128 keys and a checksum; this one has the wrong length");

            auto checksum = 0;
            for (int i = 0; i < length - 1; ++i)
                checksum ^= body[i];

            if ((checksum & 0x7f) != body[length - 1])
                return refused ("the bulk tuning dump's checksum does not match its contents");

            const auto* frequencies = payload + 1 + bulkNameBytes;

            for (int key = 0; key < KeyTuning::numKeys; ++key)
                if (frequencyWord (frequencies + key * frequencyBytes) != noChange)
                    keys.setNote (key, noteOfFrequencyBytes (frequencies + key * frequencyBytes), takes);

            return { true, nullptr };
        }

        case singleNote:
        case singleNoteWithBank:
        {
            // Program (and bank), then the count and four bytes a key.
            const auto countIndex = sub == singleNote ? 1 : 2;

            if (payloadSize <= countIndex)
                return refused ("a single-note tuning change ends before its count of keys");

            const auto count = payload[countIndex];
            const auto* changes = payload + countIndex + 1;
            constexpr int changeBytes = 1 + frequencyBytes;

            if (payloadSize - countIndex - 1 != count * changeBytes)
                return refused ("a single-note tuning change's length does not match its count of keys");

            for (int i = 0; i < count; ++i)
            {
                const auto* change = changes + i * changeBytes;

                if (frequencyWord (change + 1) != noChange)
                    keys.setNote (change[0], noteOfFrequencyBytes (change + 1), takes);
            }

            return { true, nullptr };
        }

        case scaleOctave1Byte:
        case scaleOctave2Byte:
        default:
        {
            const auto bytesPerStep = sub == scaleOctave1Byte ? 1 : 2;

            if (payloadSize != channelMaskBytes + semitonesInOctave * bytesPerStep)
                return refused ("a scale/octave tuning message needs a channel mask and twelve offsets");

            if (! channelMaskIncludes (payload, listeningChannel))
                return {};

            const auto* offsets = payload + channelMaskBytes;
            std::array<double, semitonesInOctave> cents {};

            for (int step = 0; step < semitonesInOctave; ++step)
            {
                const auto* offset = offsets + step * bytesPerStep;
                cents[(size_t) step] = bytesPerStep == 1 ? offset[0] - oneByteCentre
                                                         : (((offset[0] << 7) | offset[1]) - twoByteCentre) / twoByteStepsPerCent;
            }

            // Offsets from equal temperament, the same in every octave.
            for (int key = 0; key < KeyTuning::numKeys; ++key)
                keys.setNote (key, key + cents[(size_t) (key % semitonesInOctave)] / centsPerSemitone, takes);

            return { true, nullptr };
        }
    }
}
