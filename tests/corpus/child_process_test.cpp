// The corpus run trusts runChild to tell a crash or a hang from a refusal; a
// watchdog that failed quietly would let every such file pass.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <unistd.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

// One program to run and the ChildResult expected of it. The exitCode of -1 in rows that do not
// exit is never compared.
struct Case {
    const char* name;
    std::vector<std::string> argv;
    int limitSeconds;
    bool started, timedOut;
    int exitCode, signal;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RunChild : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/child-process-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_P(RunChild, TellsHowTheChildEnded) {
    const Case& c = GetParam();
    const corpus::ChildResult r =
        corpus::runChild(c.argv, dir_ / "out", dir_ / "err", std::chrono::seconds(c.limitSeconds));
    EXPECT_EQ(r.started, c.started);
    EXPECT_EQ(r.timedOut, c.timedOut);
    // Compared for timeouts too: the group dies by SIGKILL, yet the result must still say 0.
    EXPECT_EQ(r.signal, c.signal);
    if (c.started && !c.timedOut && c.signal == 0) {
        EXPECT_EQ(r.exitCode, c.exitCode);
    }
}

// Cases that end by themselves get 30 s, which they should never need; the hang gets 1 s, so it
// costs about a second instead of the 600 its sleep asks for. In the shell, $$ is its own pid, so
// the signal ends the very process runChild waits on.
INSTANTIATE_TEST_SUITE_P(
    Endings, RunChild,
    testing::Values(Case{"exit0", {"/bin/sh", "-c", "exit 0"}, 30, true, false, 0, 0},
                    Case{"exit3", {"/bin/sh", "-c", "exit 3"}, 30, true, false, 3, 0},
                    Case{"segv", {"/bin/sh", "-c", "kill -SEGV $$"}, 30, true, false, -1, SIGSEGV},
                    Case{"abort", {"/bin/sh", "-c", "kill -ABRT $$"}, 30, true, false, -1, SIGABRT},
                    // A shell waiting on a child of its own: the whole group must end.
                    Case{"hang", {"/bin/sh", "-c", "sleep 600 & wait"}, 1, true, true, -1, 0},
                    Case{"missing", {"/nonexistent/program"}, 30, false, false, -1, 0}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Each stream carries a different word, so swapped or merged streams would fail.
TEST(RunChildOutput, GoesToTheGivenFiles) {
    char pattern[] = "/tmp/child-process-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path dir = pattern;
    const auto r = corpus::runChild({"/bin/sh", "-c", "echo out; echo err >&2"}, dir / "o", dir / "e",
                                    std::chrono::seconds(30));
    EXPECT_TRUE(r.exited());
    EXPECT_EQ(corpus::readFile(dir / "o"), "out\n");
    EXPECT_EQ(corpus::readFile(dir / "e"), "err\n");
    fs::remove_all(dir);
}

}  // namespace
