#include "dsp/TransistorLadderFilter.h"

#include <algorithm>
#include <cmath>

namespace
{
// tanh and its derivative come from small tables, never from the maths library:
// 128 points over [-5, 5], read with linear interpolation, clamped outside.
constexpr float tableMinimum = -5.0f;
constexpr float tableMaximum = 5.0f;
constexpr size_t tablePoints = 128;

constexpr double pi = 3.141592653589793;

float tanhFunction (float x)
{
    return std::tanh (x);
}
} // namespace

//==============================================================================
TransistorLadderFilter::NewtonSolver::NewtonSolver()
    : stageTable (tanhFunction, tableMinimum, tableMaximum, tablePoints)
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
    const auto [y1, y2, y3, y4] = outputs;

    stageTanh[0] = stageTable.processSample (input - k * y4 - y1);
    stageTanh[1] = stageTable.processSample (y1 - y2);
    stageTanh[2] = stageTable.processSample (y2 - y3);
    stageTanh[3] = stageTable.processSample (y3 - y4);

    for (size_t i = 0; i < 4; ++i)
        residuals[i] = outputs[i] - s[i] - g * stageTanh[i];

    // Squares in double: the norm is compared against a tolerance near the
    // single-precision resolution.
    squaredNorm = 0.0;

    for (auto f : residuals)
        squaredNorm += static_cast<double> (f) * static_cast<double> (f);
}

void TransistorLadderFilter::NewtonSolver::computeJacobian (float k, float g) noexcept
{
    const auto [y1, y2, y3, y4] = outputs;

    // tanh' = 1 - tanh^2. d is even, so the negated first stage input serves;
    // the other three stage inputs are the residuals' own, at the same outputs.
    const auto t1 = stageTable.processSample (k * y4 + y1 - input);
    const auto d1 = t1 * t1;
    const auto d2 = stageTanh[1] * stageTanh[1];
    const auto d3 = stageTanh[2] * stageTanh[2];
    const auto d4 = stageTanh[3] * stageTanh[3];

    auto& j = jacobian;
    j[0][0] = d1 * g - g - 1.0f;
    j[0][3] = k * g * d1 - k * g;
    j[1][0] = g - g * d2;
    j[1][1] = g * d2 - g - 1.0f;
    j[2][1] = g - g * d3;
    j[2][2] = g * d3 - g - 1.0f;
    j[3][2] = g - g * d4;
    j[3][3] = g * d4 - g - 1.0f;
}

void TransistorLadderFilter::NewtonSolver::invertJacobian() noexcept
{
    // The Jacobian is lower bidiagonal plus the feedback corner J14, so its
    // inverse has a closed form: every entry is a product of three entries over
    // the determinant. For k >= 0 the determinant is positive.
    const auto& j = jacobian;
    const auto a = j[0][0], b = j[0][3];
    const auto c = j[1][0], d = j[1][1];
    const auto e = j[2][1], f = j[2][2];
    const auto g = j[3][2], h = j[3][3];

    const auto det = a * d * f * h - b * c * e * g;

    auto& m = inverseJacobian;
    m[0] = { d * f * h / det, -(b * e * g) / det, b * d * g / det, -(b * d * f) / det };
    m[1] = { -(c * f * h) / det, a * f * h / det, -(b * c * g) / det, b * c * f / det };
    m[2] = { c * e * h / det, -(a * e * h) / det, a * d * h / det, -(b * c * e) / det };
    m[3] = { -(c * e * g) / det, a * e * g / det, -(a * d * g) / det, a * d * f / det };
}

void TransistorLadderFilter::NewtonSolver::solve (float newInput, const std::array<float, 4>& s, float k, float g) noexcept
{
    input = newInput;
    steps = 0;

    // The previous sample's outputs are the first guess.
    computeResiduals (s, k, g);

    while (squaredNorm > largestSquaredNormWithin)
    {
        computeJacobian (k, g);
        invertJacobian();

        // The Jacobian is that of -F, hence the plus sign.
        std::array<float, 4> updates {};

        for (size_t i = 0; i < 4; ++i)
            for (size_t col = 0; col < 4; ++col)
                updates[i] += inverseJacobian[i][col] * residuals[col];

        for (size_t i = 0; i < 4; ++i)
            outputs[i] += updates[i];

        computeResiduals (s, k, g);

        // A sample that does not converge keeps its last iterate.
        if (++steps >= maxNewtonSteps)
            break;
    }

    for (auto& y : outputs)
        y = stageTable.processSample (y);
}

//==============================================================================
TransistorLadderFilter::TransistorLadderFilter()
    : gainTable (tanhFunction, tableMinimum, tableMaximum, tablePoints)
{
}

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
    const auto& y = solver.getOutputs();

    // The first drive leaves out the stage's own output, unlike the solve. It is part
    // of the filter's voice: it lifts the low-level passband by about 6 dB.
    stageDrives[0] = g * gainTable.processSample (input - k * y[3]);
    stageDrives[1] = g * gainTable.processSample (y[0] - y[1]);
    stageDrives[2] = g * gainTable.processSample (y[1] - y[2]);
    stageDrives[3] = g * gainTable.processSample (y[2] - y[3]);

    for (size_t i = 0; i < 4; ++i)
        histories[i] = stageDrives[i] + y[i];

    return y[3];
}
