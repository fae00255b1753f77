// A raw deflate coder of literals and runs only (every match one byte back),
// as zlib's run-length strategy parses, with a Huffman code made for each
// block: most of the size of that strategy in a fraction of its time.
#pragma once

#include <cstdint>
#include <vector>

namespace pagevane {

// Appends data coded as raw deflate blocks to out. The last block is final
// when last; otherwise an empty stored block ends the output on a byte, so
// that more raw deflate may follow it (zlib's Z_SYNC_FLUSH). Each block is
// coded with its own Huffman code, or stored where that is smaller.
void deflate_runsAndLiterals(const std::uint8_t* data, std::size_t n, bool last, std::vector<std::uint8_t>& out);

}  // namespace pagevane
