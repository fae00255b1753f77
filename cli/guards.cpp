/*
 * Decides, before any conversion, whether the output paths may be written, and throws a UsageError
 * at the first that may not. What stands at a path is judged from its first bytes, not its
 * extension. The --join, --report and --sidecar paths are also compared with the identities of the
 * inputs, and the last two with the PDFs the run has claimed. The checks only read, so a refusal
 * leaves the files as they were.
 */
#include "cli/guards.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "cli/arguments.h"
#include "cli/cli_texts.h"
#include "cli/help_text.h"
#include "pagevane/platform.h"

namespace fs = std::filesystem;

namespace pagevane::cli {
namespace {

// As long as the longest signature tested, "%PDF-"; the TIFF ones take 4 bytes and the JSON brace
// one.
constexpr std::size_t kMagicBytes = 5;

bool startsWith(std::string_view head, std::initializer_list<std::string_view> magics) {
    return std::any_of(magics.begin(), magics.end(), [&](std::string_view m) { return head.starts_with(m); });
}

bool isTiffMagic(std::string_view head) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes: as plain C strings "MM\0*" would shrink to "MM" and
    // match a text that merely begins so. The pairs are the two byte orders, with * for classic
    // TIFF and + for BigTIFF.
    return startsWith(head, {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv});
}

std::string shownPath(const fs::path& path) {
    return escapeControlCharacters(path.string());
}

// Sorted because isAnInput searches by halves. A path without an identity is left out, and the
// inputs gathered into a joined PDF count as well.
std::vector<FileIdentity> identitiesOf(const std::vector<BatchItem>& items) {
    std::vector<FileIdentity> ids;
    for (const BatchItem& item : items) {
        if (const auto id = fileIdentity(pathFromUtf8(item.input))) ids.push_back(*id);
        for (const fs::path& input : item.joined)
            if (const auto id = fileIdentity(input)) ids.push_back(*id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Compares identities rather than spellings, so a.tif and ./a.tif are one file. A path that has no
// identity is not an input.
bool isAnInput(const fs::path& path, const std::vector<FileIdentity>& inputs) {
    const auto id = fileIdentity(path);
    return id && std::binary_search(inputs.begin(), inputs.end(), *id);
}

// A PDF the user named (--join): only a PDF, a device or nothing may be there.
void checkNamedPdf(const std::string& option, const fs::path& path, const std::vector<FileIdentity>& inputs) {
    const std::string subject = option + " " + shownPath(path);
    if (isAnInput(path, inputs)) throw UsageError{subject + kIsInput};
    switch (contentAt(path)) {
        case Content::Tiff: throw UsageError{subject + kTiffThere};
        case Content::Report:
        case Content::Other: throw UsageError{subject + kNotPdfThere};
        default: break;
    }
}

// A PDF named after its TIFF: the same, said of the file the user gave.
void checkDerivedPdf(const BatchItem& item) {
    // An empty file counts as Content::Report, so a zero-byte a.pdf is refused here too, with the
    // text for a file that is not a PDF.
    const Content content = contentAt(pathFromUtf8(item.output));
    if (content != Content::Tiff && content != Content::Report && content != Content::Other) return;
    const std::string subject =
        shownPath(pathFromUtf8(item.output)) + fillIn(kPdfOf, {shownPath(pathFromUtf8(item.input))});
    throw UsageError{subject + (content == Content::Tiff ? kTiffThereOutput : kNotPdfThereOutput)};
}

void checkReport(const fs::path& path, const std::vector<FileIdentity>& inputs, const OutputClaims& claims) {
    const std::string subject = std::string("--report ") + shownPath(path);
    if (isAnInput(path, inputs)) throw UsageError{subject + kIsInput};
    // A planned PDF may not exist yet, in which case contentAt would find nothing there; only the
    // claims reveal the clash.
    if (claims.isClaimed(path)) throw UsageError{subject + kIsOutput};
    const Content content = contentAt(path);
    if (content == Content::Tiff) throw UsageError{subject + kTiffThereReport};
    if (content != Content::Nothing && content != Content::Report && content != Content::Special)
        throw UsageError{subject + kNotReportThere};
}

// A text file the user named: one PDF's text, never over an input, a PDF
// or a TIFF.
void checkSidecar(const fs::path& path, const std::vector<BatchItem>& items, const std::vector<FileIdentity>& inputs,
                  const OutputClaims& claims) {
    if (items.size() > 1) throw UsageError{kSidecarFileNeedsOnePdf};
    const std::string subject = std::string("--sidecar ") + shownPath(path);
    if (isAnInput(path, inputs)) throw UsageError{subject + kIsInput};
    if (claims.isClaimed(path)) throw UsageError{subject + kIsOutput};
    const Content content = contentAt(path);
    // Content::Other passes here, unlike in checkReport, because plain text has no opening bytes
    // to know it by.
    if (content == Content::Tiff || content == Content::Pdf) throw UsageError{subject + kNotTextThere};
}

}  // namespace

// The order matters: a device is told apart before its size is looked at, and an empty file before
// its missing bytes could make it Other.
Content contentAt(const fs::path& path) {
    const FileStart file = readFileStart(path, kMagicBytes);
    if (!file.exists) return Content::Nothing;
    if (!file.regular) return Content::Special;
    if (file.size == 0) return Content::Report;
    if (!file.readable) return Content::Other;  // unreadable: nothing says it may go
    const std::string_view start = file.head;
    if (start.starts_with("%PDF-")) return Content::Pdf;
    if (isTiffMagic(start)) return Content::Tiff;
    if (start.starts_with("{")) return Content::Report;
    return Content::Other;
}

bool looksLikeTiff(const fs::path& path) {
    return contentAt(path) == Content::Tiff;
}

void checkOutputsAreSafe(const std::vector<BatchItem>& items, const std::string& joinOutput,
                         const std::string& reportPath, const std::string& sidecarPath, const OutputClaims& claims) {
    // checkDerivedPdf does not use the identities, so a run without these three options is spared
    // looking up every input.
    const std::vector<FileIdentity> inputs = joinOutput.empty() && reportPath.empty() && sidecarPath.empty()
                                                 ? std::vector<FileIdentity>{}
                                                 : identitiesOf(items);
    // With --join the items' own output paths are not checked, only the joined one.
    if (!joinOutput.empty()) {
        checkNamedPdf("--join", pathFromUtf8(joinOutput), inputs);
    } else {
        for (const BatchItem& item : items)
            if (!item.conflict) checkDerivedPdf(item);
    }
    if (!reportPath.empty()) checkReport(pathFromUtf8(reportPath), inputs, claims);
    if (!sidecarPath.empty()) checkSidecar(pathFromUtf8(sidecarPath), items, inputs, claims);
}

}  // namespace pagevane::cli
