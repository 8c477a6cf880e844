// The shared MT19937 generator against two independent references: the
// recurrence written out as an ever-growing sequence, and the standard
// library's mt19937 loaded with the same seeded state.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <vector>

#include "System/Random.h"

namespace {

// The 1998 seeding: two steps of x -> 69069 x + 1 per word, high halves joined.
std::vector<std::uint32_t> ReferenceSeed(std::uint32_t s)
{
    std::vector<std::uint32_t> x;
    for (int i = 0; i < 624; ++i) {
        const std::uint32_t hi = s & 0xFFFF0000u;
        s = s * 69069u + 1u;
        x.push_back(hi | (s >> 16));
        s = s * 69069u + 1u;
    }
    return x;
}

// x[k + 624] = x[k + 397] ^ ((upper(x[k]) | lower(x[k + 1])) A), then tempered.
std::vector<std::uint32_t> ReferenceOutputs(std::uint32_t seed, int count)
{
    std::vector<std::uint32_t> x = ReferenceSeed(seed);
    std::vector<std::uint32_t> out;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t y = (x[k] & 0x80000000u) | (x[k + 1] & 0x7FFFFFFFu);
        const std::uint32_t next = x[k + 397] ^ (y >> 1) ^ (y % 2 ? 0x9908B0DFu : 0u);
        x.push_back(next);
        std::uint32_t t = next;
        t ^= t >> 11;
        t ^= (t << 7) & 0x9D2C5680u;
        t ^= (t << 15) & 0xEFC60000u;
        t ^= t >> 18;
        out.push_back(t);
    }
    return out;
}

} // namespace

TEST(Random, MatchesTheRecurrenceForSeveralSeeds)
{
    for (std::uint32_t seed : {65539u, 1000u, 4357u, 0u, 0xFFFFFFFFu}) {
        RandomGenerator g;
        g.Seed(seed);
        const std::vector<std::uint32_t> want = ReferenceOutputs(seed, 2000); // crosses three regenerations
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(g.Next(), want[i]) << "seed " << seed << " output " << i;
    }
}

TEST(Random, MatchesTheStandardEngineLoadedWithTheSameState)
{
    std::ostringstream text;
    for (std::uint32_t w : ReferenceSeed(1000u)) text << w << ' ';
    text << 624; // position: the vector is regenerated before the first output
    std::mt19937 engine;
    std::istringstream in(text.str());
    in >> engine;
    ASSERT_TRUE(in);
    RandomGenerator g;
    g.Seed(1000u);
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(g.Next(), engine()) << i;
}

TEST(Random, SeedingAloneDoesNoTwisting)
{
    RandomGenerator g;
    g.Seed(65539u);
    EXPECT_EQ(g.index, 624);
    const std::vector<std::uint32_t> seeded = ReferenceSeed(65539u);
    for (int i = 0; i < 624; ++i) ASSERT_EQ(g.state[i], seeded[i]);
}

TEST(Random, ReseedRestartsTheSequence)
{
    RandomGenerator a, b;
    a.Seed(1000u);
    for (int i = 0; i < 777; ++i) a.Next();
    a.Seed(1000u);
    b.Seed(1000u);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(a.Next(), b.Next());
}

TEST(Random, GlobalGeneratorStartsSeededWith65539)
{
    const std::vector<std::uint32_t> want = ReferenceOutputs(65539u, 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(randomGenerator.Next(), want[i]);
}
