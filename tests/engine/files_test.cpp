// The folder scan's names and the claims that keep one run from writing a
// PDF twice: what the command line and the desktop program share.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pagevane/files.h"
#include "support.h"

namespace ts = testing_support;
namespace fs = std::filesystem;

TEST(TiffFiles, ScansTakeTiffExtensionsInAnyCaseOnly) {
    struct Case {
        const char* name;
        bool taken;
    } cases[] = {
        {"scan.tif", true},      {"scan.TIF", true},        {"scan.Tiff", true},     {"x.1.tiff", true},
        {"scan.tif~", false},    {"old.TIF.orig", false},   {"notes.tif.txt", false}, {"scan.tif.pdf", false},
        {"scan.tiff.bak", false}, {".tif", false},          {"scan.tiffx", false},   {"tif", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pagevane::isTiffName(c.name), c.taken) << c.name;
}

TEST(TiffFiles, ClaimsHoldOnceTheFirstPdfIsWritten) {
    // The desktop program claims each output just before converting it, so
    // the second claim sees the PDF the first one wrote.
    ts::TempDir dir;
    pagevane::OutputClaims claims;
    EXPECT_FALSE(claims.claim(dir / "a.pdf", dir / "a.tif"));
    ts::writeFile(dir / "a.pdf", "%PDF-1.7 written by the first input");
    const auto taken = claims.claim(dir.path() / "." / "a.pdf", dir / "a.tiff");
    ASSERT_TRUE(taken);
    EXPECT_FALSE(taken->listedTwice);
    EXPECT_EQ(taken->firstInput, dir / "a.tif");
    EXPECT_TRUE(claims.isClaimed(dir / "a.pdf"));

    // The same input again, spelt otherwise: listed twice, not a failure.
    ts::writeFile(dir / "a.tif", "II*");
    const auto twice = claims.claim(dir / "a.pdf", dir.path() / "." / "a.tif");
    ASSERT_TRUE(twice);
    EXPECT_TRUE(twice->listedTwice);
}

TEST(TiffFiles, TwoPathsThatCannotBeResolvedAreNotOneFile) {
    const std::string tooLong(300, 'x');
    EXPECT_FALSE(pagevane::isSameFile(tooLong + ".tif", tooLong + ".pdf"));
    EXPECT_FALSE(pagevane::fileIdentity(tooLong + ".tif"));
}
