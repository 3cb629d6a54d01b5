// What the platform seam answers the programs decide by: whether a range of
// a file is in the page cache (asked by cachestat, and through mincore
// where the kernel lacks it), and waits on several descriptors at once.
#include "linux_calls.h"
#include "platform_devices.h"
#include "platform_interrupts.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>

namespace
{

// The fault that takes cachestat away, as from a kernel before Linux 6.5
// (see fault_shim.cpp).
constexpr const char *NO_CACHESTAT = "PAIRRIP_FAULT_NO_CACHESTAT";

// range_in_memory of ranges of a file whose first pages were written (so
// they are in the cache) and whose next ones are a hole never read.
void check_ranges_in_memory()
{
    const TEMP_DIR dir;
    const auto page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t written = 16 * page;
    const int fd = open((dir.path + "/file").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(64 * page)), 0);
    const std::string bytes(written, 'x');
    ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(written));
    const struct {
        const char *what;
        std::uint64_t offset;
        std::uint64_t size;
        bool in_memory;
    } cases[] = {
        {"the bytes written", 0, written, true},
        {"within a page", 100, 10, true},
        {"across two pages", page / 2, page, true},
        {"the last byte written", written - 1, 1, true},
        {"no bytes", written, 0, true},
        {"one byte more", 0, written + 1, false},
        {"the last byte written and the hole's first", written - 1, 2, false},
        {"the hole", written, page, false},
        {"a page in the hole", 32 * page + 5, 1, false},
        {"past the end of the file", 128 * page, page, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(range_in_memory(fd, c.offset, c.size), c.in_memory);
    }
    close(fd);
}

TEST(PageCache, RangeIsInMemoryWhenEveryPageOfItIs)
{
    check_ranges_in_memory();
}

// The same answers where the kernel has no cachestat: this test once more,
// in a run of its own with the fault library taking the call away.
TEST(PageCache, WithoutCachestatTheSameRangesAreInMemory)
{
    if (std::getenv(NO_CACHESTAT)) {
        // The fault is there: cachestat fails as on an older kernel.
        errno = 0;
        EXPECT_EQ(syscall(CACHESTAT_CALL, -1, nullptr, nullptr, 0), -1);
        ASSERT_EQ(errno, ENOSYS);
        check_ranges_in_memory();
        return;
    }
    const TEMP_DIR dir;
    const std::string test =
        std::string(testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()) +
        "." + testing::UnitTest::GetInstance()->current_test_info()->name();
    const RUN_RESULT run = run_program("/proc/self/exe", {"--gtest_filter=" + test}, dir.path,
                                       with_faults({std::string(NO_CACHESTAT) + "=1"}));
    EXPECT_EQ(run.status, 0) << run.output << run.errors;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
}

TEST(WaitForInput, EndsForTheFirstReadyDescriptorAndARaisedFlagStaysSo)
{
    WAKE_FLAG first;
    WAKE_FLAG second;
    ASSERT_TRUE(open_wake_flag(first));
    ASSERT_TRUE(open_wake_flag(second));
    const std::array<int, 2> both = {first.input, second.input};
    raise_wake_flag(second);
    EXPECT_EQ(wait_for_input(both), 1);
    EXPECT_EQ(wait_for_input(both), 1); // still raised
    raise_wake_flag(first);
    EXPECT_EQ(wait_for_input(both), 0); // both: the first in order
    close_wake_flag(first);
    close_wake_flag(second);
    EXPECT_EQ(first.input, -1);
}

void ignore_signal(int) {}

TEST(WaitForInput, SignalTakenAsInputComesThroughItsDescriptorAndIsGivenBack)
{
    // A handler meanwhile: a signal that the seam failed to take must not
    // end the tests.
    struct sigaction handled = {};
    handled.sa_handler = ignore_signal;
    struct sigaction before = {};
    ASSERT_EQ(sigaction(SIGUSR1, &handled, &before), 0);
    const std::array<int, 1> signals = {SIGUSR1};
    SIGNALS_AS_INPUT taken;
    ASSERT_TRUE(take_signals_as_input(signals, taken));
    ASSERT_EQ(raise(SIGUSR1), 0);
    const std::array<int, 1> waited = {taken.input};
    EXPECT_EQ(wait_for_input(waited), 0);
    EXPECT_EQ(read_signal_input(taken), SIGUSR1);
    give_back_signals(taken);
    sigset_t mask;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mask), 0);
    EXPECT_FALSE(sigismember(&mask, SIGUSR1));
    EXPECT_EQ(taken.input, -1);
    sigaction(SIGUSR1, &before, nullptr);
}

} // namespace
