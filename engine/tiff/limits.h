// Every limit the reader holds a file to, in one place.
#pragma once

#include <cstdint>

namespace pagevane {

// Memory one conversion may use for a page's buffers unless the caller says
// otherwise; libtiff's own single allocations are held to it too.
inline constexpr std::uint64_t kDefaultMemoryBudget = std::uint64_t{256} << 20;

// No row of a page we accept needs more; larger ones come from damaged or
// hostile files and would only exhaust memory.
inline constexpr std::uint64_t kMaxRowBytes = std::uint64_t{1} << 30;

// Pages a file may have; a file with more fails rather than losing pages.
// Each page costs a plan record and a few cross-reference entries.
inline constexpr std::int32_t kMaxPages = 1 << 20;

// The largest strip, tile or band the decoder reads at once.
inline constexpr std::uint64_t kMaxChunkBytes = std::uint64_t{256} << 20;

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

// A PDF page's sides in PDF/A files, in points.
inline constexpr double kPdfaMinPagePoints = 3;
inline constexpr double kPdfaMaxPagePoints = 14400;

// A hidden temporary of ours older than this was left by a killed run.
inline constexpr long kStaleTemporarySeconds = 24 * 60 * 60;

// How many links an output path may pass through before it counts as a loop.
inline constexpr int kMaxOutputLinks = 40;

}  // namespace pagevane
