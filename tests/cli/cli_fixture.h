// Runs the built pagevane-convert in a fresh folder per test.
#pragma once

#include <gtest/gtest.h>
#include <tiffio.h>

#include <filesystem>
#include <string>

#include "support.h"

namespace cli_testing {

namespace ts = testing_support;
namespace fs = std::filesystem;

class CliTest : public ::testing::Test {
protected:
    struct Run {
        int status;
        std::string out, err;
    };

    // Runs the converter in the test's folder; output split by stream.
    Run run(const std::string& args) {
        const std::string errFile = ts::quote(dir / "stderr.txt");
        const ts::CommandResult r =
            ts::runCommand("(cd " + ts::quote(dir.path()) + " && " + PAGEVANE_CLI + " " + args + " 2>" + errFile + ")");
        Run result{r.status, r.output, ts::readFile(dir / "stderr.txt")};
        fs::remove(dir / "stderr.txt");
        return result;
    }

    // Both streams in the order they were written.
    ts::CommandResult runMerged(const std::string& args) {
        return ts::runCommand("(cd " + ts::quote(dir.path()) + " && " + PAGEVANE_CLI + " " + args + ")");
    }

    // A one-page 1-bit TIFF of the given size.
    void tiff(const fs::path& relative, std::uint32_t width = 16, std::uint32_t height = 8) {
        fs::create_directories((dir / relative.string()).parent_path());
        ts::writeTiff(dir / relative.string(),
                      {ts::patternPage(width, height, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)});
    }

    ts::TempDir dir;
};

}  // namespace cli_testing
