/*
 * Fills printf-style templates and sends bytes to a file or a string while counting them. Text
 * from print is formatted first, then takes the same path as raw data through write, which checks
 * for cancellation, then the limits, and then outputs. Those checks throw before a byte of the
 * call goes out, whereas a failed file write is only recorded and shows in the result of close.
 */
#include "pdf/pdf_output.h"

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace pagevane {
namespace {

void appendNumber(std::string& dst, const PdfArg& arg, std::size_t zeroPadWidth) {
    char digits[24];
    const auto& v = arg.value();
    std::to_chars_result r{};
    if (const auto* s = std::get_if<std::int64_t>(&v))
        r = std::to_chars(std::begin(digits), std::end(digits), *s);
    else if (const auto* u = std::get_if<std::uint64_t>(&v))
        r = std::to_chars(std::begin(digits), std::end(digits), *u);
    else
        throw std::logic_error("pdf_format: text given for a number");
    const std::size_t len = static_cast<std::size_t>(r.ptr - digits);
    // 1234 at width 10 gives 0000001234; a longer number is not cut.
    if (len < zeroPadWidth) dst.append(zeroPadWidth - len, '0');
    dst.append(digits, len);
}

}  // namespace

// Template and arguments must match exactly: a wrong kind, a missing or spare argument or another
// conversion, %% included, throws logic_error and may leave dst partly extended. Text arguments
// are copied as they are, so a % inside one is not taken for a placeholder.
void pdf_format(std::string& dst, std::string_view fmt, std::initializer_list<PdfArg> args) {
    auto next = args.begin();
    auto take = [&]() -> const PdfArg& {
        if (next == args.end()) throw std::logic_error("pdf_format: too few arguments");
        return *next++;
    };
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%') {
            dst.push_back(fmt[i]);
            continue;
        }
        const std::string_view rest = fmt.substr(i + 1);
        if (rest.starts_with("lu") || rest.starts_with("ld")) {
            appendNumber(dst, take(), 0);
            i += 2;
        } else if (rest.starts_with("d") || rest.starts_with("i")) {
            appendNumber(dst, take(), 0);
            i += 1;
        } else if (rest.starts_with("010lu")) {
            appendNumber(dst, take(), 10);
            i += 5;
        } else if (rest.starts_with("s")) {
            const auto* s = std::get_if<std::string_view>(&take().value());
            if (!s) throw std::logic_error("pdf_format: number given for a text");
            dst.append(*s);
            i += 1;
        } else {
            throw std::logic_error("pdf_format: unknown conversion");
        }
    }
    if (next != args.end()) throw std::logic_error("pdf_format: too many arguments");
}

PdfOutput::PdfOutput(FileHandle file) : file_(std::move(file)) {}

PdfOutput::PdfOutput(std::string* sink) : sink_(sink) {}

void PdfOutput::setFreeSpaceProbe(std::function<std::optional<std::uint64_t>()> freeBytes, std::uint64_t interval) {
    freeBytes_ = std::move(freeBytes);
    probeInterval_ = interval;
    // Makes the next write that has bytes measure the space at once.
    nextProbe_ = position_;
}

void PdfOutput::checkLimits(std::size_t n) {
    // With an interval of 1000, a first write of 100 bytes measures and sets nextProbe_ to 1100;
    // writes ending at or before 1100 reuse that result.
    if (freeBytes_ && position_ + n > nextProbe_) {
        const std::optional<std::uint64_t> free = freeBytes_();
        spaceEnd_ = free ? position_ + *free : UINT64_MAX;
        nextProbe_ = position_ + n + probeInterval_;
    }
    // Ending exactly on a limit is allowed; the caller's limit is reported first when both are
    // passed.
    if (position_ + n > maxBytes_) throw OutputLimitReached{maxBytes_, false};
    if (position_ + n > spaceEnd_) throw OutputLimitReached{spaceEnd_, true};
}

void PdfOutput::write(const void* data, std::size_t n) {
    if (n == 0) return;
    if (cancel_ && cancel_->load(std::memory_order_relaxed)) throw OutputCancelled{};
    checkLimits(n);
    if (sink_) {
        sink_->append(static_cast<const char*>(data), n);
    } else if (!file_ || std::fwrite(data, 1, n, file_.get()) != n) {
        fail();
    }
    // Counts on even when the file write failed.
    position_ += n;
}

void PdfOutput::print(std::string_view fmt, std::initializer_list<PdfArg> args) {
    scratch_.clear();
    pdf_format(scratch_, fmt, args);
    write(scratch_);
}

void PdfOutput::fail() {
    if (!failed_) error_ = errno;
    failed_ = true;
}

bool PdfOutput::close() {
    if (file_) {
        if (std::fflush(file_.get()) != 0 || std::ferror(file_.get())) fail();
        // release() gives up ownership first, so the handle cannot close the file a second time.
        if (std::fclose(file_.release()) != 0) fail();
    }
    return !failed_;
}

}  // namespace pagevane
