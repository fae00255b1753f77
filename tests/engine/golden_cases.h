// The golden files' fixtures and their comparison, shared by the engine's
// test and the Windows build's test (the same bytes on both systems).
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support.h"

namespace golden {

namespace ts = testing_support;

struct XrefTable {
    std::vector<std::uint64_t> offsets;  // entry n at index n
    std::uint64_t startxref = 0;
    std::size_t xrefLine = 0;
    unsigned size = 0;
};

inline XrefTable readXref(const std::string& pdf) {
    XrefTable t;
    t.xrefLine = pdf.rfind("xref\r0 ");
    std::size_t at = pdf.find('\r', t.xrefLine + 5) + 1;
    const unsigned count = static_cast<unsigned>(std::stoul(pdf.substr(t.xrefLine + 7)));
    for (unsigned n = 0; n < count; ++n, at += 20) t.offsets.push_back(std::stoull(pdf.substr(at, 10)));
    t.size = static_cast<unsigned>(std::stoul(pdf.substr(pdf.find("/Size ") + 6)));
    t.startxref = std::stoull(pdf.substr(pdf.find("startxref\r") + 10));
    return t;
}

// The PDF with the Info object's body cut out and every file position after
// it made relative to its end, so that files differing only in Info compare
// equal.
inline std::string maskInfo(const std::string& pdf) {
    const std::size_t begin = pdf.find("1 0 obj\r") + 8;
    const std::size_t end = pdf.find("endobj\r", begin) + 7;
    const auto shift = [&](std::uint64_t offset) { return offset >= end ? offset - end : offset; };
    std::string rest = pdf.substr(end);
    const std::size_t xrefAt = rest.rfind("xref\r0 ");
    std::string masked = pdf.substr(0, begin) + "<<info>>" + rest.substr(0, xrefAt);
    const XrefTable t = readXref(pdf);
    masked += "xref " + std::to_string(t.offsets.size());
    for (std::size_t n = 1; n < t.offsets.size(); ++n) masked += " " + std::to_string(shift(t.offsets[n]));
    masked += " startxref " + std::to_string(shift(t.startxref)) + " size " + std::to_string(t.size);
    return masked;
}

struct GoldenCase {
    const char* name;
    std::vector<ts::PageSpec> pages;
};

inline std::vector<GoldenCase> goldenCases() {
    ts::PageSpec fax = ts::patternPage(100, 30, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4);
    fax.xResolution = 204;
    fax.yResolution = 196;
    ts::PageSpec rle = ts::patternPage(37, 12, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTRLE);
    ts::PageSpec g3 = ts::patternPage(64, 16, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX3);
    return {
        {"fax_g4", {fax}},
        {"fax_mixed", {g3, rle, fax}},
        {"grey_2_4_8", {ts::patternPage(6, 5, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE),
                        ts::patternPage(5, 5, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_PACKBITS),
                        ts::patternPage(33, 9, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)}},
        {"palette_4_8", {ts::patternPage(9, 7, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE),
                         ts::patternPage(20, 6, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)}},
        {"rgb", {ts::patternPage(25, 10, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW)}},
        {"bilevel_10", {ts::patternPage(10, 4, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)}},
    };
}

}  // namespace golden
