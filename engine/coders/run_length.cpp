#include "coders/run_length.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pagevane {
namespace {

constexpr std::size_t kMaxRun = 127;
constexpr std::uint8_t kEndOfData = 128;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;
constexpr bool kWordScan = std::endian::native == std::endian::little;

// A literal is copied in whole blocks of this many bytes, which may write
// and read a little past its end; see encodeRuns for when that is allowed.
constexpr std::size_t kBlock = 16;

std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Lowest byte index holding zero in v, or 8. Only the lowest flagged byte of
// the classic zero-byte test is exact, and that is the one we take.
unsigned firstZeroByte(std::uint64_t v) {
    const std::uint64_t z = (v - kOnes) & ~v & kHighs;
    return z ? static_cast<unsigned>(std::countr_zero(z)) / 8 : 8;
}

bool tripleAt(const std::uint8_t* in, std::size_t j) {
    return in[j] == in[j + 1] && in[j + 1] == in[j + 2];
}

// First j in [from, limit) where three equal bytes begin, else limit.
// in[limit + 1] must be readable; n is how many bytes in holds.
std::size_t findTriple(const std::uint8_t* in, std::size_t from, std::size_t limit, std::size_t n) {
    std::size_t j = from;
#if defined(__SSE2__)
    while (j < limit && j + 18 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + j + 2));
        const unsigned m = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, b), _mm_cmpeq_epi8(b, c))));
        if (m) return std::min(j + static_cast<unsigned>(std::countr_zero(m)), limit);
        j += 16;
    }
#endif
    if constexpr (kWordScan) {
        while (j < limit && j + 10 <= n) {
            const std::uint64_t a = load64(in + j), b = load64(in + j + 1), c = load64(in + j + 2);
            const unsigned k = firstZeroByte((a ^ b) | (b ^ c));
            if (k < 8) return std::min(j + k, limit);
            j += 8;
        }
    }
    for (; j < limit; ++j)
        if (tripleAt(in, j)) return j;
    return limit;
}

// How many bytes from in[0] on equal in[0], at most cap, given that the
// first `known` (at least 3) do.
std::size_t repeatLength(const std::uint8_t* in, std::size_t cap, std::size_t known = 3) {
    std::size_t c = std::min(known, cap);
#if defined(__SSE2__)
    const __m128i pattern = _mm_set1_epi8(static_cast<char>(in[0]));
    while (c + 16 <= cap) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + c));
        const unsigned differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pattern))) ^ 0xFFFFu;
        if (differ) return c + static_cast<unsigned>(std::countr_zero(differ));
        c += 16;
    }
#endif
    if constexpr (kWordScan) {
        const std::uint64_t pattern64 = in[0] * kOnes;
        while (c + 8 <= cap) {
            const std::uint64_t diff = load64(in + c) ^ pattern64;
            if (diff) return c + static_cast<unsigned>(std::countr_zero(diff)) / 8;
            c += 8;
        }
    }
    while (c < cap && in[c] == in[0]) ++c;
    return c;
}

#if defined(__SSE2__)
// The equal-neighbour bits of the 64 bytes from in: bit i of e is set where
// in[i] == in[i + 1], bit i of t where three equal bytes begin at in[i]; t is
// known for i up to 62 only. Reads in[0, 65).
void windowMasks(const std::uint8_t* in, std::uint64_t& e, std::uint64_t& t) {
    e = 0;
    for (unsigned k = 0; k < 4; ++k) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * k + 1));
        e |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)))) << (16 * k);
    }
    t = e & (e >> 1) & ~(std::uint64_t{1} << 63);
}
#endif

// Writes a literal run of the k bytes at at, r bytes being left in the input.
void writeLiteral(std::uint8_t*& out, const std::uint8_t* at, std::size_t k, std::size_t r) {
    *out++ = static_cast<std::uint8_t>(k - 1);
    if (r - k >= kBlock) {
        // Whole blocks stay inside both buffers here: the input goes on for
        // kBlock more bytes, and the output so far is at most one byte per
        // 127 over the input consumed, plus one, so the bound for n leaves
        // more than kBlock bytes of room.
        for (std::size_t i = 0; i < k; i += kBlock) std::memcpy(out + i, at + i, kBlock);
    } else {
        std::memcpy(out, at, k);
    }
    out += k;
}

// Encodes runs from in[0, n). Unless atEnd, stops while kLookahead bytes are
// still unencoded, where a decision could depend on input not seen yet.
// Returns the bytes consumed; out advances past what was written.
std::size_t encodeRuns(std::uint8_t*& out, const std::uint8_t* in, std::size_t n, bool atEnd) {
    std::size_t p = 0;
#if defined(__SSE2__)
    // Runs are found from bit masks of a 64-byte window, which serves the
    // several short runs of text or noise before it is moved on.
    std::size_t w = 0;
    std::uint64_t e = 0, t = 0;
    bool haveWindow = false;
#endif
    for (;;) {
        const std::size_t r = n - p;
        if (r == 0 || (!atEnd && r < RunLengthStream::kLookahead)) return p;
        const std::uint8_t* at = in + p;
        if (r <= 3) {
            if (r == 3 && tripleAt(at, 0)) {
                *out++ = 254;
                *out++ = at[0];
            } else {
                *out++ = static_cast<std::uint8_t>(r - 1);
                std::memcpy(out, at, r);
                out += r;
            }
            return n;
        }
#if defined(__SSE2__)
        if (r >= 66) {
            if (!haveWindow || p - w > 32) {
                w = p;
                windowMasks(at, e, t);
                haveWindow = true;
            }
            const unsigned off = static_cast<unsigned>(p - w);
            if ((t >> off) & 1) {
                // The run goes on while each byte equals the next; past the
                // window's end the plain scan takes over.
                const unsigned m = static_cast<unsigned>(std::countr_zero(~(e >> off)));
                const std::size_t cap = std::min(r, kMaxRun);
                const std::size_t c = off + m < 64 ? std::min<std::size_t>(m + 1, cap) : repeatLength(at, cap, m + 1);
                *out++ = static_cast<std::uint8_t>(257 - c);
                *out++ = at[0];
                p += c;
            } else {
                const std::size_t limit = std::min(r - 3, kMaxRun);
                // Triple starts are known from at[1] to at[known].
                const unsigned known = 62 - off;
                const std::uint64_t ahead = (t >> off >> 1) & ((std::uint64_t{1} << known) - 1);
                std::size_t k;
                if (ahead)
                    k = std::min<std::size_t>(1 + static_cast<unsigned>(std::countr_zero(ahead)), limit);
                else if (limit <= known + 1)
                    k = limit;
                else
                    k = findTriple(at, known + 1, limit, r);
                writeLiteral(out, at, k, r);
                p += k;
            }
            continue;
        }
#endif
        if (tripleAt(at, 0)) {
            const std::size_t c = repeatLength(at, std::min(r, kMaxRun));
            *out++ = static_cast<std::uint8_t>(257 - c);
            *out++ = at[0];
            p += c;
        } else {
            const std::size_t k = findTriple(at, 1, std::min(r - 3, kMaxRun), r);
            writeLiteral(out, at, k, r);
            p += k;
        }
    }
}

}  // namespace

std::size_t tiff_runLengthEncode(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    std::uint8_t* const begin = out;
    encodeRuns(out, in, n, true);
    *out++ = kEndOfData;
    return static_cast<std::size_t>(out - begin);
}

RunLengthStream::RunLengthStream() = default;

void RunLengthStream::reserveOutput(std::size_t inputBytes) {
    const std::size_t needed = outSize_ + tiff_runLengthBound(inputBytes);
    if (needed <= outCapacity_) return;
    const std::size_t capacity = std::max(needed, outCapacity_ * 2);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (outSize_) std::memcpy(grown.get(), out_.get(), outSize_);
    out_ = std::move(grown);
    outCapacity_ = capacity;
}

void RunLengthStream::encode(const std::uint8_t* in, std::size_t n, bool atEnd, std::size_t& consumed) {
    reserveOutput(n);
    std::uint8_t* out = out_.get() + outSize_;
    consumed = encodeRuns(out, in, n, atEnd);
    outSize_ = static_cast<std::size_t>(out - out_.get());
}

void RunLengthStream::push(const std::uint8_t* data, std::size_t n) {
    if (n == 0) return;  // data may then be null
    if (heldSize_) {
        // Join the held tail with enough new input to carry every decision
        // past the join; what is left after that lies wholly in data.
        const std::size_t take = std::min(n, sizeof held_ - heldSize_);
        std::memcpy(held_ + heldSize_, data, take);
        const std::size_t joined = heldSize_ + take;
        std::size_t consumed = 0;
        encode(held_, joined, false, consumed);
        if (take == n) {
            std::memmove(held_, held_ + consumed, joined - consumed);
            heldSize_ = joined - consumed;
            return;
        }
        // A full join (2 x kLookahead bytes) always encodes past the old
        // tail, which is shorter than kLookahead.
        const std::size_t skip = consumed - heldSize_;
        heldSize_ = 0;
        data += skip;
        n -= skip;
    }
    std::size_t consumed = 0;
    encode(data, n, false, consumed);
    heldSize_ = n - consumed;
    std::memcpy(held_, data + consumed, heldSize_);
}

void RunLengthStream::finish() {
    std::size_t consumed = 0;
    encode(held_, heldSize_, true, consumed);
    heldSize_ = 0;
    reserveOutput(0);
    out_[outSize_++] = kEndOfData;
}

}  // namespace pagevane
