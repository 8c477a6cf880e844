/*
 * Hands out memory from five fixed pools whose free blocks form singly linked lists threaded
 * through the blocks themselves. Create must run first: it carves each pool out of one heap block
 * and links every block. Alloc then pops the head of its class's list, writes the class number
 * into the header and counts peak use. Destroy frees whole pools and logs the peaks.
 */
#include "System/FastAlloc.h"

#include <bit>
#include <cstring>

#include "System/Exception.h"
#include "System/Log.h"

FastAlloc::Pool* FastAlloc::pools[kClassCount] = {};
std::int32_t FastAlloc::inUse[kClassCount] = {};
std::int32_t FastAlloc::peak[kClassCount] = {};

namespace {

// Blocks begin 12 bytes past a 16-byte boundary, so that the caller's memory,
// 4 bytes into the block, is 16-byte aligned (every block size is a multiple
// of 32). The next-block links inside free blocks are therefore copied bytewise.
constexpr std::size_t kAlign = 16;
// 12 here, so a block sits at an address 12 past a 16-byte boundary and the caller's memory at 4
// past the block start lands on the boundary.
constexpr std::size_t kBlockOffset = kAlign - FastAlloc::kHeader;

// Reads the next-block address stored in the first bytes of a free block; memcpy is needed because
// the block address is not pointer-aligned.
unsigned char* NextOf(const unsigned char* block)
{
    unsigned char* next;
    std::memcpy(&next, block, sizeof next);
    return next;
}

void SetNext(unsigned char* block, unsigned char* next) { std::memcpy(block, &next, sizeof next); }

} // namespace

// Worked classes: n = 28 gives size 32 and class 0 (32-byte blocks). n = 29 gives size 33,
// bit_width 6, class 1 (64 bytes). n = 507 gives size 511, bit_width 9, class 4 (512 bytes). n =
// 508 and up give -1.
int FastAlloc::ClassOf(std::size_t n)
{
    if (n > 511 - kHeader) return -1;
    const std::size_t size = n + kHeader;
    if (size <= 32) return 0;
    return static_cast<int>(std::bit_width(size)) - 1 - 4;
}

void FastAlloc::Create()
{
    for (int k = 0; k < kClassCount; ++k) {
        Pool* pool = new Pool;
        // Block sizes 32, 64, 128, 256 and 512 for classes 0 to 4.
        pool->blockSize = 1 << (k + 5);
        pool->blockCount = kBlockCounts[k];
        const std::size_t bytes = std::size_t(pool->blockSize) * std::size_t(pool->blockCount);
        // The extra kAlign + kBlockOffset bytes leave room to round `storage` up to 16 and then
        // step 12 further. For example, a base of 0x1003 rounds to 0x1010, `memory` becomes
        // 0x101C, and the first caller pointer is 0x1020.
        pool->storage = new unsigned char[bytes + kAlign + kBlockOffset];
        const auto base = reinterpret_cast<std::uintptr_t>(pool->storage);
        const std::uintptr_t aligned = (base + kAlign - 1) & ~std::uintptr_t(kAlign - 1);
        pool->memory = pool->storage + (aligned - base) + kBlockOffset;
        // Link the blocks in address order; the last one points to null.
        unsigned char* next = nullptr;
        // Walking backwards lets each block point at the one after it, so the free list ends up
        // starting at the lowest address.
        for (int i = pool->blockCount - 1; i >= 0; --i) {
            unsigned char* block = pool->memory + std::size_t(i) * std::size_t(pool->blockSize);
            SetNext(block, next);
            next = block;
        }
        pool->freeList = next;
        pools[k] = pool;
        inUse[k] = 0;
        peak[k] = 0;
    }
}

void* FastAlloc::Alloc(std::size_t n)
{
    const int k = ClassOf(n);
    if (k < 0) VANTOR_THROW("System\\FastAlloc", "FastAlloc::Alloc", E_INVALIDARG);
    Pool* pool = pools[k];
    if (!pool || !pool->freeList) VANTOR_THROW("System\\FastAlloc", "FastAlloc::Alloc", E_OUTOFMEMORY);
    unsigned char* block = pool->freeList;
    pool->freeList = NextOf(block);
    // The class byte overwrites the first byte of the stored link, which no longer matters once
    // the block is off the free list.
    block[0] = static_cast<unsigned char>(k);
    inUse[k] += 1;
    // Only the high-water mark is kept; these statistics are what Destroy reports.
    if (inUse[k] > peak[k]) peak[k] = inUse[k];
    return block + kHeader;
}

void FastAlloc::Destroy()
{
    for (int k = 0; k < kClassCount; ++k) {
        if (!pools[k]) continue;
        delete[] pools[k]->storage;
        delete pools[k];
        // Nulling each pool makes any later Alloc throw E_OUTOFMEMORY rather than touch freed
        // memory; peak survives for the log lines below.
        pools[k] = nullptr;
    }
    logFile.Printf("FastAlloc");
    logFile.Printf("size|blocks\n");
    for (int k = 0; k < kClassCount; ++k) logFile.Printf("%4d|%5d\n", 1 << (k + 5), peak[k]);
}
