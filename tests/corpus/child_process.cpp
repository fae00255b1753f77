/*
 * Starts a program with posix_spawn, its output sent to files, and waits for it under a deadline.
 * runChild sets up the streams and the process group, then hands the pid to waitUntil, which
 * either reaps the child or gives up. After a timeout runChild kills the group and reaps the child
 * itself. describe puts the resulting ChildResult into words, and readFile fetches what the child
 * wrote.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace corpus {
namespace {

// Waits for pid to end or the deadline to pass. A pidfd lets poll() wake on
// the child's end; where the kernel has none, short naps stand in.
bool waitUntil(pid_t pid, std::chrono::steady_clock::time_point deadline, int& status) {
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        // The child is asked about before the clock, so one that ended right at the deadline still
        // counts as ended.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid || (r < 0 && errno != EINTR)) {
            if (pidfd >= 0) close(pidfd);
            return r == pid;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            if (pidfd >= 0) close(pidfd);
            return false;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            // The cap of 1000 ms keeps the value within int even for a very long limit; the loop
            // then looks at the child and the clock again.
            poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left.count(), 20)));
        }
    }
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& stdoutPath,
                     const std::filesystem::path& stderrPath, std::chrono::seconds limit) {
    ChildResult result;
    std::vector<char*> args;
    // The pointers borrow from argv, which outlives the spawn call; the cast only suits the char*
    // array that posix_spawn takes.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads standard input gets end of file at once instead of waiting for a
    // terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // A group of its own, so that a timeout also ends what the child started.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means the child's own pid becomes the group id, which is what lets kill(-pid) below
    // reach the group.
    posix_spawnattr_setpgroup(&attr, 0);

    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return result;
    result.started = true;

    int status = 0;
    if (!waitUntil(pid, std::chrono::steady_clock::now() + limit, status)) {
        result.timedOut = true;
        kill(-pid, SIGKILL);
        // Reaps the killed child so that no zombie stays. The status is dropped, so a timeout
        // leaves signal at 0 and exitCode at -1.
        waitpid(pid, &status, 0);
        return result;
    }
    if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    else
        result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string describe(const ChildResult& result, std::chrono::seconds limit) {
    if (!result.started) return "could not be started";
    // Must come before the last line, which would call a timeout "exit -1".
    if (result.timedOut) return "no end after " + std::to_string(limit.count()) + " s";
    if (result.signal != 0) return "signal " + std::to_string(result.signal) + " (" + strsignal(result.signal) + ")";
    return "exit " + std::to_string(result.exitCode);
}

}  // namespace corpus
