// The block structure of a raw deflate stream, read without inflating it,
// so that a stream ended by a last block (libdeflate's always are) can be
// made to continue, as zlib's sync flush leaves its streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pagevane {

struct DeflateLastBlock {
    std::uint64_t start = 0;  // the bit where the last block's header begins
    std::uint64_t end = 0;    // the bit after its end-of-block code
    std::uint64_t bytes = 0;  // what the whole stream inflates to
};

// Walks the stream's blocks, decoding their codes but writing none of the
// bytes they stand for. nullopt unless it is well formed deflate whose last
// block ends in its final byte.
std::optional<DeflateLastBlock> deflate_findLastBlock(const std::uint8_t* data, std::size_t size);

// Clears the last block's last-block bit, cuts the stream after that block
// and ends it as a sync flush does, with an empty stored block, so that
// more blocks may follow.
void deflate_continueAfter(std::vector<std::uint8_t>& deflated, const DeflateLastBlock& last);

}  // namespace pagevane
