// Where stream data goes: the PDF file, or a buffer in tests and encoders.
#pragma once

#include <cstddef>
#include <string>

namespace pagevane {

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t n) = 0;
};

// Collects everything written, for tests and for data that must be measured
// before it is placed.
class StringSink final : public ByteSink {
public:
    void write(const void* data, std::size_t n) override { bytes.append(static_cast<const char*>(data), n); }
    std::string bytes;
};

}  // namespace pagevane
