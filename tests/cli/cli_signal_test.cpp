// SIGINT and SIGTERM during a batch: no partial PDF, no temporary file, the
// lines of files already done, and an exit status of the signal's own. The
// batch is held mid-file by its own progress lines: standard error is a pipe
// the test reads only after signalling, so the converter waits in a page's
// progress line until then, and its next write finds the stop.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "json_reader.h"
#include "support.h"

extern char** environ;

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::CliTest;
using cli_testing::Json;
using cli_testing::JsonReader;

namespace {

// Long enough to convert that a reader gone away is seen before it ends,
// yet small on disk: rows of a ramp, Deflate-compressed.
constexpr std::uint32_t kBigSide = 16000;
// How long to wait for the converter to reach a file before giving up.
constexpr auto kGiveUp = std::chrono::seconds(120);
// Pages enough that their progress lines fill a pipe long before the last.
constexpr std::size_t kManyPages = 300;

void writeManyPages(const fs::path& path) {
    std::vector<ts::PageSpec> pages(kManyPages, ts::patternPage(8, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE));
    ts::writeTiff(path, pages);
}

// A pipe for the child's standard error, read by the test when it chooses.
class HeldPipe {
public:
    HeldPipe() {
        if (pipe(fds_) != 0) fds_[0] = fds_[1] = -1;
        // The smallest size (a memory page), whatever the system's default:
        // a few dozen progress lines fill it.
        fcntl(fds_[1], F_SETPIPE_SZ, 4096);
    }
    ~HeldPipe() {
        for (int fd : fds_)
            if (fd >= 0) close(fd);
    }
    int writeEnd() const { return fds_[1]; }
    void closeWriteEnd() {
        close(fds_[1]);
        fds_[1] = -1;
    }

    // Waits until the pipe is all but full: the writer is then held in a
    // write. False when it never fills.
    bool waitUntilFull() const {
        const int capacity = fcntl(fds_[0], F_GETPIPE_SZ);
        const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
        while (std::chrono::steady_clock::now() < deadline) {
            int queued = 0;
            if (ioctl(fds_[0], FIONREAD, &queued) == 0 && queued + 512 > capacity) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Everything written until the writer closes its end.
    std::string drain() const {
        std::string text;
        char buffer[4096];
        for (ssize_t n; (n = read(fds_[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
        return text;
    }

private:
    int fds_[2];
};

void writeBigTiff(const fs::path& path) {
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(path.c_str(), "w"), TIFFClose);
    ASSERT_TRUE(tif);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, kBigSide);
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, kBigSide);
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
    TIFFSetField(tif.get(), TIFFTAG_ZIPQUALITY, 1);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 256);
    std::vector<std::uint8_t> row(kBigSide);
    for (std::uint32_t x = 0; x < kBigSide; ++x) row[x] = static_cast<std::uint8_t>(x / 3);
    for (std::uint32_t y = 0; y < kBigSide; ++y) ASSERT_EQ(TIFFWriteScanline(tif.get(), row.data(), y, 0), 1);
}

// A named temporary PDF (".<name>.<n>.part") anywhere under folder.
bool hasPartFile(const fs::path& folder) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".part") return true;
    return false;
}

// The converter as a child in its own process group, with standard output
// and standard error in files (standard output on stdoutFd when given).
class Child {
public:
    Child(const fs::path& workDir, const std::vector<std::string>& args, int stdoutFd = -1, int stderrFd = -1) {
        std::vector<std::string> argv{PAGEVANE_CLI};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> pointers;
        for (std::string& a : argv) pointers.push_back(a.data());
        pointers.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());
        if (stdoutFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (stderrFd >= 0)
            posix_spawn_file_actions_adddup2(&actions, stderrFd, STDERR_FILENO);
        else
            posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGTERM);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setpgroup(&attributes, 0);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
        if (posix_spawn(&pid_, argv[0].c_str(), &actions, &attributes, pointers.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (pid_ > 0 && !status_) {
            kill(-pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }

    // Polls until the child has file open, that is, is converting it (its
    // output may be a file without a name, so the input is the sign); false
    // when the child ended first or never got there.
    bool waitUntilConverting(const fs::path& file) {
        const fs::path wanted = fs::canonical(file);
        const fs::path fds = "/proc/" + std::to_string(pid_) + "/fd";
        const auto deadline = std::chrono::steady_clock::now() + kGiveUp;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ec;
            for (fs::directory_iterator it(fds, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code linkError;
                if (fs::read_symlink(it->path(), linkError) == wanted) return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                status_ = status;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    void signalGroup(int signal) const { kill(-pid_, signal); }

    // The exit status, or -1 when the child did not exit normally.
    int wait() {
        if (!status_) {
            int status = 0;
            waitpid(pid_, &status, 0);
            status_ = status;
        }
        return WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1;
    }

    // The signal that ended the child, 0 when it exited.
    int endingSignal() {
        wait();
        return WIFSIGNALED(*status_) ? WTERMSIG(*status_) : 0;
    }

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace

class CliSignalTest : public CliTest {};

TEST_F(CliSignalTest, SignalStopsTheConversionAndLeavesNoTemporaryFile) {
    writeManyPages(dir / "many.tif");
    struct Case {
        int signal;
        int status;
    } cases[] = {{SIGTERM, 143}, {SIGINT, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        HeldPipe err;
        Child child(dir.path(), {"--progress", "json", "many.tif"}, -1, err.writeEnd());
        err.closeWriteEnd();
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(err.waitUntilFull()) << "the converter's progress lines fill the pipe";
        child.signalGroup(c.signal);
        const std::string progress = err.drain();
        EXPECT_EQ(child.wait(), c.status);
        EXPECT_EQ(progress.find("\"page\":" + std::to_string(kManyPages) + ","), std::string::npos)
            << "stopped before the last page";
        EXPECT_FALSE(hasPartFile(dir.path()));
        EXPECT_FALSE(fs::exists(dir / "many.pdf"));
        EXPECT_EQ(ts::readFile(dir / "stdout.txt"), "") << "no line for a file stopped midway";
    }
}

TEST_F(CliSignalTest, StoppedBatchKeepsFinishedLinesAndResumes) {
    for (const char* name : {"a.tif", "b.tif", "c.tif", "d.tif", "e.tif"}) tiff(std::string("in/") + name);
    writeManyPages(dir / "in" / "c2.tif");  // between c and d
    {
        HeldPipe err;
        Child child(dir.path(), {"-j", "1", "--progress", "json", "--report", "report.jsonl", "in"}, -1, err.writeEnd());
        err.closeWriteEnd();
        ASSERT_TRUE(child.started());
        ASSERT_TRUE(err.waitUntilFull()) << "the converter's progress lines fill the pipe";
        child.signalGroup(SIGINT);
        const std::string progress = err.drain();
        EXPECT_EQ(child.wait(), 130);
        EXPECT_TRUE(progress.ends_with("pagevane-convert: stopped after 3 of 6 files (0 failed); finished PDFs kept\n"))
            << progress.substr(progress.size() - std::min<std::size_t>(progress.size(), 300));
    }
    EXPECT_EQ(ts::readFile(dir / "stdout.txt"), "a.pdf - Success\nb.pdf - Success\nc.pdf - Success\n");
    EXPECT_FALSE(hasPartFile(dir / "in"));
    EXPECT_FALSE(fs::exists(dir / "in" / "c2.pdf"));
    EXPECT_FALSE(fs::exists(dir / "in" / "d.pdf")) << "no file starts after the signal";

    // The report has every file that ended, the stopped one as cancelled.
    std::vector<std::string> statuses;
    const std::string report = ts::readFile(dir / "report.jsonl");
    for (std::size_t at = 0; at < report.size();) {
        const std::size_t end = report.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "every line complete";
        const Json line = JsonReader::parse(std::string_view(report).substr(at, end - at));
        statuses.push_back(fs::path(line["input"].string).filename().string() + " " + line["status"].string);
        at = end + 1;
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"a.tif success", "b.tif success", "c.tif success",
                                                  "c2.tif cancelled"}));

    const Run resumed = run("-j 1 --skip-existing in");
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out,
              "a.pdf - Skipped\nb.pdf - Skipped\nc.pdf - Skipped\nc2.pdf - Success\nd.pdf - Success\n"
              "e.pdf - Success\n");
    EXPECT_EQ(ts::qpdfProblems(dir / "in" / "c2.pdf"), "");
}

TEST_F(CliSignalTest, ReaderGoneStopsTheBatchWithoutLeftovers) {
    tiff("a.tif");
    writeBigTiff(dir / "big.tif");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody will read the lines
    Child child(dir.path(), {"-j", "2", "a.tif", "big.tif"}, fds[1]);
    close(fds[1]);
    ASSERT_TRUE(child.started());
    // As GNU tools end under "| head": by SIGPIPE (status 141 in a shell), quietly.
    EXPECT_EQ(child.endingSignal(), SIGPIPE);
    const std::string err = ts::readFile(dir / "stderr.txt");
    EXPECT_EQ(err, "");
    EXPECT_FALSE(hasPartFile(dir.path()));
    EXPECT_FALSE(fs::exists(dir / "big.pdf")) << "the batch stops at the first line it cannot write";
}
