#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "convert/classic_document.h"
#include "convert/compact_document.h"
#include "convert/conversion.h"
#include "convert/convert_texts.h"
#include "convert/ocr_pages.h"
#include "convert/output_target.h"
#include "convert/page_plan.h"
#include "convert/test_hooks.h"
#include "pagevane/convert.h"
#include "pagevane/files.h"
#include "pagevane/job.h"
#include "pagevane/ocr.h"
#include "pagevane/platform.h"
#include "pagevane/version.h"
#include "pdf/pdf_objects.h"
#include "pdf/pdf_output.h"
#include "sys/sys_files.h"
#include "sys/sys_time.h"
#include "tiff/limits.h"
#include "tiff/page_budget.h"
#include "tiff/tiff_image.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

const std::string kProgramName = std::string("Pagevane ") + kVersion;

void setError(char* errorText, std::string_view text) {
    if (!errorText) return;
    const std::size_t n = std::min(text.size(), kErrorTextSize - 1);
    std::memcpy(errorText, text.data(), n);
    errorText[n] = '\0';
}

std::string withSystemError(const char* format, int error) {
    std::string text;
    pdf_format(text, format, {std::strerror(error)});
    return text;
}

// A conversion that cannot go on, with the converter's text and its cause.
struct Failure {
    std::string text;
    std::string cause;
    FailureKind kind = FailureKind::Unexpected;
    std::uint32_t page = 0;  // from 1; 0: not one page's
};

// What one conversion carries from start to end: its limits, made once,
// and the page being read or written, from 1 (0 before the first), so that
// a failure can say which page it met. Pages count in the file: with page
// edits, the input being written tells each written page's number.
struct PageTracker {
    Limits limits;
    std::uint32_t page = 0;
    const std::vector<std::uint32_t>* pageNumbers = nullptr;

    void pageDone(std::uint32_t done, std::uint32_t pages) {
        if (done >= pages)
            page = 0;
        else if (pageNumbers && done < pageNumbers->size())
            page = (*pageNumbers)[done];
        else
            page = done + 1;
    }
};

// "page 3: <cause>" for a failure met on a page, unless the cause names it.
std::string onPage(std::uint32_t page, std::string cause) {
    if (page == 0 || cause.starts_with("page ")) return cause;
    std::string text;
    pdf_format(text, logtext::kOfPage, {page});
    return text + cause;
}

// The module libtiff names for libjpeg's own messages.
constexpr std::string_view kJpegModule = "JPEGLib";

// libjpeg's internal wording ("Improper call to JPEG library in state 200")
// turned into a cause a person can act on.
std::string jpegCause(const std::string& text) {
    for (const jpegtext::JpegCause& c : jpegtext::kCauses)
        if (text.rfind(c.libjpeg, 0) == 0) return c.cause;
    std::string cause;
    pdf_format(cause, jpegtext::kUnknown, {text});
    return cause;
}

// libtiff's last error about this input, "module: text", as the cause of a
// failure the converter reports in its own words.
class MessageTap {
public:
    explicit MessageTap(const ConversionOptions& options) : forward_(options.onTiffMessage) {}

    // libtiff names the file as the module of its own messages; the line
    // already names the file.
    // Each input's failures have their own causes: none carries over.
    void setInput(const fs::path& input) {
        input_ = input.string();
        lastError_.clear();
    }

    TiffMessageSink sink() {
        return [this](const TiffMessage& m) {
            if (m.kind == TiffMessageKind::Error && m.module == kJpegModule)
                lastError_ = jpegCause(m.text);
            else if (m.kind == TiffMessageKind::Error)
                lastError_ = m.module.empty() || m.module == input_ ? m.text : m.module + ": " + m.text;
            if (forward_) forward_(m);
        };
    }
    const std::string& lastError() const { return lastError_; }

    // A message of the converter's own about the input, beside libtiff's.
    void note(const TiffMessage& m) {
        if (forward_) forward_(m);
    }

    // One message for each kind libtiff said more of than was passed on.
    void summarise(const TiffImage& image) {
        for (const SuppressedMessages& s : image.suppressedMessages()) {
            std::string text;
            pdf_format(text, s.kind == TiffMessageKind::Warning ? messagetext::kMoreWarnings : messagetext::kMoreErrors,
                       {groupedNumber(s.count)});
            if (forward_) forward_(TiffMessage{s.kind, s.module, text});
        }
    }

private:
    static std::string groupedNumber(std::uint64_t n) {
        std::string digits = std::to_string(n);
        for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3)
            digits.insert(static_cast<std::size_t>(at), 1, ',');
        return digits;
    }

    std::function<void(const TiffMessage&)> forward_;
    std::string input_;
    std::string lastError_;
};

// Why libtiff could not open a file: the system's reason when the file
// cannot even be read, else what libtiff said.
Failure openFailure(const TiffImage& image, const MessageTap& tap) {
    if (image.notRegularFile) return {errtext::kUnableToOpen, causetext::kInputNotRegular, FailureKind::InputNotReadable};
    if (image.openError)
        return {errtext::kUnableToOpen, withSystemError(causetext::kInputNotReadable, image.openError),
                image.openError == ENOENT ? FailureKind::InputNotFound : FailureKind::InputNotReadable};
    return {errtext::kUnableToOpen, tap.lastError().empty() ? causetext::kNotTiff : tap.lastError(),
            FailureKind::NotTiff};
}

std::string tagText(TIFF* tif, ttag_t tag) {
    const char* text = nullptr;
    if (TIFFGetField(tif, tag, &text) && text) return text;
    return {};
}

// A metadata text from a tag, cut to kMaxTagTextBytes at a character's
// start (a note says so), so that a huge tag costs no more than that.
std::string metadataTagText(TIFF* tif, ttag_t tag, MessageTap& tap) {
    const char* text = nullptr;
    if (!TIFFGetField(tif, tag, &text) || !text) return {};
    const std::size_t length = ::strnlen(text, kMaxTagTextBytes + 1);
    if (length <= kMaxTagTextBytes) return std::string(text, length);
    std::size_t cut = kMaxTagTextBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    const TIFFField* field = TIFFFieldWithTag(tif, tag);
    std::string note;
    pdf_format(note, messagetext::kTagTextCut,
               {std::string(field ? TIFFFieldName(field) : "tag"), kMaxTagTextBytes});
    tap.note(TiffMessage{TiffMessageKind::Warning, {}, note, 1});
    return std::string(text, cut);
}

// "YYYY:MM:DD HH:MM:SS" as the TIFF's DateTime tag writes it, taken as UTC.
std::optional<std::time_t> tiffDateTime(TIFF* tif) {
    const std::string text = tagText(tif, TIFFTAG_DATETIME);
    std::tm t{};
    if (text.size() < 19 || std::sscanf(text.c_str(), "%4d:%2d:%2d %2d:%2d:%2d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                                        &t.tm_hour, &t.tm_min, &t.tm_sec) != 6)
        return std::nullopt;
    if (t.tm_year < 1900 || t.tm_mon < 1 || t.tm_mon > 12 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23 ||
        t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    t.tm_year -= 1900;
    t.tm_mon -= 1;
    return sys_utcMoment(t);
}

std::optional<std::time_t> sourceDateEpoch() {
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (*end || v < 0) return std::nullopt;
    return static_cast<std::time_t>(v);
}

std::time_t now(const ConversionOptions& options) {
    if (options.creationTime) return *options.creationTime;
    if (const auto fixed = sourceDateEpoch()) return *fixed;
    return std::time(nullptr);
}

InfoTexts classicInfo(const fs::path& input, const ConversionOptions& options) {
    InfoTexts info;
    info.creator = kProgramName;
    info.producer = kProgramName;
    info.title = input.filename().string();
    info.creationTime = now(options);
    return info;
}

// The compact profile's Info: the caller's texts, else the first input's
// own tags, else its file name as the title.
InfoTexts compactInfo(TIFF* first, const fs::path& input, const ConversionOptions& options, MessageTap& tap) {
    InfoTexts info;
    info.creator = kProgramName;
    info.producer = kProgramName;
    const auto fromTag = [&](const std::string& given, ttag_t tag) {
        return given.empty() ? metadataTagText(first, tag, tap) : given;
    };
    info.title = fromTag(options.title, TIFFTAG_DOCUMENTNAME);
    if (info.title.empty()) info.title = input.filename().string();
    info.author = fromTag(options.author, TIFFTAG_ARTIST);
    info.subject = fromTag(options.subject, TIFFTAG_IMAGEDESCRIPTION);
    info.keywords = options.keywords;
    // Tags may hold any bytes; Info and XMP must say the same valid text.
    for (std::string* text : {&info.title, &info.author, &info.subject, &info.keywords}) *text = pdf_validUtf8(*text);
    // PDF/A: XMP cannot hold every character Info can.
    if (options.pdfa)
        for (std::string* text : {&info.title, &info.author, &info.subject, &info.keywords})
            *text = pdf_xmlSafeText(*text);
    if (options.creationTime)
        info.creationTime = *options.creationTime;
    else if (const auto stamped = tiffDateTime(first))
        info.creationTime = *stamped;
    else
        info.creationTime = now(options);
    return info;
}

test_hooks::AfterPlanning& afterPlanningHook() {
    static test_hooks::AfterPlanning hook;
    return hook;
}

void afterPlanning(const fs::path& input) {
    if (afterPlanningHook()) afterPlanningHook()(input);
}

test_hooks::AfterPlanning& afterReadingHook() {
    static test_hooks::AfterPlanning hook;
    return hook;
}

// Once an input's last page is read: it must still be the file, in the
// version, that was opened for planning, through its handle and by its
// name. A name that names nothing now (its folder renamed) is no change:
// what was read came whole from the file opened. A rewrite that keeps the
// size and both times goes unseen.
void checkUnchanged(const fs::path& input, const TiffImage& image, const std::optional<SysFileVersion>& planned) {
    if (afterReadingHook()) afterReadingHook()(input);
    if (!planned) return;
    const std::optional<SysFileVersion> now = image.currentVersion();
    if (!now || *now != *planned) throw InputChanged{};
    const std::optional<SysFileVersion> named = sys_pathVersion(image.openedPath());
    if (named && *named != *planned) throw InputChanged{};
}

// An input opened (and planned), ready to be written. Whatever libtiff said
// too often about it is summed up when it closes.
struct OpenInput {
    TiffImage image;
    DocumentPlan plan;
    MessageTap* tap = nullptr;

    OpenInput() = default;
    OpenInput(const OpenInput&) = delete;
    OpenInput& operator=(const OpenInput&) = delete;
    ~OpenInput() {
        try {
            if (tap) tap->summarise(image);
        } catch (...) {
        }
    }
};

// reopened: a joined input opened again to write the pages it was planned
// with, which the trace has already shown opened.
void openForReading(OpenInput& in, const fs::path& path, MessageTap& tap, const ConversionOptions& options,
                    const PageTracker& at, bool reopened = false) {
    const fs::path source = inputSource(path);
    tap.setInput(source);
    in.tap = &tap;
    in.image.messages = tap.sink();
    in.image.limits = at.limits;
    in.image.cancel = options.cancel;
    if (!in.image.open(source)) throw openFailure(in.image, tap);
    if (options.trace && !reopened) options.trace(trace::kOpened);
    if (options.profile == OutputProfile::Classic && in.image.photometric == PHOTOMETRIC_SEPARATED)
        throw Failure{errtext::kCmykNotAccepted, causetext::kCmykFirstPage, FailureKind::Unsupported, 1};
}

void openInput(OpenInput& in, const fs::path& path, const PageEdits* edits, MessageTap& tap,
               const ConversionOptions& options, const PageTracker& at) {
    openForReading(in, path, tap, options, at);
    PlanningOptions planning = planningOptionsOf(options);
    planning.edits = edits;
    in.plan = planDocument(in.image, planning);
    if (!in.image.rewind()) throw Failure{errtext::kUnableToOpen, tap.lastError(), FailureKind::InputNotReadable};
    if (options.pdfa)
        for (std::size_t i = 0; i < in.plan.pages.size(); ++i)
            if (in.plan.pages[i].isCmyk)
                throw Failure{errtext::kInTiffToPdf, causetext::kPdfaCmyk, FailureKind::Unsupported,
                              in.plan.pageNumbers.empty() ? static_cast<std::uint32_t>(i + 1) : in.plan.pageNumbers[i]};
}

// "2 of 3+ pages; directory 2 unreadable" for an input whose pages were
// salvaged; empty for one read whole.
std::string salvageWarning(const DocumentPlan& plan) {
    std::string text = leftOutNote(plan);
    if (!plan.unreadable) return text;
    if (!text.empty()) text += logtext::kWarningSeparator;
    pdf_format(text, logtext::kSalvaged,
               {plan.pages.size(), plan.pagesRead + 1, plan.unreadable->index});
    return text;
}

std::string writerFailureText(PdfWriter writer) {
    std::string text;
    pdf_format(text, errtext::kInFunction, {pdf_writerName(writer)});
    return text;
}

std::string unexpectedCause(const char* what) {
    std::string text;
    pdf_format(text, causetext::kUnexpected, {what});
    return text;
}

// Runs step, turning whatever it throws into a Failure with its cause and
// the page it met, as the tracker tells it.
template <class Step>
auto guarded(MessageTap& tap, const PageTracker& at, Step step) {
    const auto failure = [&](std::string text, std::string cause, FailureKind kind) {
        return Failure{std::move(text), onPage(at.page, std::move(cause)), kind, at.page};
    };
    try {
        return step();
    } catch (const WriterFailure& f) {
        throw failure(writerFailureText(f.writer),
                      tap.lastError().empty() ? std::string(causetext::kPageNotRead) : tap.lastError(),
                      FailureKind::PageUnreadable);
    } catch (const Failure&) {
        throw;
    } catch (const OutputCancelled&) {
        throw;
    } catch (const OutputLimitReached&) {
        throw;
    } catch (const OcrFailure& f) {
        throw failure(errtext::kOcrFailed, ocrFaultCause(f.fault), FailureKind::OcrFailed);
    } catch (const PageTooLarge& large) {
        std::string cause;
        pdf_format(cause, causetext::kPageTooLarge, {tiff_sizeText(large.needed), tiff_sizeText(large.limit)});
        throw failure(writerFailureText(PdfWriter::XObject), cause, FailureKind::PageTooLarge);
    } catch (const TooManyPages&) {
        std::string cause;
        pdf_format(cause, causetext::kTooManyPages, {kMaxPages});
        throw Failure{errtext::kInTiffToPdf, cause, FailureKind::TooManyPages};
    } catch (const UnreadablePage& page) {
        std::string cause;
        pdf_format(cause, causetext::kPageUnreadable,
                   {page.index + 1, page.reason.empty() ? std::string(causetext::kNoReasonGiven) : page.reason});
        throw Failure{errtext::kInTiffToPdf, cause, FailureKind::PageUnreadable,
                      static_cast<std::uint32_t>(page.index + 1)};
    } catch (const InputChanged&) {
        throw failure(errtext::kInTiffToPdf, causetext::kInputChanged, FailureKind::InputChanged);
    } catch (const PagesNotInFile& missing) {
        std::string cause;
        if (missing.missing == 0)
            cause = pagetext::kNoPageLeft;
        else
            pdf_format(cause, pagetext::kPageNotInFile,
                       {missing.missing, missing.pages, missing.pages == 1 ? "" : "s"});
        throw Failure{errtext::kInTiffToPdf, cause, FailureKind::PageSelection, missing.missing};
    } catch (const std::bad_alloc&) {
        // The system refused memory within the budget: say which budget.
        std::string cause;
        pdf_format(cause, causetext::kOutOfMemory, {tiff_sizeText(at.limits.memory)});
        throw failure(errtext::kInTiffToPdf, cause, FailureKind::PageTooLarge);
    } catch (const std::exception& e) {
        if (!tap.lastError().empty()) throw failure(errtext::kInTiffToPdf, tap.lastError(), FailureKind::PageUnreadable);
        throw failure(errtext::kInTiffToPdf, unexpectedCause(e.what()), FailureKind::Unexpected);
    } catch (...) {
        throw failure(errtext::kInTiffToPdf, tap.lastError(), FailureKind::Unexpected);
    }
}

void noteRecognition(const CompactDocument& doc, const ConversionOptions& options, ConversionResult& result) {
    result.ocrPages = doc.recognisedPages();
    result.ocrWords = doc.recognisedWords();
    result.ocrConfidenceSum = doc.confidenceSum();
    for (const CompactDocument::UnrecognisedPage& page : doc.unrecognisedPages()) {
        if (!result.warning.empty()) result.warning += logtext::kWarningSeparator;
        pdf_format(result.warning, logtext::kOcrPageNotRecognised,
                   {page.page, tiff_sizeText(page.neededBytes), tiff_sizeText(limitsOf(options).memory)});
    }
}

// Bytes the PDF may have: the caller's limit, or a generous multiple of
// what it is made from.
std::uint64_t outputLimit(const std::vector<fs::path>& inputs, const ConversionOptions& options) {
    if (options.maxOutputBytes) return options.maxOutputBytes;
    std::uint64_t inputBytes = 0;
    for (const fs::path& input : inputs) {
        std::error_code ec;
        const std::uintmax_t size = fs::file_size(inputSource(input), ec);
        if (!ec) inputBytes += size;
    }
    return inputBytes * kOutputBytesPerInputByte + kOutputAllowanceBytes;
}

// Opened only once the inputs have been read, so an input that fails
// leaves an existing PDF alone. The historic text stays; the cause, which
// always names the output, tells it from an input that cannot be opened.
void openOutput(OutputTarget& target, const std::vector<fs::path>& inputs, const ConversionOptions& options,
                std::optional<PdfOutput>& out) {
    FileHandle file = target.open();
    if (!file) throw Failure{errtext::kUnableToOpen, target.error(), FailureKind::OutputNotWritable};
    std::FILE* stream = file.get();
    out.emplace(std::move(file));
    out->setCancelFlag(options.cancel);
    out->setSizeLimit(outputLimit(inputs, options));
    out->setFreeSpaceProbe([&target, stream] { return target.freeSpace(stream); }, kFreeSpaceProbeBytes);
    if (target.syncs()) out->setWritebackInterval(kWritebackBytes);
}

std::string limitCause(const OutputLimitReached& reached) {
    std::string cause;
    pdf_format(cause, reached.freeSpace ? causetext::kOutputFillsDisk : causetext::kOutputTooLarge,
               {tiff_sizeText(reached.limit)});
    return cause;
}

// One input: opened and planned once, before the output is touched, so a
// file that cannot be read leaves an existing PDF alone.
std::uint32_t convertSingle(const std::vector<fs::path>& inputs, const PageEdits* edits, OutputTarget& target,
                            MessageTap& tap, const ConversionOptions& options, PageTracker& at,
                            std::optional<PdfOutput>& out, ConversionResult& result) {
    const fs::path& input = inputs.front();
    OpenInput in;
    guarded(tap, at, [&] { openInput(in, input, edits, tap, options, at); return 0; });
    result.warning = salvageWarning(in.plan);
    afterPlanning(input);
    const std::vector<PagePlan>& plans = in.plan.pages;
    at.pageNumbers = &in.plan.pageNumbers;
    openOutput(target, inputs, options, out);
    return guarded(tap, at, [&]() -> std::uint32_t {
        if (options.profile == OutputProfile::Classic) {
            writeClassicDocument(*out, in.image, plans, classicInfo(input, options), options);
            checkUnchanged(input, in.image, in.image.openedVersion);
            return static_cast<std::uint32_t>(plans.size());
        }
        CompactDocument doc(*out, compactMinorVersion(plans), options);
        doc.addFile(in.image, plans, {});
        if (!out->failed()) doc.finish(compactInfo(in.image.tif.get(), input, options, tap));
        noteRecognition(doc, options, result);
        checkUnchanged(input, in.image, in.image.openedVersion);
        return doc.pageCount();
    });
}

InputFailure inputFailure(std::size_t index, const fs::path& input, const Failure& f) {
    return InputFailure{index, input, f.kind, f.page, f.text, f.cause};
}

// Several inputs into one compact document. The header's version must cover
// every page of every input, so all are planned before the first byte; each
// is then opened again and its pages written from those plans (which they
// must still match), so that only one input is open at a time. Every input
// is planned even after one fails, so that the failure names each one that
// cannot be joined, not only the first.
std::uint32_t convertJoined(const std::vector<fs::path>& inputs, const std::vector<const PageEdits*>& edits,
                            OutputTarget& target, MessageTap& tap, const ConversionOptions& options,
                            PageTracker& at, std::optional<std::size_t>& current, std::optional<PdfOutput>& out,
                            ConversionResult& result) {
    int minor = 3;
    InfoTexts info;
    std::vector<DocumentPlan> planned(inputs.size());
    std::vector<std::optional<SysFileVersion>> versions(inputs.size());
    std::optional<Failure> first;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        OpenInput in;
        try {
            guarded(tap, at, [&] { openInput(in, inputs[i], edits[i], tap, options, at); return 0; });
        } catch (const Failure& f) {
            result.failedInputs.push_back(inputFailure(i, inputs[i], f));
            if (!first) {
                first = f;
                current = i;
            }
            continue;
        }
        versions[i] = in.image.openedVersion;
        minor = std::max(minor, compactMinorVersion(in.plan.pages));
        if (i == 0) info = compactInfo(in.image.tif.get(), inputs[i], options, tap);
        planned[i] = std::move(in.plan);
        if (const std::string salvaged = salvageWarning(planned[i]); !salvaged.empty()) {
            std::string& warning = result.warning;
            if (!warning.empty()) warning += logtext::kWarningSeparator;
            pdf_format(warning, logtext::kSalvagedInput, {inputs[i].filename().string()});
            warning += salvaged;
        }
    }
    if (first) throw *first;
    current.reset();
    openOutput(target, inputs, options, out);
    CompactDocument doc(*out, minor, options);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const fs::path& input = inputs[i];
        OpenInput in;
        current = i;
        at.pageNumbers = &planned[i].pageNumbers;
        guarded(tap, at, [&] {
            afterPlanning(input);
            openForReading(in, input, tap, options, at, true);
            doc.addFile(in.image, planned[i].pages, input.filename().string());
            if (!out->failed()) checkUnchanged(input, in.image, versions[i]);
            return 0;
        });
        if (out->failed()) return doc.pageCount();
    }
    current.reset();
    at.pageNumbers = nullptr;
    guarded(tap, at, [&] { doc.finish(info); return 0; });
    noteRecognition(doc, options, result);
    return doc.pageCount();
}

// Options that cannot be honoured fail the conversion before anything is
// read: the first problem is the cause (a missing OCR language keeps the
// text and cause the recogniser gives it).
void refuseProblems(const ConversionOptions& options) {
    if (options.ocr && options.profile == OutputProfile::Compact)
        if (const auto problem = ocrLanguageCheck(options.ocrLanguages, options.ocrRotate))
            throw Failure{problem->text, problem->cause,
                          ocrAvailable() ? FailureKind::OcrLanguageMissing : FailureKind::OcrUnavailable};
    if (const std::vector<JobProblem> problems = checkOptions(options); !problems.empty())
        throw Failure{errtext::kInTiffToPdf, problems.front().text, FailureKind::InvalidOptions};
}

FailureKind limitKind(const OutputLimitReached& reached) {
    return reached.freeSpace ? FailureKind::DiskFull : FailureKind::OutputLimit;
}

}  // namespace

ConversionResult runConversion(const std::vector<fs::path>& inputs, const fs::path& output,
                               const ConversionOptions& given, const std::vector<const PageEdits*>& givenEdits) {
    ConversionOptions options = given;
    PageTracker at{limitsOf(options)};
    options.onPage = [&at, &given](std::uint32_t done, std::uint32_t pages, std::uint64_t bytes) {
        at.pageDone(done, pages);
        if (given.onPage) given.onPage(done, pages, bytes);
    };
    std::vector<const PageEdits*> edits = givenEdits;
    edits.resize(inputs.size(), nullptr);
    ConversionResult result;
    std::optional<std::size_t> current;  // the input being read, when one is
    const auto failedInput = [&]() -> fs::path {
        return inputs.size() > 1 && current ? inputs[*current] : fs::path();
    };
    try {
        refuseProblems(options);
        if (inputs.empty() || inputs.front().empty())
            throw Failure{errtext::kUnableToOpen, {}, FailureKind::InputNotFound};
        for (const fs::path& input : inputs)
            if (options.outputDescriptor < 0 && input != kStandardInput && isSameFile(input, output))
                throw Failure{errtext::kSameAsInput, {}, FailureKind::SameAsInput};
        if (inputs.size() > 1 && options.profile == OutputProfile::Classic)
            throw Failure{errtext::kInTiffToPdf, causetext::kJoinNeedsCompact, FailureKind::InvalidOptions};

        MessageTap tap(options);
        std::optional<OutputTarget> target;
        if (options.outputDescriptor >= 0)
            target.emplace(options.outputDescriptor);
        else
            target.emplace(output);
        std::optional<PdfOutput> out;
        if (inputs.size() == 1) {
            current = 0;
            result.pages = convertSingle(inputs, edits.front(), *target, tap, options, at, out, result);
        } else {
            result.pages = convertJoined(inputs, edits, *target, tap, options, at, current, out, result);
        }
        current.reset();
        const auto writeFailed = [&] {
            return Failure{errtext::kUnableToWrite, withSystemError(causetext::kWriteFailed, out->error()),
                           FailureKind::WriteFailed};
        };
        if (out->failed()) throw writeFailed();
        // Flushing, syncing and moving the PDF into place: all of it writing.
        if (!target->commit(out->file()))
            throw Failure{errtext::kUnableToWrite, target->error(), FailureKind::WriteFailed};
        if (!out->close()) throw writeFailed();
        result.bytes = out->position();
        // A folder that could not be synced after the PDF took its place.
        if (!target->warning().empty()) {
            if (!result.warning.empty()) result.warning += logtext::kWarningSeparator;
            result.warning += target->warning();
        }
        result.ok = true;
    } catch (const OutputCancelled&) {
        result.errorText = errtext::kCancelled;
        result.cancelled = true;
        result.kind = FailureKind::Cancelled;
    } catch (const OutputLimitReached& reached) {
        result.errorText = errtext::kUnableToWrite;
        result.cause = limitCause(reached);
        result.kind = limitKind(reached);
        result.warning.clear();
        result.failedInput = failedInput();
    } catch (const Failure& f) {
        result.errorText = f.text;
        result.cause = f.cause;
        result.kind = f.kind;
        result.failedPage = f.page;
        result.warning.clear();
        result.pages = 0;
        result.failedInput = failedInput();
        // A join that failed while writing: the one input it was writing.
        if (result.failedInputs.empty() && !result.failedInput.empty())
            result.failedInputs.push_back(inputFailure(*current, result.failedInput, f));
    }
    return result;
}

void test_hooks::setAfterPlanning(AfterPlanning hook) { afterPlanningHook() = std::move(hook); }
void test_hooks::setAfterReading(AfterPlanning hook) { afterReadingHook() = std::move(hook); }

ConversionOptions defaultConversionOptions() {
    ConversionOptions options;
    options.profile = OutputProfile::Classic;
    options.trace = [](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stdout); };
    return options;
}

bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath) {
    return TiffToPdf(errorText, inputPath, outputPath, defaultConversionOptions());
}

bool TiffToPdf(char* errorText, const char* inputPath, const char* outputPath, const ConversionOptions& options) {
    if (!inputPath || !*inputPath) {
        setError(errorText, errtext::kUnableToOpen);
        return false;
    }
    const fs::path input = pathFromUtf8(inputPath);
    const fs::path output = outputPath && *outputPath ? pathFromUtf8(outputPath) : pdfPathFor(input);
    const ConversionResult r = runConversion({input}, output, options, {});
    if (!r.ok) setError(errorText, r.errorText);
    return r.ok;
}

}  // namespace pagevane
