/*
 * Converts each corpus file in a child process and gathers what went wrong in the faults of a
 * FileResult. runCorpus shares the files among worker threads; for each one processFile converts,
 * lets qpdf check a written PDF, and compares pages unless the file is marked broken. The order
 * matters, since the later steps read the outcome that convert has set. summarize works on the
 * finished results alone and builds the whole report as one string.
 */
#include "corpus_run.h"

#include <atomic>
#include <cstdio>
#include <iomanip>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"

namespace corpus {
namespace fs = std::filesystem;
namespace {

// Joins at most the given number of lines with " | ": four lines a, b, c, d and a count of 3 give
// "a | b | c". Empty text gives an empty string.
std::string firstLines(const std::string& text, int lines) {
    std::istringstream in(text);
    std::string line, out;
    while (lines-- > 0 && std::getline(in, line)) out += (out.empty() ? "" : " | ") + line;
    return out;
}

// The line that names what a sanitizer found, if it found anything.
std::string sanitizerReport(const std::string& err) {
    std::istringstream in(err);
    std::string line;
    // Only the first match is returned. The second pattern is there because UBSan's "runtime
    // error:" lines need not contain the word Sanitizer.
    while (std::getline(in, line))
        if (line.find("Sanitizer") != std::string::npos || line.find("runtime error:") != std::string::npos)
            return line;
    return {};
}

void convert(FileResult& r, const fs::path& dir, const fs::path& pdf, const RunSettings& s) {
    const ChildResult c = runChild({s.self.string(), "--convert", r.file.path.string(), pdf.string()},
                                   dir / "convert.out", dir / "convert.err", s.limit);
    const std::string out = readFile(dir / "convert.out");
    const std::string sanitizer = sanitizerReport(readFile(dir / "convert.err"));
    // Tested first, because a timed-out child is not exited() either and would otherwise be filed
    // as a crash.
    if (c.timedOut) {
        r.conversion = Conversion::Hung;
        r.conversionDetail = describe(c, s.limit);
        r.faults.push_back("conversion hangs: " + r.conversionDetail);
        return;
    }
    // Only 0 and kRefusedExit count as an orderly end. An exit status of 1, for instance, becomes
    // Crashed with the detail "exit 1", followed by the sanitizer's line if there is one.
    if (!c.exited() || (c.exitCode != 0 && c.exitCode != kRefusedExit)) {
        r.conversion = Conversion::Crashed;
        r.conversionDetail = describe(c, s.limit) + (sanitizer.empty() ? "" : ": " + sanitizer);
        r.faults.push_back("conversion crashes: " + r.conversionDetail);
        return;
    }
    // Some sanitizer reports let the program carry on and exit normally, so the report is a fault
    // of its own and leaves the outcome as the exit status gives it.
    if (!sanitizer.empty()) r.faults.push_back("sanitizer report: " + sanitizer);
    if (c.exitCode == 0) {
        r.conversion = Conversion::Converted;
        if (!fs::exists(pdf)) r.faults.push_back("success reported, but no PDF written");
        return;
    }
    r.conversion = Conversion::Refused;
    const std::string prefix = "refused\t";
    // rfind from position 0 is a prefix test. "refused\tbad tag\n" yields "bad tag" once the loop
    // below has cut the newline; output without the prefix yields an empty detail, which is a
    // fault.
    r.conversionDetail = out.rfind(prefix, 0) == 0 ? out.substr(prefix.size()) : std::string();
    while (!r.conversionDetail.empty() && (r.conversionDetail.back() == '\n' || r.conversionDetail.back() == ' '))
        r.conversionDetail.pop_back();
    if (r.conversionDetail.empty()) r.faults.push_back("conversion fails without an error text");
    // processFile empties the directory beforehand, so a PDF found here was written by this very
    // conversion.
    if (fs::exists(pdf)) r.faults.push_back("a failed conversion left a PDF behind");
}

void checkStructure(FileResult& r, const fs::path& dir, const fs::path& pdf, const RunSettings& s) {
    const ChildResult q = runChild({s.tools.qpdf, "--check", pdf.string()}, dir / "qpdf.out", dir / "qpdf.err", s.limit);
    // qpdf also exits non-zero when it has only warnings, so those fail the file as well.
    r.qpdfOk = q.exited() && q.exitCode == 0;
    if (!r.qpdfOk) {
        // Standard error goes first, so that its lines fill the three-line excerpt before those of
        // standard output.
        r.qpdfDetail = describe(q, s.limit) + ": " + firstLines(readFile(dir / "qpdf.err") + readFile(dir / "qpdf.out"), 3);
        r.faults.push_back("qpdf --check fails: " + r.qpdfDetail);
    }
}

bool firstPageCmyk(const FileCheck& check) {
    return !check.pages.empty() && check.pages[0].kind.rfind("separated", 0) == 0;
}

// Runs the page check in a child and adds faults by outcome: a converted file is judged on page
// count and pixels, a refused one on whether the refusal was justified. A crashed or hung
// conversion gains no fault from those two branches, as convert has already recorded one.
void comparePages(FileResult& r, const fs::path& dir, const fs::path& pdf, const RunSettings& s) {
    const bool converted = r.conversion == Conversion::Converted;
    const auto limit = s.limit * 3;
    // The arguments are positional and main expects exactly 11, the program name included. A file
    // that was not converted therefore passes an empty PDF path instead of leaving it out.
    const ChildResult c = runChild({s.self.string(), "--check-pages", r.file.path.string(),
                                    converted ? pdf.string() : std::string(), dir.string(), s.tools.qpdf,
                                    s.tools.pdfimages, s.tools.jbig2dec, s.tools.pdftoppm, s.tools.mutool, s.tools.gs},
                                   dir / "check.out", dir / "check.err", limit);
    if (!c.exited() || c.exitCode != 0) {
        r.faults.push_back("the page check itself failed (" + describe(c, limit) +
                           "): " + firstLines(readFile(dir / "check.err"), 3));
        return;
    }
    // The child prints its FileCheck as text on standard output; parse turns it back into a value
    // on this side.
    r.check = parse(readFile(dir / "check.out"));
    if (!r.check.problem.empty()) r.faults.push_back("page check: " + r.check.problem);
    if (converted) {
        if (r.check.problem.empty() && r.check.pdfPages != r.check.tiffPages)
            r.faults.push_back("the PDF has " + std::to_string(r.check.pdfPages) + " pages, the TIFF " +
                               std::to_string(r.check.tiffPages));
        // Only Mismatch is a fault; other verdicts just show up in the summary. The index counts
        // from 0, so index 0 is reported as page 1.
        for (const auto& p : r.check.pages)
            if (p.verdict == Verdict::Mismatch)
                r.faults.push_back("page " + std::to_string(p.index + 1) + " [" + p.kind + " -> " + p.pdfForm +
                                   "]: " + p.detail);
    } else if (r.conversion == Conversion::Refused && !r.check.pages.empty() && !firstPageCmyk(r.check)) {
        // A single page that libtiff cannot decode is enough to justify the refusal of the whole
        // file.
        bool allReadable = true;
        for (const auto& p : r.check.pages) allReadable = allReadable && p.verdict != Verdict::Unreadable;
        // libtiff reads the pages before a directory it cannot read (a loop,
        // a link past the end) and stops there; such a file fails by design.
        const bool brokenChain = r.conversionDetail.find(" cannot be read: ") != std::string::npos;
        if (allReadable && !brokenChain)
            r.faults.push_back("refused although libtiff decodes every page: " + r.conversionDetail);
    }
}

// The index serves only to name the file's directory, 7 giving "0007". As each index is handed out
// once, no two workers share a directory.
FileResult processFile(const CorpusFile& file, std::size_t index, const RunSettings& s) {
    FileResult r;
    r.file = file;
    char name[32];
    std::snprintf(name, sizeof name, "%04zu", index);
    const fs::path dir = s.workDir / name;
    // Leftovers must go first, because convert takes the mere existence of out.pdf as evidence.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path pdf = dir / "out.pdf";

    convert(r, dir, pdf, s);
    if (r.conversion == Conversion::Converted && fs::exists(pdf)) checkStructure(r, dir, pdf, s);
    if (!file.broken) comparePages(r, dir, pdf, s);

    // Tested before the note on kept outputs is added, so that note is never a file's only fault.
    if (r.faults.empty())
        fs::remove_all(dir);
    else
        r.faults.push_back("outputs kept in " + dir.string());
    return r;
}

// One row of the page table. files is a set because a file with several pages of one kind is met
// once per page but must count once.
struct KindRow {
    std::set<std::string> files;
    int pages = 0, exact = 0, near = 0, mismatch = 0, unchecked = 0, refused = 0, crashed = 0;
    std::set<std::string> forms;
    std::map<std::string, int> reasons;
};

std::string pad(const std::string& s, std::size_t width) { return s.size() >= width ? s : s + std::string(width - s.size(), ' '); }

}  // namespace

std::vector<FileResult> runCorpus(const std::vector<CorpusFile>& files, const RunSettings& settings) {
    // Sized before the threads start: each worker writes only to the slots it claimed, so no lock
    // is needed and the results keep the order of files.
    std::vector<FileResult> results(files.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> workers;
    // A setting of 0 jobs still gets one worker.
    for (unsigned j = 0; j < std::max(1u, settings.jobs); ++j)
        workers.emplace_back([&] {
            // next++ hands each index to one worker, and a worker stops at its first index past
            // the end. With 3 files and 2 workers, 0 to 2 are processed, 3 and 4 end the loops,
            // and next finishes at 5.
            for (std::size_t i = next++; i < files.size(); i = next++) results[i] = processFile(files[i], i, settings);
        });
    // The workers hold references to this function's locals, so they must end before it returns.
    for (auto& w : workers) w.join();
    return results;
}

std::string summarize(const std::vector<FileResult>& results, const std::map<std::string, std::string>& known) {
    std::map<std::string, KindRow> kinds;
    KindRow total;
    struct BrokenRow {
        int files = 0, converted = 0, refused = 0, faulty = 0;
        std::map<std::string, int> reasons;
    } broken;

    for (const auto& r : results) {
        // Broken files have no page comparison and are tallied per file, apart from the page
        // table.
        if (r.file.broken) {
            ++broken.files;
            if (!r.faults.empty()) ++broken.faulty;
            if (r.conversion == Conversion::Converted) ++broken.converted;
            if (r.conversion == Conversion::Refused) {
                ++broken.refused;
                ++broken.reasons[r.conversionDetail];
            }
            continue;
        }
        // Such a file appears only in this row and not in total, so the total of files can be
        // lower than the number of files that are not broken.
        if (r.check.pages.empty()) {
            auto& row = kinds["(page check failed)"];
            row.files.insert(r.file.relpath);
            continue;
        }
        for (const auto& p : r.check.pages) {
            // Each page is counted twice, once under its kind and once in total. Pointers into a
            // std::map stay valid when later kinds are inserted.
            for (KindRow* row : {&kinds[p.kind], &total}) {
                row->files.insert(r.file.relpath);
                ++row->pages;
                if (!p.pdfForm.empty()) row->forms.insert(p.pdfForm);
                switch (r.conversion) {
                case Conversion::Converted:
                    if (p.verdict == Verdict::Exact) ++row->exact;
                    if (p.verdict == Verdict::Near) ++row->near;
                    if (p.verdict == Verdict::Mismatch) ++row->mismatch;
                    if (p.verdict == Verdict::Unreadable || p.verdict == Verdict::Unverified) {
                        ++row->unchecked;
                        // The text is the key, so pages with the same reason are counted together,
                        // while different details get lines of their own.
                        ++row->reasons["converted, unchecked: " + p.detail];
                    }
                    break;
                case Conversion::Refused:
                    ++row->refused;
                    ++row->reasons["refused: " + r.conversionDetail +
                                   (p.verdict == Verdict::Unreadable ? " (libtiff cannot decode it either)"
                                                                     : " (libtiff decodes it)")];
                    break;
                case Conversion::Crashed:
                case Conversion::Hung: ++row->crashed; break;
                }
            }
        }
    }

    int converted = 0, refused = 0, faulty = 0;
    for (const auto& r : results) {
        converted += r.conversion == Conversion::Converted;
        refused += r.conversion == Conversion::Refused;
        faulty += !r.faults.empty();
    }
    std::size_t width = 28;
    // The longest kind plus two spaces sets the column, with 28 as the least; a kind of 40
    // characters gives a width of 42.
    for (const auto& [kind, row] : kinds) width = std::max(width, kind.size() + 2);
    std::ostringstream out;
    out << results.size() << " files: " << converted << " converted, " << refused << " refused with an error text, "
        << results.size() - converted - refused << " crashed or hung; " << faulty << " with faults\n\n";
    out << "Pages of the files libtiff reads, per kind (photometric, bits, compression, planes, tiles, extra samples)\n";
    out << "exact: every pixel equal; +-1: no sample off by more than 1 (pages whose samples are scaled);\n"
           "unchecked: converted, but libtiff gives no 8-bit image of the page to compare with;\n"
           "refused: the conversion failed with an error text (first page CMYK, or a page libtiff cannot decode,\n"
           "is no fault; any other refusal is)\n"
           "cmyk-behind-rgb/: each sound CMYK file of the corpus copied behind an 8x8 RGB first page, so that its\n"
           "CMYK pages are converted too\n\n";
    // The order must match the list of values in printRow, as nothing else ties a number to its
    // heading.
    const char* header[] = {"files", "pages", "exact", "+-1", "mismatch", "unchecked", "refused", "crash/hang"};
    out << pad("kind", width);
    for (const char* h : header) out << std::setw(11) << h;
    out << "   written as\n";
    auto printRow = [&](const std::string& name, const KindRow& row) {
        out << pad(name, width);
        for (int v : {static_cast<int>(row.files.size()), row.pages, row.exact, row.near, row.mismatch, row.unchecked,
                      row.refused, row.crashed})
            out << std::setw(11) << v;
        out << "   ";
        bool first = true;
        for (const auto& f : row.forms) out << (first ? "" : ", ") << f, first = false;
        out << "\n";
    };
    for (const auto& [kind, row] : kinds) printRow(kind, row);
    printRow("total", total);

    out << "\nWhy pages were refused or left unchecked, per kind\n";
    for (const auto& [kind, row] : kinds)
        for (const auto& [reason, n] : row.reasons) out << "  " << kind << ": " << reason << " (" << n << " pages)\n";

    out << "\nFiles libtiff reports broken, and fuzz or regression samples: " << broken.files << " files, "
        << broken.converted << " converted to a PDF, " << broken.refused << " refused with a text, " << broken.faulty
        << " with faults\n";
    for (const auto& [reason, n] : broken.reasons) out << "  refused: " << (reason.empty() ? "(no text)" : reason) << " (" << n << " files)\n";

    out << "\nFaults (a file that fails the test, unless listed as a known difference)\n";
    // A known difference is still listed and still counted as faulty; it only gains a label with
    // its reason.
    for (const auto& r : results) {
        if (r.faults.empty()) continue;
        const auto k = known.find(r.file.relpath);
        out << r.file.relpath << (k != known.end() ? "  [known: " + k->second + "]" : "") << "\n";
        for (const auto& f : r.faults) out << "    " << f << "\n";
    }
    if (faulty == 0) out << "  none\n";
    // Entries whose file was not in this run are passed over, so a filtered run does not claim
    // that their differences are gone.
    for (const auto& [path, reason] : known) {
        bool stillFaulty = false, present = false;
        for (const auto& r : results)
            if (r.file.relpath == path) present = true, stillFaulty = !r.faults.empty();
        if (present && !stillFaulty) out << "Known difference no longer seen: " << path << " (" << reason << ")\n";
    }
    return out.str();
}

}  // namespace corpus
