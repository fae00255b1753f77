// The --report file: one JSON object a line, one line per conversion, each
// written and flushed as its conversion ends, so a stopped batch leaves a
// report of everything it finished.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "pagevane/convert.h"

namespace pagevane::cli {

// text as a JSON string, quotes included. Control characters are escaped and
// bytes that are not UTF-8 become U+FFFD, so any file name gives valid JSON.
std::string jsonString(std::string_view text);

struct ReportEntry {
    std::vector<std::filesystem::path> inputs;  // one, or every input of a join
    bool joined = false;
    const char* status = "";
    const Outcome* outcome = nullptr;
};

class Report {
public:
    // Creates (or empties) the file, or writes to standard output for "-";
    // false with errno set when it cannot.
    bool open(const std::filesystem::path& path);

    // Writes one line; does nothing when no file is open.
    void write(const ReportEntry& entry);

    // The first write error (an errno value), 0 when none. Also closes.
    int finish();

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> file_;
    int error_ = 0;
};

// The JSON object of one entry, without its newline.
std::string reportLine(const ReportEntry& entry);

}  // namespace pagevane::cli
