// Where a PDF goes while it is being written.
#pragma once

#include <filesystem>
#include <string>

#include "pdf/pdf_output.h"

namespace pagevane {

// Regular files (and names not taken yet) get a temporary sibling that
// replaces the target only once the whole file is written; devices and pipes
// are written to directly. A target left uncommitted is removed on
// destruction.
class OutputTarget {
public:
    explicit OutputTarget(std::filesystem::path target) : target_(std::move(target)) {}
    OutputTarget(const OutputTarget&) = delete;
    OutputTarget& operator=(const OutputTarget&) = delete;
    ~OutputTarget() { discard(); }

    // Null on failure, with the reason in error().
    FileHandle open();
    // Puts the finished file in place of the target.
    bool commit();
    void discard();

    // The system's description of the last failure, or a fixed text.
    const std::string& error() const { return error_; }

private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string error_;
};

}  // namespace pagevane
