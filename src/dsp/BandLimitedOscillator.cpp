#include "dsp/BandLimitedOscillator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

namespace
{
constexpr int stepCentreTap = 16;           // the band-limited path's latency, in samples
constexpr double sincScale = 2.827433388230814; // 0.9 pi: impulses stop at 0.9 of the Nyquist frequency
constexpr double windowBase = 0.51;
constexpr double windowDepth = 0.49;
constexpr double windowRate = 0.03125;       // 1 / 32 taps
constexpr double rowsPerSample = 1000.0;

// The Clean impulses: a sinc cut at the same 0.9 of the Nyquist frequency under
// a Kaiser window 62 samples wide. With beta 12 everything above 0.546 of the
// sample rate, all that can fold back below 20 kHz at 44.1 kHz, stays more than
// 125 dB down (100 dB from 0.51 up), and the passband is as flat as the classic
// one to 0.4 of the rate. The window spans taps 0 to 62 for every offset up to a whole
// sample, so no row cuts off a tail of it.
constexpr int cleanCentreTap = 31;           // the Clean path's latency, in samples
constexpr double cleanWindowHalfWidth = 31.0; // samples
constexpr double cleanKaiserBeta = 12.0;
constexpr double cleanCutoff = 0.9;          // of the Nyquist frequency
constexpr double cleanRowsPerSample = BandLimitedOscillator::cleanStepTableRows;

// An oscillator catching up sums its steps' moments one by one over at most
// this many periods, and until the leak has taken all but this share of a step.
constexpr int maximumMomentSteps = 256;
constexpr double negligibleWeight = 1.0e-4;

// Switching quality moves the edges still to be written by the difference in
// latency, so that the period in progress keeps its length.
constexpr int latencyChange = cleanCentreTap - stepCentreTap;

constexpr double leakFrequencyHz = 8.0;      // with no modulation the integrators are 8 Hz low-passes
constexpr double sawSquareRateDroopHz = 200.0;
constexpr double sawSquareMixDroopHz = 350.0;
constexpr double triangleRateDroopHz = 120.0;
constexpr double triangleMixDroopHz = 120.0;
constexpr double mixDroopExponent = 1.5;

// A tick writes at most one edge of each kind, so at or above the sample rate the
// steps fall behind the integrators' ramp and the output settles on an offset.
// Frequencies are held just below it; everything lower plays as asked.
constexpr double highestFrequencyRatio = 0.999;

constexpr double triangleSlopeScale = 8.0;
constexpr float blendSawLevel = 0.3f;
constexpr float blendTriangleLevel = 0.7f;

static_assert (std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
               "the audio thread reads these without locking");
static_assert (BandLimitedOscillator::ringSize == 256, "the ring index is a byte that wraps by itself");

// Truncation toward zero into int, pinned to the int range so that an absurdly
// long period cannot overflow the conversion.
int truncateToInt (double value) noexcept
{
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    return static_cast<int> (std::clamp (value, lowest, highest));
}

// The modified Bessel function of the first kind, order 0, by its power series:
// the terms shrink fast enough for the window's arguments (at most beta).
double besselI0 (double x) noexcept
{
    const auto quarterSquare = 0.25 * x * x;
    auto term = 1.0;
    auto sum = 1.0;

    for (int k = 1; term > 1.0e-17 * sum; ++k)
    {
        term *= quarterSquare / (static_cast<double> (k) * k);
        sum += term;
    }

    return sum;
}

// An impulse's moments about the given delay.
template <typename Taps>
BandLimitedOscillator::Moments momentsOf (const Taps& taps, double delay) noexcept
{
    BandLimitedOscillator::Moments moments;

    for (size_t j = 0; j < taps.size(); ++j)
    {
        const auto distance = delay - static_cast<double> (j);
        moments.lead += distance * taps[j];
        moments.spread += distance * distance * taps[j];
    }

    return moments;
}

// One Clean impulse of unit area, centred `delay` samples after tap 31.
std::array<double, BandLimitedOscillator::cleanStepTableTaps> cleanImpulse (double delay)
{
    std::array<double, BandLimitedOscillator::cleanStepTableTaps> taps {};
    const auto windowScale = 1.0 / besselI0 (cleanKaiserBeta);
    auto sum = 0.0;

    for (size_t j = 0; j < taps.size(); ++j)
    {
        const auto x = static_cast<double> (j) - cleanCentreTap - delay;
        const auto t = x / cleanWindowHalfWidth;

        if (std::abs (t) > 1.0)
            continue;

        const auto window = besselI0 (cleanKaiserBeta * std::sqrt (1.0 - t * t)) * windowScale;
        const auto phase = juce::MathConstants<double>::pi * cleanCutoff * x;
        taps[j] = window * (x == 0.0 ? 1.0 : std::sin (phase) / phase);
        sum += taps[j];
    }

    for (auto& tap : taps)
        tap /= sum;

    return taps;
}

// The square and triangle integrators over one tick without input: the square
// leaks by a, the triangle by b and takes k times the square's new value, so
// (square, triangle) -> A (square, triangle) with A = [[a, 0], [k a, b]]. A
// lower triangular matrix of that form, and its real powers:
// A^x = [[a^x, 0], [k a D(x), b^x]], D(x) = (a^x - b^x) / (a - b), or x a^(x - 1)
// where a = b (no droop), D taken so that a nearly equal b loses nothing.
struct LeakMatrix
{
    double first = 1.0, cross = 0.0, second = 1.0;

    static LeakMatrix power (double a, double b, double k, double x) noexcept
    {
        const auto ax = std::pow (a, x);
        const auto d = a == b ? x * ax / a : ax * std::expm1 (x * std::log1p ((b - a) / a)) / (b - a);
        return { ax, k * a * d, std::pow (b, x) };
    }

    // log A, whose multiples give the powers near 1: A^d = I + d log A + O(d^2).
    static LeakMatrix logarithm (double a, double b, double k) noexcept
    {
        const auto d = a == b ? 1.0 / a : std::log1p ((b - a) / a) / (b - a);
        return { std::log (a), k * a * d, std::log (b) };
    }

    // The sum of every whole power of this matrix: (I - M)^-1.
    LeakMatrix geometricSum() const noexcept
    {
        return { 1.0 / (1.0 - first), cross / ((1.0 - first) * (1.0 - second)), 1.0 / (1.0 - second) };
    }

    LeakMatrix operator* (const LeakMatrix& m) const noexcept
    {
        return { first * m.first, cross * m.first + second * m.cross, second * m.second };
    }

    LeakMatrix& addScaled (double scale, const LeakMatrix& m) noexcept
    {
        first += scale * m.first;
        cross += scale * m.cross;
        second += scale * m.second;
        return *this;
    }
};

struct LeakState
{
    double square = 0.0, triangle = 0.0;
};

LeakState operator* (const LeakMatrix& m, const LeakState& v) noexcept
{
    return { m.first * v.square, m.cross * v.square + m.second * v.triangle };
}

LeakState operator+ (const LeakState& x, const LeakState& y) noexcept
{
    return { x.square + y.square, x.triangle + y.triangle };
}

// The newest of the edges anchor + j period (any whole j) that lies before time.
double newestEdgeBefore (double anchor, double period, double time) noexcept
{
    auto back = std::fmod (time - anchor, period);
    if (back <= 0.0)
        back += period;

    return time - back;
}
} // namespace

BandLimitedOscillator::StepTable::StepTable()
{
    for (int r = 0; r < stepTableRows; ++r)
    {
        const auto b = r * 0.001;
        auto& row = rows[static_cast<size_t> (r)];
        auto sum = 0.0;

        for (int j = 0; j < stepTableTaps; ++j)
        {
            const auto x = static_cast<double> (j - stepCentreTap) - b;
            const auto sinc = x == 0.0 ? sincScale : std::sin (sincScale * x) / x;
            const auto window = windowBase - windowDepth * std::cos (juce::MathConstants<double>::twoPi * (j - b) * windowRate);
            row[static_cast<size_t> (j)] = window * sinc;
            sum += row[static_cast<size_t> (j)];
        }

        for (auto& entry : row)
            entry /= sum;

        moments[static_cast<size_t> (r)] = ::momentsOf (row, stepCentreTap + b);
    }
}

const BandLimitedOscillator::StepTable& BandLimitedOscillator::getSharedStepTable()
{
    static const StepTable table;
    return table;
}

BandLimitedOscillator::CleanStepTable::CleanStepTable()
{
    // Every row reaches the next by its change; the last one reaches the impulse
    // a whole sample later.
    auto next = cleanImpulse (0.0);

    for (int r = 0; r < cleanStepTableRows; ++r)
    {
        auto& row = rows[static_cast<size_t> (r)];
        row.impulse = next;
        next = cleanImpulse ((r + 1) / cleanRowsPerSample);

        for (size_t j = 0; j < row.change.size(); ++j)
            row.change[j] = next[j] - row.impulse[j];

        row.moments = ::momentsOf (row.impulse, cleanCentreTap + r / cleanRowsPerSample);
        const auto nextMoments = ::momentsOf (next, cleanCentreTap + (r + 1) / cleanRowsPerSample);
        row.momentsChange = { nextMoments.lead - row.moments.lead, nextMoments.spread - row.moments.spread };
    }
}

const BandLimitedOscillator::CleanStepTable& BandLimitedOscillator::getSharedCleanStepTable()
{
    static const CleanStepTable table;
    return table;
}

BandLimitedOscillator::BandLimitedOscillator (int reverseSawToUse)
    : controlOscillator (reverseSawToUse != 0),
      reverseSaw (reverseSawToUse)
{
}

void BandLimitedOscillator::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    sampleInterval = 1.0 / newSampleRate;
    highestFrequency = highestFrequencyRatio * newSampleRate;

    const auto pole = [newSampleRate] (double frequencyHz)
    {
        return std::exp (-juce::MathConstants<double>::twoPi * frequencyHz / newSampleRate);
    };

    leakBase = pole (leakFrequencyHz);
    sawSquareRateSpan = pole (leakFrequencyHz) - pole (sawSquareRateDroopHz);
    sawSquareMixSpan = pole (leakFrequencyHz) - pole (sawSquareMixDroopHz);
    triangleRateSpan = pole (leakFrequencyHz) - pole (triangleRateDroopHz);
    triangleMixSpan = pole (leakFrequencyHz) - pole (triangleMixDroopHz);

    stepTable = &getSharedStepTable();
    cleanStepTable = &getSharedCleanStepTable();
    controlOscillator.prepare (newSampleRate);
}

double BandLimitedOscillator::mixPowerOf (double modulationMix) noexcept
{
    // The mix rarely moves: its power is only taken again when it does.
    if (! (modulationMix == droopMix))
    {
        droopMix = modulationMix;
        droopMixPower = std::pow (modulationMix, mixDroopExponent);
    }

    return droopMixPower;
}

void BandLimitedOscillator::updateDroop (double modulationRate, double modulationAmount, double modulationMix) noexcept
{
    setDroop (modulationRate, modulationAmount, mixPowerOf (modulationMix),
              modulationDroopEnabled.load (std::memory_order_relaxed),
              mixDroopEnabled.load (std::memory_order_relaxed));
}

void BandLimitedOscillator::holdDroop (double modulationAmount, double modulationMix) noexcept
{
    heldDroop = { modulationAmount, mixPowerOf (modulationMix),
                  modulationDroopEnabled.load (std::memory_order_relaxed),
                  mixDroopEnabled.load (std::memory_order_relaxed) };
}

int BandLimitedOscillator::getLatencyInSamples() const noexcept
{
    return cleanSteps ? cleanCentreTap : stepCentreTap;
}

void BandLimitedOscillator::changeQuality (double frequencyHz) noexcept
{
    const auto wanted = quality.load (std::memory_order_relaxed) == clean;

    if (wanted == cleanSteps)
        return;

    // Edges already in the rings play out as written, and the next ones must be
    // heard when they would have been, so that the period in progress neither
    // stretches nor shrinks. Back to Classic, they are simply written later by
    // the change in latency.
    if (! wanted)
    {
        cleanSteps = false;
        sampleCounter -= latencyChange;
        return;
    }

    // To Clean they are written that much earlier, but the edges due within the
    // change in latency can no longer be reached by a Clean impulse: the classic
    // schedule writes them now, each into the slots its own tick would have used.
    const auto playable = frequencyHz > controlOscillatorLimitHz && frequencyHz <= std::numeric_limits<double>::max()
                          && stepTable != nullptr;
    const auto shape = waveform.load (std::memory_order_relaxed);
    const auto firstIndex = ringIndex;

    for (int t = 0; t < latencyChange; ++t)
    {
        if (playable)
        {
            const auto period = sampleRate / std::min (frequencyHz, highestFrequency);

            switch (shape)
            {
                case SawUp:        fallingSawSchedule (period); break;
                case SawTri:       if (reverseSaw != 0) risingSchedule (period); else pulseSchedule (period, Duty::half); break;
                case Square:       pulseSchedule (period, Duty::half); break;
                case WideSquare:   pulseSchedule (period, Duty::wide); break;
                case NarrowSquare: pulseSchedule (period, Duty::narrow); break;
                case Triangular:   pulseSchedule (period, Duty::half); break;
                default:           break;
            }
        }

        if (sampleCounter < std::numeric_limits<int>::max())
            ++sampleCounter;

        ringIndex = static_cast<std::uint8_t> (ringIndex + 1);
    }

    ringIndex = firstIndex;
    cleanSteps = true;
}

bool BandLimitedOscillator::isDue (double edgePosition) const noexcept
{
    return sampleCounter >= truncateToInt (edgePosition);
}

BandLimitedOscillator::TableSpot BandLimitedOscillator::spotOf (double fraction) const noexcept
{
    if (! cleanSteps)
        return { std::clamp (static_cast<int> (fraction * rowsPerSample), 0, stepTableRows - 1), 0.0 };

    // The edge's offset falls between two rows: the impulse is read between them,
    // so that its time is exact rather than rounded to a row. Rounded, a 1/1000
    // sample of jitter would alone leave spurious tones near -73 dB on a C7 saw.
    const auto position = fraction * cleanRowsPerSample;
    const auto row = std::clamp (static_cast<int> (position), 0, cleanStepTableRows - 1);
    return { row, std::clamp (position - row, 0.0, 1.0) };
}

BandLimitedOscillator::Moments BandLimitedOscillator::momentsOf (double fraction) const noexcept
{
    const auto spot = spotOf (fraction);

    // A classic row also stands for every fraction up to the next one: its
    // impulse lies that much further before such an edge.
    if (! cleanSteps)
    {
        const auto& row = stepTable->moments[static_cast<size_t> (spot.row)];
        const auto late = fraction - spot.row / rowsPerSample;
        return { row.lead + late, row.spread + late * (2.0 * row.lead + late) };
    }

    const auto& row = cleanStepTable->rows[static_cast<size_t> (spot.row)];
    return { row.moments.lead + spot.along * row.momentsChange.lead,
             row.moments.spread + spot.along * row.momentsChange.spread };
}

template <typename Visit>
void BandLimitedOscillator::forEachTap (double fraction, Visit&& visit) const noexcept
{
    const auto spot = spotOf (fraction);

    if (! cleanSteps)
    {
        const auto& taps = stepTable->rows[static_cast<size_t> (spot.row)];

        for (int i = 0; i < stepTableTaps; ++i)
            visit (i, taps[static_cast<size_t> (i)]);

        return;
    }

    const auto& taps = cleanStepTable->rows[static_cast<size_t> (spot.row)];

    for (int i = 0; i < cleanStepTableTaps; ++i)
    {
        const auto tap = static_cast<size_t> (i);
        visit (i, taps.impulse[tap] + spot.along * taps.change[tap]);
    }
}

void BandLimitedOscillator::writeStep (double edgePosition, double& fraction, Ring& ring, bool rising) noexcept
{
    fraction = edgePosition - std::trunc (edgePosition);
    const auto sign = rising ? 1.0 : -1.0;

    forEachTap (fraction, [&] (int i, double tap)
    {
        ring[static_cast<size_t> ((ringIndex + i) & (ringSize - 1))] += sign * tap;
    });
}

void BandLimitedOscillator::risingSchedule (double period) noexcept
{
    risingEdgePosition = period + risingEdgeFraction;

    if (isDue (risingEdgePosition))
    {
        sampleCounter = 0;
        writeStep (risingEdgePosition, risingEdgeFraction, risingRing, true);
    }
}

void BandLimitedOscillator::fallingSawSchedule (double period) noexcept
{
    fallingEdgePosition = period + fallingEdgeFraction;

    if (isDue (fallingEdgePosition))
    {
        sampleCounter = 0;
        writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);
    }
}

void BandLimitedOscillator::pulseSchedule (double period, Duty duty) noexcept
{
    // The falling edge sits at the duty fraction of the way from the last rising
    // edge to the next one.
    const auto previousFraction = risingEdgeFraction;
    risingEdgePosition = period + previousFraction;

    switch (duty)
    {
        case Duty::half:   fallingEdgePosition = (risingEdgePosition + previousFraction) * 0.5; break;
        case Duty::wide:   fallingEdgePosition = risingEdgePosition * 0.65 + previousFraction * 0.35; break;
        case Duty::narrow: fallingEdgePosition = risingEdgePosition * 0.8 + previousFraction * 0.2; break;
    }

    if (isDue (risingEdgePosition))
    {
        // A period that ends in the tick of its own falling edge (a narrow pulse at
        // high pitch, or a period cut short by modulation) still gets that edge,
        // first: every rising step needs its falling step, or the square's
        // integrator climbs away from zero.
        if (! fallingStepDone)
            writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);

        fallingStepDone = false;
        sampleCounter = 0;
        writeStep (risingEdgePosition, risingEdgeFraction, risingRing, true);
    }

    if (! fallingStepDone && isDue (fallingEdgePosition))
    {
        fallingStepDone = true;
        writeStep (fallingEdgePosition, fallingEdgeFraction, fallingRing, false);
    }
}

void BandLimitedOscillator::squareStep() noexcept
{
    squareIntegrator = (leakBase - sawSquareDroop) * squareIntegrator
                     + risingRing[ringIndex] + fallingRing[ringIndex];
}

void BandLimitedOscillator::triangleStep (double frequencyHz) noexcept
{
    // The square, integrated once more; its single-precision value is what the
    // triangle has always been built from.
    const auto square = static_cast<float> (squareIntegrator);
    triangleIntegrator = (leakBase - triangleDroop) * triangleIntegrator
                       + static_cast<double> (square) * triangleSlopeScale * frequencyHz * sampleInterval;
}

void BandLimitedOscillator::fallingSawStep (double period) noexcept
{
    risingSchedule (period);
    sawIntegrator = (leakBase - sawSquareDroop) * sawIntegrator + risingRing[ringIndex] - increment;
}

BandLimitedOscillator::Pitch BandLimitedOscillator::pitchOf (double frequencyHz) const noexcept
{
    const auto playable = frequencyHz > 0.0 && frequencyHz <= std::numeric_limits<double>::max();
    if (playable)
        frequencyHz = std::min (frequencyHz, highestFrequency);

    return { frequencyHz, frequencyHz * sampleInterval, sampleRate / frequencyHz, playable };
}

float BandLimitedOscillator::tickInline (double frequencyHz, int shape, int reverse) noexcept
{
    if (stepTable == nullptr)
        return 0.0f;

    return tickAt (pitchOf (frequencyHz), shape, reverse);
}

float BandLimitedOscillator::tickAt (const Pitch& pitch, int shape, int reverse) noexcept
{
    ++tickCount;

    const auto frequencyHz = pitch.frequencyHz;
    increment = pitch.increment;
    auto result = 0.0f;

    if (pitch.playable)
    {
        const auto period = pitch.period;

        switch (shape)
        {
            case SawUp:
                fallingSawSchedule (period);
                sawIntegrator = (leakBase - sawSquareDroop) * sawIntegrator + fallingRing[ringIndex] + increment;
                result = static_cast<float> (sawIntegrator);
                break;

            case SawTri:
                if (reverse != 0)
                {
                    fallingSawStep (period);
                    result = static_cast<float> (sawIntegrator);
                    break;
                }

                // The pulse schedule has already written this period's rising
                // step, so the saw's own schedule finds nothing due.
                pulseSchedule (period, Duty::half);
                squareStep();
                triangleStep (frequencyHz);
                fallingSawStep (period);
                result = blendSawLevel * static_cast<float> (sawIntegrator)
                       - blendTriangleLevel * static_cast<float> (triangleIntegrator);
                break;

            case Square:
                pulseSchedule (period, Duty::half);
                squareStep();
                result = static_cast<float> (squareIntegrator);
                break;

            case WideSquare:
                pulseSchedule (period, Duty::wide);
                squareStep();
                result = static_cast<float> (squareIntegrator - wideSquareOffset);
                break;

            case NarrowSquare:
                pulseSchedule (period, Duty::narrow);
                squareStep();
                result = static_cast<float> (squareIntegrator - narrowSquareOffset);
                break;

            case Triangular:
                pulseSchedule (period, Duty::half);
                squareStep();
                triangleStep (frequencyHz);
                result = static_cast<float> (triangleIntegrator);
                break;

            default:
                break;
        }
    }

    risingRing[ringIndex] = 0.0;
    fallingRing[ringIndex] = 0.0;

    if (sampleCounter < std::numeric_limits<int>::max())
        ++sampleCounter;

    ringIndex = static_cast<std::uint8_t> (ringIndex + 1);
    return result;
}

float BandLimitedOscillator::tick (double frequencyHz, int shape, int reverse) noexcept
{
    return tickInline (frequencyHz, shape, reverse);
}

float BandLimitedOscillator::produceSample (double frequencyHz, int shape) noexcept
{
    if (frequencyHz <= controlOscillatorLimitHz)
    {
        controlOscillator.setFrequency (static_cast<float> (frequencyHz));
        return static_cast<float> (controlOscillator.nextSample());
    }

    if (behind)
        catchUp (frequencyHz);

    return tickInline (frequencyHz, shape, reverseSaw);
}

float BandLimitedOscillator::nextSample (double frequencyHz) noexcept
{
    takeUpQuality (frequencyHz);
    lastOutput = produceSample (frequencyHz, waveform.load (std::memory_order_relaxed));
    return lastOutput;
}

//==============================================================================
BandLimitedOscillator::Schedule BandLimitedOscillator::scheduleOf (int shape) const noexcept
{
    switch (shape)
    {
        case SawUp:        return { true, false, 0.0 };
        case SawTri:       return reverseSaw != 0 ? Schedule { true, true, 0.0 } : Schedule { true, true, 0.5 };
        case Square:       return { true, true, 0.5 };
        case WideSquare:   return { true, true, 0.65 };
        case NarrowSquare: return { true, true, 0.8 };
        case Triangular:   return { true, true, 0.5 };
        default:           return {};
    }
}

double& BandLimitedOscillator::mainFraction (const Schedule& schedule) noexcept
{
    return schedule.risingMain ? risingEdgeFraction : fallingEdgeFraction;
}

double BandLimitedOscillator::nextEdge (const Schedule& schedule, double period) noexcept
{
    // Samples from the coming tick to the next main edge as the ticks would
    // write it: one period after the last one, or at once when that is overdue.
    const auto position = period + mainFraction (schedule);
    const auto due = std::max (0, truncateToInt (position) - sampleCounter);
    return static_cast<double> (due) + (position - std::trunc (position));
}

void BandLimitedOscillator::placeSchedule (const Schedule& schedule, double newestEdge, double period) noexcept
{
    // newestEdge: the time of the last main edge written, in samples before
    // the coming tick (negative). Its tick and fraction are what the schedule keeps.
    const auto writeTick = std::floor (newestEdge);
    sampleCounter = truncateToInt (-writeTick);
    mainFraction (schedule) = newestEdge - writeTick;

    if (schedule.duty > 0.0)
    {
        const auto falling = newestEdge + schedule.duty * period;
        fallingStepDone = falling < 0.0;

        if (fallingStepDone)
            fallingEdgeFraction = falling - std::floor (falling);
    }
}

void BandLimitedOscillator::skipSchedule (const Schedule& schedule, int numTicks, double period) noexcept
{
    const auto first = nextEdge (schedule, period);

    if (first < static_cast<double> (numTicks))
    {
        // Main edges at first + j period: the newest before the end takes the schedule's place.
        const auto ticks = static_cast<double> (numTicks);
        placeSchedule (schedule, newestEdgeBefore (first, period, ticks) - ticks, period);
        return;
    }

    // No main edge within the ticks, but perhaps the pulse's falling one.
    if (schedule.duty > 0.0 && ! fallingStepDone)
    {
        const auto position = mainFraction (schedule) + schedule.duty * period;
        fallingStepDone = std::max (0, truncateToInt (position) - sampleCounter) < numTicks;

        if (fallingStepDone)
            fallingEdgeFraction = position - std::trunc (position);
    }

    sampleCounter = static_cast<int> (std::min<juce::int64> ((juce::int64) sampleCounter + numTicks, std::numeric_limits<int>::max()));
}

void BandLimitedOscillator::skip (int numSamples, double frequencyHz) noexcept
{
    if (numSamples <= 0)
        return;

    // The path that would play moves on; the other keeps its phase, as when playing.
    if (frequencyHz <= controlOscillatorLimitHz)
    {
        controlOscillator.setFrequency (static_cast<float> (frequencyHz));
        controlOscillator.skip (numSamples);
        return;
    }

    if (stepTable == nullptr)
        return;

    takeUpQuality (frequencyHz);
    behind = true;

    const auto schedule = scheduleOf (waveform.load (std::memory_order_relaxed));
    const auto playable = frequencyHz <= std::numeric_limits<double>::max();

    if (schedule.runs && playable)
        skipSchedule (schedule, numSamples, sampleRate / std::min (frequencyHz, highestFrequency));
    else
        sampleCounter = static_cast<int> (std::min<juce::int64> ((juce::int64) sampleCounter + numSamples, std::numeric_limits<int>::max()));
}

// A long run at one frequency leaves each integrator at the sum of what every
// earlier step left in it: a geometric series over the periods, since the steps
// lie a period apart and the leak takes the same share of each per tick. The
// steps still in the rings are simplest written by ticking: the schedule goes
// back one ring's length, every edge before that is taken as the tail of its
// step (exact for the integrators once the step has passed), and the ticks
// write the rest as playing would.
void BandLimitedOscillator::catchUp (double frequencyHz) noexcept
{
    behind = false;
    risingRing.fill (0.0);
    fallingRing.fill (0.0);

    const auto shape = waveform.load (std::memory_order_relaxed);
    const auto schedule = scheduleOf (shape);

    if (! schedule.runs || ! (frequencyHz <= std::numeric_limits<double>::max()) || stepTable == nullptr)
        return;

    const auto frequency = std::min (frequencyHz, highestFrequency);
    const auto period = sampleRate / frequency;
    const auto taps = cleanSteps ? cleanStepTableTaps : stepTableTaps;
    const auto back = static_cast<double> (taps);

    // Times from here on are in samples from the tick `taps` before the coming one.
    const auto newest = newestEdgeBefore (nextEdge (schedule, period), period, -back) + back;
    placeSchedule (schedule, newest, period);

    const auto a = leakBase - sawSquareDroop;
    const auto b = leakBase - triangleDroop;
    const auto k = triangleSlopeScale * frequency * sampleInterval;
    const auto overPeriod = LeakMatrix::power (a, b, k, period);
    const auto overPeriods = overPeriod.geometricSum();
    const auto logarithm = LeakMatrix::logarithm (a, b, k);

    // What one step of unit height at `edge` (before the first tick) and all
    // its forerunners a period apart leave in the integrators after the tick
    // before the first. The step's own impulse runs through the integrators
    // first, to the tick where its last tap is taken; its state there, moved
    // back to the edge's exact time, would be the same for every step of the
    // train but that each impulse's moments about its edge depend on the
    // edge's fraction (see Moments): an impulse of moments (m1, m2) leaves
    // (I + m1 log A + m2 (log A)^2 / 2 + ...) times what one centred on its edge
    // would, and the triangle, which integrates the square's mean, needs the
    // second order on high notes. Those differences from the newest step are
    // summed step by step while the steps weigh, and at their mean beyond.
    const auto train = [&] (double edge)
    {
        const auto writeTick = std::floor (edge);
        const auto fraction = edge - writeTick;
        LeakState state;

        forEachTap (fraction, [&] (int, double tap)
        {
            state.square = a * state.square + tap;
            state.triangle = b * state.triangle + k * state.square;
        });

        const auto atEdge = LeakMatrix::power (a, b, k, fraction) * state;
        const auto fromNewest = LeakMatrix::power (a, b, k, -edge - back);

        const auto newestMoments = momentsOf (fraction);
        const auto fractionStep = period - std::floor (period);
        auto weight = fromNewest;
        auto stepFraction = fraction;
        LeakMatrix firstOrder { 0.0, 0.0, 0.0 }, secondOrder { 0.0, 0.0, 0.0 };

        // The steps beyond take the mean over the steps up to the one whose
        // fraction came back nearest the newest: whole cycles of the fractions
        // where the period makes them repeat, as near as can be otherwise.
        auto firstSum = 0.0, secondSum = 0.0, nearest = 1.0;
        Moments cycleMean;

        for (int counted = 1; counted < maximumMomentSteps && std::max (weight.first, weight.second) > negligibleWeight; ++counted)
        {
            weight = weight * overPeriod;
            stepFraction -= fractionStep;
            stepFraction += stepFraction < 0.0 ? 1.0 : 0.0;

            const auto moments = momentsOf (stepFraction);
            const auto first = moments.lead - newestMoments.lead;
            const auto second = 0.5 * (moments.spread - newestMoments.spread) - first * newestMoments.lead;
            firstOrder.addScaled (first, weight);
            secondOrder.addScaled (second, weight);

            const auto distance = std::abs (stepFraction - fraction);
            if (std::min (distance, 1.0 - distance) < nearest)
            {
                nearest = std::min (distance, 1.0 - distance);
                cycleMean = { firstSum / counted, secondSum / counted };
            }

            firstSum += first;
            secondSum += second;
        }

        const auto beyond = weight * overPeriod * overPeriods;
        firstOrder.addScaled (cycleMean.lead, beyond);
        secondOrder.addScaled (cycleMean.spread, beyond);

        const auto once = logarithm * atEdge;
        return fromNewest * (overPeriods * atEdge) + firstOrder * once + secondOrder * (logarithm * once);
    };

    // The main steps (a saw's falling ones go down), and a pulse's falling ones
    // the duty fraction of a period after each rising one.
    const auto mainSteps = train (newest);
    auto steps = schedule.risingMain ? mainSteps : LeakState { -mainSteps.square, -mainSteps.triangle };

    if (schedule.duty > 0.0)
    {
        const auto falling = newest + schedule.duty * period;
        const auto down = train (falling < 0.0 ? falling : falling - period);
        steps.square -= down.square;
        steps.triangle -= down.triangle;
    }

    // A saw ramps by the increment each tick against its steps; the blend's
    // saw falls, from its rising steps alone.
    const auto ramp = frequency * sampleInterval / (1.0 - a);

    switch (shape)
    {
        case SawUp:
            sawIntegrator = ramp + steps.square;
            break;

        case SawTri:
            sawIntegrator = mainSteps.square - ramp;

            if (reverseSaw == 0)
            {
                squareIntegrator = steps.square;
                triangleIntegrator = steps.triangle;
            }
            break;

        case Triangular:
            squareIntegrator = steps.square;
            triangleIntegrator = steps.triangle;
            break;

        default:
            squareIntegrator = steps.square;
            break;
    }

    for (int t = 0; t < taps; ++t)
        tick (frequencyHz, shape, reverseSaw);
}

void BandLimitedOscillator::render (juce::AudioBuffer<float>& output, const juce::AudioBuffer<double>& frequency,
                                    const juce::AudioBuffer<double>& modulationRate, double modulationAmount,
                                    double modulationMix, int numChannels, int startSample, int numSamples,
                                    bool heldFrequency) noexcept
{
    if (numSamples <= 0)
        return;

    jassert (numChannels <= output.getNumChannels());
    jassert (startSample + numSamples <= output.getNumSamples());

    takeUpQuality (frequency.getSample (0, startSample));
    const auto mixPower = mixPowerOf (modulationMix);
    const auto shape = waveform.load (std::memory_order_relaxed);
    const auto modulationDroop = modulationDroopEnabled.load (std::memory_order_relaxed);
    const auto mixDroop = mixDroopEnabled.load (std::memory_order_relaxed);

    const auto* frequencies = frequency.getReadPointer (0);
    const auto* rates = modulationRate.getReadPointer (0);
    auto* const* channels = output.getArrayOfWritePointers();

    const auto end = startSample + numSamples;

    // The rest of the droop holds for the block: unless the modulation moves
    // the rate (then it moves every sample), it is worked out once.
    const auto firstRate = rates[startSample];
    const auto steady = rates[end - 1] == firstRate
                     && std::all_of (rates + startSample, rates + end, [firstRate] (double rate) { return rate == firstRate; });

    if (steady)
        setDroop (firstRate, modulationAmount, mixPower, modulationDroop, mixDroop);

    // The loop is built once for each waveform, which then holds for the
    // block, so that no sample chooses its waveform's steps again.
    const auto firstFrequency = frequencies[startSample];
    const auto held = heldFrequency && steady && firstFrequency > controlOscillatorLimitHz && stepTable != nullptr;
    jassert (! heldFrequency || std::all_of (frequencies + startSample, frequencies + end,
                                             [firstFrequency] (double f) { return f == firstFrequency; }));

    // produceSample's steps with the frequency's share worked out once; out of
    // line, so that the sample loop below is built as it was without it.
    const auto heldLoop = [&] (auto waveformConstant) __attribute__ ((noinline))
    {
        if (behind)
            catchUp (firstFrequency);

        const auto pitch = pitchOf (firstFrequency);

        for (int i = startSample; i < end; ++i)
        {
            lastOutput = tickAt (pitch, waveformConstant, reverseSaw);

            for (int channel = numChannels - 1; channel >= 0; --channel)
                channels[channel][i] = lastOutput;
        }
    };

    const auto sampleLoop = [&] (auto waveformConstant)
    {
        for (int i = startSample; i < end; ++i)
        {
            if (! steady)
                setDroop (rates[i], modulationAmount, mixPower, modulationDroop, mixDroop);

            lastOutput = produceSample (frequencies[i], waveformConstant);

            for (int channel = numChannels - 1; channel >= 0; --channel)
                channels[channel][i] = lastOutput;
        }
    };

    const auto renderLoop = [&] (auto waveformConstant)
    {
        if (held)
            heldLoop (waveformConstant);
        else
            sampleLoop (waveformConstant);
    };

    switch (shape)
    {
        case SawUp:        renderLoop (std::integral_constant<int, SawUp> {}); break;
        case SawTri:       renderLoop (std::integral_constant<int, SawTri> {}); break;
        case Square:       renderLoop (std::integral_constant<int, Square> {}); break;
        case WideSquare:   renderLoop (std::integral_constant<int, WideSquare> {}); break;
        case NarrowSquare: renderLoop (std::integral_constant<int, NarrowSquare> {}); break;
        case Triangular:   renderLoop (std::integral_constant<int, Triangular> {}); break;
        default:           renderLoop (shape); break;
    }
}

void BandLimitedOscillator::reset() noexcept
{
    sawIntegrator = 0.0;
    squareIntegrator = 0.0;
    triangleIntegrator = 0.0;
    sampleCounter = 0;
}

void BandLimitedOscillator::setWaveform (int newWaveform) noexcept
{
    waveform.store (newWaveform, std::memory_order_relaxed);
    controlOscillator.setWaveform (newWaveform);
}
