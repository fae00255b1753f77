// One pass over the corpus: every file converted in a child process under a
// time limit, its PDF checked by qpdf and its pages compared, then a summary.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog.h"
#include "page_check.h"

namespace corpus {

enum class Conversion { Converted, Refused, Crashed, Hung };

// The exit status of the converting child when the conversion gave an error
// text; 0 is success, anything else a crash (a sanitizer's report among them).
inline constexpr int kRefusedExit = 3;

struct FileResult {
    CorpusFile file;
    Conversion conversion = Conversion::Crashed;
    std::string conversionDetail;  // the error text, or how the child ended
    bool qpdfOk = false;
    std::string qpdfDetail;
    FileCheck check;               // pages compared (files libtiff reads only)
    std::vector<std::string> faults;  // why this file fails the test
};

struct RunSettings {
    std::filesystem::path self;     // this test binary, run again in child modes
    std::filesystem::path workDir;  // outputs of failing files are kept here
    Tools tools;
    std::chrono::seconds limit{120};  // per conversion; page checks get three times it
    unsigned jobs = 2;
};

std::vector<FileResult> runCorpus(const std::vector<CorpusFile>& files, const RunSettings& settings);

// The table per page kind, the broken files' outcomes and every fault.
std::string summarize(const std::vector<FileResult>& results, const std::map<std::string, std::string>& known);

}  // namespace corpus
