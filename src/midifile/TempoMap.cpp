/*
 * Turns ticks into seconds, and seconds into bars and beats, by way of two lists, one of tempos
 * and one of time signatures. An entry carries the seconds or bars run up to its own tick, worked
 * out from the entry before it, so a lookup is one binary search and one straight-line step.
 * Changes must therefore be added in time order.
 */
#include "midifile/TempoMap.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double secondsPerMinute = 60.0;
constexpr double quarterNotesPerWhole = 4.0;

// A place that a rounding puts a hair before a bar line is on it.
constexpr double barLineTolerance = 1.0e-9;

// Entries must be sorted by key and not empty; the constructor's entry at tick 0 sees to the
// latter. Of equal keys the last is taken, and a value before them all gets the first.
template <typename Entry, typename Key>
const Entry& lastAtOrBefore (const std::vector<Entry>& entries, double value, Key key) noexcept
{
    const auto after = std::upper_bound (entries.begin(), entries.end(), value,
                                         [key] (double v, const Entry& e) { return v < key (e); });
    return after == entries.begin() ? entries.front() : *(after - 1);
}
} // namespace

TempoMap::TempoMap (double ticks)
    : ticksPerQuarterNote (ticks > 0.0 ? ticks : 1.0),
      tempos { { 0.0, 0.0, secondsPerMinute / defaultTempoBpm / ticksPerQuarterNote } },
      signatures { { 0.0, defaultNumerator, defaultDenominator, quarterNotesPerWhole * ticksPerQuarterNote, 0 } }
{
}

TempoMap TempoMap::withoutBeats()
{
    TempoMap map;
    map.beats = false;
    return map;
}

void TempoMap::addTempo (double tick, double secondsPerQuarterNote)
{
    // At 480 ticks a quarter note, a change at tick 960 after the default tempo is stored at 960 *
    // 0.5 / 480 = 1 second.
    const auto& last = tempos.back();
    tempos.push_back ({ tick, last.seconds + (tick - last.tick) * last.secondsPerTick, secondsPerQuarterNote / ticksPerQuarterNote });
}

void TempoMap::addTimeSignature (double tick, int numerator, int denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return;

    const auto& last = signatures.back();
    // With bars of 1920 ticks, a change at tick 2880 gives ceil (1.5) = 2, the cut bar counted
    // whole.
    const auto barsOfLast = std::ceil ((tick - last.tick) / last.barTicks - barLineTolerance);
    const auto bars = last.bars + (juce::int64) std::max (0.0, barsOfLast);
    const auto barTicks = quarterNotesPerWhole * numerator / denominator * ticksPerQuarterNote;

    // A change on the last entry's tick replaces it and keeps its bar count.
    if (tick <= last.tick)
        signatures.back() = { last.tick, numerator, denominator, barTicks, last.bars };
    else
        signatures.push_back ({ tick, numerator, denominator, barTicks, bars });
}

double TempoMap::secondsAt (double tick) const noexcept
{
    const auto& tempo = lastAtOrBefore (tempos, tick, [] (const Tempo& t) { return t.tick; });
    return tempo.seconds + (tick - tempo.tick) * tempo.secondsPerTick;
}

TempoMap::Place TempoMap::at (double seconds) const noexcept
{
    // A tempo that stands time still lasts no time; past the last one, the
    // place stands where it is.
    const auto& tempo = lastAtOrBefore (tempos, seconds, [] (const Tempo& t) { return t.seconds; });
    const auto moving = tempo.secondsPerTick > 0.0;
    const auto tick = tempo.tick + (moving ? (seconds - tempo.seconds) / tempo.secondsPerTick : 0.0);

    const auto& signature = lastAtOrBefore (signatures, tick, [] (const Signature& s) { return s.tick; });
    // Rounding down, not towards zero, puts a moment just before the start in bar -1.
    const auto barsIn = std::floor ((tick - signature.tick) / signature.barTicks + barLineTolerance);

    Place place;
    place.quarterNotes = tick / ticksPerQuarterNote;
    place.tempoBpm = moving ? secondsPerMinute / (tempo.secondsPerTick * ticksPerQuarterNote) : 0.0;
    place.numerator = signature.numerator;
    place.denominator = signature.denominator;
    place.barStartQuarterNotes = (signature.tick + barsIn * signature.barTicks) / ticksPerQuarterNote;
    place.bars = signature.bars + (juce::int64) barsIn;
    return place;
}
