#include "dsp/VoiceMixer.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
constexpr float gainRampSeconds = 0.01f;
constexpr float initialGain = 0.3f;

// The oscillators' fixed colour: +6 dB below 80 Hz and +12 dB above 10 kHz
// (RBJ Audio EQ Cookbook shelves, as the framework computes them).
constexpr double lowShelfHz = 80.0;
constexpr double lowShelfQ = 0.5;
constexpr float lowShelfGainExponent = 0.3f;   // 10^0.3, +6 dB
constexpr double highShelfHz = 10000.0;
constexpr float highShelfQ = 0.6f;
constexpr float highShelfGainExponent = 0.6f;  // 10^0.6, +12 dB

// At rates below about 21 kHz the shelf's 10 kHz would be at or past the Nyquist
// frequency, where its coefficients make an unstable filter; there it moves down
// to just below Nyquist. 22.05 kHz and every higher rate keep 10 kHz.
constexpr double highestShelfFractionOfRate = 0.475;
} // namespace

VoiceMixer::VoiceMixer()
{
    for (auto& raw : rawGains)
        raw.store (initialGain, std::memory_order_relaxed);

    onFlags[oscillator1].store (true, std::memory_order_relaxed);
    onFlags[oscillator2].store (false, std::memory_order_relaxed);
    onFlags[oscillator3].store (false, std::memory_order_relaxed);
    onFlags[noiseSource].store (false, std::memory_order_relaxed);

    for (int source = 0; source < numSources; ++source)
        gains[(size_t) source].setCurrentAndTargetValue (targetFor (source));
}

void VoiceMixer::prepare (double newSampleRate)
{
    // The rate is taken in single precision for the ramp and the shelves alike.
    const auto rate = static_cast<float> (newSampleRate);
    sampleRate = rate;

    rampLength = static_cast<int> (std::floor (static_cast<double> (rate) * static_cast<double> (gainRampSeconds)));

    // Settings made while audio was stopped take effect without a ramp.
    for (int source = 0; source < numSources; ++source)
    {
        auto& gain = gains[(size_t) source];
        gain.reset (rampLength);
        gain.setCurrentAndTargetValue (targetFor (source));
    }

    const auto lowShelf = juce::IIRCoefficients::makeLowShelf (rate, lowShelfHz, lowShelfQ,
                                                               std::pow (10.0f, lowShelfGainExponent));
    const auto highShelfFrequency = std::min (highShelfHz, highestShelfFractionOfRate * newSampleRate);
    const auto highShelf = juce::IIRCoefficients::makeHighShelf (rate, highShelfFrequency, highShelfQ,
                                                                 std::pow (10.0f, highShelfGainExponent));

    // The filter states carry on; only the coefficients change.
    for (int i = 0; i < numOscillators; ++i)
    {
        lowShelves[(size_t) i].setCoefficients (lowShelf);
        highShelves[(size_t) i].setCoefficients (highShelf);
    }
}

void VoiceMixer::setOscillatorGain (int oscillatorIndex, float gain) noexcept
{
    jassert (juce::isPositiveAndBelow (oscillatorIndex, numOscillators));
    rawGains[(size_t) oscillatorIndex].store (gain, std::memory_order_relaxed);
}

void VoiceMixer::setOscillatorOn (int oscillatorIndex, bool on) noexcept
{
    jassert (juce::isPositiveAndBelow (oscillatorIndex, numOscillators));
    onFlags[(size_t) oscillatorIndex].store (on, std::memory_order_relaxed);
}

void VoiceMixer::setNoiseGain (float gain) noexcept
{
    rawGains[noiseSource].store (gain, std::memory_order_relaxed);
}

void VoiceMixer::setNoiseOn (bool on) noexcept
{
    onFlags[noiseSource].store (on, std::memory_order_relaxed);
}

void VoiceMixer::setExternalInputGain (float gain) noexcept
{
    rawGains[externalInput].store (gain, std::memory_order_relaxed);
}

float VoiceMixer::targetFor (int source) const noexcept
{
    const auto raw = rawGains[(size_t) source].load (std::memory_order_relaxed);

    // The external input has no switch of its own: the processor mutes it.
    if (source == externalInput)
        return raw;

    return onFlags[(size_t) source].load (std::memory_order_relaxed) ? raw : 0.0f;
}

bool VoiceMixer::isResting (int source) const noexcept
{
    const auto& gain = gains[(size_t) source];
    return ! gain.isSmoothing() && gain.getCurrentValue() == 0.0f;
}

bool VoiceMixer::isSilent (int source) const noexcept
{
    return isResting (source) && targetFor (source) == 0.0f;
}

void VoiceMixer::updateTargets() noexcept
{
    // An unchanged target leaves a running ramp alone; a new one starts a ramp
    // from wherever the gain is now.
    for (int source = 0; source < numSources; ++source)
        gains[(size_t) source].setTargetValue (targetFor (source));
}

namespace
{
// The framework's flush of tiny states, at the end of each filter's block.
float snapState (float state) noexcept
{
   #if JUCE_INTEL
    return (state < -1.0e-8f || state > 1.0e-8f) ? state : 0.0f;
   #else
    return state;
   #endif
}
} // namespace

template <typename Emit>
void VoiceMixer::Shelf::runInSeries (Shelf& first, Shelf& second, const float* samples, int numSamples, Emit&& emit) noexcept
{
    // Transposed direct form II, as IIRFilterBase::processSamples computes it.
    const auto* c = first.coefficients.coefficients;
    const auto* d = second.coefficients.coefficients;
    const auto c0 = c[0], c1 = c[1], c2 = c[2], c3 = c[3], c4 = c[4];
    const auto d0 = d[0], d1 = d[1], d2 = d[2], d3 = d[3], d4 = d[4];
    auto u1 = first.v1, u2 = first.v2, w1 = second.v1, w2 = second.v2;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = samples[i];
        const auto mid = c0 * in + u1;
        u1 = c1 * in - c3 * mid + u2;
        u2 = c2 * in - c4 * mid;

        const auto out = d0 * mid + w1;
        w1 = d1 * mid - d3 * out + w2;
        w2 = d2 * mid - d4 * out;
        emit (i, out);
    }

    first.v1 = snapState (u1);
    first.v2 = snapState (u2);
    second.v1 = snapState (w1);
    second.v2 = snapState (w2);
}

void VoiceMixer::Shelf::processInSeries (Shelf& first, Shelf& second, float* samples, int numSamples) noexcept
{
    // Either filter not yet given coefficients leaves the samples alone, as its
    // processSamples would.
    if (! first.active || ! second.active)
    {
        first.processSamples (samples, numSamples);
        second.processSamples (samples, numSamples);
        return;
    }

    runInSeries (first, second, samples, numSamples, [samples] (int i, float out) { samples[i] = out; });
}

void VoiceMixer::Shelf::processInSeriesIntoSum (Shelf& first, Shelf& second, float* samples, float gain,
                                                float* sum, float sumGain, int numSamples) noexcept
{
    jassert (first.hasCoefficients() && second.hasCoefficients());

    runInSeries (first, second, samples, numSamples, [=] (int i, float out)
    {
        const auto gained = out * gain;
        samples[i] = gained;
        sum[i] = sum[i] * sumGain + gained;
    });
}

#if JUCE_USE_SSE_INTRINSICS
// Two or three sources' pairs of shelves, one lane each (the fourth is idle).
template <int count>
void VoiceMixer::Shelf::processLanes (Shelf* const* firsts, Shelf* const* seconds, float* const* samples, int numSamples) noexcept
{
    static_assert (count == 2 || count == 3);

    const auto lanes = [&] (auto&& value)
    {
        return _mm_set_ps (0.0f, count == 3 ? value (2) : 0.0f, value (1), value (0));
    };
    const auto firstTap = [&] (int k) { return lanes ([&] (int n) { return firsts[n]->coefficients.coefficients[k]; }); };
    const auto secondTap = [&] (int k) { return lanes ([&] (int n) { return seconds[n]->coefficients.coefficients[k]; }); };

    const auto c0 = firstTap (0), c1 = firstTap (1), c2 = firstTap (2), c3 = firstTap (3), c4 = firstTap (4);
    const auto d0 = secondTap (0), d1 = secondTap (1), d2 = secondTap (2), d3 = secondTap (3), d4 = secondTap (4);
    auto u1 = lanes ([&] (int n) { return firsts[n]->v1; });
    auto u2 = lanes ([&] (int n) { return firsts[n]->v2; });
    auto w1 = lanes ([&] (int n) { return seconds[n]->v1; });
    auto w2 = lanes ([&] (int n) { return seconds[n]->v2; });

    auto* const s0 = samples[0];
    auto* const s1 = samples[1];
    auto* const s2 = samples[count - 1];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto in = _mm_set_ps (0.0f, count == 3 ? s2[i] : 0.0f, s1[i], s0[i]);

        // Transposed direct form II, each lane as processInSeries computes it.
        const auto mid = _mm_add_ps (_mm_mul_ps (c0, in), u1);
        u1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (c1, in), _mm_mul_ps (c3, mid)), u2);
        u2 = _mm_sub_ps (_mm_mul_ps (c2, in), _mm_mul_ps (c4, mid));

        const auto out = _mm_add_ps (_mm_mul_ps (d0, mid), w1);
        w1 = _mm_add_ps (_mm_sub_ps (_mm_mul_ps (d1, mid), _mm_mul_ps (d3, out)), w2);
        w2 = _mm_sub_ps (_mm_mul_ps (d2, mid), _mm_mul_ps (d4, out));

        _mm_store_ss (s0 + i, out);
        _mm_store_ss (s1 + i, _mm_shuffle_ps (out, out, _MM_SHUFFLE (1, 1, 1, 1)));

        if constexpr (count == 3)
            _mm_store_ss (s2 + i, _mm_movehl_ps (out, out));
    }

    alignas (16) float states[4][4];
    _mm_store_ps (states[0], u1);
    _mm_store_ps (states[1], u2);
    _mm_store_ps (states[2], w1);
    _mm_store_ps (states[3], w2);

    for (int n = 0; n < count; ++n)
    {
        firsts[n]->v1 = snapState (states[0][n]);
        firsts[n]->v2 = snapState (states[1][n]);
        seconds[n]->v1 = snapState (states[2][n]);
        seconds[n]->v2 = snapState (states[3][n]);
    }
}
#endif

void VoiceMixer::Shelf::processSideBySide (Shelf* const* firsts, Shelf* const* seconds, float* const* samples,
                                           int numSources, int numSamples) noexcept
{
    auto allActive = true;
    for (int n = 0; n < numSources; ++n)
        allActive = allActive && firsts[n]->active && seconds[n]->active;

#if JUCE_USE_SSE_INTRINSICS
    if (allActive && numSources == 2)
        return processLanes<2> (firsts, seconds, samples, numSamples);

    if (allActive && numSources == 3)
        return processLanes<3> (firsts, seconds, samples, numSamples);
#endif

    for (int n = 0; n < numSources; ++n)
        processInSeries (*firsts[n], *seconds[n], samples[n], numSamples);
}

void VoiceMixer::skip (int numSamples) noexcept
{
    updateTargets();

    for (auto& gain : gains)
        gain.skip (numSamples);
}

void VoiceMixer::process (juce::AudioBuffer<float>& output, juce::AudioBuffer<float>& osc1,
                          juce::AudioBuffer<float>& osc2, juce::AudioBuffer<float>& osc3,
                          juce::AudioBuffer<float>& noise, int numChannels, int startSample, int numSamples) noexcept
{
    jassert (numSamples >= 0);
    updateTargets();

    const std::array<juce::AudioBuffer<float>*, numOscillators> oscillators { &osc1, &osc2, &osc3 };

    // A source resting at zero gain would add exact zeros: it is left out, and
    // its shelves wait where they are.
    std::array<bool, numSwitchedSources> audible {};
    for (int source = 0; source < numSwitchedSources; ++source)
        audible[(size_t) source] = ! isResting (source);

    // The audible oscillators' shelves, side by side in one pass.
    std::array<Shelf*, numOscillators> lows {}, highs {};
    std::array<float*, numOscillators> shelved {};
    int numShelved = 0;

    for (int i = 0; i < numOscillators; ++i)
    {
        if (! audible[(size_t) i])
            continue;

        lows[(size_t) numShelved] = &lowShelves[(size_t) i];
        highs[(size_t) numShelved] = &highShelves[(size_t) i];
        shelved[(size_t) numShelved++] = oscillators[(size_t) i]->getWritePointer (0, startSample);
    }

    // The usual patch, one oscillator alone at steady gains: shelves, gains and
    // the sum in one pass instead of four.
    if (numShelved == 1 && ! audible[noiseSource] && numChannels == 1 && numSamples > 0
        && lows[0]->hasCoefficients() && highs[0]->hasCoefficients())
    {
        const auto source = (size_t) std::distance (lowShelves.data(), lows[0]);
        auto& gain = gains[source];
        auto& inputGain = gains[externalInput];

        if (! gain.isSmoothing() && ! inputGain.isSmoothing())
        {
            Shelf::processInSeriesIntoSum (*lows[0], *highs[0], shelved[0], gain.getTargetValue(),
                                           output.getWritePointer (0, startSample), inputGain.getTargetValue(), numSamples);
            return;
        }
    }

    Shelf::processSideBySide (lows.data(), highs.data(), shelved.data(), numShelved, numSamples);

    gains[externalInput].applyGain (output.getWritePointer (0, startSample), numSamples);

    for (int i = 0; i < numOscillators; ++i)
        if (audible[(size_t) i])
            gains[(size_t) i].applyGain (oscillators[(size_t) i]->getWritePointer (0, startSample), numSamples);

    if (audible[noiseSource])
        gains[noiseSource].applyGain (noise.getWritePointer (0, startSample), numSamples);

    if (numSamples <= 0)
        return;

    // addFrom skips a source marked clear and copies into an output marked clear.
    for (int channel = numChannels - 1; channel >= 0; --channel)
    {
        for (int i = 0; i < numOscillators; ++i)
            if (audible[(size_t) i])
                output.addFrom (channel, startSample, *oscillators[(size_t) i], channel, startSample, numSamples);

        if (audible[noiseSource])
            output.addFrom (channel, startSample, noise, channel, startSample, numSamples);
    }
}
