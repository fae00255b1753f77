// Every file of the third-party corpus through the converter. The binary is
// also its own helper: run with --convert or --check-pages it does one file's
// work in a process of its own, so that a crash or hang is caught per file.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <thread>

#include "catalog.h"
#include "corpus_run.h"
#include "made_shapes.h"
#include "page_check.h"
#include "pagevane/convert.h"

namespace fs = std::filesystem;

namespace {

// Does the work of --convert inside the child. Standard output carries the result that convert in
// the parent parses, so libtiff's messages go to standard error, and the exit status tells success
// from refusal.
int convertOne(const char* input, const char* output) {
    pagevane::ConversionOptions options;
    options.onTiffMessage = [](const pagevane::TiffMessage& m) {
        std::fprintf(stderr, "libtiff %s: %s: %s\n", m.kind == pagevane::TiffMessageKind::Error ? "error" : "warning",
                     m.module.c_str(), m.text.c_str());
    };
    options.creationTime = 0;
    // The same corpus, the same oracles, for each output profile.
    const char* profile = std::getenv("PAGEVANE_CORPUS_PROFILE");
    // Only the exact value "compact" selects that profile; unset or anything else means Classic.
    // Children inherit the environment, so setting it for the main run reaches every conversion.
    const bool compact = profile && std::string(profile) == "compact";
    options.profile = compact ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
    char errorText[pagevane::kErrorTextSize] = {};
    if (pagevane::TiffToPdf(errorText, input, output, options)) {
        std::printf("converted\n");
        return 0;
    }
    // The "refused" and tab must match the prefix the parent looks for, or the error text is lost
    // and reported as a fault.
    std::printf("refused\t%s\n", errorText);
    return corpus::kRefusedExit;
}

struct Settings {
    fs::path corpus;
    fs::path known;
    fs::path summary;
    corpus::RunSettings run;
};

// Filled by the environment before the tests run; read by each file's test.
std::map<std::string, corpus::FileResult> g_results;
// Relative path to the reason why its faults are tolerated.
std::map<std::string, std::string> g_known;
// Non-empty means nothing was converted; each file's test then fails with this text.
std::string g_setupProblem;

// Does the whole corpus run before the first test, which lets runCorpus work in parallel although
// GoogleTest runs tests one by one. The tests themselves only look up their result.
class CorpusRun : public testing::Environment {
public:
    CorpusRun(Settings settings, std::vector<corpus::CorpusFile> files)
        : settings_(std::move(settings)), files_(std::move(files)) {}

    void SetUp() override {
        // Only these two tools are required; the others may stay empty and are passed on as they
        // are. If both are missing, the message names pdfimages, the later one.
        for (const auto& tool : {settings_.run.tools.qpdf, settings_.run.tools.pdfimages})
            if (tool.empty() || !fs::exists(tool)) g_setupProblem = "oracle tool missing (qpdf and poppler-utils are needed): '" + tool + "'";
        if (!g_setupProblem.empty()) return;
        g_known = corpus::readKnownDifferences(settings_.known);

        // Only the files whose tests were selected, so that a filter makes a
        // quick rerun of one file.
        std::set<std::string> selected;
        // GoogleTest has applied its filter by the time environments are set up, so should_run()
        // is final. The value parameter is the relative path that main registered, which ties a
        // test to its file.
        const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
        for (int i = 0; i < unit.total_test_suite_count(); ++i) {
            const testing::TestSuite& suite = *unit.GetTestSuite(i);
            for (int j = 0; j < suite.total_test_count(); ++j)
                if (suite.GetTestInfo(j)->should_run() && suite.GetTestInfo(j)->value_param())
                    selected.insert(suite.GetTestInfo(j)->value_param());
        }
        std::vector<corpus::CorpusFile> chosen;
        for (const auto& f : files_)
            if (selected.count(f.relpath)) chosen.push_back(f);

        fs::create_directories(settings_.run.workDir);
        const auto results = corpus::runCorpus(chosen, settings_.run);
        for (const auto& r : results) g_results[r.file.relpath] = r;
        const std::string summary = corpus::summarize(results, g_known);
        std::cout << summary << std::flush;
        if (!settings_.summary.empty()) {
            std::ofstream(settings_.summary) << summary;
            std::cout << "\nSummary written to " << settings_.summary.string() << "\n";
        }
    }

private:
    Settings settings_;
    std::vector<corpus::CorpusFile> files_;
};

class CorpusFileTest : public testing::Test {
public:
    explicit CorpusFileTest(std::string relpath) : relpath_(std::move(relpath)) {}

    void TestBody() override {
        ASSERT_TRUE(g_setupProblem.empty()) << g_setupProblem;
        const auto found = g_results.find(relpath_);
        ASSERT_NE(found, g_results.end()) << "no result for " << relpath_;
        const corpus::FileResult& r = found->second;
        // Comes before the known list is consulted, so a known file without faults passes instead
        // of being skipped.
        if (r.faults.empty()) return;
        const auto known = g_known.find(relpath_);
        std::string all;
        for (const auto& f : r.faults) all += "\n  " + f;
        // GTEST_SKIP returns from this function, so the failure below is reached only for faults
        // not listed as known.
        if (known != g_known.end()) GTEST_SKIP() << "known difference (" << known->second << "):" << all;
        ADD_FAILURE() << relpath_ << all;
    }

private:
    std::string relpath_;
};

// Makes a name GoogleTest accepts and keeps it unique through used. "a/b.tif" becomes "a_b_tif";
// "a-b.tif" would become the same and so gets "a_b_tif_2", the next one "_3".
std::string testName(const std::string& relpath, std::set<std::string>& used) {
    std::string name;
    for (char c : relpath) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    std::string unique = name;
    for (int n = 2; !used.insert(unique).second; ++n) unique = name + "_" + std::to_string(n);
    return unique;
}

const char* argument(int argc, char** argv, const std::string& flag, const char* fallback) {
    // Stops one short of the end, so a flag given last without a value yields the fallback and
    // never reads past argv.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] == flag) return argv[i + 1];
    return fallback;
}

unsigned envNumber(const char* name, unsigned fallback) {
    const char* v = std::getenv(name);
    // Unset, non-numeric, zero and negative values all end in the fallback, while "8x" reads as 8.
    const long n = v ? std::strtol(v, nullptr, 10) : 0;
    return n > 0 ? static_cast<unsigned>(n) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    // The helper modes come before GoogleTest starts, so that standard output holds nothing but
    // the result the parent reads.
    if (argc == 4 && std::string(argv[1]) == "--convert") return convertOne(argv[2], argv[3]);
    if (argc == 11 && std::string(argv[1]) == "--check-pages") {
        const corpus::FileCheck check =
            corpus::checkPages(argv[2], argv[3], argv[4], {argv[5], argv[6], argv[7], argv[8], argv[9], argv[10]});
        std::fputs(corpus::serialize(check).c_str(), stdout);
        return 0;
    }

    // Removes GoogleTest's own flags from argv, leaving the rest for argument() below.
    testing::InitGoogleTest(&argc, argv);
    Settings s;
    s.corpus = argument(argc, argv, "--corpus", "");
    s.known = argument(argc, argv, "--known", "");
    s.summary = argument(argc, argv, "--summary", "");
    // The children need a real path, since runChild does not search PATH and argv[0] may be a bare
    // name.
    s.run.self = fs::read_symlink("/proc/self/exe");
    s.run.workDir = argument(argc, argv, "--work", "corpus-work");
    s.run.tools = {argument(argc, argv, "--qpdf", ""),     argument(argc, argv, "--pdfimages", ""),
                   argument(argc, argv, "--jbig2dec", ""), argument(argc, argv, "--pdftoppm", ""),
                   argument(argc, argv, "--mutool", ""),   argument(argc, argv, "--gs", "")};
    s.run.limit = std::chrono::seconds(envNumber("PAGEVANE_CORPUS_TIMEOUT", 120));
    // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
    s.run.jobs = envNumber("PAGEVANE_CORPUS_JOBS", std::max(1u, std::thread::hardware_concurrency()));
    if (s.corpus.empty() || !fs::is_directory(s.corpus)) {
        std::fprintf(stderr, "usage: %s --corpus DIR [--known FILE] [--summary FILE] [--work DIR] --qpdf PATH --pdfimages PATH [--tiffcp PATH]\n",
                     argv[0]);
        return 2;
    }

    // What an earlier run kept of its failing files would mislead.
    std::error_code ignored;
    // A missing work directory gives an empty loop through the error code. Only names made of
    // digits, such as "0007", and the two named directories are removed; other content stays.
    for (const auto& entry : fs::directory_iterator(s.run.workDir, ignored))
        if (entry.path().filename().string().find_first_not_of("0123456789") == std::string::npos ||
            entry.path().filename() == "cmyk-behind-rgb" || entry.path().filename() == "made")
            fs::remove_all(entry.path(), ignored);
    auto files = corpus::listCorpus(s.corpus);
    // Has to follow the clean-up, which deletes this directory, and is given the list before any
    // made files join it.
    const auto made = corpus::cmykBehindRgb(files, s.run.workDir / "cmyk-behind-rgb", argument(argc, argv, "--tiffcp", ""));
    files.insert(files.end(), made.begin(), made.end());
    const auto shapes = corpus::madeShapes(s.run.workDir / "made");
    files.insert(files.end(), shapes.begin(), shapes.end());
    std::set<std::string> used;
    for (const auto& f : files) {
        // A copy for the lambda to keep, because files is moved away before the tests are created.
        const std::string relpath = f.relpath;
        testing::RegisterTest("Corpus", testName(relpath, used).c_str(), nullptr, relpath.c_str(), __FILE__, __LINE__,
                              [relpath]() -> testing::Test* { return new CorpusFileTest(relpath); });
    }
    // GoogleTest takes ownership of the environment and deletes it. s and files are moved from
    // here and must not be used afterwards.
    testing::AddGlobalTestEnvironment(new CorpusRun(std::move(s), std::move(files)));
    return RUN_ALL_TESTS();
}
