#include "dsp/HalfBandOversampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
 #include <immintrin.h>
#endif

namespace
{
// The framework's maximum-quality settings for stage n (0 first): transition
// widths halved in the first stage, stop bands 10 dB shallower per stage.
constexpr float upTransitionWidth = 0.10f;
constexpr float downTransitionWidth = 0.12f;
constexpr float upStopbandDb = -90.0f;
constexpr float downStopbandDb = -75.0f;
constexpr float stopbandDbPerStage = 10.0f;

// The framework's threshold below which the allpass takes one more sample of
// delay, for a flatter group delay.
constexpr float smallestAllpassDelay = 0.618f;

// Room in each history for the largest block, as before, and for at least
// this many samples at the host rate (doubling with each stage): blocks much
// smaller than the largest move their histories only every few blocks, and
// the memory stays as it was for hosts that prepare for 256 samples or more.
constexpr int smallestHistoryRoom = 256;
} // namespace

void HalfBandOversampler::HalfBandFilter::design (float transitionWidth, float stopbandDb)
{
    // The raw pointer below belongs to this reference-counted object, so the taps are copied out
    // before it goes.
    const auto coefficients = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (transitionWidth, stopbandDb);
    const auto* fir = coefficients->getRawCoefficients();
    order = static_cast<int> (coefficients->getFilterOrder());

    // An odd number of taps: the input lands on even positions of the
    // framework's delay line, which only ever moves those.
    const auto n = order + 1;
    jassert (n % 2 == 1);
    const auto half = n / 2;

    // Tap k (even) delays by k / 2 and its mirror n - 1 - k by historyLength - k / 2.
    taps.clear();

    // The odd k skipped here are the zero taps and the centre tap, which is kept apart. The loop
    // stops at half because the mirrored tap has the same value and shares one multiplication.
    for (int k = 0; k < half; k += 2)
        taps.push_back (fir[k]);

    centreTap = fir[half];
    // With 7 taps, half is 3: taps holds k = 0 and 2, historyLength is 3, centreDelay 1 and
    // oddDelay 2. Going up, output 2i + 1 lies three places after input i - 1, hence the delay of
    // 1. Going down, output i needs in[2i - 3], which is odd[i - 2], hence the delay of 2.
    historyLength = (n - 1) / 2;
    centreDelay = (n - 2 - half) / 2;
    oddDelay = half / 2 + 1;
}

namespace
{
// out[i] = sum over m of (x[i - (historyLength - m)] + x[i - m]) * taps[m], for
// groups of neighbouring outputs side by side. Each output adds its tap pairs
// in the order the framework does, so the vector code gives the very same sums.
template <int lanes>
[[gnu::always_inline]] inline void convolveGroups (const float* taps, size_t numTaps, int historyLength,
                                                   const float* history, float* out, int numSamples) noexcept
{
    // The last group runs whole even when numSamples is no multiple of lanes, so up to lanes - 1
    // results past the end are written.
    for (int i = 0; i < numSamples; i += lanes)
    {
        // The two ends of the history walk towards each other, one step per tap.
        float sums[(size_t) lanes] {};
        const auto* farSamples = history + i;
        const auto* nearSamples = history + historyLength + i;

        for (size_t m = 0; m < numTaps; ++m, ++farSamples, --nearSamples)
        {
            const auto tap = taps[m];

            for (int lane = 0; lane < lanes; ++lane)
                sums[lane] += (farSamples[lane] + nearSamples[lane]) * tap;
        }

        for (int lane = 0; lane < lanes; ++lane)
            out[i + lane] = sums[lane];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// The same sums, 32 outputs at a time, written out so that the accumulators
// stay in registers: eight 128-bit vectors (SSE2, which every x86-64 has) ...
void convolveSse2 (const float* taps, size_t numTaps, int historyLength, const float* history, float* out, int numSamples) noexcept
{
    // The steps and offsets below are written for 32 outputs, while the buffers' slack follows
    // convolutionLanes; the two have to change together.
    static_assert (HalfBandOversampler::convolutionLanes == 32);

    for (int i = 0; i < numSamples; i += 32)
    {
        auto s0 = _mm_setzero_ps(), s1 = s0, s2 = s0, s3 = s0, s4 = s0, s5 = s0, s6 = s0, s7 = s0;
        const auto* farSamples = history + i;
        const auto* nearSamples = history + historyLength + i;

        for (size_t m = 0; m < numTaps; ++m, ++farSamples, --nearSamples)
        {
            const auto tap = _mm_set1_ps (taps[m]);
            const auto term = [&] (int at)
            {
                // Each pair is added before it is multiplied, as in convolveGroups. Multiplying
                // the two samples separately would round differently and break the match with the
                // other versions.
                return _mm_mul_ps (_mm_add_ps (_mm_loadu_ps (farSamples + at), _mm_loadu_ps (nearSamples + at)), tap);
            };

            s0 = _mm_add_ps (s0, term (0));
            s1 = _mm_add_ps (s1, term (4));
            s2 = _mm_add_ps (s2, term (8));
            s3 = _mm_add_ps (s3, term (12));
            s4 = _mm_add_ps (s4, term (16));
            s5 = _mm_add_ps (s5, term (20));
            s6 = _mm_add_ps (s6, term (24));
            s7 = _mm_add_ps (s7, term (28));
        }

        _mm_storeu_ps (out + i, s0);
        _mm_storeu_ps (out + i + 4, s1);
        _mm_storeu_ps (out + i + 8, s2);
        _mm_storeu_ps (out + i + 12, s3);
        _mm_storeu_ps (out + i + 16, s4);
        _mm_storeu_ps (out + i + 20, s5);
        _mm_storeu_ps (out + i + 24, s6);
        _mm_storeu_ps (out + i + 28, s7);
    }
}

// ... or four 256-bit AVX vectors (AVX alone: no FMA, which would round
// differently), chosen at run time.
[[gnu::target ("avx")]] void convolveAvx (const float* taps, size_t numTaps, int historyLength, const float* history, float* out, int numSamples) noexcept
{
    // This function holds AVX instructions whatever the build flags, so it may run only where
    // processorHasAvx returned true.
    for (int i = 0; i < numSamples; i += 32)
    {
        auto s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
        const auto* farSamples = history + i;
        const auto* nearSamples = history + historyLength + i;

        for (size_t m = 0; m < numTaps; ++m, ++farSamples, --nearSamples)
        {
            const auto tap = _mm256_broadcast_ss (taps + m);
            s0 = _mm256_add_ps (s0, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (farSamples), _mm256_loadu_ps (nearSamples)), tap));
            s1 = _mm256_add_ps (s1, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (farSamples + 8), _mm256_loadu_ps (nearSamples + 8)), tap));
            s2 = _mm256_add_ps (s2, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (farSamples + 16), _mm256_loadu_ps (nearSamples + 16)), tap));
            s3 = _mm256_add_ps (s3, _mm256_mul_ps (_mm256_add_ps (_mm256_loadu_ps (farSamples + 24), _mm256_loadu_ps (nearSamples + 24)), tap));
        }

        _mm256_storeu_ps (out + i, s0);
        _mm256_storeu_ps (out + i + 8, s1);
        _mm256_storeu_ps (out + i + 16, s2);
        _mm256_storeu_ps (out + i + 24, s3);
    }

    // Clears the upper register halves, since the SSE code that runs next can be slowed on some
    // processors while they are in use.
    _mm256_zeroupper();
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The moves between the stages, four samples at a time (SSE2, which every
// x86-64 has); each returns how many samples it did, the rest go one by one.
int doubleInto (const float* input, float* history, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (input + i);
        _mm_storeu_ps (history + i, _mm_add_ps (x, x)); // 2 x, exactly
    }
    // For n = 10 this is 8, and the caller's loop finishes samples 8 and 9.
    return i;
}

// out[2i] = sums[i], out[2i + 1] = delayed[i] * centreTap.
int interleave (const float* sums, const float* delayed, float centreTap, float* out, int n) noexcept
{
    const auto tap = _mm_set1_ps (centreTap);
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto even = _mm_loadu_ps (sums + i);
        const auto odd = _mm_mul_ps (_mm_loadu_ps (delayed + i), tap);
        // The low halves give even0 odd0 even1 odd1, and the high halves below give the pairs 2
        // and 3.
        _mm_storeu_ps (out + 2 * i, _mm_unpacklo_ps (even, odd));
        _mm_storeu_ps (out + 2 * i + 4, _mm_unpackhi_ps (even, odd));
    }
    return i;
}

// even[i] = in[2i], odd[i] = in[2i + 1].
int deinterleave (const float* in, float* even, float* odd, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const auto a = _mm_loadu_ps (in + 2 * i), b = _mm_loadu_ps (in + 2 * i + 4);
        // From a = in[0..3] and b = in[4..7] this picks in[0], in[2], in[4], in[6]; the next line
        // picks the odd places.
        _mm_storeu_ps (even + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0)));
        _mm_storeu_ps (odd + i, _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1)));
    }
    return i;
}

// out[i] = sums[i] + delayed[i] * centreTap.
int addCentre (const float* sums, const float* delayed, float centreTap, float* out, int n) noexcept
{
    const auto tap = _mm_set1_ps (centreTap);
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _mm_add_ps (_mm_loadu_ps (sums + i), _mm_mul_ps (_mm_loadu_ps (delayed + i), tap)));
    return i;
}
#else
// Returning 0 leaves the whole block to the callers' one-by-one loops, so they need no platform
// check of their own.
int doubleInto (const float*, float*, int) noexcept { return 0; }
int interleave (const float*, const float*, float, float*, int) noexcept { return 0; }
int deinterleave (const float*, float*, float*, int) noexcept { return 0; }
int addCentre (const float*, const float*, float, float*, int) noexcept { return 0; }
#endif
} // namespace

bool HalfBandOversampler::processorHasAvx() noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx");
#else
    return false;
#endif
}

void HalfBandOversampler::allowWideVectors (bool allowed) noexcept
{
    // Asking for wide vectors on a processor without AVX leaves this false, which convolve relies
    // on when it picks convolveAvx.
    wideVectors = allowed && processorHasAvx();
}

// The work is rounded up to whole groups: 100 samples read and write as if there were 128. Both
// history and out therefore need the slack, and callers ignore the results past numSamples, which
// come from stale input.
void HalfBandOversampler::HalfBandFilter::convolve (const float* history, float* out, int numSamples, bool wideVectors) const noexcept
{
#if defined(__x86_64__) || defined(__i386__)
    if (wideVectors)
        convolveAvx (taps.data(), taps.size(), historyLength, history, out, numSamples);
    else
        convolveSse2 (taps.data(), taps.size(), historyLength, history, out, numSamples);
#else
    juce::ignoreUnused (wideVectors);
    convolveGroups<lanes> (taps.data(), taps.size(), historyLength, history, out, numSamples);
#endif
}

void HalfBandOversampler::prepare (int numStages, int maximumBlockSize)
{
    numStages = std::clamp (numStages, 0, maximumStages);
    maximumBlock = std::max (1, maximumBlockSize);
    stages.assign ((size_t) numStages, {});

    // Every array carries the lanes' slack: the last group of outputs may
    // reach past the block.
    auto blockAtInput = maximumBlock;
    latency = 0.0f;
    int order = 1;

    for (int n = 0; n < numStages; ++n)
    {
        auto& stage = stages[(size_t) n];
        const auto first = n == 0 ? 0.5f : 1.0f;
        stage.up.design (upTransitionWidth * first, upStopbandDb + stopbandDbPerStage * (float) n);
        stage.down.design (downTransitionWidth * first, downStopbandDb + stopbandDbPerStage * (float) n);

        const auto room = std::max (blockAtInput, smallestHistoryRoom << n);
        stage.upHistory.prepare (stage.up.historyLength, room);
        stage.downEvenHistory.prepare (stage.down.historyLength, room);
        stage.downOddHistory.prepare (stage.down.oddDelay, room);
        stage.sums.assign ((size_t) (blockAtInput + lanes), 0.0f);
        stage.output.assign ((size_t) (2 * blockAtInput), 0.0f);

        order *= 2;
        latency += static_cast<float> (stage.up.order + stage.down.order) * 0.5f / static_cast<float> (order);
        blockAtInput *= 2;
    }

    passThrough.assign ((size_t) maximumBlock, 0.0f);

    // The allpass delay that makes the latency whole, as the framework sets it.
    auto fractionalDelay = 1.0f - (latency - std::floor (latency));

    if (fractionalDelay == 1.0f)
        fractionalDelay = 0.0f;
    else if (fractionalDelay < smallestAllpassDelay)
        fractionalDelay += 1.0f;

    delayWhole = static_cast<int> (std::floor (fractionalDelay));
    delayFraction = fractionalDelay - static_cast<float> (delayWhole);

    if (delayFraction < smallestAllpassDelay && delayWhole >= 1)
    {
        delayFraction++;
        delayWhole--;
    }

    allpassCoefficient = (1.0f - delayFraction) / (1.0f + delayFraction);
    latency += fractionalDelay;
    delayInput.prepare (delayWhole + 1, std::max (maximumBlock, smallestHistoryRoom));

    memoryLength = delayWhole + 1;
    for (const auto& stage : stages)
        memoryLength += stage.up.historyLength + stage.down.historyLength + stage.down.oddDelay;

    reset();
}

void HalfBandOversampler::reset() noexcept
{
    for (auto& stage : stages)
    {
        for (auto* history : { &stage.upHistory, &stage.downEvenHistory, &stage.downOddHistory })
            history->reset();

        std::fill (stage.output.begin(), stage.output.end(), 0.0f);
    }

    delayInput.reset();
    allpassState = 0.0f;
    silentInputs = memoryLength;
}

void HalfBandOversampler::History::prepare (int keptSamples, int room)
{
    kept = keptSamples;
    buffer.assign ((size_t) (kept + room + lanes), 0.0f);
    start = 0;
}

void HalfBandOversampler::History::reset() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    start = 0;
}

void HalfBandOversampler::History::moveToStart() noexcept
{
    std::memmove (buffer.data(), buffer.data() + start, sizeof (float) * (size_t) kept);
    start = 0;
}

float* HalfBandOversampler::processSamplesUp (const float* input, int numSamples) noexcept
{
    jassert (numSamples <= maximumBlock);

    auto trailingZeros = 0;
    while (trailingZeros < numSamples && input[numSamples - 1 - trailingZeros] == 0.0f)
        ++trailingZeros;

    silentInputs = trailingZeros == numSamples ? std::min (memoryLength, silentInputs + numSamples) : trailingZeros;

    if (stages.empty())
    {
        std::copy (input, input + numSamples, passThrough.begin());
        return passThrough.data();
    }

    auto n = numSamples;

    for (auto& stage : stages)
    {
        auto& filter = stage.up;
        auto* kept = stage.upHistory.prepareFor (n);
        auto* history = kept + filter.historyLength;

        // The framework doubles the input to keep the passband gain at one.
        for (int i = doubleInto (input, history, n); i < n; ++i)
            history[i] = 2 * input[i];

        filter.convolve (kept, stage.sums.data(), n, wideVectors);

        auto* out = stage.output.data();
        const auto* sums = stage.sums.data();
        const auto* delayed = history - filter.centreDelay;
        for (int i = interleave (sums, delayed, filter.centreTap, out, n); i < n; ++i)
        {
            out[2 * i] = sums[i];
            out[2 * i + 1] = delayed[i] * filter.centreTap;
        }

        stage.upHistory.advance (n);
        input = out;
        n *= 2;
    }

    return stages.back().output.data();
}

void HalfBandOversampler::processSamplesDown (float* output, int numSamples) noexcept
{
    jassert (numSamples <= maximumBlock);

    if (stages.empty())
    {
        std::copy (passThrough.begin(), passThrough.begin() + numSamples, output);
        return;
    }

    auto n = numSamples << (stages.size() - 1);

    for (auto s = stages.size(); s-- > 0;)
    {
        auto& stage = stages[s];
        auto& filter = stage.down;
        const auto* in = stage.output.data();
        auto* evenKept = stage.downEvenHistory.prepareFor (n);
        auto* oddKept = stage.downOddHistory.prepareFor (n);
        auto* even = evenKept + filter.historyLength;
        auto* odd = oddKept + filter.oddDelay;

        for (int i = deinterleave (in, even, odd, n); i < n; ++i)
        {
            even[i] = in[2 * i];
            odd[i] = in[2 * i + 1];
        }

        filter.convolve (evenKept, stage.sums.data(), n, wideVectors);

        auto* out = s > 0 ? stages[s - 1].output.data() : output;
        const auto* sums = stage.sums.data();
        const auto* delayed = oddKept;
        for (int i = addCentre (sums, delayed, filter.centreTap, out, n); i < n; ++i)
            out[i] = sums[i] + delayed[i] * filter.centreTap;

        stage.downEvenHistory.advance (n);
        stage.downOddHistory.advance (n);
        n /= 2;
    }

    if (delayWhole == 0 && delayFraction == 0.0f)
        return;

    // First-order allpass over the delayed input: y = x[n - d - 1] + a (x[n - d] - y[n - 1]).
    auto* history = delayInput.prepareFor (numSamples) + delayWhole + 1;
    std::copy (output, output + numSamples, history);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto newer = history[i - delayWhole];
        const auto older = history[i - delayWhole - 1];
        allpassState = delayFraction == 0.0f ? newer : older + allpassCoefficient * (newer - allpassState);
        output[i] = allpassState;
    }

    delayInput.advance (numSamples);
}
