// What the output target does alike on every system: recognising its own
// temporaries, and its failures' texts.
#include "convert/output_target.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string_view>

#include "convert/convert_texts.h"
#include "pagevane/files.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

constexpr std::string_view kTemporaryEnd = ".part";

// A recognised text's file beside its PDF: "NAME.txt" in any case.
bool isTextName(std::string_view name) {
    // Kept in lower case, since the comparison below lowers only the name's letters.
    constexpr std::string_view extension = ".txt";
    if (name.size() <= extension.size()) return false;
    const std::string_view tail = name.substr(name.size() - extension.size());
    return std::equal(tail.begin(), tail.end(), extension.begin(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

// A bare "scan.pdf" has an empty parent, which could not be opened as a folder, so it becomes ".".
std::filesystem::path folderContaining(const std::filesystem::path& target) {
    std::filesystem::path parent = target.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

}  // namespace

OutputTestHooks& outputTestHooks() {
    static OutputTestHooks hooks;
    return hooks;
}

// The sweep of stale temporaries deletes by this answer, so each part must match.
// ".scan.pdf.123.part" loses its end, the last dot then splits off "123", and "scan.pdf" is left
// to be judged.
bool isOwnTemporaryName(std::string_view name) {
    // "." NAME ".pdf" "." DIGITS ".part"
    const std::size_t endLength = kTemporaryEnd.size();
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return false;
    name.remove_suffix(endLength);
    const std::size_t dot = name.rfind('.');
    // A dot at 0 is the leading one, as in ".5.part": there is a number but no name before it.
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view digits = name.substr(dot + 1);
    // temporaryName draws numbers below 1000000000, so ten digits are never ours.
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const std::string_view made = name.substr(1, dot - 1);
    return isPdfName(made) || isTextName(made);
}

std::shared_ptr<OutputFolder> OutputFolder::replaced(const std::filesystem::path& folder) {
    std::shared_ptr<OutputFolder> gone(new OutputFolder(folder));
    gone->error_ = causetext::kOutputFolderReplaced;
    return gone;
}

// The lock is kept while a folder is opened, so two threads asking for the same one cannot both
// open it.
std::shared_ptr<const OutputFolder> OutputFolders::folderOf(const std::filesystem::path& output) {
    const std::filesystem::path folder = folderContaining(output);
    std::lock_guard lock(mutex_);
    const auto known = known_.find(folder);
    // Null once the folder has left held_ and no target uses it any more; it is then opened again
    // and compared with the identity kept.
    std::shared_ptr<const OutputFolder> held = known == known_.end() ? nullptr : known->second.open.lock();
    if (!held) {
        std::shared_ptr<const OutputFolder> opened = OutputFolder::open(folder);
        if (opened->error().empty()) {
            // The old identity stays in known_ on a mismatch, so later PDFs are still measured
            // against the first folder. A folder that failed to open is not recorded, and the next
            // call tries afresh.
            if (known != known_.end() && known->second.identity != opened->identity())
                opened = OutputFolder::replaced(folder);
            else
                known_[folder] = {opened->identity(), opened};
        }
        held = std::move(opened);
    }
    if (held_.empty() || held_.back() != held) held_.push_back(held);
    // One entry at most is added a call, so dropping one keeps the limit. A target still writing
    // there has its own reference, and the folder stays open for it.
    if (held_.size() > kHeldOutputFolders) held_.pop_front();
    return held;
}

bool isFirstSweepOf(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    std::lock_guard lock(mutex);
    std::error_code ec;
    // Resolved first, so that two spellings of one folder share a single sweep; if that fails, the
    // path as given is the key.
    const std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
    return swept.insert(ec ? folder : key).second;
}

bool OutputTarget::fail(const char* format, int error) {
    error_.clear();
    pdf_format(error_, format, {std::strerror(error)});
    return false;
}

// With direct_ set, commit only flushes: no sync, no rename.
FileHandle OutputTarget::openDirect(FileHandle file) {
    direct_ = true;
    if (!file) fail(causetext::kOutputNotWritable, errno);
    return file;
}

// The folder the run holds for the target, or one opened for it now.
bool OutputTarget::holdFolder() {
    name_ = target_.filename();
    // "out/" has an empty file name, so it names a folder and not a file to write.
    if (name_.empty() || name_ == "." || name_ == "..") {
        error_ = causetext::kOutputIsFolder;
        return false;
    }
    // Null when the caller gave no folder, and also after followLinks has moved the target to the
    // file a link names.
    if (!folder_) folder_ = OutputFolder::open(folderContaining(target_));
    if (folder_->error().empty()) return true;
    error_ = folder_->error();
    return false;
}

// Asked before the temporary is made and again just before the rename, as the folder may move
// while the PDF is written.
bool OutputTarget::folderStillNamed() {
    if (folder_->stillNamed()) return true;
    error_ = causetext::kOutputFolderReplaced;
    folderReplaced_ = true;
    return false;
}

}  // namespace pagevane
