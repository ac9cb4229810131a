#include <gtest/gtest.h>
#include <signal.h>

#include "app/shell/TerminationSignals.hpp"

namespace quillmarsh {
namespace {

// Each signal reaches the pipe, in order, and the process goes on.
TEST(TerminationSignals, SignalsBecomeQuitRequestsInThePipe) {
    ASSERT_TRUE(TerminationSignals::install());
    EXPECT_FALSE(TerminationSignals::take());
    ASSERT_EQ(::raise(SIGTERM), 0);
    ASSERT_EQ(::raise(SIGINT), 0);
    EXPECT_EQ(TerminationSignals::take(), SIGTERM);
    EXPECT_EQ(TerminationSignals::take(), SIGINT);
    EXPECT_FALSE(TerminationSignals::take());
    EXPECT_EQ(TerminationSignals::name(SIGTERM), "SIGTERM");
    TerminationSignals::uninstall();

    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
}  // namespace quillmarsh
