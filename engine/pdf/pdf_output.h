// The PDF output stream: counts every byte and remembers the first failure.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "pdf/byte_sink.h"

namespace pagevane {

// One value for a printf-style piece of PDF text. Only the conversions the
// file format needs exist (%lu %ld %d %i %010lu %s), and numbers never pass
// through the locale.
class PdfArg {
public:
    template <class T>
        requires std::is_integral_v<T>
    PdfArg(T v) {
        if constexpr (std::is_signed_v<T>)
            value_ = static_cast<std::int64_t>(v);
        else
            value_ = static_cast<std::uint64_t>(v);
    }
    PdfArg(std::string_view s) : value_(s) {}
    PdfArg(const char* s) : value_(std::string_view(s)) {}
    PdfArg(const std::string& s) : value_(std::string_view(s)) {}

    const std::variant<std::int64_t, std::uint64_t, std::string_view>& value() const { return value_; }

private:
    std::variant<std::int64_t, std::uint64_t, std::string_view> value_;
};

// Appends fmt with its placeholders filled to dst.
void pdf_format(std::string& dst, std::string_view fmt, std::initializer_list<PdfArg> args);

// Thrown by a write once the writer's cancel flag is set.
struct OutputCancelled {};

// Thrown by a write that would take the file past its size limit, or past
// the free space of its file system as last measured.
struct OutputLimitReached {
    std::uint64_t limit = 0;   // bytes the file may have
    bool freeSpace = false;    // the limit is the disk's free space, not the caller's
};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

class PdfOutput final : public ByteSink {
public:
    // Takes ownership of an open binary stream.
    explicit PdfOutput(FileHandle file);
    // For tests: writes into a string instead of a file.
    explicit PdfOutput(std::string* sink);

    void write(const void* data, std::size_t n) override;
    void write(std::string_view text) { write(text.data(), text.size()); }
    void print(std::string_view fmt, std::initializer_list<PdfArg> args = {});

    // Bytes written so far: the position of the next byte in the file.
    std::uint64_t position() const { return position_; }
    bool failed() const { return failed_; }
    // The errno of the first failed write, flush or close (0 when unknown).
    int error() const { return error_; }

    // Writes after flag becomes true throw OutputCancelled.
    void setCancelFlag(const std::atomic<bool>* flag) { cancel_ = flag; }

    // Writes that would take the file past maxBytes throw OutputLimitReached.
    void setSizeLimit(std::uint64_t maxBytes) { maxBytes_ = maxBytes; }
    // Asks freeBytes for the space left on the file's disk before the first
    // write and again each interval bytes; a write past that space throws
    // OutputLimitReached. freeBytes gives nothing where space is unknown.
    void setFreeSpaceProbe(std::function<std::optional<std::uint64_t>()> freeBytes, std::uint64_t interval);

    // The open file, for syncing it before it is closed; null for strings.
    std::FILE* file() const { return file_.get(); }

    // Flushes and closes the file; false if that or any earlier write failed.
    bool close();

private:
    void fail();
    void checkLimits(std::size_t n);

    FileHandle file_;
    std::string* sink_ = nullptr;
    std::string scratch_;
    std::uint64_t position_ = 0;
    bool failed_ = false;
    int error_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    std::uint64_t maxBytes_ = UINT64_MAX;
    std::function<std::optional<std::uint64_t>()> freeBytes_;
    std::uint64_t probeInterval_ = 0;
    std::uint64_t nextProbe_ = 0;
    std::uint64_t spaceEnd_ = UINT64_MAX;  // where the disk's free space ends, as last measured
};

}  // namespace pagevane
