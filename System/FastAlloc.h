// Fixed-size block pools for small objects created in large numbers. Five size
// classes (32 to 512 bytes) are reserved when the demo starts; blocks are handed
// out in constant time, never returned one by one, and released all at once at
// the end, when the peak use of each class goes to the log.
#pragma once

#include <cstddef>
#include <cstdint>

class FastAlloc {
public:
    static constexpr int kClassCount = 5;
    static constexpr int kBlockCounts[kClassCount] = {8192, 16384, 2048, 1024, 512};
    // Bytes in front of the caller's memory; the first holds the class number.
    static constexpr int kHeader = 4;

    struct Pool {
        unsigned char* memory;  // blockSize * blockCount bytes (inside `storage`)
        unsigned char* freeList; // first free block; each holds the next one's address
        std::int32_t blockSize;
        std::int32_t blockCount;
        unsigned char* storage; // the heap block `memory` lies in
    };

    // Reserves the five pools with every block free; counters to 0.
    static void Create();
    // A block for `n` bytes: class floor(log2(n + 4)) - 4, at least 0. The memory
    // is not cleared and is aligned to 16 bytes. Throws Exception ("System\FastAlloc",
    // "FastAlloc::Alloc") when the request has no class (n + 4 > 511), the pool of
    // its class is used up, or the pools do not exist.
    static void* Alloc(std::size_t n);
    // Frees the pools and writes the peak use of each class to the log.
    static void Destroy();

    // The class a request of n bytes comes from, or -1 when none fits.
    static int ClassOf(std::size_t n);

    static Pool* pools[kClassCount];
    static std::int32_t inUse[kClassCount];
    static std::int32_t peak[kClassCount];
};
