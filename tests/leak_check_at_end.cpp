// In sanitizer builds, checks for leaks once every test has run, while the
// graphics driver is still loaded: at exit Mesa unloads it, and leaks it keeps
// could then no longer be told apart from ours.
#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>

namespace {

class LeakCheckAtEnd : public testing::Environment {
public:
    void TearDown() override { __lsan_do_leak_check(); }
};

const testing::Environment* const registered = testing::AddGlobalTestEnvironment(new LeakCheckAtEnd);

} // namespace
#endif
