#pragma once

// Wave-shape numbers of the oscillators, equal to the index of each oscillator's
// waveform choice. The control oscillator uses the same numbers; any other value
// makes an oscillator silent.
enum Waveform : int
{
    Triangular = 0,
    SawTri = 1,       // saw/triangle blend, or a falling saw on an oscillator built with reverseSaw
    SawUp = 2,
    Square = 3,       // high for 50 % of the period
    WideSquare = 4,   // high for 65 %
    NarrowSquare = 5  // high for 80 %
};
