#include "dsp/TransistorLadderFilter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr double pi = 3.141592653589793;
} // namespace

//==============================================================================
TransistorLadderFilter::NewtonSolver::NewtonSolver()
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

void TransistorLadderFilter::NewtonSolver::computeResiduals (const std::array<float, 4>& s, float k, float g) noexcept
{
    // The four stage inputs, lookups and residuals side by side, each lane in
    // the order of its scalar formula.
    Float4 y, histories;
    std::memcpy (&y, outputs.data(), sizeof (y));
    std::memcpy (&histories, s.data(), sizeof (histories));

    const Float4 upper { input - k * y[3], y[0], y[1], y[2] };
    const auto tanhs = stageTable.processFour (upper - y);
    const auto r = y - histories - g * tanhs;
    std::memcpy (stageTanh.data(), &tanhs, sizeof (tanhs));
    std::memcpy (residuals.data(), &r, sizeof (r));

    // Squares in double: the norm is compared against a tolerance near the
    // single-precision resolution.
    squaredNorm = 0.0;

    for (size_t i = 0; i < 4; ++i)
        squaredNorm += static_cast<double> (residuals[i]) * static_cast<double> (residuals[i]);
}

void TransistorLadderFilter::NewtonSolver::newtonStep (float k, float g) noexcept
{
    const auto [y1, y2, y3, y4] = outputs;

    // The Jacobian of -F. tanh' = 1 - tanh^2; d is even, so the negated first
    // stage input serves, and the other three stage inputs are the residuals'
    // own, at the same outputs.
    const auto t1 = stageTable.processSample (k * y4 + y1 - input);
    const auto d1 = t1 * t1;
    const auto d2 = stageTanh[1] * stageTanh[1];
    const auto d3 = stageTanh[2] * stageTanh[2];
    const auto d4 = stageTanh[3] * stageTanh[3];

    // Lower bidiagonal plus the feedback corner J14: a = J11, b = J14, c = J21,
    // d = J22, e = J32, f = J33, p = J43, h = J44.
    const auto a = d1 * g - g - 1.0f;
    const auto b = k * g * d1 - k * g;
    const auto c = g - g * d2;
    const auto d = g * d2 - g - 1.0f;
    const auto e = g - g * d3;
    const auto f = g * d3 - g - 1.0f;
    const auto p = g - g * d4;
    const auto h = g * d4 - g - 1.0f;

    // The inverse in closed form: every entry is a product of three entries over
    // the determinant, which is positive for k >= 0. Built a column at a time,
    // four rows side by side; each lane multiplies, divides and sums in the
    // order the entry's own formula does, so the vector code changes no bit
    // (the sign is applied by a multiplication by one, which is exact).
    const auto det = a * d * f * h - b * c * e * p;
    const Float4 plusMinus { 1.0f, -1.0f, 1.0f, -1.0f };
    const Float4 column0 = Float4 { d, c, c, c } * Float4 { f, f, e, e } * Float4 { h, h, h, p } / det * plusMinus;
    const Float4 column1 = Float4 { b, a, a, a } * Float4 { e, f, e, e } * Float4 { p, h, h, p } / det * -plusMinus;
    const Float4 column2 = Float4 { b, b, a, a } * Float4 { d, c, d, d } * Float4 { p, p, h, p } / det * plusMinus;
    const Float4 column3 = Float4 { b, b, b, a } * Float4 { d, c, c, d } * Float4 { f, f, e, f } / det * -plusMinus;

    // The Jacobian is that of -F, hence the plus sign.
    const auto update = Float4 {} + column0 * residuals[0] + column1 * residuals[1]
                                  + column2 * residuals[2] + column3 * residuals[3];

    for (size_t i = 0; i < 4; ++i)
        outputs[i] += update[i];
}

void TransistorLadderFilter::NewtonSolver::solve (float newInput, const std::array<float, 4>& s, float k, float g) noexcept
{
    input = newInput;
    steps = 0;

    // The previous sample's outputs are the first guess.
    computeResiduals (s, k, g);

    while (squaredNorm > largestSquaredNormWithin)
    {
        newtonStep (k, g);
        computeResiduals (s, k, g);

        // A sample that does not converge keeps its last iterate.
        if (++steps >= maxNewtonSteps)
            break;
    }

    Float4 y;
    std::memcpy (&y, outputs.data(), sizeof (y));
    y = stageTable.processFour (y);
    std::memcpy (outputs.data(), &y, sizeof (y));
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
    if (sampleRate > 0.0)
        gain = gainTable.processSample (static_cast<float> (std::tan (pi * cutoff / sampleRate)));
}

float TransistorLadderFilter::processSample (float input) noexcept
{
    const auto k = resonance.load (std::memory_order_relaxed);
    const auto g = gain;

    solver.solve (input, histories, k, g);
    Float4 y;
    std::memcpy (&y, solver.getOutputs().data(), sizeof (y));

    // The first drive leaves out the stage's own output, unlike the solve (taking
    // away zero is exact). It is part of the filter's voice: it lifts the
    // low-level passband by about 6 dB.
    const Float4 upper { input - k * y[3], y[0], y[1], y[2] };
    const Float4 lower { 0.0f, y[1], y[2], y[3] };
    const auto drives = g * gainTable.processFour (upper - lower);
    const auto newHistories = drives + y;
    std::memcpy (histories.data(), &newHistories, sizeof (newHistories));

    return y[3];
}
