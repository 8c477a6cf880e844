// Block pools and the log: class selection, block layout, exhaustion, the
// statistics written at shut-down, and the log file's creation at start-up.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "System/Exception.h"
#include "System/FastAlloc.h"
#include "System/Log.h"

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FastAllocTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("fastalloc_test_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        logPath = dir / "log.txt";
        ASSERT_TRUE(logFile.Reopen(logPath.c_str()));
    }
    void TearDown() override
    {
        for (auto*& p : FastAlloc::pools) {
            if (p) {
                delete[] p->storage;
                delete p;
                p = nullptr;
            }
        }
        fs::remove_all(dir);
    }
    fs::path dir, logPath;
};

} // namespace

TEST(FastAllocClass, Table)
{
    struct Case {
        std::size_t n;
        int k;
    } cases[] = {
        {0, 0},   {28, 0},  {29, 1},  {59, 1},  {60, 2},  {80, 2},  {123, 2}, {124, 3},
        {251, 3}, {252, 4}, {253, 4}, {507, 4}, {508, -1}, {1 << 20, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(FastAlloc::ClassOf(c.n), c.k) << "n = " << c.n;
}

TEST_F(FastAllocTest, PoolsLinkEveryBlockInAddressOrder)
{
    FastAlloc::Create();
    for (int k = 0; k < 5; ++k) {
        const FastAlloc::Pool* pool = FastAlloc::pools[k];
        ASSERT_NE(pool, nullptr);
        EXPECT_EQ(pool->blockSize, 32 << k);
        EXPECT_EQ(pool->blockCount, FastAlloc::kBlockCounts[k]);
        EXPECT_EQ(pool->freeList, pool->memory);
        EXPECT_EQ(FastAlloc::inUse[k], 0);
        EXPECT_EQ(FastAlloc::peak[k], 0);
    }
    // Blocks come out in address order, one block size apart, with the class
    // number in the first header byte and 16-byte aligned caller memory.
    const unsigned char* memory = FastAlloc::pools[2]->memory;
    for (int i = 0; i < 5; ++i) {
        auto* p = static_cast<unsigned char*>(FastAlloc::Alloc(80));
        EXPECT_EQ(p, memory + i * 128 + 4);
        EXPECT_EQ(p[-4], 2);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
        std::memset(p, 0xAB, 124); // the whole block after the header is the caller's
    }
    EXPECT_EQ(FastAlloc::inUse[2], 5);
    EXPECT_EQ(FastAlloc::peak[2], 5);
    FastAlloc::Destroy();
    for (auto* p : FastAlloc::pools) EXPECT_EQ(p, nullptr);
}

TEST_F(FastAllocTest, ShutDownWritesTheSixLineLog)
{
    FastAlloc::Create();
    for (int i = 0; i < 1500; ++i) FastAlloc::Alloc(80);
    FastAlloc::Destroy();
    EXPECT_EQ(ReadFile(logPath), "FastAllocsize|blocks\n"
                                 "  32|    0\n"
                                 "  64|    0\n"
                                 " 128| 1500\n"
                                 " 256|    0\n"
                                 " 512|    0\n");
}

TEST_F(FastAllocTest, ExhaustedPoolAndOversizedRequestThrow)
{
    FastAlloc::Create();
    for (int i = 0; i < 512; ++i) FastAlloc::Alloc(500);
    try {
        FastAlloc::Alloc(500);
        FAIL() << "the 513th 512-byte block was handed out";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.file, "System\\FastAlloc");
        EXPECT_STREQ(e.func, "FastAlloc::Alloc");
        EXPECT_EQ(e.hr, E_OUTOFMEMORY);
    }
    EXPECT_EQ(FastAlloc::peak[4], 512);
    try {
        FastAlloc::Alloc(508);
        FAIL() << "a 508-byte request was served";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.func, "FastAlloc::Alloc");
        EXPECT_EQ(e.hr, E_INVALIDARG);
    }
    // Other classes still work.
    EXPECT_NE(FastAlloc::Alloc(10), nullptr);
    // An Exception ends the program before the shut-down: the log stays empty.
    EXPECT_EQ(ReadFile(logPath), "");
}

TEST(FastAllocNoPools, AllocBeforeCreateThrows)
{
    EXPECT_THROW(FastAlloc::Alloc(16), Exception);
}

// The log file is created by static initialisation; when that fails the process
// leaves with status 3 and prints nothing. Re-run this program in a directory
// where "log.txt" is a directory and cannot be opened for writing.
TEST(LogStartUp, CannotCreateLogEndsWithStatus3)
{
    const fs::path dir = fs::temp_directory_path() / ("log_startup_" + std::to_string(::getpid()));
    fs::create_directories(dir / "log.txt");
    const fs::path errPath = dir / "stderr.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(100);
        std::FILE* err = std::freopen(errPath.c_str(), "w", stderr);
        if (!err) ::_exit(101);
        ::execl("/proc/self/exe", "fastalloc_test", "--gtest_list_tests", static_cast<char*>(nullptr));
        ::_exit(102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(ReadFile(errPath), "");
    fs::remove_all(dir);
}

TEST(LogStartUp, PrintfFlushesEveryCall)
{
    const fs::path path = fs::temp_directory_path() / ("log_flush_" + std::to_string(::getpid()) + ".txt");
    ASSERT_TRUE(logFile.Reopen(path.c_str()));
    logFile.Printf("%4d|%5d\n", 32, 7);
    EXPECT_EQ(ReadFile(path), "  32|    7\n"); // visible before any close
    logFile.Printf("x");
    EXPECT_EQ(ReadFile(path), "  32|    7\nx");
    fs::remove(path);
}
