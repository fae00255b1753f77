// One open TIFF file and the attributes of its current page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "tiff/limits.h"

#include "pagevane/tiff_message.h"
#include "pdf/pdf_image.h"

namespace pagevane {

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Receives libtiff's messages about one file.
using TiffMessageSink = std::function<void(const TiffMessage&)>;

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

    TiffMessageSink messages;  // set before open; may stay empty
    // libtiff's largest single allocation for this file; set before open.
    std::uint64_t memoryLimit = kDefaultMemoryBudget;
    // Why open failed before libtiff read anything: the system's errno, or
    // a path that names no regular file.
    int openError = 0;
    bool notRegularFile = false;

    TiffImage() = default;
    TiffImage(const TiffImage&) = delete;
    TiffImage& operator=(const TiffImage&) = delete;

    bool open(const std::filesystem::path& path);
    void selectPage(std::int32_t index);
    // Reads the first directory again, whatever libtiff last read: a
    // directory it refused may have left its fields behind.
    bool rewind();
    // Moves on to the next directory; false (staying put) when there is none
    // that can be read.
    bool nextPage();
    void readTags();
    // Fills 2^bitsPerSample entries. False when a palette page has no map.
    bool buildColorTable(RgbEntry* table) const;
    void close();
};


}  // namespace pagevane
