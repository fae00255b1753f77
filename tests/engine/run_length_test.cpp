/*
 * Checks run-length encoding in its two forms, a call that takes the whole buffer and a stream
 * that is fed in parts, by comparing bytes. The whole-buffer call is held against fixed expected
 * outputs, against a decoder kept separate from it and against its size bound. The stream is then
 * held against the whole-buffer call, so a change to that call can fail the stream tests too.
 * Random inputs come from generators with fixed seeds, so a failing input comes back on the next
 * run.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "coders/run_length.h"

using pagevane::RunLengthStream;
using pagevane::tiff_runLengthBound;
using pagevane::tiff_runLengthEncode;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The buffer starts as large as the bound, since the encoder writes through a bare pointer, and is
// then cut to the count the encoder returns. Even empty input needs one byte, for the end mark
// 0x80.
Bytes encode(const Bytes& in) {
    Bytes out(tiff_runLengthBound(in.size()));
    out.resize(tiff_runLengthEncode(out.data(), in.data(), in.size()));
    return out;
}

// A RunLengthDecode decoder written from the format alone.
Bytes decode(const Bytes& data) {
    // A length byte below 128 is followed by length + 1 literal bytes, one above 128 by a single
    // byte to repeat 257 - length times. So 02 41 42 43 80 gives ABC, and FE 41 80 gives AAA, as
    // 257 - 254 = 3.
    Bytes out;
    std::size_t i = 0;
    while (i < data.size()) {
        const unsigned length = data[i++];
        if (length == 128) break;
        if (length < 128) {
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(i),
                       data.begin() + static_cast<std::ptrdiff_t>(i + length + 1));
            i += length + 1;
        } else {
            out.insert(out.end(), 257 - length, data[i++]);
        }
    }
    // The loop breaks with i just past the mark, so output that goes on after it fails here.
    EXPECT_EQ(i, data.size()) << "bytes after the end-of-data mark";
    return out;
}

Bytes letters(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes repeated(char c, std::size_t n) { return Bytes(n, static_cast<std::uint8_t>(c)); }

Bytes hex(std::initializer_list<int> values) {
    Bytes b;
    for (const int v : values) b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

Bytes distinct(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct ExactCase {
    const char* name;
    Bytes input;
    Bytes output;
};

// The outputs pin the encoder's own choices, not just the format: a repeat run needs three equal
// bytes, and a run of either kind stops at 127. Where an input ends in more than three literals,
// the last three form a run of their own: ABCD becomes 00 A, then 02 BCD.
std::vector<ExactCase> exactCases() {
    Bytes tenFfTenZero = concat(Bytes(10, 0xFF), Bytes(10, 0x00));
    Bytes d127 = distinct(127), d130 = distinct(130);
    // 0x7B is 123 and so announces 124 literals; 0x02 announces the last three, though all 127
    // would fit in one run.
    Bytes out127{0x7B};
    out127.insert(out127.end(), d127.begin(), d127.begin() + 124);
    out127 = concat(out127, concat(Bytes{0x02}, Bytes(d127.begin() + 124, d127.end())));
    out127.push_back(0x80);
    // 0x7E is 126 and announces 127 literals, the longest run used, which leaves three for the
    // second run.
    Bytes out130{0x7E};
    out130.insert(out130.end(), d130.begin(), d130.begin() + 127);
    out130 = concat(out130, concat(Bytes{0x02}, Bytes(d130.begin() + 127, d130.end())));
    out130.push_back(0x80);
    return {
        {"empty", {}, hex({0x80})},
        {"A", letters("A"), hex({0x00, 0x41, 0x80})},
        {"AB", letters("AB"), hex({0x01, 0x41, 0x42, 0x80})},
        {"ABC", letters("ABC"), hex({0x02, 0x41, 0x42, 0x43, 0x80})},
        {"AAA", letters("AAA"), hex({0xFE, 0x41, 0x80})},
        {"AAAA", letters("AAAA"), hex({0xFD, 0x41, 0x80})},
        {"AAAB", letters("AAAB"), hex({0xFE, 0x41, 0x00, 0x42, 0x80})},
        {"ABBB", letters("ABBB"), hex({0x00, 0x41, 0xFE, 0x42, 0x80})},
        {"ABCD", letters("ABCD"), hex({0x00, 0x41, 0x02, 0x42, 0x43, 0x44, 0x80})},
        {"AABBB", letters("AABBB"), hex({0x01, 0x41, 0x41, 0xFE, 0x42, 0x80})},
        {"ABCCCD", letters("ABCCCD"), hex({0x01, 0x41, 0x42, 0xFE, 0x43, 0x00, 0x44, 0x80})},
        {"A x127", repeated('A', 127), hex({0x82, 0x41, 0x80})},
        {"A x128", repeated('A', 128), hex({0x82, 0x41, 0x00, 0x41, 0x80})},
        {"A x129", repeated('A', 129), hex({0x82, 0x41, 0x01, 0x41, 0x41, 0x80})},
        {"A x130", repeated('A', 130), hex({0x82, 0x41, 0xFE, 0x41, 0x80})},
        {"A x255", repeated('A', 255), hex({0x82, 0x41, 0x82, 0x41, 0x00, 0x41, 0x80})},
        {"ten FF ten 00", tenFfTenZero, hex({0xF7, 0xFF, 0xF7, 0x00, 0x80})},
        {"127 distinct", d127, out127},
        {"130 distinct", d130, out130},
    };
}

// Inputs where the encoder's choices matter: noise, long runs, runs of two
// and three at every phase, runs broken just past 127.
std::vector<Bytes> varietyInputs() {
    std::mt19937 random(12345);
    // The inputs share one generator, so adding or moving a draw changes each random input after
    // it.
    std::vector<Bytes> inputs;
    for (const std::size_t n : {0u, 1u, 2u, 3u, 4u, 5u, 126u, 127u, 128u, 129u, 130u, 131u, 254u, 255u, 256u, 1000u, 70000u}) {
        Bytes noise(n), runs, pairs;
        for (auto& b : noise) b = static_cast<std::uint8_t>(random());
        while (runs.size() < n) {
            const std::size_t len = 1 + random() % 300;
            // The last run is cut to the bytes still missing, so the input has exactly n.
            // Neighbouring runs can draw the same value and join into a longer one.
            runs.insert(runs.end(), std::min(len, n - runs.size()), static_cast<std::uint8_t>(random() % 3));
        }
        for (std::size_t i = 0; i < n; ++i) pairs.push_back(static_cast<std::uint8_t>((i / (2 + i % 3)) & 1));
        inputs.push_back(noise);
        inputs.push_back(runs);
        inputs.push_back(pairs);
    }
    return inputs;
}

}  // namespace

TEST(RunLengthEncode, GivesTheExactBytesOfEachCase) {
    for (const ExactCase& c : exactCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encode(c.input), c.output);
    }
}

TEST(RunLengthEncode, NeverWritesLengthBytes127Or129) {
    for (const Bytes& in : varietyInputs()) {
        const Bytes out = encode(in);
        // Steps from length byte to length byte: a literal run takes out[i] + 2 bytes with its
        // length byte, a repeat run two. 127 would announce 128 literals and 129 a repeat of 128,
        // both beyond the encoder's limit of 127. The loop stops short of the final byte, the end
        // mark.
        for (std::size_t i = 0; i + 1 < out.size();) {
            ASSERT_NE(out[i], 127);
            ASSERT_NE(out[i], 129);
            i += out[i] < 128 ? out[i] + 2u : 2u;
        }
    }
}

TEST(RunLengthEncode, RoundTripsAndStaysWithinItsBound) {
    for (const Bytes& in : varietyInputs()) {
        SCOPED_TRACE(in.size());
        const Bytes out = encode(in);
        EXPECT_LE(out.size(), tiff_runLengthBound(in.size()));
        EXPECT_EQ(decode(out), in);
    }
}

TEST(RunLengthEncode, WorstCaseMeetsTheBoundExactly) {
    // Runs of two equal bytes never start a repeat run: all literals.
    Bytes in;
    // 5080 bytes going 0 0 1 1 0 0 and so on. With at most 127 literals to a run they need at
    // least 40 length bytes, hence the lower limit of 5120.
    for (std::size_t i = 0; i < 127 * 40; ++i) in.push_back(static_cast<std::uint8_t>((i / 2) & 1));
    EXPECT_LE(encode(in).size(), tiff_runLengthBound(in.size()));
    EXPECT_GE(encode(in).size(), in.size() + in.size() / 127);
}

TEST(RunLengthStream, EqualsTheWholeBufferEncoderHoweverTheInputIsSplit) {
    std::mt19937 random(777);
    for (const Bytes& in : varietyInputs()) {
        const Bytes expected = encode(in);
        for (const std::size_t piece : {1u, 2u, 3u, 7u, 64u, 127u, 128u, 129u, 130u, 131u, 260u, 4096u}) {
            RunLengthStream stream;
            Bytes out;
            // A piece has at least one byte, so the loop moves on each time. Empty input skips it,
            // and finish() alone must then give the end mark.
            for (std::size_t at = 0; at < in.size();) {
                // Vary the piece sizes around the nominal one too.
                const std::size_t n = std::min(in.size() - at, piece + random() % 3);
                stream.push(in.data() + at, n);
                out.insert(out.end(), stream.data(), stream.data() + stream.size());
                // Without this the next round would append the same output again.
                stream.clearOutput();
                EXPECT_LT(stream.pending(), 2 * RunLengthStream::kLookahead);
                at += n;
            }
            stream.finish();
            out.insert(out.end(), stream.data(), stream.data() + stream.size());
            ASSERT_EQ(out, expected) << "input of " << in.size() << " bytes in pieces of about " << piece;
        }
    }
}

TEST(RunLengthStream, LongRunsFedWholeGiveTheSameBytes) {
    // Pieces and runs of every length around the thresholds, in random order;
    // the reference encodes the same bytes spelled out.
    std::mt19937 random(4242);
    for (int trial = 0; trial < 300; ++trial) {
        RunLengthStream stream;
        Bytes all, out;
        const int steps = 1 + static_cast<int>(random() % 12);
        for (int s = 0; s < steps; ++s) {
            if (random() % 2) {
                // A third of the runs have 0 to 4 bytes, the others 250 to 1449, so empty runs,
                // runs too short to repeat and runs of several blocks of 127 all come up.
                const std::size_t count = random() % 3 == 0 ? random() % 5 : 250 + random() % 1200;
                const auto value = static_cast<std::uint8_t>(random() % 2 ? 0xFF : random() % 3);
                stream.pushRun(value, count);
                all.insert(all.end(), count, value);
            } else {
                Bytes piece(random() % 300);
                // About three bytes in four are 0xFF, as are half of the runs above, so equal
                // bytes often carry on from push() to pushRun() or back. The stream has to join
                // them as the reference does.
                for (auto& b : piece) b = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : 0xFF);
                stream.push(piece.data(), piece.size());
                all.insert(all.end(), piece.begin(), piece.end());
            }
            out.insert(out.end(), stream.data(), stream.data() + stream.size());
            stream.clearOutput();
        }
        stream.finish();
        out.insert(out.end(), stream.data(), stream.data() + stream.size());
        ASSERT_EQ(out, encode(all)) << "trial " << trial;
    }
}
