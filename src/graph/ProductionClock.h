#pragma once
#include <cstdint>

// The time a frame shows, as the player hands it to every evaluation. Simulations take their
// time, step and random seeds from here, never from the wall clock, so that a capture of the same
// production with the same options gives the same frames.
struct ProductionClock {
    // Seconds of the production this frame shows: the music's position, or frame / 60.
    double time = 0.0;
    // Seconds since the previous frame: exactly 1/60 when capturing, 0 on the first frame.
    float delta = 0.0f;
    // Frames shown since playback started at 0 (the first frame after a start at S is S x 60).
    int64_t frame = 0;
};
