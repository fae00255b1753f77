// The RunLengthDecode encoder behind every image stream we write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace pagevane {

// Largest output tiff_runLengthEncode can give for n input bytes.
constexpr std::size_t tiff_runLengthBound(std::size_t n) {
    return n + (n + 126) / 127 + 2;
}

// Encodes n bytes of in into out (at least tiff_runLengthBound(n) bytes),
// end-of-data byte included; returns the number of bytes written. Runs hold
// at most 127 bytes; three equal bytes start a repeat run, and the last one
// to three bytes of the input always close the data on their own.
std::size_t tiff_runLengthEncode(std::uint8_t* out, const std::uint8_t* in, std::size_t n);

// The same encoder fed piece by piece: its output equals tiff_runLengthEncode
// over the concatenation of everything pushed, however the input is split,
// while it holds no more than a short tail of input. That works because no
// run decision looks more than kLookahead bytes ahead.
class RunLengthStream {
public:
    static constexpr std::size_t kLookahead = 130;

    RunLengthStream();

    // Feeds bytes; encoded output collects until it is taken.
    void push(const std::uint8_t* data, std::size_t n);
    // Feeds count copies of value, as push would, without spelling them out:
    // the middle of a long run is a string of full repeat runs whatever
    // surrounds it. Bilevel rows are mostly such runs.
    void pushRun(std::uint8_t value, std::size_t count);
    // Encodes the held tail and adds the end-of-data byte.
    void finish();

    const std::uint8_t* data() const { return out_.get(); }
    std::size_t size() const { return outSize_; }
    void clearOutput() { outSize_ = 0; }
    // Input bytes held back until the next push or finish.
    std::size_t pending() const { return heldSize_; }

private:
    void encode(const std::uint8_t* in, std::size_t n, bool atEnd, std::size_t& consumed);
    void reserveOutput(std::size_t inputBytes);

    std::uint8_t held_[2 * kLookahead]{};
    std::size_t heldSize_ = 0;
    std::unique_ptr<std::uint8_t[]> out_;
    std::size_t outSize_ = 0;
    std::size_t outCapacity_ = 0;
};

}  // namespace pagevane
