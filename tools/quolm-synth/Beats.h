#pragma once
// The beat map the picture is cut to: beats, bars, sections and marked hits, as JSON text.
#include <string>

#include "quolm-synth/Arrangement.h"
#include "quolm-synth/Score.h"

namespace synth {

std::string BeatsJson(const Score& score, const Arrangement& arrangement);

}  // namespace synth
