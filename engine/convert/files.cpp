/*
 * Finds TIFF files under a folder, orders their names, derives the PDF name for each, and keeps
 * two inputs from being given the same output. A scan walks folders recursively, drops excluded
 * names, and hands back both the files and the folders it could not read. Output paths go through
 * OutputClaims, which turns a path into keys built from file identities and names, and records the
 * first input to hold each key in a map guarded by its mutex. The same identity lookup also tells
 * whether two differently written input paths are one file.
 */
#include <algorithm>
#include <cctype>
#include <system_error>

#include "convert/convert_texts.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/platform.h"
#include "pdf/pdf_output.h"
#include "sys/sys_files.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

char lowerAscii(char c) {
    // std::tolower is undefined for negative values other than EOF, which is what bytes above 127
    // become where char is signed, hence the cast through unsigned char.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Only name is lowered before comparing, so suffix must be passed in lower case.
bool endsWithNoCase(std::string_view name, std::string_view suffix) {
    if (name.size() < suffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(),
                      [](char a, char b) { return lowerAscii(a) == b; });
}

// <0, 0, >0 as the digit runs at the front of a and b compare by value.
// Leading zeros do not count; the longer significant run is the larger.
int compareNumberRuns(std::string_view& a, std::string_view& b) {
    // Moves s past its digit run and returns the run without leading zeros. A run of zeros gives
    // an empty view, so "0" and "000" compare equal.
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
    // With the zeros gone, more digits means a larger number and equal lengths compare as text, so
    // runs of any length work without an integer that could overflow.
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y);
}

// Compares digit runs by value and other characters without case. For "page2" and "page10" the
// letters cancel out, then the run "2" is shorter than "10", so page2 comes first. Zero does not
// mean identical text: "A01" and "a1" also give 0.
int naturalCompare(std::string_view a, std::string_view b) {
    while (!a.empty() && !b.empty()) {
        if (isDigit(a.front()) && isDigit(b.front())) {
            // Equal runs are already removed from both views here, so the loop advances: "a01b"
            // and "a1c" are decided by b against c.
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

// The keys of an output: its folder's identity and its name, which stay the
// same once the first input's PDF is written there, and the identity of a
// file already there (reached through a link or a bind mount too).
std::vector<OutputClaims::Key> claimKeys(const fs::path& output) {
    std::vector<OutputClaims::Key> keys;
    const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
    if (const auto identity = fileIdentity(folder)) {
        keys.push_back({*identity, sys_nameKey(output.filename())});
    } else {
        std::error_code ec;
        // Without a folder identity the whole resolved path becomes the key. weakly_canonical
        // accepts a path whose last parts do not exist; if it still fails, the absolute path is
        // tidied purely as text.
        fs::path resolved = fs::weakly_canonical(output, ec);
        if (ec) resolved = fs::absolute(output, ec).lexically_normal();
        keys.push_back({{}, sys_nameKey(resolved)});
    }
    if (const auto identity = fileIdentity(output)) keys.push_back({*identity, {}});
    return keys;
}

bool isExcluded(const std::string& name, const std::vector<std::string>& exclude) {
    return std::any_of(exclude.begin(), exclude.end(),
                       [&](const std::string& glob) { return sys_matchesPattern(glob, name); });
}

// Depth first, in sorted order, with subfolders and files interleaved by name. An excluded folder
// is not entered, so nothing below it is found.
void scanFolder(const fs::path& folder, std::vector<fs::path>& results, ScanOrder order,
                const std::vector<std::string>& exclude, std::vector<UnreadableFolder>& unreadable) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    // The error_code overloads keep an unreadable folder from throwing. Entries read before a
    // failure are still processed below, so a folder can be listed as unreadable and yet
    // contribute files.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) unreadable.push_back({folder, ec.value()});
    std::sort(entries.begin(), entries.end(), order == ScanOrder::Natural ? byNaturalName : byName);
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        if (isExcluded(name, exclude)) continue;
        std::error_code statusError;
        // Links to folders are not followed, since one pointing at a parent would make the
        // recursion loop. Links to regular files are still picked up, because is_regular_file
        // looks at the target.
        if (entry.is_symlink(statusError) && entry.is_directory(statusError)) continue;
        if (entry.is_directory(statusError))
            scanFolder(entry.path(), results, order, exclude, unreadable);
        else if (entry.is_regular_file(statusError) && isTiffName(name))
            results.push_back(entry.path());
    }
}

}  // namespace

bool isPdfName(std::string_view name) {
    constexpr std::string_view kPdfExtension = ".pdf";
    const std::size_t n = kPdfExtension.size();
    // A bare ".pdf" has no name before its extension and does not count.
    if (name.size() <= n) return false;
    return std::equal(name.end() - static_cast<std::ptrdiff_t>(n), name.end(), kPdfExtension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

bool isTiffName(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view extension = name.substr(dot);
    return (extension.size() == 4 && endsWithNoCase(extension, ".tif")) ||
           (extension.size() == 5 && endsWithNoCase(extension, ".tiff"));
}

// Appends to results without clearing it, so several folders can be gathered into one list by
// repeated calls.
std::vector<UnreadableFolder> findTiffFiles(const fs::path& folder, std::vector<fs::path>& results,
                                                 ScanOrder order, const std::vector<std::string>& exclude) {
    std::vector<UnreadableFolder> unreadable;
    scanFolder(folder, results, order, exclude, unreadable);
    return unreadable;
}

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    const std::optional<SysFileId> id = sys_fileIdentity(path);
    if (!id) return std::nullopt;
    return FileIdentity{id->device, id->index};
}

bool isSameFile(const fs::path& a, const fs::path& b) {
    const auto x = fileIdentity(a);
    const auto y = fileIdentity(b);
    // One path with an identity and one without cannot be the same file. Only when both lack one
    // does the comparison fall back to resolved paths.
    if (x || y) return x && y && *x == *y;
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(a, ea);
    const fs::path cb = fs::weakly_canonical(b, eb);
    return !ea && !eb && ca == cb;
}

bool naturalLess(std::string_view a, std::string_view b) {
    if (const int c = naturalCompare(a, b)) return c < 0;
    // Names that differ only in case or leading zeros are ordered by their bytes, so distinct
    // names never tie and the sorted order does not depend on the order the folder was read in.
    return a < b;
}

// Replaces only the last extension: "scan.v2.tif" gives "scan.v2.pdf". "scan.tif" and "scan.tiff"
// both give "scan.pdf", a clash that OutputClaims::claim catches when they share a folder.
std::string pdfNameFor(std::string_view fileName) {
    const fs::path name = pathFromUtf8(fileName);
    if (!name.has_extension()) return std::string(fileName) + ".pdf";
    return name.stem().string() + ".pdf";
}

fs::path pdfPathFor(const fs::path& tiffPath) {
    fs::path result = tiffPath;
    result.replace_filename(pathFromUtf8(pdfNameFor(tiffPath.filename().string())));
    return result;
}

std::optional<OutputClaims::Conflict> OutputClaims::claim(const fs::path& output, const fs::path& input) {
    // The keys need file system lookups, so they are built before the mutex is taken.
    const std::vector<Key> keys = claimKeys(output);
    std::lock_guard lock(mutex_);
    for (const Key& key : keys) {
        const auto it = owners_.find(key);
        if (it == owners_.end()) continue;
        Conflict conflict;
        conflict.firstInput = pathFromUtf8(it->second);
        // The text comparison settles the common case first; isSameFile covers one file reached
        // through two different paths.
        conflict.listedTwice = it->second == pathToUtf8(input) || isSameFile(conflict.firstInput, input);
        conflict.errorText = conflict.listedTwice ? errtext::kListedTwice : errtext::kOutputTaken;
        pdf_format(conflict.cause, conflict.listedTwice ? causetext::kFirstAs : causetext::kOutputTakenBy,
                   {escapeControlCharacters(it->second)});
        return conflict;
    }
    // Reached only when none of the keys is owned, so a refused claim leaves the table unchanged
    // and the first owner in place.
    for (const Key& key : keys) owners_.emplace(key, pathToUtf8(input));
    return std::nullopt;
}

bool OutputClaims::isClaimed(const fs::path& output) const {
    const std::vector<Key> keys = claimKeys(output);
    std::lock_guard lock(mutex_);
    return std::any_of(keys.begin(), keys.end(), [&](const Key& key) { return owners_.count(key) != 0; });
}

void OutputClaims::clear() {
    std::lock_guard lock(mutex_);
    owners_.clear();
}

}  // namespace pagevane
