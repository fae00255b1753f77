// Runs a program in a process of its own, with a time limit, so that a crash
// or a hang in it becomes a result for its caller instead of the caller's end.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace corpus {

struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int exitCode = -1;  // valid when exited
    int signal = 0;     // the signal that ended it, 0 when it exited
    bool exited() const { return started && !timedOut && signal == 0; }
};

// Runs argv[0] (a path, not looked up on PATH) with standard output and
// standard error sent to the given files. Past the limit the child's whole
// process group is killed.
ChildResult runChild(const std::vector<std::string>& argv, const std::filesystem::path& stdoutPath,
                     const std::filesystem::path& stderrPath, std::chrono::seconds limit);

std::string readFile(const std::filesystem::path& path);

// What a finished child looks like in a report: "exit 3", "signal 11 (...)",
// "no end after 60 s".
std::string describe(const ChildResult& result, std::chrono::seconds limit);

}  // namespace corpus
