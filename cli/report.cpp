/*
 * Builds the JSON lines of the report and writes them to a file or to standard output. reportLine
 * puts an entry together from small helpers that each return finished JSON, and all text in it
 * passes through jsonString. Report is used in the order open, write, finish: it keeps the first
 * write error while the batch goes on, and finish hands that error over.
 */
#include "cli/report.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>

#include "cli/cli_texts.h"
#include "pagevane/platform.h"
#include "pagevane/utf8.h"

namespace fs = std::filesystem;

namespace pagevane::cli {
namespace {

// The escape as six plain ASCII characters, appended as it is.
constexpr char kReplacement[] = "\\ufffd";

void appendEscaped(std::string& out, unsigned char c) {
    switch (c) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: break;
    }
    constexpr char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

// to_chars ignores the locale, so the decimal sign is a point, as JSON demands: 1.5 gives 1.500. A
// number too long for the buffer gives 0.
std::string jsonNumber(double value) {
    char buffer[32];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return ec == std::errc() ? std::string(buffer, end) : std::string("0");
}

void appendField(std::string& line, std::string_view name, const std::string& jsonValue) {
    // The line starts as "{", so a length above 1 means that a field is already there and a comma
    // is due. The array helpers use the same test with "[".
    if (line.size() > 1) line += ',';
    line += jsonString(name);
    line += ':';
    line += jsonValue;
}

std::string jsonPathArray(const std::vector<fs::path>& paths) {
    std::string out = "[";
    for (const fs::path& p : paths) {
        if (out.size() > 1) out += ',';
        out += jsonString(p.string());
    }
    return out + "]";
}

std::string jsonMessages(const std::vector<TiffMessage>& messages) {
    std::string out = "[";
    for (const TiffMessage& m : messages) {
        if (out.size() > 1) out += ',';
        out += "{\"kind\":";
        out += jsonString(m.kind == TiffMessageKind::Warning ? kWarning : kErrorWord);
        out += ",\"module\":" + jsonString(m.module) + ",\"text\":" + jsonString(m.text);
        // Page 0 means no page is known, and the key is left out.
        if (m.page) out += ",\"page\":" + std::to_string(m.page);
        out += "}";
    }
    return out + "]";
}

// Each input of a join that failed: {"input","kind","error","cause"}, and
// "page" when one page failed.
std::string jsonInputFailures(const std::vector<InputFailure>& failures) {
    std::string out = "[";
    for (const InputFailure& f : failures) {
        if (out.size() > 1) out += ',';
        out += "{\"input\":" + jsonString(f.input.string());
        out += ",\"kind\":" + jsonString(failureKindName(f.kind));
        out += ",\"error\":" + jsonString(f.errorText) + ",\"cause\":" + jsonString(f.cause);
        if (f.failedPage) out += ",\"page\":" + std::to_string(f.failedPage);
        out += "}";
    }
    return out + "]";
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out = "\"";
    // Each pass removes at least one byte, so the loop ends on any input. A byte that starts no
    // valid sequence is replaced alone and reading resumes at the next: "a", 0xFF, "b" keeps both
    // letters.
    while (!text.empty()) {
        const std::size_t n = utf8SequenceLength(text);
        const auto c = static_cast<unsigned char>(text.front());
        if (n == 0) {
            out += kReplacement;
            text.remove_prefix(1);
            continue;
        }
        // Only single bytes can need an escape; longer sequences are copied whole.
        if (n == 1 && (c < 0x20 || c == '"' || c == '\\' || c == 0x7F))
            appendEscaped(out, c);
        else
            out.append(text.substr(0, n));
        text.remove_prefix(n);
    }
    return out + "\"";
}

// entry.outcome must not be null. A plain conversion has "input" as a string and a join has
// "inputs" as an array, even with one element. An entry without inputs takes the array form too,
// since front() needs an element.
std::string reportLine(const ReportEntry& entry) {
    const Outcome& o = *entry.outcome;
    std::string line = "{";
    if (!entry.joined && !entry.inputs.empty()) {
        appendField(line, "input", jsonString(entry.inputs.front().string()));
    } else {
        appendField(line, "inputs", jsonPathArray(entry.inputs));
        if (!o.failedInput.empty()) appendField(line, "failed_input", jsonString(o.failedInput.string()));
        if (!o.failedInputs.empty()) appendField(line, "failed_inputs", jsonInputFailures(o.failedInputs));
    }
    appendField(line, "output", jsonString(o.output.string()));
    appendField(line, "status", jsonString(entry.status));
    appendField(line, "error", jsonString(o.errorText));
    appendField(line, "cause", jsonString(o.cause));
    appendField(line, "kind", jsonString(std::string(failureKindName(o.kind))));
    if (o.failedPage) appendField(line, "page", std::to_string(o.failedPage));
    if (!o.warning.empty()) appendField(line, "warning", jsonString(o.warning));
    appendField(line, "pages", std::to_string(o.pages));
    appendField(line, "bytes", std::to_string(o.bytes));
    appendField(line, "seconds", jsonNumber(o.seconds));
    // Only files converted with text recognition say what it found.
    if (o.ocrPages) {
        appendField(line, "ocr_pages", std::to_string(o.ocrPages));
        appendField(line, "ocr_words", std::to_string(o.ocrWords));
        appendField(line, "ocr_confidence", jsonNumber(o.ocrConfidence));
    }
    appendField(line, "messages", jsonMessages(o.messages));
    return line + "}";
}

bool Report::open(const fs::path& path) {
    if (path == kStandardOutput) {
        // A duplicate lets finish() close the report while the process keeps its own standard
        // output.
        const int fd = ::dup(STDOUT_FILENO);
        file_.reset(fd >= 0 ? ::fdopen(fd, "w") : nullptr);
        // When fdopen fails the descriptor still belongs to this function.
        if (!file_ && fd >= 0) ::close(fd);
    } else {
        file_.reset(openFile(path, "w"));
    }
    return file_ != nullptr;
}

void Report::write(const ReportEntry& entry) {
    if (!file_) return;
    const std::string line = reportLine(entry) + "\n";
    // The flush runs only after a complete write and sends each line out at once.
    if ((std::fwrite(line.data(), 1, line.size(), file_.get()) != line.size() || std::fflush(file_.get()) != 0) &&
        !error_)
        error_ = errno ? errno : EIO;
}

int Report::finish() {
    // release() gives up the pointer, so the file is not closed a second time by the destructor.
    // The result of fclose counts because it can be the first to show a lost write.
    if (file_ && std::fclose(file_.release()) != 0 && !error_) error_ = errno ? errno : EIO;
    return error_;
}

}  // namespace pagevane::cli
