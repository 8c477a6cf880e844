// The program's one pseudo-random generator: MT19937 with the 1998 seeding
// routine, so every run draws the same numbers in the same order.
#pragma once

#include <cstdint>

class RandomGenerator {
public:
    // Fills the state from `seed` by the 69069 linear congruential recurrence;
    // the first Next() after it regenerates the vector.
    void Seed(std::uint32_t seed);
    std::uint32_t Next();

    std::uint32_t state[624];
    std::int32_t index = 624;
};

// Seeded with 65539 before the entry point runs.
extern RandomGenerator randomGenerator;
