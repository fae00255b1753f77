// "files done of total, current file" on a terminal; nothing when standard
// error is a file or pipe, where it would only be noise.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

#include "pagevane/convert.h"

namespace pagevane::cli {

class Progress {
public:
    Progress(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}

    void started(const std::filesystem::path& file) {
        current_ = escapeControlCharacters(file.filename().string());
        draw();
    }
    void finished() {
        ++done_;
        draw();
    }
    void clearLine() const {
        if (enabled_) std::fputs("\r\033[K", stderr);
    }
    void end() const {
        clearLine();
        std::fflush(stderr);
    }

private:
    void draw() const {
        if (!enabled_) return;
        std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", done_, total_, current_.c_str());
        std::fflush(stderr);
    }

    std::size_t total_;
    std::size_t done_ = 0;
    bool enabled_;
    std::string current_;
};

}  // namespace pagevane::cli
