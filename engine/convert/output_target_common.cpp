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

namespace pagevane {
namespace {

constexpr std::string_view kTemporaryEnd = ".part";

}  // namespace

OutputTestHooks& outputTestHooks() {
    static OutputTestHooks hooks;
    return hooks;
}

bool isOwnTemporaryName(std::string_view name) {
    // "." NAME ".pdf" "." DIGITS ".part"
    const std::size_t endLength = kTemporaryEnd.size();
    if (name.size() < 2 || name.front() != '.' || !name.ends_with(kTemporaryEnd)) return false;
    name.remove_suffix(endLength);
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    const std::string_view digits = name.substr(dot + 1);
    if (digits.empty() || digits.size() > 9 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    return isPdfName(name.substr(1, dot - 1));
}

bool isFirstSweepOf(const std::filesystem::path& folder) {
    static std::mutex mutex;
    static std::set<std::filesystem::path> swept;
    std::lock_guard lock(mutex);
    std::error_code ec;
    const std::filesystem::path key = std::filesystem::weakly_canonical(folder, ec);
    return swept.insert(ec ? folder : key).second;
}

bool OutputTarget::fail(const char* format, int error) {
    error_.clear();
    pdf_format(error_, format, {std::strerror(error)});
    return false;
}

FileHandle OutputTarget::openDirect(FileHandle file) {
    direct_ = true;
    if (!file) fail(causetext::kOutputNotWritable, errno);
    return file;
}

}  // namespace pagevane
