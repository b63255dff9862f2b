#include "dsp/TransistorLadderFilter.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace
{
constexpr double pi = 3.141592653589793;
} // namespace

//==============================================================================
template <typename Table>
TransistorLadderFilter::NewtonSolver<Table>::NewtonSolver()
{
    // The loop runs while the norm, a double square root rounded to single
    // precision, exceeds the tolerance. That holds exactly when the sum of
    // squares exceeds the largest sum whose rounded root is still within it,
    // found here once by bisection, so the solve needs no root at all.
    auto within = 0.0, beyond = 1.0;

    while (std::nextafter (within, beyond) < beyond)
    {
        const auto middle = within + (beyond - within) * 0.5;
        (static_cast<float> (std::sqrt (middle)) > tolerance ? beyond : within) = middle;
    }

    largestSquaredNormWithin = within;
}

template <typename Table>
forcedinline typename TransistorLadderFilter::NewtonSolver<Table>::Evaluation
TransistorLadderFilter::NewtonSolver<Table>::evaluate (Float4 y, Float4 histories, float k, float g) const noexcept
{
    // The stage inputs: each stage's upper neighbour less its own output, the
    // first stage's being the input less the feedback.
    const auto first = (input - k * y[3]) - y[0];
    const auto x = (Float4) _mm_move_ss ((__m128) (__builtin_shufflevector (y, y, 0, 0, 1, 2) - y), _mm_set_ss (first));

    const auto [tanhs, rises] = stageTable.processFourWithRises (x);
    const auto residuals = y - histories - g * tanhs;

    // Squares in double: the norm is compared against a tolerance near the
    // single-precision resolution.
    const auto low = _mm_cvtps_pd ((__m128) residuals);
    const auto high = _mm_cvtps_pd (_mm_movehl_ps ((__m128) residuals, (__m128) residuals));
    const auto squares = low * low + high * high;
    return { residuals, rises, squares[0] + squares[1] };
}

template <typename Table>
forcedinline Float4 TransistorLadderFilter::NewtonSolver<Table>::newtonStep (Float4 y, const Evaluation& e, float k, float g) noexcept
{
    // The Jacobian is that of the residuals as computed, with the slope of the
    // table's segment under each stage input (not tanh' at the point, which the
    // straight segments do not have): Newton then lands on the solution in one
    // step while no stage input crosses into another segment.
    //
    // With l_i = G * slope_i, dF/dy has 1 + l_i on its diagonal, -l_i below it
    // for i = 2 ... 4, and k l_1 in the corner (row 1, column 4). Dividing row i
    // by 1 + l_i leaves the stage gains w_i = l_i / (1 + l_i), and the update
    // d with dF/dy d = F follows from the recurrence d_i = a_i + w_i d_(i-1),
    // with a_i = F_i / (1 + l_i) and d_0 = -k d_4.
    const auto l = (g * Table::pointsPerUnit) * e.rises;
    const Float4 one { 1.0f, 1.0f, 1.0f, 1.0f };
    const Float4 zero {};
    const auto q = one / (one + l);
    auto w = l * q;
    auto a = q * e.residuals;

    // The recurrence without the corner as a prefix scan (lane i combines with
    // lane i - 1, then with lane i - 2): a becomes the partial solution with
    // d_0 = 0 and w the products w_1 ... w_i.
    a += w * (Float4) _mm_castsi128_ps (_mm_slli_si128 (_mm_castps_si128 ((__m128) a), 4));
    w *= (Float4) _mm_move_ss ((__m128) __builtin_shufflevector (w, w, 0, 0, 1, 2), (__m128) one);
    a += w * (Float4) _mm_movelh_ps ((__m128) zero, (__m128) a);
    w *= (Float4) _mm_movelh_ps ((__m128) one, (__m128) w);

    // The corner: d_4 = a_4 - k d_4 (w_1 ... w_4), and every lane carries its
    // share of d_0 = -k d_4. The determinant's factor 1 + k w_1 ... w_4 is
    // positive for k >= 0.
    const auto kd4 = k * (a[3] / (1.0f + k * w[3]));
    return y - (a - kd4 * w);
}

template <typename Table>
void TransistorLadderFilter::NewtonSolver<Table>::solve (float newInput, Float4 s, float k, float g) noexcept
{
    input = newInput;
    steps = 0;

    // The first guess runs on along the line through the last two samples'
    // solutions.
    auto y = lastSolution + (lastSolution - solutionBefore);

    for (;;)
    {
        const auto e = evaluate (y, s, k, g);

        if (e.squaredNorm <= largestSquaredNormWithin)
        {
            // A guess within the tolerance still takes the step its residuals
            // point to. Kept as it is, the guess would carry the line's drift
            // on into the stage histories, sample after sample: a held level
            // would creep away from its true value. Only an exact solution
            // (silence) is left alone.
            if (steps == 0 && e.squaredNorm > 0.0)
            {
                y = newtonStep (y, e, k, g);
                steps = 1;
            }

            break;
        }

        // A sample that does not converge keeps its last iterate.
        if (steps >= maxNewtonSteps)
            break;

        y = newtonStep (y, e, k, g);
        ++steps;
    }

    solutionBefore = lastSolution;
    lastSolution = y;
    outputs = stageTable.processFour (y);
}

//==============================================================================
TransistorLadderFilter::TransistorLadderFilter() = default;

void TransistorLadderFilter::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    maximumCutoff = maximumCutoffRatio * newSampleRate;
    updateGain();
}

void TransistorLadderFilter::setCutoff (double requestedHz) noexcept
{
    const auto clamped = std::min (maximumCutoff, std::max (minimumCutoffHz, requestedHz));

    // The gain depends on the cutoff and the rate alone, and prepare() takes
    // care of a new rate: a cutoff that stands still needs no new tangent.
    if (clamped == cutoff)
        return;

    cutoff = clamped;
    updateGain();
}

void TransistorLadderFilter::setResonance (float k) noexcept
{
    resonance.store (k, std::memory_order_relaxed);
}

void TransistorLadderFilter::updateGain() noexcept
{
    // The bilinear transform's prewarped integrator gain, softened by a tanh so it
    // stays below 1 as the cutoff nears Nyquist.
    if (sampleRate <= 0.0)
        return;

    gain = gainTable.processSample (static_cast<float> (std::tan (pi * cutoff / sampleRate)));

    // The same digital cutoff, arctan (gain) / pi of the prepared rate, at
    // the rate the samples come in.
    if (oversampling > 1)
        gain = static_cast<float> (std::tan (std::atan ((double) gain) / oversampling));
}

void TransistorLadderFilter::setOversampling (int factor) noexcept
{
    if (factor == oversampling)
        return;

    oversampling = std::max (1, factor);
    updateGain();
}

template <typename Table>
forcedinline float TransistorLadderFilter::processWith (NewtonSolver<Table>& stages, float input) noexcept
{
    const auto k = resonance.load (std::memory_order_relaxed);
    const auto g = gain;

    stages.solve (input, histories, k, g);
    const auto y = stages.getOutputs();

    // The first drive leaves out the stage's own output, unlike the solve. It
    // is part of the filter's voice: it lifts the low-level passband by about
    // 6 dB.
    const auto differences = __builtin_shufflevector (y, y, 0, 0, 1, 2) - y;
    const auto x = (Float4) _mm_move_ss ((__m128) differences, _mm_set_ss (input - k * y[3]));
    histories = g * stages.getTable().processFour (x) + y;

    return y[3];
}

float TransistorLadderFilter::processSample (float input) noexcept
{
    return fineTanh ? processWith (fineSolver, input) : processWith (solver, input);
}

template <bool heldCutoff, typename Table>
void TransistorLadderFilter::processRun (NewtonSolver<Table>& stages, float* samples, const double* cutoffsHz, int numCutoffs) noexcept
{
    // The samples are no part of the filter's state: told so, the compiler
    // keeps the state in registers across the stores.
    float* __restrict out = samples;
    const auto factor = oversampling;

    if (heldCutoff && numCutoffs > 0)
        setCutoff (cutoffsHz[0]);

    if (factor == 1)
    {
        for (int i = 0; i < numCutoffs; ++i)
        {
            if constexpr (! heldCutoff)
                setCutoff (cutoffsHz[i]);

            out[i] = processWith (stages, out[i]);
        }

        return;
    }

    for (int i = 0; i < numCutoffs; ++i)
    {
        if constexpr (! heldCutoff)
            setCutoff (cutoffsHz[i]);

        for (int j = 0; j < factor; ++j, ++out)
            *out = processWith (stages, *out);
    }
}

void TransistorLadderFilter::process (float* samples, const double* cutoffsHz, int numCutoffs, bool heldCutoff) noexcept
{
    // One call a run instead of two a sample: the solve, the cutoff's check
    // and the table choice stay in one loop.
    if (fineTanh)
        heldCutoff ? processRun<true> (fineSolver, samples, cutoffsHz, numCutoffs)
                   : processRun<false> (fineSolver, samples, cutoffsHz, numCutoffs);
    else
        heldCutoff ? processRun<true> (solver, samples, cutoffsHz, numCutoffs)
                   : processRun<false> (solver, samples, cutoffsHz, numCutoffs);
}
