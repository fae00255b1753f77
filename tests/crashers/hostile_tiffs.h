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

// A file of `pages` 1x1 bilevel pages, each with its own directory; without
// byte counts libtiff warns about every directory it reads.
std::string manyPagesTiff(std::uint32_t pages, bool withByteCounts = true);

// The ways a directory chain breaks after its first page.
enum class ChainDamage {
    PastEnd,         // the link to page 2 points past the end of the file
    IntoGarbage,     // into bytes that are no directory
    Loop,            // back to page 1
    NoEntries,       // to a directory of zero entries
    Truncated,       // to a directory the file ends inside
};
struct DamagedChain {
    std::string name;  // file name, ".tif" included
    std::string bytes;
};

// Three 8x8 bilevel pages whose link to page 2 is damaged in every way
// there is: libtiff reads page 1 and can go no further.
std::vector<DamagedChain> damagedChains();

// A G3 fax page of `rows` rows, each nothing but an end-of-line code:
// libtiff warns once a row (a premature end of line), from 1.5 bytes a row.
std::string messageFloodTiff(std::uint32_t rows);

}  // namespace crashers
