/*
 * Finds TIFF files under a folder, names the PDF each one becomes, and keeps two inputs from
 * writing the same PDF. The scan sorts each folder before descending, so results come in a
 * repeatable order, by plain or natural name. Different inputs can map to one output, as a.tif and
 * a.tiff both give a.pdf; OutputClaims detects this.
 */
#include <algorithm>
#include <cctype>
#include <system_error>

#include "convert/convert_texts.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/platform.h"
#include "pdf/pdf_output.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

char lowerAscii(char c) {
    // tolower is undefined for negative values, which a plain char above 127 may be, hence the
    // cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only the name is lowered, so the suffix must be given in lower case.
bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

// <0, 0, >0 as the digit runs at the front of a and b compare by value.
// Leading zeros do not count; the longer significant run is the larger.
int compareNumberRuns(std::string_view& a, std::string_view& b) {
    // Cuts the whole run off the caller's view and returns it without leading zeros: "007" gives
    // "7", "000" an empty run.
    const auto take = [](std::string_view& s) {
        std::size_t end = 0;
        while (end < s.size() && isDigit(s[end])) ++end;
        std::string_view run = s.substr(0, end);
        s.remove_prefix(end);
        const std::size_t firstSignificant = run.find_first_not_of('0');
        return firstSignificant == std::string_view::npos ? std::string_view{} : run.substr(firstSignificant);
    };
    const std::string_view x = take(a);
    const std::string_view y = take(b);
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    // With equal lengths, comparing characters is comparing values. Nothing is converted to a
    // number, so long runs cannot overflow.
    return x.compare(y);
}

// Puts "page2" before "page10", and a name before a longer one it begins. Returns 0 for names that
// differ only in ASCII case or leading zeros, such as "A01" and "a1".
int naturalCompare(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (isDigit(a.front()) && isDigit(b.front())) {
            if (const int c = compareNumberRuns(a, b)) return c;
            continue;
        }
        const char x = lowerAscii(a.front());
        const char y = lowerAscii(b.front());
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
        a.remove_prefix(1);
        b.remove_prefix(1);
    }
    if (a.empty() != b.empty()) return a.empty() ? -1 : 1;
    return 0;
}

bool byName(const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename() < b.path().filename();
}

bool byNaturalName(const fs::directory_entry& a, const fs::directory_entry& b) {
    return naturalLess(a.path().filename().string(), b.path().filename().string());
}

// The key two spellings of one output path share.
fs::path claimKey(const fs::path& output) {
    std::error_code ec;
    // Resolves links and ".." in the part of the path that exists, so the output itself need not
    // exist yet.
    fs::path key = fs::weakly_canonical(output, ec);
    if (ec) key = fs::absolute(output, ec).lexically_normal();
    return key;
}

}  // namespace

// Accepts ".tif" anywhere in the name, so "scan.TIFF" and "scan.tif.bak" pass, while
// "scan.tif.pdf" does not.
bool tiff_isTiffName(std::string_view name) {
    constexpr std::string_view kNeedle = ".tif";
    constexpr std::string_view kPdfSuffix = ".pdf";
    if (name.size() < kNeedle.size() || endsWithNoCase(name, kPdfSuffix)) return false;
    for (std::size_t i = 0; i + kNeedle.size() <= name.size(); ++i) {
        bool match = true;
        for (std::size_t k = 0; k < kNeedle.size() && match; ++k) match = lowerAscii(name[i + k]) == kNeedle[k];
        if (match) return true;
    }
    return false;
}

// Appends to results without clearing them. Errors are not reported: a folder that cannot be
// listed adds nothing.
void tiff_findTiffFiles(const fs::path& folder, std::vector<fs::path>& results, ScanOrder order) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(), order == ScanOrder::Natural ? byNaturalName : byName);
    for (const fs::directory_entry& entry : entries) {
        std::error_code statusError;
        // Linked folders are skipped, so a link to a parent cannot make the recursion endless.
        // Links to regular files still count.
        if (entry.is_symlink(statusError) && entry.is_directory(statusError)) continue;
        if (entry.is_directory(statusError))
            tiff_findTiffFiles(entry.path(), results, order);
        else if (entry.is_regular_file(statusError) && tiff_isTiffName(entry.path().filename().string()))
            results.push_back(entry.path());
    }
}

bool naturalLess(std::string_view a, std::string_view b) {
    if (const int c = naturalCompare(a, b)) return c < 0;
    // Breaks natural ties by bytes, so "page01" precedes "page1" and sorting does not depend on
    // the order the directory was listed in.
    return a < b;
}

// Only the last extension is replaced: "scan.tif.bak" becomes "scan.tif.pdf".
std::string tiff_pdfNameFor(std::string_view fileName) {
    const fs::path name = pathFromUtf8(fileName);
    if (!name.has_extension()) return std::string(fileName) + ".pdf";
    return name.stem().string() + ".pdf";
}

fs::path tiff_pdfPathFor(const fs::path& tiffPath) {
    fs::path result = tiffPath;
    result.replace_filename(pathFromUtf8(tiff_pdfNameFor(tiffPath.filename().string())));
    return result;
}

// The first input to claim an output owns it until clear(). The same input may claim it again;
// another gets a Conflict naming the owner.
std::optional<OutputClaims::Conflict> OutputClaims::claim(const fs::path& output, const fs::path& input) {
    // Worked out before locking, so other threads do not wait on file system access.
    const fs::path key = claimKey(output);
    std::lock_guard lock(mutex_);
    const auto [it, inserted] = owners_.try_emplace(key, input);
    if (inserted || it->second == input) return std::nullopt;
    Conflict conflict;
    conflict.firstInput = it->second;
    conflict.errorText = errtext::kOutputTaken;
    pdf_format(conflict.cause, causetext::kOutputTakenBy, {escapeControlCharacters(it->second.string())});
    return conflict;
}

void OutputClaims::clear() {
    std::lock_guard lock(mutex_);
    owners_.clear();
}

}  // namespace pagevane
