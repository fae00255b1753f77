// Feeds decoded image data through the run-length encoder into the PDF.
#pragma once

#include <cstdint>

#include "pdf/byte_sink.h"
#include "coders/run_length.h"

namespace pagevane {

// Call push and pushRun in page order, then finish once. The sink is held by reference and must
// outlive this object.
class EncodedSink {
public:
    explicit EncodedSink(ByteSink& out) : out_(out) {}

    void push(const std::uint8_t* data, std::size_t n) {
        encoder_.push(data, n);
        if (encoder_.size() >= kFlushSize) flush();
    }
    void pushRun(std::uint8_t value, std::size_t count) {
        encoder_.pushRun(value, count);
        if (encoder_.size() >= kFlushSize) flush();
    }
    void finish() {
        encoder_.finish();
        flush();
    }

private:
    // A threshold, not a limit: it is tested after encoding, so one large push can write more at
    // once.
    static constexpr std::size_t kFlushSize = 64 * 1024;

    // Also called by finish below the threshold, to send the remainder and end mark.
    void flush() {
        out_.write(encoder_.data(), encoder_.size());
        encoder_.clearOutput();
    }

    ByteSink& out_;
    RunLengthStream encoder_;
};

}  // namespace pagevane
