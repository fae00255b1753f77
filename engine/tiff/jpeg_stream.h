// Marker-level reading and rewriting of the JPEG streams TIFF strips hold:
// enough to merge a file's shared tables into a strip and to join strips
// into one stream with restart markers, never touching the coded data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdf/byte_sink.h"

namespace pagevane::jpeg {

// Second bytes of the markers this module tells apart.
inline constexpr std::uint8_t kSoi = 0xD8;
inline constexpr std::uint8_t kEoi = 0xD9;
inline constexpr std::uint8_t kSos = 0xDA;
inline constexpr std::uint8_t kDqt = 0xDB;
inline constexpr std::uint8_t kDri = 0xDD;
inline constexpr std::uint8_t kDht = 0xC4;
inline constexpr std::uint8_t kRst0 = 0xD0;
inline constexpr std::uint8_t kApp14 = 0xEE;
inline constexpr std::uint8_t kSofBaseline = 0xC0;
inline constexpr std::uint8_t kSofExtended = 0xC1;
inline constexpr std::uint8_t kSofProgressive = 0xC2;

// Side of a DCT block in samples.
inline constexpr std::uint32_t kBlock = 8;

// A frame's sizes and the restart interval are 16-bit fields.
inline constexpr std::uint32_t kMaxField = 65535;

struct Component {
    std::uint8_t id = 0;
    std::uint8_t h = 1;  // sampling factors, 1..4
    std::uint8_t v = 1;
};

struct Frame {
    std::uint8_t marker = 0;  // SOFn
    std::uint8_t precision = 0;
    std::uint16_t height = 0;
    std::uint16_t width = 0;
    std::vector<Component> components;
    std::size_t heightAt = 0;  // offset of the big-endian height in the header; the width follows
};

// A stream from its SOI to the end of its first scan header.
struct Header {
    Frame frame;
    std::optional<std::uint16_t> restartInterval;  // from a DRI before the scan
    std::optional<std::uint8_t> adobeTransform;    // from an APP14 "Adobe" segment
    std::size_t scanAt = 0;                        // offset of the SOS marker
    std::size_t scanComponents = 0;
    std::size_t size = 0;  // through the scan header: the coded data starts here
};

enum class ParseStatus { Complete, NeedMore, Invalid };

// Reads the header at the start of bytes. NeedMore when bytes end before the
// first scan header does.
ParseStatus parseHeader(std::span<const std::uint8_t> bytes, Header& out);

// The quantisation and Huffman table segments of an abbreviated tables stream
// (SOI, tables, EOI), concatenated; nullopt when it holds anything a tables
// stream must not. Other segments (APPn, COM, DRI) are dropped: a decoder
// forgets them at the SOI of the image that follows.
std::optional<std::string> tableSegments(std::span<const std::uint8_t> tables);

// Size of one MCU of the frame in image pixels, and how many cover a band of
// rows. A single-component frame's MCU is one block whatever its sampling.
std::uint32_t mcuWidth(const Frame& frame);
std::uint32_t mcuHeight(const Frame& frame);
std::uint64_t mcuCount(const Frame& frame, std::uint32_t width, std::uint32_t rows);
// Whether decoding pieces joined into one stream, one below another (rows)
// or side by side (columns), differs from decoding each apart: a component
// sampled coarser than the MCU in that direction is smoothed by libjpeg's
// upsampling with its neighbours' samples, which then lie in the next piece.
bool upsamplesAcross(const Frame& frame, bool rows, bool columns);

// The header of a joined or merged stream: SOI, the shared tables, the
// strip's own markers after its SOI with the frame's size set to width x
// height, a DRI of restartInterval in front of the scan when given (any DRI
// of the strip's own is then dropped), and the scan header.
std::string rewriteHeader(std::span<const std::uint8_t> header, const Header& parsed, std::string_view tables,
                          std::uint16_t width, std::uint16_t height,
                          std::optional<std::uint16_t> restartInterval);

// Two headers describe the same coding when they differ at most in the
// frame's height.
bool sameCoding(std::span<const std::uint8_t> a, const Header& pa, std::span<const std::uint8_t> b,
                const Header& pb);

// Copies a stream's coded data, fed in pieces of any size, up to the EOI that
// ends it (not written). Restart markers are written numbered in sequence
// over everything this copier has written, so strips joined by restart() read
// as one scan. With laterScans, marker segments between scans (a progressive
// stream's) are copied through; without, any marker but RSTn and EOI is an
// error.
class EntropyCopier {
public:
    enum class State { Copying, Ended, Invalid };

    EntropyCopier(ByteSink* out, bool laterScans);

    // Consumes bytes until the data ends; what follows the EOI is ignored.
    State feed(std::span<const std::uint8_t> bytes);
    State state() const { return state_; }

    // Writes the next restart marker and copies the next strip's data.
    void restart();

    // Restart markers met in the data since the last restart() (or the start).
    std::uint32_t restartsInSegment() const { return restartsInSegment_; }

private:
    void emit(const std::uint8_t* data, std::size_t n);
    void emitMarker(std::uint8_t marker);

    ByteSink* out_;
    bool laterScans_;
    State state_ = State::Copying;
    bool afterFF_ = false;
    int segmentLengthBytes_ = 0;     // of a marker segment's length still to read
    std::uint32_t segmentLength_ = 0;
    std::size_t segmentLeft_ = 0;    // bytes of a marker segment still to copy
    std::uint32_t nextRestart_ = 0;
    std::uint32_t restartsInSegment_ = 0;
};

}  // namespace pagevane::jpeg
