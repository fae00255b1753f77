// CCITT G4 coding of bilevel rows by libtiff's own fax encoder, through an
// in-memory TIFF whose one strip goes straight to a sink as it is coded.
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/byte_sink.h"
#include "tiff/tiff_image.h"

namespace pagevane {

struct FaxStripFile;  // the in-memory file libtiff writes to

class FaxG4Encoder {
public:
    // The coded rows of one width x height page go to out; nothing else does.
    FaxG4Encoder(ByteSink& out, std::uint32_t width, std::uint32_t height);
    ~FaxG4Encoder();
    FaxG4Encoder(const FaxG4Encoder&) = delete;
    FaxG4Encoder& operator=(const FaxG4Encoder&) = delete;

    // One row, packed, the first pixel in the high bit; 0 is coded as white.
    // Bits past the width are ignored. False once anything has failed.
    bool writeRow(std::uint8_t* row);
    // Codes what is buffered and the end of block. False when the stream
    // written is not the whole page.
    bool finish();

private:
    std::unique_ptr<FaxStripFile> client_;
    TiffHandle tif_;
    std::uint32_t height_ = 0;
    std::uint32_t row_ = 0;
};

}  // namespace pagevane
