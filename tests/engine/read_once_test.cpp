// A page is written as it was planned: a file rewritten in place between
// planning and writing (a scanner or sync tool writing into a watched folder)
// fails with its cause instead of being written from two different files.
// Run under the ASan build too: a palette that grew once overflowed its table.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "convert/test_hooks.h"
#include "pagevane/convert.h"
#include "support.h"

namespace {

namespace ts = testing_support;
namespace fs = std::filesystem;
using pagevane::OutputProfile;
using namespace std::string_literals;

ts::PageSpec grey(std::uint32_t width, std::uint32_t height, std::uint16_t bits = 8) {
    return ts::patternPage(width, height, bits, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
}

ts::PageSpec palette(std::uint16_t bits) {
    return ts::patternPage(16, 16, bits, 1, PHOTOMETRIC_PALETTE, COMPRESSION_NONE);
}

ts::PageSpec rgb(std::uint32_t width, std::uint32_t height) {
    return ts::patternPage(width, height, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE);
}

// Rewrites the input once it is planned, for as long as it lives.
class RewriteAfterPlanning {
public:
    explicit RewriteAfterPlanning(std::vector<ts::PageSpec> pages) {
        pagevane::test_hooks::setAfterPlanning([pages = std::move(pages)](const fs::path& input) {
            ts::writeTiff(input, pages);
        });
    }
    ~RewriteAfterPlanning() { pagevane::test_hooks::setAfterPlanning({}); }
    RewriteAfterPlanning(const RewriteAfterPlanning&) = delete;
    RewriteAfterPlanning& operator=(const RewriteAfterPlanning&) = delete;
};

pagevane::Outcome convert(const fs::path& input, const fs::path& output, OutputProfile profile) {
    pagevane::ConversionRequest request;
    request.input = input;
    request.output = output;
    request.options.profile = profile;
    request.options.creationTime = 0;
    return pagevane::convertFile(request);
}

struct Rewrite {
    const char* name;
    std::vector<ts::PageSpec> planned;  // the file as planned
    std::vector<ts::PageSpec> written;  // the file as it is when written
};

const char* profileName(OutputProfile p) { return p == OutputProfile::Classic ? "classic" : "compact"; }

TEST(ReadOnce, AFileRewrittenAfterPlanningFailsAsChanged) {
    const Rewrite cases[] = {
        {"palette grows from 4 to 256 entries", {grey(16, 16), palette(2)}, {grey(16, 16), palette(8)}},
        {"palette shrinks from 256 to 4 entries", {grey(16, 16), palette(8)}, {grey(16, 16), palette(2)}},
        {"palette of the same size, other colours", {grey(16, 16), palette(4)}, {grey(16, 16), [] {
             ts::PageSpec p = palette(4);
             for (auto& v : p.colormap) v = static_cast<std::uint16_t>(65535 - v);
             return p;
         }()}},
        {"page dimensions change", {grey(16, 16), rgb(16, 16)}, {grey(16, 16), rgb(8, 8)}},
        {"a page turns 16-bit", {grey(16, 16), grey(16, 16)}, {grey(16, 16), grey(16, 16, 16)}},
        {"a page goes missing", {grey(16, 16), grey(16, 16)}, {grey(16, 16)}},
    };
    for (const Rewrite& c : cases) {
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(std::string(c.name) + " (" + profileName(profile) + ")");
            ts::TempDir dir;
            ts::writeTiff(dir / "in.tif", c.planned);
            const RewriteAfterPlanning rewrite(c.written);
            const auto outcome = convert(dir / "in.tif", dir / "out.pdf", profile);
            EXPECT_FALSE(outcome.success);
            // Every case changes the second page, and the failure says so.
            EXPECT_EQ(outcome.cause, "page 2: input changed while converting") << outcome.errorText;
            EXPECT_EQ(outcome.kind, pagevane::FailureKind::InputChanged);
            EXPECT_EQ(outcome.failedPage, 2u);
            EXPECT_FALSE(fs::exists(dir / "out.pdf"));
        }
    }
}

// The pages' check finds no change where there is none: the same pages
// written again (new bytes, same description) pass it page by page, and the
// file's version, checked after the last page, is what fails them.
TEST(ReadOnce, TheSamePagesWrittenAgainFailOnlyOnTheFilesVersion) {
    const std::vector<ts::PageSpec> pages = {grey(16, 16), palette(2), palette(8), rgb(16, 16), grey(16, 16, 16)};
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        ts::TempDir dir;
        ts::writeTiff(dir / "in.tif", pages);
        const RewriteAfterPlanning rewrite(pages);
        const auto outcome = convert(dir / "in.tif", dir / "out.pdf", profile);
        EXPECT_FALSE(outcome.success);
        EXPECT_EQ(outcome.cause, "input changed while converting");
        EXPECT_EQ(outcome.kind, pagevane::FailureKind::InputChanged);
        EXPECT_EQ(outcome.failedPage, 0u);
        EXPECT_FALSE(fs::exists(dir / "out.pdf"));
    }
}

// A join plans every input before it writes; an input changed in between
// fails the join and names that input.
TEST(ReadOnce, AJoinedInputRewrittenAfterPlanningFailsTheJoin) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", {grey(16, 16)});
    ts::writeTiff(dir / "b.tif", {palette(2)});
    pagevane::test_hooks::setAfterPlanning([](const fs::path& input) {
        if (input.filename() == "b.tif") ts::writeTiff(input, {palette(8)});
    });
    pagevane::ConversionRequest request;
    request.joined = {dir / "a.tif", dir / "b.tif"};
    request.output = dir / "out.pdf";
    request.options.profile = OutputProfile::Compact;
    const auto outcome = pagevane::convertFile(request);
    pagevane::test_hooks::setAfterPlanning({});
    EXPECT_FALSE(outcome.success);
    EXPECT_EQ(outcome.cause, "page 1: input changed while converting");
    EXPECT_EQ(outcome.kind, pagevane::FailureKind::InputChanged);
    EXPECT_EQ(outcome.failedInput, dir / "b.tif");
    EXPECT_FALSE(fs::exists(dir / "out.pdf"));
}

}  // namespace

// A directory is read when planned, again when written and on a rewind:
// what libtiff says of it reaches the caller once, in both profiles.
TEST(ReadOnce, ADirectoryWarningIsPassedOnOnce) {
    // One 8x8 grey page whose directory holds a private tag libtiff warns of.
    std::string tiff = "II*\0\x08\0\0\0"s;
    const auto put16 = [&](std::uint16_t v) { tiff.append({static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}); };
    const auto put32 = [&](std::uint32_t v) {
        put16(static_cast<std::uint16_t>(v & 0xffff));
        put16(static_cast<std::uint16_t>(v >> 16));
    };
    const std::vector<std::array<std::uint32_t, 3>> entries = {
        {256, 3, 8}, {257, 3, 8}, {258, 3, 8}, {259, 3, 1}, {262, 3, 1},
        {273, 4, 8 + 2 + 10 * 12 + 4}, {277, 3, 1}, {278, 3, 8}, {279, 4, 64}, {65000, 3, 7}};
    put16(static_cast<std::uint16_t>(entries.size()));
    for (const auto& [tag, type, value] : entries) {
        put16(static_cast<std::uint16_t>(tag));
        put16(static_cast<std::uint16_t>(type));
        put32(1);
        if (type == 3) {
            put16(static_cast<std::uint16_t>(value));
            put16(0);
        } else {
            put32(value);
        }
    }
    put32(0);
    tiff.append(64, '\x55');
    for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
        SCOPED_TRACE(profileName(profile));
        ts::TempDir dir;
        ts::writeFile(dir / "in.tif", tiff);
        const auto outcome = convert(dir / "in.tif", dir / "out.pdf", profile);
        ASSERT_TRUE(outcome.success) << outcome.errorText << " (" << outcome.cause << ")";
        ASSERT_EQ(outcome.messages.size(), 1u);
        EXPECT_NE(outcome.messages[0].text.find("65000"), std::string::npos) << outcome.messages[0].text;
    }
}
