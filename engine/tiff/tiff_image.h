// One open TIFF file and the attributes of its current page.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <tiffio.h>

#include "tiff/limits.h"

#include "pagevane/tiff_message.h"
#include "pdf/pdf_image.h"
#include "sys/sys_files.h"

namespace pagevane {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Receives libtiff's messages about one file.
using TiffMessageSink = std::function<void(const TiffMessage&)>;

// Everything readTags learns of a page: what a plan was made from, and what
// the page must still say when it is written.
struct PageAttributes {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bitsPerSample = 0, photometric = 0, compression = 0;
    std::uint16_t samplesPerPixel = 0, extraSamples = 0, extraSampleKind = 0;
    std::uint16_t planarConfig = 0, sampleFormat = 0;
    bool isTiled = false;
    bool isRgb = false;
    float xResolution = 0, yResolution = 0;
    // A digest of the colour map and the ICC profile, which writers read again.
    std::uint64_t tablesDigest = 0;

    bool operator==(const PageAttributes&) const = default;
};

// libtiff messages of one kind that were counted, not passed on.
struct SuppressedMessages {
    TiffMessageKind kind = TiffMessageKind::Warning;
    std::string module;
    std::uint64_t count = 0;
};

struct TiffImage {
    TiffHandle tif;
    std::uint32_t height = 0;
    std::uint32_t width = 0;
    std::uint16_t bitsPerSample = 0;
    std::uint16_t photometric = 0;
    std::uint16_t compression = 0;
    float xResolution = 0;  // pixels per inch, whatever the unit tag says
    float yResolution = 0;
    bool isRgb = false;
    std::int32_t pageCount = 0;  // known once the pages are planned
    std::int32_t currentPage = 0;

    // What else decides how a page's samples are laid out.
    std::uint16_t samplesPerPixel = 0;
    std::uint16_t extraSamples = 0;      // of samplesPerPixel, the ones beyond colour
    std::uint16_t extraSampleKind = 0;   // EXTRASAMPLE_* of the first extra sample
    std::uint16_t planarConfig = 0;
    std::uint16_t sampleFormat = 0;
    bool isTiled = false;

    // Set before open; may stay empty. Of each kind of message (its module
    // and wording) the first kMaxMessagesOfAKind arrive; the rest are counted.
    TiffMessageSink messages;
    // While set, libtiff's messages about the file are neither passed on
    // nor counted: a strip decoded a second time says nothing new.
    bool quiet = false;
    // When set and it becomes true, the loops over directories and strips
    // stop by throwing OutputCancelled.
    const std::atomic<bool>* cancel = nullptr;
    // What the reader holds this file to; set before open (libtiff's largest
    // single allocation is held to the memory budget too).
    Limits limits;
    // Why open failed before libtiff read anything: the system's errno, or
    // a path that names no regular file.
    int openError = 0;
    bool notRegularFile = false;
    // The file's identity and version when open took it, before libtiff
    // read a byte; nothing where the system would not say.
    std::optional<SysFileVersion> openedVersion;

    TiffImage() = default;
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;

    bool open(const std::filesystem::path& path);
    // Opens the file other has open, whatever its name now says (standard
    // input's copy, a file renamed since), through a descriptor of its own
    // that reads at offsets of its own: the two never move each other.
    bool openAlongside(const TiffImage& other);
    // False when libtiff cannot read that directory (any more).
    bool selectPage(std::int32_t index);
    // Reads the first directory again, whatever libtiff last read: a
    // directory it refused may have left its fields behind.
    bool rewind();
    enum class Next { Read, End, Unreadable };
    // Moves on to the next directory. Unreadable (staying put) when the
    // chain names one libtiff cannot read; its reason is in readFailure().
    Next nextPage();
    void readTags();
    PageAttributes attributes() const;
    // Fills every entry of table: a ramp over its size, or the colour map,
    // which must have at least that many entries. False when a palette page
    // has no such map.
    bool buildColorTable(std::span<RgbEntry> table) const;

    // The open file's version now (by its handle, whatever its name says).
    std::optional<SysFileVersion> currentVersion() const;
    // The path it was opened by, as given.
    std::filesystem::path openedPath() const;

    // Throws OutputCancelled once the cancel flag is set.
    void checkCancelled() const;
    // libtiff's last error about this file, as it said it.
    const std::string& lastError() const { return lastError_; }
    // Why the last nextPage found its directory unreadable: libtiff's last
    // error then but for its closing "failed to read directory at offset"
    // (its first warning when it gave no error), without the file's name.
    const std::string& readFailure() const { return readFailure_; }
    // The kinds of which more arrived than were passed on.
    std::vector<SuppressedMessages> suppressedMessages() const;

    // An error of libtiff's that it hands back instead of reporting (the
    // RGBA reader's refusals), passed on as if it had reported it.
    void reportError(const char* text);

    // For libtiff's handlers only.
    void receive(TiffMessageKind kind, const char* module, const char* fmt, va_list ap, std::uint32_t page);

private:
    std::string lastError_;
    std::string readFailure_;
    bool readFailureIsError_ = false;
    bool watchingRead_ = false;
    // A directory is read again (planning, writing, a rewind): what libtiff
    // says of it is passed on the first time only.
    bool readingDirectory_ = false;
    std::set<std::tuple<TiffMessageKind, std::string, std::string, std::uint32_t>> directoryMessages_;
    friend struct DirectoryRead;
    std::string path_;
    std::map<std::tuple<TiffMessageKind, std::string, std::string>, std::uint64_t> messageCounts_;
};


}  // namespace pagevane
