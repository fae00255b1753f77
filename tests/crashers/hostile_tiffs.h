// Small TIFF files that declare far more than they hold: the shapes that
// once took gigabytes or minutes from a few hundred bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crashers {

struct HostileTiff {
    std::string name;   // file name, ".tif" included
    std::string bytes;
};

// Every hostile shape of one page.
std::vector<HostileTiff> hostileTiffs();

// A good 10x10 grey page followed by a directory libtiff refuses (no
// StripOffsets) that declares the given width.
std::string brokenSecondDirectory(std::uint32_t width);

// A file of `pages` 1x1 bilevel pages, each with its own directory.
std::string manyPagesTiff(std::uint32_t pages);

}  // namespace crashers
