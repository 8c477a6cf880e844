// The shared far-to-near draw list.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Demo/SceneEffect.h"

namespace {

// Drains the sorter through Next until the item of kind -1, which is kept as the last element, so
// n added items read back as n + 1; a sorter that never yields kind -1 would keep this loop
// running forever.
std::vector<DrawItem> ReadAll(DepthSorter& sorter)
{
    std::vector<DrawItem> out;
    for (;;) {
        const DrawItem item = sorter.Next();
        out.push_back(item);
        if (item.kind == -1) break;
    }
    return out;
}

} // namespace

TEST(DepthSorter, SortsFarthestFirstAndEndsWithTheTerminator)
{
    DepthSorter sorter;
    sorter.Reset({1, 2, 3});
    EXPECT_EQ(sorter.eye.z, 3.0f);
    const float keys[] = {5.0f, 400.0f, 0.0f, 12.5f, 3.0e9f, 7.0f};
    // Kinds cycle 0, 1, 2 with the index, so after the sort each item's kind can be checked
    // against its index.
    for (int i = 0; i < 6; ++i) sorter.Add(keys[i], i % 3, i);
    sorter.Sort();
    const std::vector<DrawItem> items = ReadAll(sorter);
    ASSERT_EQ(items.size(), 7u);
    // Indices by falling key: 3.0e9 (4), 400 (1), 12.5 (3), 7 (5), 5 (0), 0 (2).
    const int order[] = {4, 1, 3, 5, 0, 2};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(items[n].index, order[n]);
        EXPECT_EQ(items[n].kind, order[n] % 3);
    }
    // The terminator's key is larger than every real key, yet it comes last.
    EXPECT_EQ(items[6].key, 1.0e10f);
    EXPECT_EQ(items[6].kind, -1);
    EXPECT_EQ(items[6].index, 0);
}

TEST(DepthSorter, EmptyListSortsToTheTerminatorAlone)
{
    DepthSorter sorter;
    sorter.Reset({0, 0, 0});
    sorter.Sort();
    EXPECT_EQ(sorter.Next().kind, -1);
    // A reader that goes on keeps getting the terminator.
    EXPECT_EQ(sorter.Next().kind, -1);
    // Sort alone put the terminator into items, and the two Next calls past it left the list at
    // that one entry.
    EXPECT_EQ(sorter.items.size(), 1u);
}

TEST(DepthSorter, ResetDropsTheItemsAndTheirStorage)
{
    DepthSorter sorter;
    sorter.Reset({0, 0, 0});
    // A thousand items make sure there is storage for Reset to give back, not just elements to
    // clear.
    for (int i = 0; i < 1000; ++i) sorter.Add(float(i), 10, i);
    sorter.Sort();
    sorter.Next();
    sorter.Reset({9, 9, 9});
    EXPECT_TRUE(sorter.items.empty());
    EXPECT_EQ(sorter.items.capacity(), 0u);
    sorter.Add(1.0f, 0, 3);
    sorter.Sort();
    EXPECT_EQ(sorter.Next().index, 3);
    EXPECT_EQ(sorter.Next().kind, -1);
}

TEST(DepthSorter, EqualKeysAllComeOutAndNaNKeysSortAsNearest)
{
    DepthSorter sorter;
    sorter.Reset({0, 0, 0});
    // Indices 0, 7, 14 and so on get NaN; the rest take keys 0 to 4, so many keys are equal.
    for (int i = 0; i < 300; ++i) sorter.Add(i % 7 == 0 ? NAN : float(i % 5), 0, i);
    sorter.Sort();
    const std::vector<DrawItem> items = ReadAll(sorter);
    ASSERT_EQ(items.size(), 301u);
    std::vector<int> seen(300, 0);
    bool nanSeen = false;
    float last = INFINITY;
    for (int n = 0; n < 300; ++n) {
        ++seen[items[n].index];
        if (std::isnan(items[n].key)) {
            nanSeen = true;
        } else {
            EXPECT_FALSE(nanSeen) << "a number after a NaN key";
            EXPECT_LE(items[n].key, last);
            last = items[n].key;
        }
    }
    // Every index is read exactly once, so equal and NaN keys neither lose nor duplicate items.
    for (int count : seen) EXPECT_EQ(count, 1);
}

TEST(DepthSorter, TheProcessWideSorterExists)
{
    depthSorter.Reset({0, 0, 0});
    depthSorter.Sort();
    EXPECT_EQ(depthSorter.Next().kind, -1);
}
