/*
 * Opens a TIFF through libtiff, moves between its pages and turns libtiff's messages into filtered
 * callbacks. Each successful move ends in readTags, which refreshes the page fields that
 * attributes and buildColorTable then work from, so those describe the page libtiff stands on.
 * Messages reach the image through a pointer to it set in the open options; receive records the
 * last error and the reason for a failed page read, drops repeats, and caps how often one wording
 * is passed on. A scoped marker tells receive when a directory is being read. Outside Windows, a
 * second handle on the same file can read at its own offset.
 */
#include "tiff/tiff_image.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "pdf/pdf_output.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "pagevane/platform.h"
#include "sys/sys_files.h"

namespace pagevane {
namespace {

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

// The first pass only measures, on a copy, because a va_list can be walked once; the second pass
// uses up the caller's ap. An empty result or a formatting error gives an empty string and leaves
// ap unread.
std::string formatMessage(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    // The string is sized without the terminator; the + 1 below lets vsnprintf write its null over
    // the string's own.
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
    return text;
}

// The page libtiff is on, counted from 1; 0 before its first directory.
std::uint32_t currentPage(TIFF* tif) {
    if (!tif) return 0;
    const tdir_t directory = TIFFCurrentDirectory(tif);
    // The all-ones directory number is libtiff's mark for no directory yet; adding 1 to it would
    // otherwise wrap or give a page that does not exist.
    return directory == static_cast<tdir_t>(-1) ? 0 : static_cast<std::uint32_t>(directory) + 1;
}

int deliver(TIFF* tif, void* userData, TiffMessageKind kind, const char* module, const char* fmt, va_list ap) {
    // userData is the address of the image given when the file was opened, so the image must stay
    // at that address as long as its handle is open.
    static_cast<TiffImage*>(userData)->receive(kind, module, fmt, ap, currentPage(tif));
    return 1;  // handled: libtiff's process-wide handlers stay silent
}

int onError(TIFF* tif, void* userData, const char* module, const char* fmt, va_list ap) {
    return deliver(tif, userData, TiffMessageKind::Error, module, fmt, ap);
}

int onWarning(TIFF* tif, void* userData, const char* module, const char* fmt, va_list ap) {
    return deliver(tif, userData, TiffMessageKind::Warning, module, fmt, ap);
}

// Zero, negative, infinite or NaN resolutions would give a page of no or
// negative size, absurd ones a page no one can see or handle; they mean
// "unknown" and get the usual fax resolution.
float saneResolution(float r, std::uint32_t pixels) {
    // NaN compares false with both limits, so only the isfinite test catches it.
    if (!std::isfinite(r) || r < kMinResolutionDpi || r > kMaxResolutionDpi) return static_cast<float>(kFallbackDpi);
    return tiff_isPlausibleResolution(r, pixels) ? r : static_cast<float>(kFallbackDpi);
}

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits, so byte order
// counts. Passing one result back in as h chains several buffers into one digest.
std::uint64_t digest(std::uint64_t h, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

// Files without a PhotometricInterpretation tag: faxes are white on zero by
// convention; other pages read as libtiff's own RGBA reader reads them.
std::uint16_t assumedPhotometric(std::uint16_t compression, std::uint16_t samplesPerPixel) {
    switch (compression) {
        case COMPRESSION_CCITTRLE:
        case COMPRESSION_CCITTRLEW:
        case COMPRESSION_CCITTFAX3:
        case COMPRESSION_CCITTFAX4:
            return PHOTOMETRIC_MINISWHITE;
        default:
            return samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    }
}

#ifndef _WIN32
// A reader of a descriptor shared with another handle: it reads with
// pread at its own offset, never moving the descriptor's.
struct PositionedReader {
    // Owned by the reader: positionedClose closes it and frees the reader with it.
    int fd = -1;
    std::uint64_t offset = 0;
};

std::uint64_t descriptorSize(int fd) {
    struct stat st {};
    // A failed fstat reads as size 0, which makes the file look empty to libtiff.
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

// Keeps reading until size bytes are in or the file ends, since one pread may return fewer. The
// offset moves with each piece, so the next call goes on where this one stopped.
tmsize_t positionedRead(thandle_t handle, void* buffer, tmsize_t size) {
    auto* r = static_cast<PositionedReader*>(handle);
    tmsize_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(r->fd, static_cast<char*>(buffer) + done, static_cast<std::size_t>(size - done),
                                  static_cast<off_t>(r->offset));
        if (n < 0 && errno == EINTR) continue;
        // Bytes already read are handed back as a short count rather than lost; -1 is returned
        // only when the error came before the first byte.
        if (n < 0) return done ? done : -1;
        if (n == 0) break;
        done += n;
        r->offset += static_cast<std::uint64_t>(n);
    }
    return done;
}

tmsize_t refusedWrite(thandle_t, void*, tmsize_t) { return -1; }

// Offsets are unsigned, so a backward seek arrives as a huge number and the addition wraps to the
// right place: from the end of a 100-byte file, -8 gives 92. Nothing is checked against the file's
// size; a read beyond the end returns 0 bytes.
toff_t positionedSeek(thandle_t handle, toff_t offset, int whence) {
    auto* r = static_cast<PositionedReader*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? r->offset : whence == SEEK_END ? descriptorSize(r->fd) : 0;
    r->offset = base + offset;
    return r->offset;
}

int positionedClose(thandle_t handle) {
    auto* r = static_cast<PositionedReader*>(handle);
    ::close(r->fd);
    delete r;
    return 0;
}

toff_t positionedSize(thandle_t handle) { return descriptorSize(static_cast<PositionedReader*>(handle)->fd); }

// Returning 0 says that no mapping is available, so libtiff goes through positionedRead instead.
int noMap(thandle_t, void**, toff_t*) { return 0; }
void noUnmap(thandle_t, void*, toff_t) {}
#endif

// Rounds halves up, so 127.5 gives 128. The value must lie in 0..255, as the callers' scaling
// ensures, because the cast does not clamp.
std::uint8_t roundComponent(double v) {
    return static_cast<std::uint8_t>(v + 0.5);
}

}  // namespace

// Marks the messages that arrive while a directory is read.
struct DirectoryRead {
    // The flag is a plain bool, not a count: a marker nested in another would clear it for both
    // when the inner one ends.
    explicit DirectoryRead(TiffImage& image) : image_(image) { image_.readingDirectory_ = true; }
    ~DirectoryRead() { image_.readingDirectory_ = false; }
    DirectoryRead(const DirectoryRead&) = delete;
    DirectoryRead& operator=(const DirectoryRead&) = delete;

private:
    TiffImage& image_;
};

// The limits, and a message callback that is to hear of the first directory, must be set before
// this call, because the options are built from the limits and the first page is read here.
bool TiffImage::open(const std::filesystem::path& path) {
    path_ = pathToUtf8(path);
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, this);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.memory));
    const ReadableFile file = sys_openRegularFile(path);
    if (file.handle < 0) {
        openError = file.error;
        notRegularFile = file.notRegular;
        return false;
    }
    openedVersion = sys_fileVersion(file.handle);
    // "m": read, not map. Every page of a mapped file that is read stays in
    // the resident memory, which then grows with the size of the file.
    const DirectoryRead reading(*this);
    tif.reset(TIFFFdOpenExt(file.handle, path_.c_str(), "rm", options.get()));
    if (!tif) {
        sys_closeFile(file.handle);  // libtiff closes it only once it has taken it
        return false;
    }

    if (!TIFFSetDirectory(tif.get(), 0)) return false;
    readTags();
    return true;
}

#ifdef _WIN32
// Windows' duplicated handles share one file position, so the file is
// opened again by its name (standard input is spooled to a named file there).
bool TiffImage::openAlongside(const TiffImage& other) {
    return other.tif && open(pathFromUtf8(other.path_));
}
#else
bool TiffImage::openAlongside(const TiffImage& other) {
    path_ = other.path_;
    if (!other.tif) return false;
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, this);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, this);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.memory));
    // The descriptor still belongs to the other image; only the duplicate made below is handed to
    // this one.
    const int shared = TIFFFileno(other.tif.get());
    if (shared < 0) return false;
    // The duplicate has its own lifetime, so either image may close first, but it shares the file
    // position with the original. That is why reads go through PositionedReader and pread.
    const int fd = ::fcntl(shared, F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        openError = errno;
        return false;
    }
    const DirectoryRead reading(*this);
    auto* reader = new PositionedReader{fd, 0};
    tif.reset(TIFFClientOpenExt(path_.c_str(), "rm", reader, positionedRead, refusedWrite, positionedSeek,
                                positionedClose, positionedSize, noMap, noUnmap, options.get()));
    if (!tif) {
        positionedClose(reader);  // libtiff calls it only once it has taken the handle
        return false;
    }
    if (!TIFFSetDirectory(tif.get(), 0)) return false;
    readTags();
    return true;
}
#endif

std::optional<SysFileVersion> TiffImage::currentVersion() const {
    const int handle = tif ? TIFFFileno(tif.get()) : -1;
    if (handle < 0) return std::nullopt;
    return sys_fileVersion(handle);
}

std::filesystem::path TiffImage::openedPath() const { return pathFromUtf8(path_); }

// Pages count from 0. The page after the current one is reached by reading on; any other goes
// through TIFFSetDirectory. currentPage changes only after the tags are in, and asking for the
// current page again reads nothing.
bool TiffImage::selectPage(std::int32_t index) {
    if (index == currentPage) return true;
    const DirectoryRead reading(*this);
    const bool read = index == currentPage + 1 ? TIFFReadDirectory(tif.get()) != 0
                                               : TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index)) != 0;
    if (!read) return false;
    readTags();
    currentPage = index;
    return true;
}

// Unlike selectPage(0), this has no shortcut: the first directory is set and its tags are read
// again even when page 0 is already current.
bool TiffImage::rewind() {
    const DirectoryRead reading(*this);
    if (!TIFFSetDirectory(tif.get(), 0)) return false;
    readTags();
    currentPage = 0;
    return true;
}

TiffImage::Next TiffImage::nextPage() {
    // Asked first because TIFFReadDirectory returns 0 both at the end and on a damaged directory,
    // and callers need to tell the two apart.
    if (TIFFLastDirectory(tif.get())) return Next::End;
    readFailure_.clear();
    readFailureIsError_ = false;
    // While this is set, receive keeps the most telling message in readFailure_. A read that
    // succeeds may still leave a warning there, so the text means a failure only together with
    // Unreadable.
    watchingRead_ = true;
    const DirectoryRead reading(*this);
    const bool read = TIFFReadDirectory(tif.get()) != 0;
    watchingRead_ = false;
    if (!read) return Next::Unreadable;
    readTags();
    ++currentPage;
    return Next::Read;
}

// The fields are cleared first because TIFFGetField leaves its target alone when a tag is absent;
// without that, a page would inherit values from the one before.
void TiffImage::readTags() {
    width = height = 0;
    bitsPerSample = photometric = compression = 0;
    xResolution = yResolution = 0;
    isRgb = false;
    samplesPerPixel = extraSamples = extraSampleKind = planarConfig = sampleFormat = 0;

    TIFF* t = tif.get();
    TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height);
    // A missing BitsPerSample means the format's default of 1 (bilevel).
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
    const bool hasPhotometric = TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric) != 0;
    TIFFGetField(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xResolution);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yResolution);

    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planarConfig);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    std::uint16_t count = 0;
    std::uint16_t* kinds = nullptr;
    // The array belongs to libtiff and is not freed here. Only the first extra sample's kind is
    // kept, however many there are.
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0) {
        extraSamples = count;
        extraSampleKind = kinds ? kinds[0] : 0;
    }
    isTiled = TIFFIsTiled(t) != 0;
    // Must follow the reads of compression and samplesPerPixel, which decide the assumed value.
    if (!hasPhotometric) photometric = assumedPhotometric(compression, samplesPerPixel);

    // Separated, YCbCr and LogLuv pages count as RGB at any depth, but plain RGB only from 8 bits
    // a sample: a 4-bit RGB page gives false.
    isRgb = (bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) ||
            photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR ||
            photometric == PHOTOMETRIC_LOGLUV;
    xResolution = saneResolution(xResolution, width);
    yResolution = saneResolution(yResolution, height);
}

PageAttributes TiffImage::attributes() const {
    PageAttributes a;
    a.width = width;
    a.height = height;
    a.bitsPerSample = bitsPerSample;
    a.photometric = photometric;
    a.compression = compression;
    a.samplesPerPixel = samplesPerPixel;
    a.extraSamples = extraSamples;
    a.extraSampleKind = extraSampleKind;
    a.planarConfig = planarConfig;
    a.sampleFormat = sampleFormat;
    a.isTiled = isTiled;
    a.isRgb = isRgb;
    a.xResolution = xResolution;
    a.yResolution = yResolution;
    std::uint64_t h = 0xcbf29ce484222325ull;
    std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    // Each colour map channel holds 2^bitsPerSample two-byte entries, so 8 bits digest 512 bytes a
    // channel. The limit of 16 keeps the shift and the read within the map.
    if (bitsPerSample <= 16 && TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
        const std::size_t bytes = (std::size_t{1} << bitsPerSample) * sizeof(std::uint16_t);
        h = digest(digest(digest(h, r, bytes), g, bytes), b, bytes);
    }
    std::uint32_t iccSize = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif.get(), TIFFTAG_ICCPROFILE, &iccSize, &icc) && icc) h = digest(h, icc, iccSize);
    // A page with neither a colour map nor a profile keeps the starting value, so all such pages
    // compare equal here.
    a.tablesDigest = h;
    return a;
}

// Fills the table with the colour of each sample value, scaled to the table's own length. Four
// entries give 0, 85, 170, 255 for black-is-zero, and the reverse for any photometric that is
// neither that nor palette. Only a palette page can fail.
bool TiffImage::buildColorTable(std::span<RgbEntry> table) const {
    const std::size_t n = table.size();
    // A table of one entry would otherwise divide by zero.
    const double d = n > 1 ? static_cast<double>(n - 1) : 1;
    if (photometric == PHOTOMETRIC_MINISBLACK) {
        for (std::uint32_t j = 0; j < n; ++j) {
            const std::uint8_t v = roundComponent(j * 255.0 / d);
            table[j] = {v, v, v};
        }
        return true;
    }
    if (photometric == PHOTOMETRIC_PALETTE) {
        std::uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
        if (!TIFFGetField(tif.get(), TIFFTAG_COLORMAP, &r, &g, &b) || !r || !g || !b) return false;
        // libtiff's map has 2^bitsPerSample entries of the page as it reads now.
        if (bitsPerSample > 16 || n > (std::size_t{1} << bitsPerSample)) return false;
        // Some files store 8-bit values in the 16-bit map. The entries are taken as 8-bit unless
        // one of the first n reaches 256 in any channel; then all are scaled from 65535, so 32768
        // becomes 128.
        double divisor = 255.0;
        for (std::size_t j = 0; j < n; ++j) {
            if (r[j] >= 256 || g[j] >= 256 || b[j] >= 256) {
                divisor = 65535.0;
                break;
            }
        }
        for (std::size_t j = 0; j < n; ++j)
            table[j] = {roundComponent(r[j] * 255.0 / divisor), roundComponent(g[j] * 255.0 / divisor),
                        roundComponent(b[j] * 255.0 / divisor)};
        return true;
    }
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint8_t v = roundComponent(255.0 - static_cast<double>(j) * 255.0 / d);
        table[j] = {v, v, v};
    }
    return true;
}

namespace {

// Exists to make a va_list, which receive needs, out of ordinary arguments.
void deliverFormatted(TiffImage& image, TiffMessageKind kind, const char* module, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    image.receive(kind, module, fmt, ap, currentPage(image.tif.get()));
    va_end(ap);
}

}  // namespace

void TiffImage::reportError(const char* text) {
    // The text goes in as a value, so a percent sign in it is not read as a format. As messages
    // are counted by format, all texts reported this way share one count.
    deliverFormatted(*this, TiffMessageKind::Error, "", "%s", text);
}

void TiffImage::checkCancelled() const {
    // Relaxed order is enough because the flag guards no other data. Without a flag the work
    // cannot be cancelled.
    if (cancel && cancel->load(std::memory_order_relaxed)) throw OutputCancelled{};
}

void TiffImage::receive(TiffMessageKind kind, const char* module, const char* fmt, va_list ap,
                        std::uint32_t page) {
    // A quiet image records nothing either: lastError_ and readFailure_ keep what they held.
    if (quiet) return;
    const std::string from = module ? module : "";
    if (kind == TiffMessageKind::Error) {
        va_list copy;
        va_copy(copy, ap);
        lastError_ = formatMessage(fmt, copy);
        va_end(copy);
    }
    const bool isError = kind == TiffMessageKind::Error;
    // The closing summary of a failed read says less than what came before.
    static constexpr std::string_view kSummary = "Failed to read directory at offset";
    const bool summary = fmt && std::string_view(fmt).starts_with(kSummary);
    // The first message is taken whatever it is, a later error replaces it, but the summary
    // replaces only a warning. A warning, then a specific error, then the summary leaves the
    // specific error.
    if (watchingRead_ && (readFailure_.empty() || (isError && !summary) || (isError && !readFailureIsError_))) {
        va_list copy;
        va_copy(copy, ap);
        readFailure_ = formatMessage(fmt, copy);
        va_end(copy);
        readFailureIsError_ = isError;
        // libtiff starts some texts with the file's name, which the line shows.
        const std::string prefix = path_ + ": ";
        if (readFailure_.rfind(prefix, 0) == 0) readFailure_.erase(0, prefix.size());
    }
    // The wording before its values are put in: one kind however many lines
    // or strips it names.
    const auto text = [&] { return kind == TiffMessageKind::Error ? lastError_ : formatMessage(fmt, ap); };
    std::optional<std::string> said;
    // A directory may be read again when pages are revisited, so the same text for the same page
    // passes once. Repeats leave before the count below and do not use up the limit.
    if (readingDirectory_ && !directoryMessages_.insert({kind, from, *(said = text()), page}).second) return;
    std::uint64_t& seen = messageCounts_[{kind, from, fmt ? fmt : ""}];
    // Counting goes on past the limit and without a callback, for suppressedMessages; outside
    // directory reads, a warning that is not passed on is never formatted.
    if (++seen > kMaxMessagesOfAKind || !messages) return;
    messages(TiffMessage{kind, from, said ? std::move(*said) : text(), page});
}

// Gives one entry for each wording that went over the limit, with only the excess as its number.
// Two wordings of the same kind from one module therefore give two entries that look alike but for
// the number.
std::vector<SuppressedMessages> TiffImage::suppressedMessages() const {
    std::vector<SuppressedMessages> out;
    for (const auto& [key, seen] : messageCounts_)
        if (seen > kMaxMessagesOfAKind) out.push_back({std::get<0>(key), std::get<1>(key), seen - kMaxMessagesOfAKind});
    return out;
}

}  // namespace pagevane
