#include "convert/output_target.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <system_error>

#include "convert/convert_texts.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

std::string withSystemError(const char* format, int error) {
    std::string text;
    pdf_format(text, format, {std::strerror(error)});
    return text;
}

}  // namespace

FileHandle OutputTarget::open() {
    std::error_code ec;
    const fs::file_status status = fs::status(target_, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        if (fs::is_directory(status)) {
            error_ = causetext::kOutputIsFolder;
            return nullptr;
        }
        FileHandle f(std::fopen(target_.c_str(), "wb"));
        if (!f) error_ = withSystemError(causetext::kOutputFolderNotWritable, errno);
        return f;
    }
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 16; ++attempt) {
        fs::path temp = target_;
        temp.replace_filename("." + target_.filename().string() + "." + std::to_string(random() % 1000000000) +
                              ".part");
        // "x": never open a file someone else made under that name.
        if (std::FILE* f = std::fopen(temp.c_str(), "wbx")) {
            temp_ = std::move(temp);
            return FileHandle(f);
        }
        if (errno != EEXIST) break;
    }
    error_ = withSystemError(causetext::kOutputFolderNotWritable, errno);
    return nullptr;
}

bool OutputTarget::commit() {
    if (temp_.empty()) return true;
    std::error_code ec;
    fs::rename(temp_, target_, ec);
    if (ec) {
        error_ = withSystemError(causetext::kWriteFailed, ec.value());
        return false;
    }
    temp_.clear();
    return true;
}

void OutputTarget::discard() {
    if (temp_.empty()) return;
    std::error_code ec;
    fs::remove(temp_, ec);
    temp_.clear();
}

}  // namespace pagevane
