/*
 * Reads and rebuilds JPEG headers and copies entropy-coded data, so that separately stored JPEG
 * pieces can be joined into one stream. parseHeader walks the marker segments through nextSegment
 * up to the end of the first scan header and records offsets that rewriteHeader and sameCoding
 * later rely on. rewriteHeader puts in shared tables, new dimensions and a restart interval, while
 * the sampling helpers give the MCU sizes such intervals are counted in. EntropyCopier then passes
 * the coded bytes on, renumbering restart markers across pieces and keeping its state between
 * calls, so input may be cut anywhere.
 */
#include "tiff/jpeg_stream.h"

#include <algorithm>
#include <cstring>

namespace pagevane::jpeg {
namespace {

constexpr std::uint8_t kDac = 0xCC;
constexpr std::uint8_t kDnl = 0xDC;
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kAppFirst = 0xE0;
constexpr std::uint8_t kAppLast = 0xEF;
constexpr std::uint8_t kCom = 0xFE;
constexpr char kAdobeId[] = "Adobe";
constexpr std::size_t kAdobeTransformAt = 11;  // "Adobe", version, flags0, flags1

std::uint16_t read16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

bool isRestart(std::uint8_t m) { return m >= kRst0 && m <= kRst0 + 7; }

// SOF0..SOF15 without DHT (C4), JPG (C8) and DAC (CC).
bool isFrame(std::uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != kDht && m != 0xC8 && m != kDac; }

void put16(std::string& s, std::uint16_t v) {
    s.push_back(static_cast<char>(v >> 8));
    s.push_back(static_cast<char>(v & 0xFF));
}

void putMarker(std::string& s, std::uint8_t m) {
    s.push_back(static_cast<char>(0xFF));
    s.push_back(static_cast<char>(m));
}

// One marker segment of a header: where its marker sits and the bytes it
// spans (marker and length included).
struct Segment {
    std::uint8_t marker = 0;
    std::size_t at = 0;
    std::size_t size = 0;
};

enum class Step { Segment, NeedMore, Invalid };

// Reads the marker segment starting at `at` (fill bytes first allowed).
Step nextSegment(std::span<const std::uint8_t> b, std::size_t at, Segment& seg) {
    while (at + 1 < b.size() && b[at] == 0xFF && b[at + 1] == 0xFF) ++at;
    // Two bytes are needed before a marker can be judged, so a lone trailing 0xFF asks for more
    // data.
    if (at + 2 > b.size()) return Step::NeedMore;
    if (b[at] != 0xFF) return Step::Invalid;
    seg.marker = b[at + 1];
    seg.at = at;
    // These markers stand alone, with no length field after them.
    if (seg.marker == kSoi || seg.marker == kEoi || seg.marker == kTem || isRestart(seg.marker)) {
        seg.size = 2;
        return Step::Segment;
    }
    if (at + 4 > b.size()) return Step::NeedMore;
    const std::uint16_t length = read16(&b[at + 2]);
    if (length < 2) return Step::Invalid;
    // The stored length counts its own two bytes but not the marker: a length of 67 spans 69
    // bytes. NeedMore is returned until all of them are present, so callers may index freely
    // within a segment they are given.
    seg.size = std::size_t{length} + 2;
    return at + seg.size <= b.size() ? Step::Segment : Step::NeedMore;
}

bool parseFrame(const std::uint8_t* p, std::size_t size, std::size_t at, Frame& f) {
    if (size < 10) return false;
    const std::size_t count = p[9];
    // Ten fixed bytes (marker, length, precision, height, width, count) and three per component:
    // three components need exactly 19.
    if (count == 0 || size != 10 + 3 * count) return false;
    f.marker = p[1];
    f.precision = p[4];
    f.heightAt = at + 5;
    f.height = read16(p + 5);
    f.width = read16(p + 7);
    f.components.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* c = p + 10 + 3 * i;
        Component comp{c[0], static_cast<std::uint8_t>(c[1] >> 4), static_cast<std::uint8_t>(c[1] & 0x0F)};
        if (comp.h < 1 || comp.h > 4 || comp.v < 1 || comp.v > 4) return false;
        f.components.push_back(comp);
    }
    // Only a zero width is refused; a zero height is passed on in f.height for the caller to
    // judge.
    return f.width > 0;
}

}  // namespace

// Each call starts from the first byte, so after NeedMore the caller repeats it with a longer
// buffer. The fields of out are complete only when Complete is returned.
ParseStatus parseHeader(std::span<const std::uint8_t> b, Header& out) {
    out = Header{};
    if (b.size() < 2) return ParseStatus::NeedMore;
    if (b[0] != 0xFF || b[1] != kSoi) return ParseStatus::Invalid;
    bool sawFrame = false;
    std::size_t at = 2;
    for (;;) {
        Segment seg;
        const Step step = nextSegment(b, at, seg);
        if (step == Step::NeedMore) return ParseStatus::NeedMore;
        if (step == Step::Invalid || seg.size == 2) return ParseStatus::Invalid;  // no lone markers in a header
        const std::uint8_t* p = &b[seg.at];
        if (isFrame(seg.marker)) {
            if (sawFrame || !parseFrame(p, seg.size, seg.at, out.frame)) return ParseStatus::Invalid;
            sawFrame = true;
        } else if (seg.marker == kDri) {
            if (seg.size != 6) return ParseStatus::Invalid;
            out.restartInterval = read16(p + 4);
        } else if (seg.marker == kApp14) {
            // The transform byte sits at offset 4 + 11 = 15, so the segment must span at least 16
            // bytes; shorter or foreign APP14 segments are passed over without failing.
            if (seg.size >= 4 + kAdobeTransformAt + 1 && std::memcmp(p + 4, kAdobeId, 5) == 0)
                out.adobeTransform = p[4 + kAdobeTransformAt];
        } else if (seg.marker == kSos) {
            if (!sawFrame || seg.size < 5) return ParseStatus::Invalid;
            out.scanComponents = p[4];
            // Marker and length, the component count, two bytes per component and three closing
            // parameters: 14 bytes for three components.
            if (seg.size != 4 + 1 + 2 * out.scanComponents + 3) return ParseStatus::Invalid;
            out.scanAt = seg.at;
            // Entropy-coded data begins at this offset.
            out.size = seg.at + seg.size;
            return ParseStatus::Complete;
        } else if (seg.marker == kDnl || seg.marker == kSoi) {
            return ParseStatus::Invalid;
        }
        at = seg.at + seg.size;
    }
}

// Gives only the DQT and DHT segments, without SOI and EOI, so they can be placed straight inside
// another header. Application, comment and restart interval segments are dropped; other kinds make
// the whole stream unusable.
std::optional<std::string> tableSegments(std::span<const std::uint8_t> b) {
    if (b.size() < 2 || b[0] != 0xFF || b[1] != kSoi) return std::nullopt;
    std::string tables;
    std::size_t at = 2;
    for (;;) {
        // A tables stream cut off between segments still gave its tables.
        if (at == b.size()) return tables;
        Segment seg;
        if (nextSegment(b, at, seg) != Step::Segment) return std::nullopt;
        if (seg.marker == kEoi) return tables;
        if (seg.marker == kDqt || seg.marker == kDht)
            tables.append(reinterpret_cast<const char*>(&b[seg.at]), seg.size);
        else if (!(seg.marker >= kAppFirst && seg.marker <= kAppLast) && seg.marker != kCom && seg.marker != kDri)
            return std::nullopt;
        at = seg.at + seg.size;
    }
}

// A lone component is coded block by block whatever sampling factors it declares; otherwise the
// largest factor sets the size, so factors 2, 1, 1 give two blocks.
std::uint32_t mcuWidth(const Frame& f) {
    if (f.components.size() == 1) return kBlock;
    std::uint32_t h = 1;
    for (const Component& c : f.components) h = std::max<std::uint32_t>(h, c.h);
    return kBlock * h;
}

std::uint32_t mcuHeight(const Frame& f) {
    if (f.components.size() == 1) return kBlock;
    std::uint32_t v = 1;
    for (const Component& c : f.components) v = std::max<std::uint32_t>(v, c.v);
    return kBlock * v;
}

// True when some component is stored coarser than the MCU in an asked direction. With horizontal
// factors 2, 1, 1 and all vertical ones 1, columns gives true and rows false.
bool upsamplesAcross(const Frame& f, bool rows, bool columns) {
    if (f.components.size() < 2) return false;  // a lone component is coded in single blocks
    for (const Component& c : f.components) {
        if (rows && c.v * kBlock != mcuHeight(f)) return true;
        if (columns && c.h * kBlock != mcuWidth(f)) return true;
    }
    return false;
}

// Partial MCUs at the right and bottom edges count as whole ones: 100 pixels across with MCUs 16
// wide make (100 + 15) / 16 = 7. The sums are 64-bit so that large sizes do not wrap.
std::uint64_t mcuCount(const Frame& f, std::uint32_t width, std::uint32_t rows) {
    const std::uint64_t across = (std::uint64_t{width} + mcuWidth(f) - 1) / mcuWidth(f);
    const std::uint64_t down = (std::uint64_t{rows} + mcuHeight(f) - 1) / mcuHeight(f);
    return across * down;
}

std::string rewriteHeader(std::span<const std::uint8_t> header, const Header& parsed, std::string_view tables,
                          std::uint16_t width, std::uint16_t height,
                          std::optional<std::uint16_t> restartInterval) {
    std::string out;
    out.reserve(parsed.size + tables.size() + 6);
    putMarker(out, kSoi);
    // Shared tables go ahead of the header's own, because a later definition for the same table
    // slot replaces an earlier one.
    out.append(tables);
    std::size_t at = 2;
    while (at < parsed.scanAt) {
        Segment seg;
        nextSegment(header, at, seg);  // parsed before: every segment is whole
        // The old interval is left out only when a new one is given, so the two cannot contradict
        // each other.
        if (!(restartInterval && seg.marker == kDri)) {
            const std::size_t start = out.size();
            out.append(reinterpret_cast<const char*>(&header[seg.at]), seg.size);
            if (seg.at < parsed.frame.heightAt && parsed.frame.heightAt < seg.at + seg.size) {
                // heightAt is an offset into the old header; it is moved by where this segment
                // landed in out, since the tables and any dropped segments or fill bytes shift it.
                // Width follows height directly, hence four bytes in a row.
                const std::size_t h = start + (parsed.frame.heightAt - seg.at);
                out[h] = static_cast<char>(height >> 8);
                out[h + 1] = static_cast<char>(height & 0xFF);
                out[h + 2] = static_cast<char>(width >> 8);
                out[h + 3] = static_cast<char>(width & 0xFF);
            }
        }
        at = seg.at + seg.size;
    }
    if (restartInterval) {
        putMarker(out, kDri);
        put16(out, 4);
        put16(out, *restartInterval);
    }
    // The scan header comes last, so entropy-coded data can follow at once.
    out.append(reinterpret_cast<const char*>(&header[parsed.scanAt]), parsed.size - parsed.scanAt);
    return out;
}

// Compares the headers byte for byte except for the two height bytes, so pieces differing only in
// height, such as a shorter last strip, still match. Differing tables, width or sampling do not.
// Equal sizes are checked first, which keeps the comparison within b.
bool sameCoding(std::span<const std::uint8_t> a, const Header& pa, std::span<const std::uint8_t> b,
                const Header& pb) {
    if (pa.size != pb.size || pa.frame.heightAt != pb.frame.heightAt) return false;
    const std::size_t h = pa.frame.heightAt;
    return std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(h), b.begin()) &&
           std::equal(a.begin() + static_cast<std::ptrdiff_t>(h + 2), a.begin() + static_cast<std::ptrdiff_t>(pa.size),
                      b.begin() + static_cast<std::ptrdiff_t>(h + 2));
}

EntropyCopier::EntropyCopier(ByteSink* out, bool laterScans) : out_(out), laterScans_(laterScans) {}

void EntropyCopier::emit(const std::uint8_t* data, std::size_t n) {
    // With no sink the data is still scanned and its restarts counted, but nothing is written.
    if (out_ && n) out_->write(data, n);
}

void EntropyCopier::emitMarker(std::uint8_t marker) {
    const std::uint8_t bytes[2] = {0xFF, marker};
    emit(bytes, 2);
}

// Joins the next piece to the last one with a restart marker and makes the copier ready to feed
// again after Ended. The numbering runs on: if a piece held three restarts numbered 0 to 2, this
// writes 3 and the next piece's first becomes 4.
void EntropyCopier::restart() {
    emitMarker(static_cast<std::uint8_t>(kRst0 + nextRestart_ % 8));
    ++nextRestart_;
    restartsInSegment_ = 0;
    state_ = State::Copying;
    afterFF_ = false;
}

EntropyCopier::State EntropyCopier::feed(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    const std::uint8_t* const end = p + bytes.size();
    while (p < end && state_ == State::Copying) {
        // Length bytes are gathered one at a time because a chunk may end between them.
        if (segmentLengthBytes_ > 0) {  // a marker segment between scans
            segmentLength_ = segmentLength_ << 8 | *p;
            emit(p++, 1);
            if (--segmentLengthBytes_ == 0) {
                if (segmentLength_ < 2) state_ = State::Invalid;
                segmentLeft_ = segmentLength_ - 2;
            }
            continue;
        }
        if (segmentLeft_ > 0) {
            const std::size_t n = std::min<std::size_t>(segmentLeft_, static_cast<std::size_t>(end - p));
            emit(p, n);
            p += n;
            segmentLeft_ -= n;
            continue;
        }
        // The 0xFF before this byte was held back, possibly from the previous chunk, since only
        // now is it known whether it belongs in the output.
        if (afterFF_) {
            const std::uint8_t m = *p++;
            if (m == 0xFF) {
                // fill byte: the marker is still to come
                emit(&m, 1);
                continue;
            }
            afterFF_ = false;
            if (m == 0x00) {
                // A stuffed zero marks a data byte of 0xFF, so both bytes are restored as they
                // were.
                emitMarker(0x00);
            } else if (isRestart(m)) {
                // Where further scans follow, markers keep their own numbers, since numbering
                // begins again with each scan; a single scan joined from pieces needs one unbroken
                // cycle of eight.
                if (laterScans_) {
                    emitMarker(m);
                } else {
                    emitMarker(static_cast<std::uint8_t>(kRst0 + nextRestart_ % 8));
                    ++nextRestart_;
                }
                ++restartsInSegment_;
            } else if (m == kEoi) {
                // The end marker is not written, so another piece can follow; bytes after it in
                // this chunk are ignored.
                state_ = State::Ended;
            } else if (laterScans_ && m != kSoi && m != kTem && m != kDnl) {
                // A table or scan header between scans: its length and body are copied unread, so
                // an 0xFF inside is not taken for a marker, and scanning then resumes.
                emitMarker(m);
                segmentLengthBytes_ = 2;
                segmentLength_ = 0;
            } else {
                state_ = State::Invalid;
            }
            continue;
        }
        // Everything up to the next 0xFF is plain coded data and goes out in one write.
        const auto* ff = static_cast<const std::uint8_t*>(std::memchr(p, 0xFF, static_cast<std::size_t>(end - p)));
        const std::uint8_t* const stop = ff ? ff : end;
        emit(p, static_cast<std::size_t>(stop - p));
        p = stop;
        if (ff) {
            afterFF_ = true;
            ++p;
        }
    }
    return state_;
}

}  // namespace pagevane::jpeg
