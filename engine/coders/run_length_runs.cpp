#include <algorithm>
#include <cstring>

#include "coders/run_length.h"

namespace pagevane {

void RunLengthStream::pushRun(std::uint8_t value, std::size_t count) {
    constexpr std::size_t kMaxRun = 127;
    constexpr std::size_t kJoin = sizeof held_;
    std::uint8_t same[kJoin];
    std::memset(same, value, sizeof same);
    if (count < kJoin + kMaxRun + kLookahead) {
        for (std::size_t n = 0; count > 0; count -= n) {
            n = std::min(count, kJoin);
            push(same, n);
        }
        return;
    }
    // After this, every held byte is value: held is a suffix of what was
    // pushed last, and shorter than it.
    push(same, kJoin);
    count -= kJoin;
    std::size_t run = heldSize_ + count;  // equal bytes from the next decision on
    // Where at least 127 equal bytes follow, the encoder writes a full repeat
    // run, whatever comes after; stop early enough that the run's end is left
    // to the ordinary rules with all their lookahead.
    const std::size_t fullRuns = (run - kLookahead) / kMaxRun;
    reserveOutput(2 * fullRuns);
    for (std::size_t i = 0; i < fullRuns; ++i) {
        out_[outSize_++] = static_cast<std::uint8_t>(257 - kMaxRun);
        out_[outSize_++] = value;
    }
    run -= fullRuns * kMaxRun;  // from kLookahead up to kLookahead + 126 bytes
    std::memset(held_, value, run);
    std::size_t consumed = 0;
    encode(held_, run, false, consumed);
    heldSize_ = run - consumed;
    std::memmove(held_, held_ + consumed, heldSize_);
}

}  // namespace pagevane
