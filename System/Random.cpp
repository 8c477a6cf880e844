/*
 * Implements the generator in batches. Seed fills 624 words and marks them all used. Next then
 * regenerates the whole state once every 624 calls and tempers one word per call. `index` counts
 * the words handed out since the last regeneration.
 */
#include "System/Random.h"

namespace {

constexpr int kSize = 624;
constexpr int kShift = 397;

// Lets the global be seeded through a constructor; the seeded state is then copied into the plain
// RandomGenerator object.
struct SeededGenerator : RandomGenerator {
    explicit SeededGenerator(std::uint32_t seed) { Seed(seed); }
};

} // namespace

// Static initialisation seeds the global generator.
RandomGenerator randomGenerator = SeededGenerator(65539u);

void RandomGenerator::Seed(std::uint32_t seed)
{
    for (int i = 0; i < kSize; ++i) {
        // Each state word takes the top 16 bits of one step of the recurrence and the top 16 bits
        // of the next step, so two steps are consumed per word.
        state[i] = seed & 0xFFFF0000u;
        seed = 69069u * seed + 1u;
        state[i] |= seed >> 16;
        seed = 69069u * seed + 1u;
    }
    // Marking the state as used up makes the first Next regenerate it before drawing.
    index = kSize;
}

std::uint32_t RandomGenerator::Next()
{
    if (index >= kSize) {
        // The update runs in place: the modulo wraps the neighbour and the word kShift ahead, so
        // words near the end read words already renewed in this pass.
        for (int i = 0; i < kSize; ++i) {
            const std::uint32_t y = (state[i] & 0x80000000u) | (state[(i + 1) % kSize] & 0x7FFFFFFFu);
            state[i] = state[(i + kShift) % kSize] ^ (y >> 1) ^ ((y & 1u) ? 0x9908B0DFu : 0u);
        }
        index = 0;
    }
    std::uint32_t y = state[index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}
