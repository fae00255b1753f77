// The Windows build's own checks, run under Wine by scripts/windows/test:
// the golden files byte for byte, names in any script and past MAX_PATH
// through the engine and the CLI (lists and output folders too), names that
// differ only in case, the atomic replacement of an existing PDF, a PDF
// another program holds open, and the output folder held for a run.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "golden_cases.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/platform.h"
#include "support.h"
#include "sys/sys_files.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using namespace pagevane;

namespace {

constexpr std::time_t kFixedTime = 1491506895;

Outcome convert(const fs::path& tiff, const fs::path& pdf = {}) {
    ConversionRequest request;
    request.input = tiff;
    request.output = pdf;
    request.options.profile = OutputProfile::Classic;  // the reference files are the classic bytes
    request.options.creationTime = kFixedTime;
    return convertFile(request);
}

std::vector<ts::PageSpec> twoPages() {
    return {ts::patternPage(100, 30, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4),
            ts::patternPage(25, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW)};
}

// Everything in the folder whose name ends in ".part": a temporary left over.
std::vector<fs::path> leftovers(const fs::path& folder) {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == L".part") found.push_back(e.path());
    return found;
}

// The absolute \\?\ form, which every call takes at any length: for making
// fixtures where the code under test gets the plain form.
fs::path extended(const fs::path& p) {
    return fs::path(L"\\\\?\\" + fs::absolute(p).wstring());
}

struct CliRun {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;  // standard output and error
};

// pagevane-convert with arguments that CreateProcessW passes as UTF-16.
CliRun runCli(const std::vector<std::wstring>& args, const fs::path& workDir) {
    const char* cli = std::getenv("PAGEVANE_CLI");
    std::wstring command = L"\"" + pathFromUtf8(cli ? cli : "pagevane-convert.exe").wstring() + L"\"";
    for (const std::wstring& a : args) command += L" \"" + a + L"\"";
    const fs::path log = workDir / L"cli-output.txt";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileW(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOW start{};
    start.cb = sizeof start;
    start.dwFlags = STARTF_USESTDHANDLES;
    start.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    start.hStdOutput = out;
    start.hStdError = out;
    PROCESS_INFORMATION process{};
    CliRun run;
    if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &start, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(out);
    run.output = ts::readFile(log);
    return run;
}

}  // namespace

// The classic profile's bytes on Windows are the reference files' bytes.
TEST(WindowsBuild, MatchesTheReferenceFilesByteForByte) {
    const char* goldenDir = std::getenv("PAGEVANE_GOLDEN_DIR");
    ASSERT_NE(goldenDir, nullptr);
    ts::TempDir dir;
    for (const golden::GoldenCase& c : golden::goldenCases()) {
        SCOPED_TRACE(c.name);
        const fs::path tiff = dir / (std::string(c.name) + ".tif");
        ts::writeTiff(tiff, c.pages);
        const Outcome outcome = convert(tiff, dir / (std::string(c.name) + ".pdf"));
        ASSERT_TRUE(outcome.success) << outcome.errorText << " " << outcome.cause;
        const fs::path reference = pathFromUtf8(goldenDir) / (std::string(c.name) + ".pdf");
        ASSERT_TRUE(fs::exists(reference));
        EXPECT_EQ(golden::maskInfo(ts::readFile(outcome.output)), golden::maskInfo(ts::readFile(reference)));
    }
}

// Names outside any ANSI code page, through the engine and the CLI: the PDF
// lands beside the input under the input's name, with the same pages as an
// ASCII-named copy, and the CLI's log line names it in UTF-8.
TEST(WindowsBuild, ConvertsNamesInAnyScript) {
    ts::TempDir dir;
    ts::writeTiff(dir / "plain.tif", twoPages());
    const Outcome plain = convert(dir / "plain.tif");
    ASSERT_TRUE(plain.success) << plain.errorText << " " << plain.cause;
    const std::string plainBytes = golden::maskInfo(ts::readFile(plain.output));

    const std::wstring stems[] = {L"\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",  // Greek
                                  L"\u65e5\u672c\u8a9e\u306e\u6587\u66f8",              // Japanese
                                  L"\U0001F4C4 scan",                                   // emoji
                                  L"na\u00efve caf\u00e9 \u0444\u0430\u043a\u0441"};   // Latin, Cyrillic
    for (const std::wstring& stem : stems) {
        const fs::path tiff = dir.path() / (stem + L".tif");
        const fs::path pdf = dir.path() / (stem + L".pdf");
        SCOPED_TRACE(pathToUtf8(tiff));
        ts::writeTiff(tiff, twoPages());

        const Outcome viaEngine = convert(tiff);
        ASSERT_TRUE(viaEngine.success) << viaEngine.errorText << " " << viaEngine.cause;
        EXPECT_EQ(viaEngine.output, pdf);
        EXPECT_EQ(golden::maskInfo(ts::readFile(pdf)), plainBytes);
        fs::remove(pdf);

        const CliRun viaCli = runCli({L"--classic", tiff.wstring()}, dir.path());
        EXPECT_EQ(viaCli.exitCode, 0u) << viaCli.output;
        ASSERT_TRUE(fs::exists(pdf)) << viaCli.output;
        EXPECT_EQ(golden::maskInfo(ts::readFile(pdf)), plainBytes);
        EXPECT_NE(viaCli.output.find(pathToUtf8(pdf.filename()) + " - Success"), std::string::npos) << viaCli.output;
    }
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// A path of some 400 characters, given in its plain form: the engine and the
// CLI must reach it all the same.
TEST(WindowsBuild, ConvertsPathsPastMaxPath) {
    ts::TempDir dir;
    const std::wstring name = L"a folder with a rather long name, number ";
    const fs::path top = dir.path() / (name + L"0");
    fs::path folder = top;
    for (int i = 1; i < 8; ++i) folder /= name + std::to_wstring(i);
    ASSERT_GT(folder.wstring().size(), 320u);
    fs::create_directories(extended(folder));
    const fs::path tiff = folder / L"long \u00e9t\u00e9.tif";
    const fs::path pdf = folder / L"long \u00e9t\u00e9.pdf";
    ts::writeTiff(extended(tiff), twoPages());

    const Outcome viaEngine = convert(tiff);
    ASSERT_TRUE(viaEngine.success) << viaEngine.errorText << " " << viaEngine.cause;
    ASSERT_TRUE(fs::exists(extended(pdf)));
    fs::remove(extended(pdf));

    const CliRun viaCli = runCli({L"--classic", tiff.wstring()}, dir.path());
    EXPECT_EQ(viaCli.exitCode, 0u) << viaCli.output;
    EXPECT_TRUE(fs::exists(extended(pdf))) << viaCli.output;
    EXPECT_TRUE(leftovers(extended(folder)).empty());
    // The C library's calls behind TempDir's clean-up stop at MAX_PATH: a
    // try at the deep part first, whatever it leaves goes with the prefix.
    std::error_code ignored;
    fs::remove_all(extended(top), ignored);
}

// An existing PDF is replaced whole; one that is read-only, or that another
// program holds open as viewers do, is left as it was and the conversion
// says why. No temporary stays behind either way.
TEST(WindowsBuild, ReplacesTheTargetOnlyWhenItCan) {
    ts::TempDir dir;
    const fs::path tiff = dir / "in.tif";
    const fs::path pdf = dir / "in.pdf";
    ts::writeTiff(tiff, twoPages());

    ts::writeFile(pdf, "old");
    const Outcome replaced = convert(tiff, pdf);
    ASSERT_TRUE(replaced.success) << replaced.errorText << " " << replaced.cause;
    EXPECT_TRUE(ts::readFile(pdf).starts_with("%PDF-"));

    ts::writeFile(pdf, "old");
    const HANDLE viewer = CreateFileW(pdf.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
    const Outcome locked = convert(tiff, pdf);
    CloseHandle(viewer);
    EXPECT_FALSE(locked.success);
    EXPECT_EQ(locked.cause, "output is open in another program");
    EXPECT_EQ(ts::readFile(pdf), "old");

    ASSERT_TRUE(SetFileAttributesW(pdf.c_str(), FILE_ATTRIBUTE_READONLY));
    const Outcome readOnly = convert(tiff, pdf);
    SetFileAttributesW(pdf.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_FALSE(readOnly.success);
    EXPECT_EQ(readOnly.cause.rfind("output not writable: ", 0), 0u) << readOnly.cause;
    EXPECT_EQ(ts::readFile(pdf), "old");

    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// The output folder a run writes into is held: renaming it mid-run is
// refused while it is held; should the system allow it, the PDFs after the
// rename fail, and none lands under another name.
TEST(WindowsBuild, AnOutputFolderIsHeldForTheRun) {
    ts::TempDir dir;
    const fs::path out = dir / "out", moved = dir / "moved";
    fs::create_directory(out);
    std::vector<BatchItem> items;
    for (const char* name : {"a", "b", "c"}) {
        ts::writeTiff(dir / (std::string(name) + ".tif"), twoPages());
        items.push_back({pathToUtf8(dir / (std::string(name) + ".tif")), pathToUtf8(out / (std::string(name) + ".pdf")),
                         {}, nullptr, false});
    }
    bool renamed = false;
    std::vector<BatchResult> results(items.size());
    BatchHooks hooks;
    hooks.onFinish = [&](std::size_t i, const BatchResult& r) {
        results[i] = r;
        if (i == 0) renamed = MoveFileExW(extended(out).c_str(), extended(moved).c_str(), 0) != 0;
    };
    ConversionOptions options;
    runBatch(items, options, 1, hooks);
    EXPECT_EQ(results[0].status, ItemStatus::Success);
    for (std::size_t i = 1; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        if (renamed) {
            EXPECT_EQ(results[i].status, ItemStatus::Error);
            EXPECT_EQ(results[i].outcome.cause, "output folder moved or replaced during the run");
        } else {
            EXPECT_EQ(results[i].status, ItemStatus::Success) << results[i].outcome.cause;
        }
    }
    const fs::path held = renamed ? moved : out;
    EXPECT_TRUE(fs::exists(held / "a.pdf"));
    EXPECT_EQ(fs::exists(held / "b.pdf"), !renamed);
    EXPECT_TRUE(leftovers(held).empty());
    // Once the run is over, the folder is let go.
    EXPECT_TRUE(MoveFileExW(extended(held).c_str(), extended(dir / "after").c_str(), 0));
}

// PDFs in several folders are named by their paths in the CLI's log, with
// Windows' separators as they are (not escaped).
TEST(WindowsBuild, LogShowsWindowsPathsAsTheyAre) {
    ts::TempDir dir;
    fs::create_directories(dir / "one");
    fs::create_directories(dir / "two");
    ts::writeTiff(dir / "one" / "a.tif", twoPages());
    ts::writeTiff(dir / "two" / "a.tif", twoPages());
    const CliRun run = runCli({(dir / "one" / "a.tif").wstring(), (dir / "two" / "a.tif").wstring()}, dir.path());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    for (const char* folder : {"one", "two"}) {
        const std::string shown = pathToUtf8((dir / folder / "a.pdf").make_preferred());
        EXPECT_NE(run.output.find(shown + " - Success"), std::string::npos) << shown << "\n" << run.output;
    }
}

// Wine takes paths past MAX_PATH in their plain form, Windows does not: the
// form the engine hands to Windows' calls is checked here as text.
TEST(WindowsBuild, LongPathsTakeTheExtendedForm) {
    const std::wstring longName(300, L'x');
    struct Case {
        std::wstring given;
        std::wstring expected;
    } cases[] = {
        {L"C:\\short\\name.tif", L"C:\\short\\name.tif"},
        {L"C:\\data\\" + longName, L"\\\\?\\C:\\data\\" + longName},
        {L"C:/data/./sub/../" + longName, L"\\\\?\\C:\\data\\" + longName},
        {L"\\\\server\\share\\" + longName, L"\\\\?\\UNC\\server\\share\\" + longName},
        {L"\\\\?\\C:\\data\\" + longName, L"\\\\?\\C:\\data\\" + longName},
    };
    for (const Case& c : cases) EXPECT_EQ(sys_widePath(c.given), c.expected) << pathToUtf8(c.given);
}

// A list in UTF-8 with Windows' line ends, an output folder that does not
// exist yet, a report and a joined PDF, all outside the code page: the
// folder is made, every listed file's PDF lands in it, the report names the
// inputs in UTF-8 and the join is written where it was asked for.
TEST(WindowsBuild, ListsAndOutputFoldersInAnyScript) {
    ts::TempDir dir;
    const fs::path scans = dir.path() / L"\u03a3\u03b1\u03c1\u03ce\u03c3\u03b5\u03b9\u03c2";
    fs::create_directories(scans);
    const std::wstring stems[] = {L"\u00e9t\u00e9", L"\u6587\u66f8 \U0001F4C4"};
    std::string list;
    for (const std::wstring& stem : stems) {
        ts::writeTiff(scans / (stem + L".tif"), twoPages());
        list += pathToUtf8(scans / (stem + L".tif")) + "\r\n";
    }
    const fs::path listFile = dir.path() / L"list.txt";
    std::ofstream(listFile, std::ios::binary) << list;
    const fs::path out = dir.path() / L"\u51fa\u529b";

    const fs::path report = dir.path() / L"\u5831\u544a.json";

    const CliRun run = runCli(
        {L"--classic", L"--files-from", listFile.wstring(), L"-o", out.wstring(), L"--report", report.wstring()},
        dir.path());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    for (const std::wstring& stem : stems)
        EXPECT_TRUE(fs::exists(out / (stem + L".pdf"))) << pathToUtf8(stem) << "\n" << run.output;
    // JSON escapes no character above 0x7F: the names are there as UTF-8.
    EXPECT_NE(ts::readFile(report).find(pathToUtf8(stems[1] + L".pdf")), std::string::npos) << ts::readFile(report);

    const fs::path joined = out / L"\u7d50\u5408 \u03c3\u03cd\u03bd\u03bf\u03bb\u03bf.pdf";
    const CliRun join = runCli({L"--files-from", listFile.wstring(), L"--join", joined.wstring()}, dir.path());
    EXPECT_EQ(join.exitCode, 0u) << join.output;
    EXPECT_TRUE(fs::exists(joined)) << join.output;
    EXPECT_TRUE(leftovers(out).empty());
}

// Windows' names ignore case. a.tif and A.TIF are one file, converted once;
// b.tif and B.tiff are two files whose PDFs (b.pdf, B.pdf) would be one, so
// the second fails rather than replace the first's PDF.
TEST(WindowsBuild, NamesThatDifferOnlyInCaseAreOneFile) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", twoPages());
    const CliRun once = runCli({L"--classic", (dir / "a.tif").wstring(), (dir / "A.TIF").wstring()}, dir.path());
    EXPECT_EQ(once.exitCode, 0u) << once.output;
    EXPECT_NE(once.output.find(" - Skipped"), std::string::npos) << once.output;

    ts::writeTiff(dir / "b.tif", twoPages());
    ts::writeTiff(dir / "B.tiff", twoPages());
    const CliRun clash = runCli({L"--classic", (dir / "b.tif").wstring(), (dir / "B.tiff").wstring()}, dir.path());
    EXPECT_EQ(clash.exitCode, 1u) << clash.output;
    EXPECT_NE(clash.output.find("already taken"), std::string::npos) << clash.output;
    EXPECT_TRUE(leftovers(dir.path()).empty());
}

// --exclude takes shell patterns; letters match either case, as Windows'
// names do.
TEST(WindowsBuild, ExcludePatternsIgnoreCase) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    } cases[] = {
        {"*.tif", "SCAN.TIF", true},  {"draft?", "DRAFT1", true},    {"draft?", "draft12", false},
        {"[a-c]*", "B.tif", true},    {"[!a-c]*", "b.tif", false},   {"*x*", "abc", false},
        {"[unclosed", "[unclosed", true}, {"*", "", true},           {"", "a", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sys_matchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;

    ts::TempDir dir;
    ts::writeTiff(dir / "keep.tif", twoPages());
    ts::writeTiff(dir / "Draft-1.TIF", twoPages());
    const CliRun run = runCli({L"--classic", L"--exclude", L"draft*", dir.path().wstring()}, dir.path());
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(fs::exists(dir / "keep.pdf")) << run.output;
    EXPECT_FALSE(fs::exists(dir / "Draft-1.pdf")) << run.output;
}
