/*
 * Runs whole conversions on TIFF files written into a temporary folder and examines the PDF that
 * comes out. Some tests look at the PDF's bytes, such as object numbers, offsets and stream data;
 * others compare the pixels poppler shows with those libtiff decodes, or check error texts and
 * what is left on disk. The fixture supplies the folder, a list of libtiff messages and options
 * with a fixed creation time. Its convert() is the usual path for a conversion that must succeed,
 * while tests of failures, derived names or warnings call TiffToPdf or convertFile themselves.
 */
#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "pdf/pdf_output.h"
#include "pagevane/convert.h"
#include "coders/run_length.h"
#include "golden_cases.h"
#include "support.h"

using namespace pagevane;
using namespace std::string_literals;
namespace ts = testing_support;
namespace fs = std::filesystem;
using golden::maskInfo;
using golden::readXref;
using golden::XrefTable;

namespace {

// In UTC this is Thu Apr 06 19:28:15 2017, the date spelled out in the exact-bytes test below;
// change both together.
constexpr std::time_t kFixedTime = 1491506895;

class TiffToPdfTest : public ::testing::Test {
protected:
    // The expected creation date is written out for UTC, so the zone is pinned before each test;
    // otherwise the bytes would depend on the machine's setting. tzset() makes the C library take
    // up the new value.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
    }

    // The callback captures this, so the options must not be used after the fixture is gone. A
    // test that wants the other profile overwrites it in the returned copy.
    ConversionOptions quietOptions() {
        ConversionOptions o;
        o.profile = OutputProfile::Classic;
        o.creationTime = kFixedTime;
        o.onTiffMessage = [this](const TiffMessage& m) { messages.push_back(m); };
        return o;
    }

    // Converts and checks the result with qpdf; returns the PDF's bytes.
    std::string convert(const fs::path& tiff, const fs::path& pdf) {
        // The buffer starts with a known text, so a success that wrote to it, even an empty
        // string, would show. The checks are EXPECT and not ASSERT because gtest's ASSERT macros
        // need a function that returns void.
        char error[kErrorTextSize] = "untouched";
        const bool ok = TiffToPdf(error, tiff.c_str(), pdf.c_str(), quietOptions());
        EXPECT_TRUE(ok) << error;
        EXPECT_STREQ(error, "untouched") << "a success leaves the error text alone";
        EXPECT_EQ(ts::qpdfProblems(pdf), "");
        return ts::readFile(pdf);
    }

    ts::TempDir dir;
    // Collects over all conversions of one test that use quietOptions(). gtest builds a new
    // fixture for each test, so nothing carries over to the next.
    std::vector<TiffMessage> messages;
};

// Where each "n 0 obj" line starts.
std::map<unsigned, std::size_t> objectLines(const std::string& pdf) {
    std::map<unsigned, std::size_t> at;
    // Group 1 takes in the carriage return before the number, so the offset is read from group 2,
    // the first digit, which is where an xref entry has to point.
    const std::regex line("(^|\r)(\\d+) 0 obj\r");
    for (auto it = std::sregex_iterator(pdf.begin(), pdf.end(), line); it != std::sregex_iterator(); ++it) {
        const unsigned n = static_cast<unsigned>(std::stoul((*it)[2]));
        // The first match wins, so stream data further on that happens to look like an object line
        // can't move an offset already found.
        if (!at.contains(n)) at[n] = static_cast<std::size_t>(it->position(2));
    }
    return at;
}

// Cuts out the text between "/Kids [", which is 7 characters long, and the next bracket, then
// takes the object number of each reference: "4 0 R 10 0 R " gives 4 and 10.
std::vector<unsigned> kids(const std::string& pdf) {
    std::vector<unsigned> k;
    const std::size_t from = pdf.find("/Kids [") + 7, to = pdf.find(']', from);
    const std::regex ref("(\\d+) 0 R");
    const std::string list = pdf.substr(from, to - from);
    for (auto it = std::sregex_iterator(list.begin(), list.end(), ref); it != std::sregex_iterator(); ++it)
        k.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
    return k;
}

ts::PageSpec bilevel(std::uint32_t w = 40, std::uint32_t h = 20) {
    return ts::patternPage(w, h, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE);
}
ts::PageSpec grey8(std::uint32_t w = 40, std::uint32_t h = 20) {
    return ts::patternPage(w, h, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
}

}  // namespace

// Objects 1 to 3 belong to the whole file and the first page starts at 4. A bilevel page takes six
// objects and an 8-bit grey page eight: bilevel then grey uses 4 to 9 and 10 to 17, while grey
// then bilevel uses 4 to 11 and 12 to 17. The kids are the first numbers of these groups.
TEST_F(TiffToPdfTest, NumbersObjectsByPageGroupsOfSixOrEight) {
    struct Case {
        const char* name;
        std::vector<ts::PageSpec> pages;
        std::vector<unsigned> kids;
        unsigned lastObject;
    } cases[] = {
        {"one bilevel page", {bilevel()}, {4}, 9},
        {"one 8-bit grey page", {grey8()}, {4}, 11},
        {"three bilevel pages", {bilevel(), bilevel(), bilevel()}, {4, 10, 16}, 21},
        {"bilevel then grey", {bilevel(), grey8()}, {4, 10}, 17},
        {"grey then bilevel", {grey8(), bilevel()}, {4, 12}, 17},
        {"two grey pages", {grey8(), grey8()}, {4, 12}, 19},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::writeTiff(dir / "in.tif", c.pages);
        const std::string pdf = convert(dir / "in.tif", dir / "out.pdf");
        EXPECT_EQ(kids(pdf), c.kids);
        const auto lines = objectLines(pdf);
        // As many objects as the highest number means that the numbering has no gaps. The ASSERTs
        // come first because the loop below indexes by object number.
        ASSERT_EQ(lines.size(), c.lastObject);
        EXPECT_EQ(lines.rbegin()->first, c.lastObject);
        const XrefTable xref = readXref(pdf);
        // One more than the last object, because the table also has entry 0, the head of the free
        // list.
        EXPECT_EQ(xref.size, c.lastObject + 1);
        ASSERT_EQ(xref.offsets.size(), c.lastObject + 1);
        for (unsigned n = 1; n <= c.lastObject; ++n) EXPECT_EQ(xref.offsets[n], lines.at(n)) << "object " << n;
        EXPECT_EQ(xref.startxref, xref.xrefLine);
        EXPECT_TRUE(pdf.starts_with("%PDF-1.2\r1 0 obj\r<<\r"));
        EXPECT_TRUE(pdf.ends_with("startxref\r" + std::to_string(xref.xrefLine) + "\r%%EOF\r"));
    }
}

// The palette has 256 entries of three bytes, 768 in all, and 255 in the colour space is the
// highest index. Objects 9, 10 and 11 are the colour space, the palette and the palette's length,
// the last three of the page's eight.
TEST_F(TiffToPdfTest, GreyPageCarriesA768BytePalette) {
    ts::writeTiff(dir / "g.tif", {grey8()});
    const std::string pdf = convert(dir / "g.tif", dir / "g.pdf");
    EXPECT_NE(pdf.find("9 0 obj\r[ /Indexed /DeviceRGB 255 10 0 R ]\rendobj\r10 0 obj\r<<\r/Length 11 0 R\n>>\rstream\r\n"),
              std::string::npos);
    EXPECT_NE(pdf.find("\rendstream\rendobj\r11 0 obj\r768\rendobj\r"), std::string::npos);
}

// The whole file for a tiny page, assembled here from the file format's rules
// rather than by the writers: 8 x 2 one-bit pixels, uncompressed, black is 0.
TEST_F(TiffToPdfTest, WritesTheExactBytesOfASmallBilevelPage) {
    ts::PageSpec p = bilevel(8, 2);
    p.photometric = PHOTOMETRIC_MINISBLACK;
    // With black as 0, F0 is four white pixels then four black, and 0F the reverse. The eight
    // black pixels in the middle span both rows, so the expected data shows that a run may cross
    // the end of a row.
    p.data = {0xF0, 0x0F};
    ts::writeTiff(dir / "tiny.tif", {p});
    const std::string pdf = convert(dir / "tiny.tif", dir / "tiny.pdf");

    std::string expected = "%PDF-1.2\r";
    std::vector<std::size_t> offsets;
    // Notes the offset before adding the text. The xref loop below writes the offsets in the order
    // they were noted, so the objects must be added in ascending order with none left out.
    const auto object = [&](unsigned n, const std::string& body) {
        offsets.push_back(expected.size());
        expected += std::to_string(n) + " 0 obj\r" + body;
    };
    object(1, "<<\r/Creator (Pagevane " PAGEVANE_TEST_VERSION ")\r/CreationDate (Thu Apr 06 19:28:15 2017\n)\r"
              "/Author ()\r/Producer (Pagevane " PAGEVANE_TEST_VERSION ")\r/Title (tiny.tif)\r/Subject ()\r/Keywords ()\r>>\rendobj\r");
    object(2, "<<\r/Type /Catalog\r/Pages 3 0 R\r>>\rendobj\r");
    object(3, "<<\r/Type /Pages\r/Kids [4 0 R ]\r/Count 1\r/MediaBox [0 0 0 0]\r>>\rendobj\r");
    // 8 x 72 / 200 = 2.88 points: 2 wide; 2 x 72 / 200 = 0.72: 1 high.
    object(4, "<<\r/Type /Page\r/Parent 3 0 R\r/MediaBox [0 0 2 1]\r/Resources\r<<\r/XObject << /Im0 7 0 R >>\r"
              "/ProcSet 6 0 R \r>>\r/Contents [5 0 R]\r>>\rendobj\r");
    // 26 counts the stream from q to Q: 2 + 15 + 8 + 1 bytes. The carriage return before endstream
    // is not part of it.
    object(5, "<<\r/Length 26\r>>\rstream\r\nq\r2 0 0 1 0 0 cm\r/Im0 Do\rQ\rendstream\rendobj\r");
    object(6, "[ /PDF /ImageI ]\rendobj\r");
    // Pixels as bytes: FF FF FF FF 00 x 8 FF FF FF FF, run-length encoded.
    const std::string data = "\xFD\xFF\xF9\x00\xFD\xFF\x80"s;
    object(7, "<<\r/Type /XObject\r/Subtype /Image\r/Name /Im0\r/Filter /RunLengthDecode\r/ColorSpace 9 0 R\r"
              "/Width 8\r/Height 2\r/BitsPerComponent 8\r/Length 8 0 R\r>>\rstream\r\n" + data + "\rendstream\rendobj\r");
    // The seven bytes are FD FF for four white pixels, F9 00 for eight black, FD FF for four
    // white, and the end mark 80. The length has its own object, which follows the stream it
    // measures.
    object(8, "7\rendobj\r");
    object(9, "/DeviceGray\rendobj\r");
    const std::size_t xref = expected.size();
    // Ten entries: the free one for object 0 and nine in use. Each is exactly 20 bytes long, since
    // readers find an entry by multiplying; the space before the carriage return makes up the 20.
    expected += "xref\r0 10\r0000000000 65535 f \r";
    for (const std::size_t o : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \r", o);
        expected += entry;
    }
    expected += "trailer\r<<\r/Size 10\r/Root 2 0 R\r/Info 1 0 R\r>>\rstartxref\r" + std::to_string(xref) + "\r%%EOF\r";
    EXPECT_EQ(pdf, expected);
}

// Reference files checked once by eye and by qpdf and poppler; any change to
// the bytes we write shows up here. PAGEVANE_UPDATE_GOLDEN=1 rewrites them.
TEST_F(TiffToPdfTest, MatchesTheReferenceFilesByteForByte) {
    // The folder must be named in the environment; without it the test fails rather than passing
    // with nothing compared.
    const char* goldenDir = std::getenv("PAGEVANE_GOLDEN_DIR");
    ASSERT_NE(goldenDir, nullptr);
    const bool update = std::getenv("PAGEVANE_UPDATE_GOLDEN") != nullptr;
    for (const golden::GoldenCase& c : golden::goldenCases()) {
        SCOPED_TRACE(c.name);
        // The case name becomes the name of the TIFF, of the PDF and of the reference file, so
        // names must be unique and valid as file names. Renaming a case means renaming its
        // reference.
        const fs::path tiff = dir / (std::string(c.name) + ".tif");
        ts::writeTiff(tiff, c.pages);
        const std::string pdf = convert(tiff, dir / (std::string(c.name) + ".pdf"));
        const fs::path golden = fs::path(goldenDir) / (std::string(c.name) + ".pdf");
        // The new reference is written before the comparison, so an update run compares the PDF
        // with itself and the changed files need looking at.
        if (update) ts::writeFile(golden, pdf);
        ASSERT_TRUE(fs::exists(golden));
        EXPECT_EQ(maskInfo(pdf), maskInfo(ts::readFile(golden)));
    }
}

// What readers show must be what libtiff decodes, pixel for pixel.
TEST_F(TiffToPdfTest, ReadersSeeWhatLibtiffDecodes) {
    // Many widths end inside a byte, where the padding bits must not show up as pixels: 10 one-bit
    // pixels leave 6 unused bits in the second byte, 6 two-bit pixels leave 4, and 5 four-bit
    // pixels leave 4 in the third.
    struct Case {
        const char* name;
        ts::PageSpec page;
    } cases[] = {
        {"G4 white is zero", ts::patternPage(203, 40, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4)},
        {"G4 black is zero", ts::patternPage(203, 40, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTFAX4)},
        {"G3", ts::patternPage(64, 33, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3)},
        {"CCITT RLE white is zero", ts::patternPage(37, 12, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTRLE)},
        {"CCITT RLE black is zero", ts::patternPage(37, 12, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_CCITTRLE)},
        {"1-bit width 10", ts::patternPage(10, 8, 1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)},
        {"1-bit white is zero PackBits", ts::patternPage(77, 8, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS)},
        {"2-bit width 6", ts::patternPage(6, 8, 2, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)},
        {"2-bit white is zero", ts::patternPage(7, 8, 2, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW)},
        {"4-bit width 5", ts::patternPage(5, 8, 4, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)},
        {"4-bit palette", ts::patternPage(13, 8, 4, 1, PHOTOMETRIC_PALETTE, COMPRESSION_PACKBITS)},
        {"8-bit grey LZW", ts::patternPage(300, 40, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)},
        {"8-bit white is zero", ts::patternPage(31, 9, 8, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE)},
        {"8-bit palette", ts::patternPage(100, 50, 8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_LZW)},
        {"8-bit RGB", ts::patternPage(100, 50, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_NONE)},
        {"8-bit RGB PackBits", ts::patternPage(61, 20, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_PACKBITS)},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 40 rows make five full strips and one of 5 rows; 8 rows make one full strip and one of a
        // single row.
        c.page.rowsPerStrip = 7;  // several strips, the last one short
        ts::writeTiff(dir / "in.tif", {c.page});
        convert(dir / "in.tif", dir / "out.pdf");
        const fs::path work = dir / "images";
        fs::create_directories(work);
        const auto images = ts::popplerImages(dir / "out.pdf", work);
        const auto pages = ts::libtiffPages(dir / "in.tif");
        ASSERT_EQ(images.size(), 1u);
        ASSERT_EQ(pages.size(), 1u);
        const auto diff = ts::firstDifference(images[0], pages[0]);
        EXPECT_FALSE(diff.found) << diff.text();
    }
}

namespace {

// Overwrites the first strip's compressed data with bytes the codec rejects.
void damageFirstStrip(const fs::path& tiff) {
    TIFF* tif = TIFFOpen(tiff.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    std::uint64_t* offsets = nullptr;
    std::uint64_t* counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets);
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    // The two arrays belong to the open TIFF, so their first values are copied out before
    // TIFFClose frees them.
    const std::uint64_t at = offsets[0], n = counts[0];
    TIFFClose(tif);
    // Opening for both reading and writing keeps the rest of the file, where writing alone would
    // empty it. Header and directory stay valid, so the file still opens and the failure comes
    // when its samples are decoded.
    std::fstream f(tiff, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(at));
    for (std::uint64_t i = 0; i < n; ++i) f.put(static_cast<char>(0xFF));
}

}  // namespace

TEST_F(TiffToPdfTest, FailuresGiveATextAndLeaveNoPartialFile) {
    ts::writeTiff(dir / "good.tif", {grey8()});
    // Four samples per pixel with the separated photometric make the page CMYK. It comes first,
    // with a good grey page after it, so the file has to be refused as a whole and not cut down to
    // its second page.
    ts::PageSpec cmyk = ts::patternPage(8, 4, 8, 4, PHOTOMETRIC_SEPARATED, COMPRESSION_NONE);
    ts::writeTiff(dir / "cmyk.tif", {cmyk, grey8()});
    ts::writeFile(dir / "text.tif", "this is not a TIFF file\n");
    ts::writeTiff(dir / "damaged.tif", {ts::patternPage(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)});
    damageFirstStrip(dir / "damaged.tif");
    ts::writeFile(dir / "plain.txt", "a file, not a folder");

    // The cases fail at different stages: opening the input, looking at the page, opening the
    // output, writing and decoding. /dev/full can be opened but reports a full disk when written
    // to, and /proc takes no new files even from root.
    struct Case {
        const char* name;
        fs::path input, output;
        const char* error;
    } cases[] = {
        {"missing input", dir / "missing.tif", dir / "a.pdf", "unable to open file."},
        {"not a TIFF", dir / "text.tif", dir / "b.pdf", "unable to open file."},
        {"first page CMYK", dir / "cmyk.tif", dir / "c.pdf", "CMYK File Format not accepted"},
        {"output folder missing", dir / "good.tif", dir / "nowhere" / "d.pdf", "unable to open file."},
        {"output folder is a file", dir / "good.tif", dir / "plain.txt" / "e.pdf", "unable to open file."},
        {"output folder not writable", dir / "good.tif", "/proc/pagevane-test.pdf", "unable to open file."},
        {"output is a folder", dir / "good.tif", dir.path(), "unable to open file."},
        {"disk full", dir / "good.tif", "/dev/full", "unable to write file."},
        {"samples cannot be decoded", dir / "damaged.tif", dir / "f.pdf", " in function tiff_writePDFXObject"},
        {"output is the input", dir / "good.tif", dir / "good.tif", "output file is the input file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char error[kErrorTextSize] = {};
        EXPECT_FALSE(TiffToPdf(error, c.input.c_str(), c.output.c_str(), quietOptions()));
        EXPECT_STREQ(error, c.error);
        // Looks just at outputs directly inside the test's folder. The case whose output is its
        // input is left out, because that file has to exist.
        if (c.output.parent_path() == dir.path() && c.output != c.input) {
            EXPECT_FALSE(fs::exists(c.output)) << "no partial PDF";
        }
    }
    // No temporary file is left behind by any of them.
    for (const auto& entry : fs::directory_iterator(dir.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
    EXPECT_EQ(ts::readFile(dir / "good.tif").substr(0, 2), "II") << "the input survives being named as output";
}

TEST_F(TiffToPdfTest, AFailedConversionLeavesAnExistingPdfUntouched) {
    ts::writeTiff(dir / "damaged.tif", {ts::patternPage(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)});
    damageFirstStrip(dir / "damaged.tif");
    ts::writeFile(dir / "damaged.pdf", "the PDF from yesterday");
    char error[kErrorTextSize] = {};
    // A null output name makes the converter derive it from the input, which here gives
    // damaged.pdf, the file that already exists.
    EXPECT_FALSE(TiffToPdf(error, (dir / "damaged.tif").c_str(), nullptr, quietOptions()));
    EXPECT_EQ(ts::readFile(dir / "damaged.pdf"), "the PDF from yesterday");
    EXPECT_FALSE(messages.empty()) << "libtiff said why";
}

TEST_F(TiffToPdfTest, ASuccessReplacesAnExistingPdfWhole) {
    ts::writeTiff(dir / "a.tif", {bilevel()});
    // The old file is far longer than the new PDF, so if it were written over in place, a tail of
    // x would remain. A row of 21 is searched for because a single x also occurs in ordinary PDF
    // text such as /MediaBox.
    ts::writeFile(dir / "a.pdf", std::string(100000, 'x'));
    const std::string pdf = convert(dir / "a.tif", dir / "a.pdf");
    EXPECT_TRUE(pdf.starts_with("%PDF-1.2\r"));
    EXPECT_EQ(pdf.find('x' + std::string(20, 'x')), std::string::npos);
}

TEST_F(TiffToPdfTest, DerivesTheOutputNameFromTheLastExtension) {
    struct Case {
        const char* input;
        const char* output;
    } cases[] = {
        {"scan.tif", "scan.pdf"},
        {"scan.tiff", "scan.pdf"},
        {"x.1.tif", "x.1.pdf"},
        {"noext", "noext.pdf"},
        {"Scan.TIF", "Scan.pdf"},
    };
    // The folder's own name has a dot in it. For "noext" the converter must not take that dot for
    // the start of an extension, which would put the PDF outside the folder.
    fs::create_directories(dir / "in.d");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const fs::path input = dir / "in.d" / c.input;
        ts::writeTiff(input, {bilevel()});
        char error[kErrorTextSize] = {};
        ASSERT_TRUE(TiffToPdf(error, input.c_str(), nullptr, quietOptions())) << error;
        EXPECT_TRUE(fs::exists(dir / "in.d" / c.output));
    }
}

TEST_F(TiffToPdfTest, LongPathsWorkWhole) {
    fs::path deep = dir.path();
    // Twelve folders of 40 letters with their separators make 492 characters, and the file name
    // adds 205 with its own, so the path passes 600 whatever the temporary folder is called. Each
    // single name stays under the usual limit of 255.
    for (int i = 0; i < 12; ++i) deep /= std::string(40, static_cast<char>('a' + i));
    fs::create_directories(deep);
    const fs::path input = deep / (std::string(200, 'n') + ".tif");
    ts::writeTiff(input, {bilevel()});
    ASSERT_GT(input.string().size(), 600u);
    char error[kErrorTextSize] = {};
    ASSERT_TRUE(TiffToPdf(error, input.c_str(), nullptr, quietOptions())) << error;
    EXPECT_TRUE(fs::exists(deep / (std::string(200, 'n') + ".pdf")));
}

// The TIFF standard gives BitsPerSample a default of 1, so a file without the tag is valid and
// must show the same pixels libtiff decodes.
TEST_F(TiffToPdfTest, AMissingBitsPerSampleMeansBilevel) {
    ts::PageSpec p = bilevel(16, 4);
    p.writeBitsPerSample = false;  // as Pillow writes bilevel files
    ts::writeTiff(dir / "pil.tif", {p});
    convert(dir / "pil.tif", dir / "pil.pdf");
    const fs::path work = dir / "images";
    fs::create_directories(work);
    const auto images = ts::popplerImages(dir / "pil.pdf", work);
    ASSERT_EQ(images.size(), 1u);
    const auto diff = ts::firstDifference(images[0], ts::libtiffPages(dir / "pil.tif").at(0));
    EXPECT_FALSE(diff.found) << diff.text();
}

TEST_F(TiffToPdfTest, AMissingPhotometricReadsAsLibtiffReadsIt) {
    struct Case {
        const char* name;
        ts::PageSpec page;
        int blackValue;  // what a reader shows for stored zeros
    } cases[] = {
        {"grey", ts::patternPage(16, 4, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW), 0},
        {"fax", ts::patternPage(16, 4, 1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4), 255},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.page.writePhotometric = false;
        // With all stored samples zero, the first pixel alone tells which way the missing tag was
        // read: 0 for the grey page, 255 for the fax page.
        std::fill(c.page.data.begin(), c.page.data.end(), 0);
        ts::writeTiff(dir / "nophoto.tif", {c.page});
        convert(dir / "nophoto.tif", dir / "nophoto.pdf");
        fs::create_directories(dir / "img");
        const auto images = ts::popplerImages(dir / "nophoto.pdf", dir / "img");
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].samples.at(0), c.blackValue);
    }
}

TEST_F(TiffToPdfTest, ThreeArgumentFormTracesOnStandardOutput) {
    ts::writeTiff(dir / "g.tif", {grey8()});
    char error[kErrorTextSize] = {};
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(TiffToPdf(error, (dir / "g.tif").c_str(), (dir / "g.pdf").c_str()));
    // The trace is compared letter for letter, spelling and order included, so any change to a
    // message has to be made here too.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Opended Image!\nWriting PDF Header.\nWriting PDF contents object.\nWriting PDF procset object.\n"
              "Writing PDF XObject object.\nWriting PDF XObject Length object.\nWriting PDF Color Space object.\n"
              "Writing PDF Color Space info.\nWriting PDF Xref object.\n");
}

TEST_F(TiffToPdfTest, LibtiffMessagesStayWithTheirOwnConversion) {
    // Two files with distinct problems converted at the same time on two
    // threads, many times: each collector sees only its own file's messages.
    ts::writeFile(dir / "one.tif", "not a TIFF at all, first file");
    ts::writeTiff(dir / "two.tif", {ts::patternPage(64, 64, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW)});
    damageFirstStrip(dir / "two.tif");
    // Each thread passes its own list and builds new options for each conversion, so the lists
    // need no lock. The return value is dropped because both inputs are meant to fail; only the
    // messages count.
    const auto run = [&](const fs::path& input, const fs::path& output, std::vector<TiffMessage>& got) {
        for (int i = 0; i < 50; ++i) {
            ConversionOptions o;
            o.profile = OutputProfile::Classic;
            o.onTiffMessage = [&got](const TiffMessage& m) { got.push_back(m); };
            char error[kErrorTextSize] = {};
            TiffToPdf(error, input.c_str(), output.c_str(), o);
        }
    };
    std::vector<TiffMessage> first, second;
    // std::thread copies its arguments, so std::ref is needed for the messages to reach the lists
    // here. Both joins must come before the lists are read.
    std::thread a(run, dir / "one.tif", dir / "one.pdf", std::ref(first));
    std::thread b(run, dir / "two.tif", dir / "two.pdf", std::ref(second));
    a.join();
    b.join();
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    // The first file's messages must each name one.tif, in the module or in the text, and the
    // second's must not. A message that reached the wrong list would break one of the two rules.
    for (const TiffMessage& m : first) EXPECT_NE((m.module + m.text).find("one.tif"), std::string::npos) << m.text;
    for (const TiffMessage& m : second) EXPECT_EQ((m.module + m.text).find("one.tif"), std::string::npos) << m.text;
}

TEST(PdfFormat, NumbersAreWholeAndLocaleFree) {
    struct Case {
        const char* format;
        std::uint64_t value;
        const char* expected;
    } cases[] = {
        {"%010lu 00000 n \r", 0, "0000000000 00000 n \r"},
        {"%010lu 00000 n \r", 4294967296ull, "4294967296 00000 n \r"},  // 4 GiB, not wrapped
        {"%010lu 00000 n \r", 9999999999ull, "9999999999 00000 n \r"},
        {"%lu\r", 5000000000ull, "5000000000\r"},
        {"/Width %lu\r", 1234567, "/Width 1234567\r"},
    };
    const ts::ScopedLocale german("de_DE.UTF-8");
    if (!german.active()) GTEST_SKIP() << "locale de_DE.UTF-8 missing (scripts/install-deps generates it)";
    for (const Case& c : cases) {
        std::string out;
        pdf_format(out, c.format, {c.value});
        EXPECT_EQ(out, c.expected);
    }
}

// Wide bilevel pages are fed to the encoder as runs where they can be; the
// stream must still be exactly the whole-page encoder's output over the
// page's bytes of 0 and 255 as libtiff decodes them.
TEST_F(TiffToPdfTest, BilevelStreamsEqualTheWholePageEncoder) {
    for (const int compression : {COMPRESSION_CCITTRLE, COMPRESSION_NONE, COMPRESSION_PACKBITS}) {
        SCOPED_TRACE(compression);
        ts::PageSpec page = ts::patternPage(1728, 60, 1, 1, PHOTOMETRIC_MINISWHITE, static_cast<std::uint16_t>(compression));
        // Mostly white rows with a few marks, some rows all white or all black.
        for (std::uint32_t y = 0; y < page.height; ++y) {
            std::uint8_t* row = page.data.data() + y * page.rowBytes();
            // White is zero here, so 0xFF is eight black pixels. A row has 216 bytes: every 17th
            // row, starting with row 5, is black throughout, every third gets one mixed byte, and
            // every fourth, starting with row 1, a black bar of 80 bytes or 640 pixels. Long runs
            // thus meet short literals at many offsets.
            std::fill(row, row + page.rowBytes(), y % 17 == 5 ? 0xFF : 0x00);
            if (y % 3 == 0) row[(y * 13) % page.rowBytes()] = 0x5A;
            if (y % 4 == 1) std::fill(row + 100, row + 180, 0xFF);
        }
        ts::writeTiff(dir / "wide.tif", {page});
        convert(dir / "wide.tif", dir / "wide.pdf");
        // Object 7 is the image of the first page, as in the exact-bytes test above. Raw stream
        // data is the stream still encoded, so the encoder's choices are compared and not just the
        // pixels.
        const ts::CommandResult raw =
            ts::runCommand("qpdf --show-object=7 --raw-stream-data " + ts::quote(dir / "wide.pdf"));
        ASSERT_EQ(raw.status, 0) << raw.output;
        const ts::Raster decoded = ts::libtiffPages(dir / "wide.tif").at(0);
        std::vector<std::uint8_t> grey;
        // The raster has three samples per pixel, equal for a bilevel page, so the first of each
        // three gives the page's single channel.
        for (std::size_t i = 0; i < decoded.samples.size(); i += 3) grey.push_back(decoded.samples[i]);
        std::vector<std::uint8_t> expected(tiff_runLengthBound(grey.size()));
        expected.resize(tiff_runLengthEncode(expected.data(), grey.data(), grey.size()));
        EXPECT_EQ(raw.output, std::string(expected.begin(), expected.end()));
    }
}

namespace {

// Takes the page by value, so the caller's page keeps its type and can be used again in other
// cases.
ts::PageSpec withSubfileType(ts::PageSpec page, std::uint32_t type) {
    page.subfileType = type;
    return page;
}

// A transparency mask as GDAL writes one: a bilevel page, 1 where the image
// is shown.
ts::PageSpec maskFor(const ts::PageSpec& image, std::uint32_t type) {
    // Takes just the width and height from the image: a mask has to match its image in size, with
    // one bit and one sample per pixel.
    return withSubfileType(ts::patternPage(image.width, image.height, 1, 1, PHOTOMETRIC_MASK, COMPRESSION_PACKBITS), type);
}

}  // namespace

// Overviews and transparency masks (NewSubfileType 1 and 4, as GDAL and
// cloud-optimised GeoTIFFs write them after their image) are not pages: the
// file converts as the same file without them would, in both profiles, and
// the Success line says how many were left out. A mask is left out, not made
// the page's /Mask: such masks mark the area outside a map's data, whose
// pixels the page shows as the TIFF holds them. A file of overviews only
// (GDAL's .ovr) has no page they are copies of: each is a page.
TEST_F(TiffToPdfTest, OverviewsAndMasksAreNotPages) {
    // The sizes matter, since being smaller than the page before is part of what makes a marked
    // page an overview: 40 x 30, then 20 x 15, then 10 x 8.
    const ts::PageSpec rgb = ts::patternPage(40, 30, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    const ts::PageSpec grey = ts::patternPage(32, 24, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    const ts::PageSpec small = ts::patternPage(20, 15, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    const ts::PageSpec smaller = ts::patternPage(10, 8, 8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW);
    const ts::PageSpec overview = withSubfileType(small, FILETYPE_REDUCEDIMAGE);
    // file is what the converter gets and pages is what should be left of it, without subfile
    // marks. An empty note means nothing was left out.
    struct Case {
        const char* name;
        std::vector<ts::PageSpec> file;
        std::vector<ts::PageSpec> pages;
        const char* note;  // the Success line's warning
    };
    const Case cases[] = {
        {"image, its mask, an overview and its mask",
         {rgb, maskFor(rgb, FILETYPE_MASK), overview, maskFor(overview, FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)},
         {rgb}, "1 overview left out; 2 masks left out"},
        {"two pages, each with its mask",
         {withSubfileType(rgb, FILETYPE_PAGE), maskFor(rgb, FILETYPE_MASK), withSubfileType(grey, FILETYPE_PAGE),
          maskFor(grey, FILETYPE_MASK)},
         {rgb, grey}, "2 masks left out"},
        {"a page with two overviews, then a page with one",
         {rgb, overview, withSubfileType(smaller, FILETYPE_REDUCEDIMAGE), withSubfileType(grey, FILETYPE_PAGE),
          withSubfileType(smaller, FILETYPE_REDUCEDIMAGE)},
         {rgb, grey}, "3 overviews left out"},
        // Some writers mark every page so: a copy no smaller than the page
        // before it, or a mask of several samples, is a page.
        {"pages marked as reduced copies or masks",
         {withSubfileType(rgb, FILETYPE_REDUCEDIMAGE), withSubfileType(rgb, FILETYPE_REDUCEDIMAGE),
          withSubfileType(rgb, FILETYPE_MASK)},
         {rgb, rgb, rgb}, ""},
        {"overviews only, each smaller than the one before, with a mask",
         {withSubfileType(rgb, FILETYPE_REDUCEDIMAGE), overview, withSubfileType(smaller, FILETYPE_REDUCEDIMAGE),
          maskFor(smaller, FILETYPE_REDUCEDIMAGE | FILETYPE_MASK)},
         {rgb, small, smaller}, "1 mask left out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both TIFFs are called in.tif, in separate folders, because the PDF's title holds the
        // input's file name. Different names would make the two PDFs differ even when their pages
        // agree, and so would creation times that were not fixed.
        fs::create_directories(dir / "with");
        fs::create_directories(dir / "without");
        ts::writeTiff(dir / "with" / "in.tif", c.file);
        ts::writeTiff(dir / "without" / "in.tif", c.pages);
        for (const OutputProfile profile : {OutputProfile::Classic, OutputProfile::Compact}) {
            SCOPED_TRACE(profile == OutputProfile::Classic ? "classic" : "compact");
            ConversionOptions options = quietOptions();
            options.profile = profile;
            for (const char* folder : {"with", "without"}) {
                char error[kErrorTextSize] = {};
                ASSERT_TRUE(TiffToPdf(error, (dir / folder / "in.tif").c_str(), (dir / folder / "out.pdf").c_str(), options))
                    << folder << ": " << error;
            }
            EXPECT_EQ(ts::readFile(dir / "with" / "out.pdf"), ts::readFile(dir / "without" / "out.pdf"));
            EXPECT_EQ(countPages(dir / "with" / "in.tif"), c.pages.size());
            ConversionRequest request;
            request.input = dir / "with" / "in.tif";
            request.output = dir / "with" / "out.pdf";
            request.options = options;
            // Converts the same file again through the service, writing over the PDF compared
            // above, since the warning and the page count are in its Outcome. The count has to
            // agree with countPages().
            const Outcome outcome = convertFile(request);
            EXPECT_TRUE(outcome.success);
            EXPECT_EQ(outcome.warning, c.note);
            EXPECT_EQ(outcome.pages, c.pages.size());
        }
    }
}

// A page no writer can show fails with a cause, in both profiles: libtiff's
// reason where its reader gave one, else ours; never an empty one.
TEST_F(TiffToPdfTest, RefusedPagesNameTheirCause) {
    ts::PageSpec complex = ts::patternPage(8, 4, 16, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    complex.sampleFormat = SAMPLEFORMAT_COMPLEXINT;
    struct Case {
        const char* name;
        ts::PageSpec page;
        // Only the profiles listed are tried. Complex samples are listed for Compact alone, so
        // this test says nothing about what Classic does with them.
        std::vector<OutputProfile> refusing;
        const char* cause;
    };
    const Case cases[] = {
        {"a transparency mask with no image before it", maskFor(ts::patternPage(16, 8, 8, 1, 1, 1), FILETYPE_MASK),
         {OutputProfile::Classic, OutputProfile::Compact}, "PhotometricInterpretation"},
        {"complex samples", complex, {OutputProfile::Compact}, "libtiff gave no reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::writeTiff(dir / "in.tif", {c.page});
        for (const OutputProfile profile : c.refusing) {
            SCOPED_TRACE(profile == OutputProfile::Classic ? "classic" : "compact");
            ConversionRequest request;
            request.input = dir / "in.tif";
            request.output = dir / "out.pdf";
            request.options.profile = profile;
            const Outcome outcome = convertFile(request);
            EXPECT_FALSE(outcome.success);
            // The error text is the same for both cases, so the cause is what tells them apart. It
            // is searched for a fragment, because the full wording may come from libtiff.
            EXPECT_EQ(outcome.errorText, " in function tiff_writePDFXObject");
            EXPECT_FALSE(outcome.cause.empty());
            EXPECT_NE(outcome.cause.find(c.cause), std::string::npos) << outcome.cause;
        }
    }
}
