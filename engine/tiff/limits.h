// Every limit the reader holds a file to, in one place.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pagevane {

// Memory one conversion may use for a page's buffers unless the caller says
// otherwise; libtiff's own single allocations are held to it too.
inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{256} << 20;

// The share of the memory budget that libtiff's RGBA reader decodes at once
// (16 MiB of the default budget), in bytes of its raster.
inline constexpr std::uint64_t kRgbaBandShare = 16;
// Shares of the budget for a bilevel page's band of decoded tiles (32 MiB
// of the default), and for a stored fax strip read whole to be copied or
// read by the strict reader (16 MiB): larger strips, which only noise codes
// that badly, are left to libtiff's decoder, which streams.
inline constexpr std::uint64_t kFaxBandShare = 8;
inline constexpr std::uint64_t kFaxStripShare = 16;
// The recogniser's copy of a page may take this many budgets (1 GiB of the
// default): it is held against the budget apart from the page's buffers.
inline constexpr std::uint64_t kOcrPageBudgets = 4;

// The limits one conversion holds its files to: made from the caller's
// options (limitsOf) and handed to the reader with the image. Every cap on
// a buffer derives from the memory a page may take; a buffer over its cap
// fails the page with what it needs and the budget (PageTooLarge).
struct Limits {
    std::uint64_t memory = kDefaultMemoryBudget;  // a page's buffers together

    // The largest strip, tile or band of stored or decoded rows held at once.
    std::uint64_t chunkBytes() const { return memory; }
    std::uint64_t rgbaBandBytes() const { return memory / kRgbaBandShare; }
    std::uint64_t faxBandBytes() const { return memory / kFaxBandShare; }
    std::uint64_t faxStripBytes() const { return memory / kFaxStripShare; }
    std::uint64_t ocrPageBytes() const { return memory * kOcrPageBudgets; }
};

// No row of a page we accept needs more; larger ones come from damaged or
// hostile files and would only exhaust memory.
inline constexpr std::uint64_t kMaxRowBytes = std::uint64_t{1} << 30;

// Pages a file may have; a file with more fails rather than losing pages.
// Each page costs a plan record and a few cross-reference entries.
inline constexpr std::int32_t kMaxPages = 1 << 20;

// libtiff's messages of one kind (the same module and wording) kept for a
// file; the rest are only counted. A damaged fax can say the same thing a
// million times.
inline constexpr std::uint32_t kMaxMessagesOfAKind = 100;

// Resolutions are trusted within these bounds and only while they give a
// page of a plausible size in points; otherwise the fax resolution of
// kFallbackDpi stands in.
inline constexpr double kMinResolutionDpi = 1.0;
inline constexpr double kMaxResolutionDpi = 100000.0;
// Every page is at least kMinPagePoints and, unless its paper was asked
// for, at most kMaxPagePoints a side (what viewers and PDF/A take). The
// compact profile scales a larger page down whole and widens a smaller side
// with the image centred; the classic profile keeps the sizes its
// arithmetic gives and raises only a side that would be 0 points (an image
// of one row) to the least.
inline constexpr double kMinPagePoints = 3.0;
inline constexpr double kMaxPagePoints = 14400.0;
inline std::int64_t tiff_classicPageSide(std::int64_t points) {
    return points > 0 ? points : static_cast<std::int64_t>(kMinPagePoints);
}

inline constexpr double kFallbackDpi = 200.0;

// Whether dpi, giving pixels a side of pixels * 72 / dpi points, stands. A
// side under kMinPagePoints falls back only where the fallback makes it
// larger: a tiny image at a low resolution keeps it.
inline bool tiff_isPlausibleResolution(double dpi, std::uint32_t pixels) {
    if (!(dpi >= kMinResolutionDpi && dpi <= kMaxResolutionDpi)) return false;
    const double points = pixels * 72.0 / dpi;
    if (points > kMaxPagePoints) return false;
    return points >= kMinPagePoints || dpi <= kFallbackDpi;
}
// A resolution without a unit below this is taken for none at all.
inline constexpr double kMinPlausibleUnitlessDpi = 10.0;

// Buffers under this size are kept by the allocator between pages; more
// than the second free is given back to the system.
inline constexpr int kHeapBufferBytes = 4 << 20;
inline constexpr int kHeapTrimBytes = 32 << 20;

// The PDF of one conversion may grow to this many times its inputs' bytes
// plus the allowance unless the caller sets a limit: far beyond any real
// page, yet it stops a small file that expands without end.
inline constexpr std::uint64_t kOutputBytesPerInputByte = 64;
inline constexpr std::uint64_t kOutputAllowanceBytes = std::uint64_t{1} << 30;

// How often the free space of the PDF's disk is measured while writing.
inline constexpr std::uint64_t kFreeSpaceProbeBytes = std::uint64_t{4} << 20;

// How often the PDF's disk is asked to start writing what has been written
// so far, so that the sync of a large file does not wait for all of it.
inline constexpr std::uint64_t kWritebackBytes = std::uint64_t{8} << 20;

// The most a JPEG strip's markers before its coded data (tables, APPn,
// frame, scan header) may take; larger headers are refused, not buffered.
inline constexpr std::size_t kMaxJpegHeaderBytes = std::size_t{1} << 20;

// Fax widths up to this fit the strict reader's and the G4 writer's
// positions with room to spare.
inline constexpr std::uint32_t kMaxFaxWidth = std::uint32_t{1} << 30;

// Bytes of a tag's text (title, author, subject) the PDF's metadata takes;
// a longer one is cut at a character's start.
inline constexpr std::uint32_t kMaxTagTextBytes = std::uint32_t{64} << 10;

// A hidden temporary of ours older than this was left by a killed run.
inline constexpr long kStaleTemporarySeconds = 24 * 60 * 60;

// How many links an output path may pass through before it counts as a loop.
inline constexpr int kMaxOutputLinks = 40;

// Output folders a run keeps open between their PDFs; one used again after
// it was let go is opened anew and must be the same folder.
inline constexpr std::size_t kHeldOutputFolders = 32;

// Files a batch converts at once, per core: past a few, more workers only
// add memory and threads, never speed.
inline constexpr unsigned kMaxJobsPerCore = 4;

// Resolutions handed to the recogniser: its own range of credible ones.
inline constexpr double kOcrMinDpi = 70;
inline constexpr double kOcrMaxDpi = 2400;
// Pixels are made square for recognition only when the resolutions differ
// by this factor or more, and by at most this many repeats.
inline constexpr double kOcrStretchRatio = 1.5;
inline constexpr int kOcrMaxStretch = 4;
// What a recognition holds beside the page's own pixels, counted against the
// memory budget: the recogniser's copies of a page (bytes a pixel), and an
// engine with English data loaded (its LSTM model and dictionaries).
inline constexpr std::uint64_t kOcrBytesPerPixel = 4;
inline constexpr std::uint64_t kOcrEngineBytes = std::uint64_t{40} << 20;
// A page whose recognition would not fit the memory budget is recognised
// from a copy reduced to at most this resolution and to what fits; one
// that would need reducing below kOcrMinDpi gets no text.
inline constexpr double kOcrReducedDpi = 300;
// A page of fewer dots an inch is recognised from a copy enlarged by a
// whole factor (up to this many) towards kOcrReducedDpi, where that fits:
// Tesseract reads small text in few pixels poorly.
inline constexpr double kOcrEnlargeBelowDpi = 200;
inline constexpr int kOcrMaxEnlargement = 3;
// A page whose lines stand askew by at least this many degrees (and by at
// most the second, the widest turn searched) is recognised from a copy
// straightened, found with at least the third's confidence (Leptonica's).
inline constexpr float kOcrDeskewMinDegrees = 0.5f;
inline constexpr float kOcrDeskewMaxDegrees = 7.0f;
inline constexpr float kOcrDeskewConfidence = 3.0f;
// Orientation detection's confidence below which a page is left as it is:
// a page turned wrongly is worse than one left sideways.
inline constexpr float kOcrTurnConfidence = 10;

}  // namespace pagevane
