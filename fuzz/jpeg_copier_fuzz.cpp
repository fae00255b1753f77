// libFuzzer target for the JPEG marker reader and entropy copier. The first
// byte picks how the data is cut into pieces; the copier must end in the
// same state with the same bytes however its input is cut, and a header it
// parses must rewrite into one it parses alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "pdf/byte_sink.h"
#include "tiff/jpeg_stream.h"

namespace {

using pagevane::jpeg::EntropyCopier;

struct Copy {
    EntropyCopier::State state;
    std::string bytes;
    std::uint32_t restarts;
};

Copy copyInPieces(std::span<const std::uint8_t> data, bool laterScans, std::size_t piece) {
    pagevane::StringSink out;
    EntropyCopier copier(&out, laterScans);
    for (std::size_t at = 0; at < data.size() && copier.state() == EntropyCopier::State::Copying; at += piece)
        copier.feed(data.subspan(at, std::min(piece, data.size() - at)));
    return {copier.state(), out.bytes, copier.restartsInSegment()};
}

void checkHeaderRewrite(std::span<const std::uint8_t> data) {
    pagevane::jpeg::Header header;
    if (pagevane::jpeg::parseHeader(data, header) != pagevane::jpeg::ParseStatus::Complete) return;
    const auto& frame = header.frame;
    if (frame.width == 0 || frame.height == 0) return;
    const std::string rewritten = pagevane::jpeg::rewriteHeader(data.first(header.size), header, {}, frame.width,
                                                                frame.height, header.restartInterval);
    pagevane::jpeg::Header again;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(rewritten.data());
    if (pagevane::jpeg::parseHeader({bytes, rewritten.size()}, again) != pagevane::jpeg::ParseStatus::Complete)
        std::abort();
    if (again.frame.width != frame.width || again.frame.height != frame.height ||
        again.frame.components.size() != frame.components.size() || again.restartInterval != header.restartInterval)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const bool laterScans = data[1] & 1;
    const std::span<const std::uint8_t> body(data + 2, size - 2);
    checkHeaderRewrite(body);
    const Copy whole = copyInPieces(body, laterScans, body.size() + 1);
    const Copy cut = copyInPieces(body, laterScans, piece);
    if (whole.state != cut.state) std::abort();
    if (whole.state != EntropyCopier::State::Invalid && (whole.bytes != cut.bytes || whole.restarts != cut.restarts))
        std::abort();
    return 0;
}
