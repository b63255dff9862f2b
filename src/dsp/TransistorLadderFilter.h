#pragma once

#include "dsp/TanhTable.h"

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>

// Four-pole transistor-ladder low-pass: four one-pole stages with a tanh in each,
// global feedback from the last stage to the input. Each stage is integrated with
// the trapezoidal rule in zero-delay-feedback form (V. Zavalishin, "The Art of VA
// Filter Design"), and the four implicit stage equations of every sample are
// solved together by Newton's method.
class TransistorLadderFilter
{
public:
    static constexpr double minimumCutoffHz = 5.0;
    static constexpr double maximumCutoffRatio = 0.499;   // of the sample rate
    static constexpr int maxNewtonSteps = 102;

    // Builds both tanh tables (tanh and its derivative never come from the maths
    // library); the gain needs a table before prepare() is called.
    TransistorLadderFilter();

    void prepare (double sampleRate);

    // Clamps to [5 Hz, 0.499 fs] (0 Hz before prepare) and recomputes the stage gain.
    // Audio thread, once per sample.
    void setCutoff (double requestedHz) noexcept;

    // Feedback gain k; safe from any thread.
    void setResonance (float k) noexcept;

    float processSample (float input) noexcept;

    // Filters a run of samples in place, as setCutoff and processSample one
    // after the other would, each cutoff (Hz) holding for as many samples in a
    // row as the oversampling factor: numCutoffs times that many samples.
    // Audio thread. heldCutoff: the caller knows every cutoff of the run is the
    // same, which is then taken once.
    void process (float* samples, const double* cutoffsHz, int numCutoffs, bool heldCutoff = false) noexcept;

    // Runs the filter at this many times the prepared rate (samples come in at
    // that rate), tuned so that it sounds as at the prepared rate below its
    // Nyquist frequency: the same gain as there, cutoff limit included.
    // Audio thread; the histories carry on.
    void setOversampling (int factor) noexcept;

    // Reads tanh from the finer table: the straight segments' corners of the
    // coarse one add harmonics that fold back at any rate. Audio thread; the
    // solve carries on from the histories, with a first guess of its own.
    void setFineTanh (bool fine) noexcept { fineTanh = fine; }

    double getCutoff() const noexcept { return cutoff; }
    float getResonance() const noexcept { return resonance.load (std::memory_order_relaxed); }
    float getGain() const noexcept { return gain; }
    int getLastIterationCount() const noexcept
    {
        return fineTanh ? fineSolver.getLastIterationCount() : solver.getLastIterationCount();
    }

private:
    // Newton solve of y_i = s_i + G tanh(x_i) for the four stage outputs, with
    // x_1 = u - k y_4 - y_1 and x_i = y_(i-1) - y_i, with tanh from a Table.
    template <typename Table>
    class NewtonSolver
    {
    public:
        NewtonSolver();

        // Leaves the tanh-mapped outputs in getOutputs(). Inline in every
        // loop of samples that calls it.
        [[gnu::always_inline]] inline void solve (float input, Float4 histories, float k, float g) noexcept;

        Float4 getOutputs() const noexcept { return outputs; }
        const Table& getTable() const noexcept { return stageTable; }
        int getLastIterationCount() const noexcept { return steps; }

    private:
        // The residuals at a solution, the table's rises under its four stage
        // inputs and the residuals' sum of squares.
        struct Evaluation
        {
            Float4 residuals, rises;
            double squaredNorm;
        };

        Evaluation evaluate (Float4 y, Float4 histories, float k, float g) const noexcept;

        // The solution after one Newton step from y, which e was taken at.
        static Float4 newtonStep (Float4 y, const Evaluation& e, float k, float g) noexcept;

        Table stageTable;
        Float4 lastSolution {};      // the last two samples' solutions (before the tanh mapping), for the first guess
        Float4 solutionBefore {};
        Float4 outputs {};
        float tolerance = 1.0e-6f;
        int steps = 0;
        float input = 0.0f;
        double largestSquaredNormWithin = 0.0; // of the residuals, for a norm within the tolerance

        JUCE_DECLARE_NON_COPYABLE (NewtonSolver)
    };

    void updateGain() noexcept;

    template <typename Table>
    float processWith (NewtonSolver<Table>&, float input) noexcept;

    template <bool heldCutoff, typename Table>
    void processRun (NewtonSolver<Table>&, float* samples, const double* cutoffsHz, int numCutoffs) noexcept;

    TanhTable gainTable;
    NewtonSolver<TanhTable> solver;
    NewtonSolver<FineTanhTable> fineSolver;
    bool fineTanh = false;
    double sampleRate = 44100.0;
    int oversampling = 1;
    double cutoff = 10000.0;
    double maximumCutoff = 0.0;
    std::atomic<float> resonance { 0.2f };
    float gain = 0.0f;
    Float4 histories {};

    JUCE_DECLARE_NON_COPYABLE (TransistorLadderFilter)
};
