#include "tiff/tiff_image.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "sys/sys_files.h"

namespace pagevane {
namespace {

constexpr float kDefaultResolution = 200.0f;

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

std::string formatMessage(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n <= 0) return {};
    std::string text(static_cast<std::size_t>(n), '\0');
    std::vsnprintf(text.data(), text.size() + 1, fmt, ap);
    return text;
}

int deliver(void* userData, TiffMessageKind kind, const char* module, const char* fmt, va_list ap) {
    const auto* sink = static_cast<const TiffMessageSink*>(userData);
    if (sink && *sink) (*sink)(TiffMessage{kind, module ? module : "", formatMessage(fmt, ap)});
    return 1;  // handled: libtiff's process-wide handlers stay silent
}

int onError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
    return deliver(userData, TiffMessageKind::Error, module, fmt, ap);
}

int onWarning(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
    return deliver(userData, TiffMessageKind::Warning, module, fmt, ap);
}

// Zero, negative, infinite or NaN resolutions would give a page of no or
// negative size; they mean "unknown" and get the usual fax resolution.
float saneResolution(float r) {
    return std::isfinite(r) && r > 0 ? r : kDefaultResolution;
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

std::uint8_t roundComponent(double v) {
    return static_cast<std::uint8_t>(v + 0.5);
}

}  // namespace

bool TiffImage::open(const std::filesystem::path& path) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) return false;
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, &messages);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(memoryLimit));
    const ReadableFile file = sys_openRegularFile(path);
    if (file.handle < 0) {
        openError = file.error;
        notRegularFile = file.notRegular;
        return false;
    }
    // "m": read, not map. Every page of a mapped file that is read stays in
    // the resident memory, which then grows with the size of the file.
    tif.reset(TIFFFdOpenExt(file.handle, path.string().c_str(), "rm", options.get()));
    if (!tif) {
        sys_closeFile(file.handle);  // libtiff closes it only once it has taken it
        return false;
    }

    if (!TIFFSetDirectory(tif.get(), 0)) return false;
    readTags();
    return true;
}

void TiffImage::selectPage(std::int32_t index) {
    if (index == currentPage) return;
    if (index == currentPage + 1)
        TIFFReadDirectory(tif.get());
    else
        TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index));
    readTags();
    currentPage = index;
}

bool TiffImage::rewind() {
    if (!TIFFSetDirectory(tif.get(), 0)) return false;
    readTags();
    currentPage = 0;
    return true;
}

bool TiffImage::nextPage() {
    if (!TIFFReadDirectory(tif.get())) return false;
    readTags();
    ++currentPage;
    return true;
}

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
    if (TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &count, &kinds) && count > 0) {
        extraSamples = count;
        extraSampleKind = kinds ? kinds[0] : 0;
    }
    isTiled = TIFFIsTiled(t) != 0;
    if (!hasPhotometric) photometric = assumedPhotometric(compression, samplesPerPixel);

    isRgb = (bitsPerSample >= 8 && photometric == PHOTOMETRIC_RGB) ||
            photometric == PHOTOMETRIC_SEPARATED || photometric == PHOTOMETRIC_YCBCR ||
            photometric == PHOTOMETRIC_LOGLUV;
    xResolution = saneResolution(xResolution);
    yResolution = saneResolution(yResolution);
}

bool TiffImage::buildColorTable(RgbEntry* table) const {
    const std::uint32_t n = 1u << bitsPerSample;
    const double d = n > 1 ? n - 1 : 1;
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
        double divisor = 255.0;
        for (std::uint32_t j = 0; j < n; ++j) {
            if (r[j] >= 256 || g[j] >= 256 || b[j] >= 256) {
                divisor = 65535.0;
                break;
            }
        }
        for (std::uint32_t j = 0; j < n; ++j)
            table[j] = {roundComponent(r[j] * 255.0 / divisor), roundComponent(g[j] * 255.0 / divisor),
                        roundComponent(b[j] * 255.0 / divisor)};
        return true;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
        const std::uint8_t v = roundComponent(255.0 - j * 255.0 / d);
        table[j] = {v, v, v};
    }
    return true;
}

void TiffImage::close() { tif.reset(); }

}  // namespace pagevane
