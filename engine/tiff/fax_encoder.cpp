/*
 * Turns packed bilevel rows into one G4 stream by letting libtiff write a TIFF into a file that
 * exists only as callbacks and a few counters. The constructor opens it with forwarding off, so
 * the header is swallowed, then turns forwarding on. Each writeRow feeds one scanline, and coded
 * bytes reach the sink when libtiff flushes its buffer; finish flushes the rest and turns
 * forwarding off. Failures from the callbacks, libtiff's error handler and its return values meet
 * in one failed flag, which stays set once raised.
 */
#include "tiff/fax_encoder.h"

#include <algorithm>
#include <cstdarg>

namespace pagevane {
namespace {

// libtiff would size its coding buffer to the whole decoded strip (50 MB on
// a 20000 x 20000 page); coded bytes are handed on whenever this much is due.
constexpr tmsize_t kCodedChunkBytes = 64 * 1024;

}  // namespace

// The in-memory file: the header and the directory libtiff writes around the
// strip are dropped, the strip's bytes are forwarded in order.
struct FaxStripFile {
    explicit FaxStripFile(ByteSink& sink) : out(sink) {}

    ByteSink& out;
    bool forwarding = false;
    bool failed = false;
    std::uint64_t position = 0;
    // Furthest position written, given to libtiff as the file size. Dropped bytes count too, so
    // the offsets libtiff works with stay consistent.
    std::uint64_t end = 0;
    std::uint64_t stripStart = 0;
    std::uint64_t forwarded = 0;

    tmsize_t write(const void* data, tmsize_t n) {
        if (n < 0) return -1;
        if (forwarding) {
            // The strip starts wherever the first forwarded write lands, so the header's length
            // need not be known. With a start of 8 and 100 bytes forwarded, the next write must
            // come at 108; a write after a seek elsewhere fails instead of slipping into the
            // stream.
            if (forwarded == 0) stripStart = position;
            if (position != stripStart + forwarded) {  // the strip must arrive in one piece, in order
                failed = true;
                return -1;
            }
            out.write(data, static_cast<std::size_t>(n));
            forwarded += static_cast<std::uint64_t>(n);
        }
        position += static_cast<std::uint64_t>(n);
        end = std::max(end, position);
        return n;
    }

    toff_t seek(toff_t offset, int whence) {
        switch (whence) {
            case SEEK_SET: position = offset; break;
            case SEEK_CUR: position += offset; break;
            case SEEK_END: position = end + offset; break;
            default: return static_cast<toff_t>(-1);
        }
        return position;
    }
};

namespace {

FaxStripFile& file(thandle_t h) { return *static_cast<FaxStripFile*>(h); }

// No bytes are kept, so a read yields none and mapping is declined.
tmsize_t readProc(thandle_t, void*, tmsize_t) { return 0; }
tmsize_t writeProc(thandle_t h, void* data, tmsize_t n) { return file(h).write(data, n); }
toff_t seekProc(thandle_t h, toff_t offset, int whence) { return file(h).seek(offset, whence); }
int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return file(h).end; }
int mapProc(thandle_t, void**, toff_t*) { return 0; }
void unmapProc(thandle_t, void*, toff_t) {}

// The nonzero return tells libtiff that the error is dealt with, so no further handler runs.
int onError(TIFF*, void* userData, const char*, const char*, va_list) {
    static_cast<FaxStripFile*>(userData)->failed = true;
    return 1;
}

int onWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct OptionsDeleter {
    void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};

}  // namespace

FaxG4Encoder::FaxG4Encoder(ByteSink& out, std::uint32_t width, std::uint32_t height)
    : client_(std::make_unique<FaxStripFile>(out)), height_(height) {
    std::unique_ptr<TIFFOpenOptions, OptionsDeleter> options(TIFFOpenOptionsAlloc());
    if (!options) {
        client_->failed = true;
        return;
    }
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), onError, client_.get());
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), onWarning, client_.get());
    // Opening already writes through client_, so it must exist by now. It must also outlive tif_:
    // members are destroyed in reverse order, hence client_ is declared first.
    tif_.reset(TIFFClientOpenExt("fax", "w", client_.get(), readProc, writeProc, seekProc, closeProc, sizeProc,
                                 mapProc, unmapProc, options.get()));
    TIFF* t = tif_.get();
    const bool ready = t && TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) && TIFFSetField(t, TIFFTAG_IMAGELENGTH, height) &&
                       TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1) && TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1) &&
                       TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE) &&
                       TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4) &&
                       TIFFSetField(t, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB) &&
                       TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height) &&  // one strip: one continuous G4 stream
                       TIFFWriteBufferSetup(t, nullptr, kCodedChunkBytes);
    if (!ready) client_->failed = true;
    client_->forwarding = true;  // libtiff wrote the header while opening
}

FaxG4Encoder::~FaxG4Encoder() {
    // Runs before tif_ is destroyed, while the closing writes can still be silenced.
    if (client_) client_->forwarding = false;  // the directory written on close goes nowhere
}

bool FaxG4Encoder::writeRow(std::uint8_t* row) {
    if (client_->failed || row_ >= height_) return false;
    if (TIFFWriteScanline(tif_.get(), row, row_, 0) < 0) client_->failed = true;
    ++row_;
    return !client_->failed;
}

bool FaxG4Encoder::finish() {
    if (client_->failed || row_ != height_) return false;
    if (!TIFFFlushData(tif_.get())) client_->failed = true;
    client_->forwarding = false;
    // The bytes the sink got must equal the count libtiff recorded for its single strip.
    return !client_->failed && client_->forwarded == TIFFGetStrileByteCount(tif_.get(), 0);
}

}  // namespace pagevane
