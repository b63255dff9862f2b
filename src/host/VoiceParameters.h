#pragma once

#include "parameters/ParameterTable.h"

class VornVoice;

// Where a parameter's change reaches the voice: each parameter by its name to
// the voice's setter for it, its plain value (a switch 0 or 1, a choice its
// index) in the setter's terms.
namespace VoiceParameters
{
// False, changing nothing, for the parameters the processor and its
// synthesiser play themselves. Any thread; allocates nothing.
bool apply (VornVoice&, Parameter, float plainValue) noexcept;
} // namespace VoiceParameters
