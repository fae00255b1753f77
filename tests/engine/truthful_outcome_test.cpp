// A Success means the PDF holds what the file held: files that changed while
// they were read, pages without a side, JPEG strips that do not say what
// their tags say and texts PDF/A cannot carry each get one verdict, in both
// profiles, and the disk shows it (no PDF, the old PDF kept, or a PDF whose
// pages are libtiff's decode of the file as it was opened).
#include <gtest/gtest.h>
#include <tiffio.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <jpeglib.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "convert/test_hooks.h"
#include "pagevane/convert.h"
#include "support.h"

namespace {

namespace ts = testing_support;
namespace fs = std::filesystem;
using pagevane::FailureKind;
using pagevane::OutputProfile;

constexpr OutputProfile kProfiles[] = {OutputProfile::Classic, OutputProfile::Compact};

const char* profileName(OutputProfile p) { return p == OutputProfile::Classic ? "classic" : "compact"; }

pagevane::ConversionRequest requestFor(const fs::path& input, const fs::path& output, OutputProfile profile) {
    pagevane::ConversionRequest request;
    request.input = input;
    request.output = output;
    request.options.profile = profile;
    request.options.creationTime = 0;
    return request;
}

// What stands at the output after a conversion.
enum class OnDisk { Nothing, OldPdf, NewPdf };

constexpr char kOldPdf[] = "%PDF-1.4\n% an earlier PDF of this file\n";

// Checks the outcome's kind and line and what stands at output.
void expectOutcome(const pagevane::Outcome& outcome, FailureKind kind, const std::string& line, OnDisk disk,
                   const fs::path& output) {
    EXPECT_EQ(outcome.kind, kind);
    EXPECT_EQ(outcome.success, kind == FailureKind::None);
    EXPECT_EQ(pagevane::formatLogLine(outcome), line);
    switch (disk) {
        case OnDisk::Nothing: EXPECT_FALSE(fs::exists(output)); break;
        case OnDisk::OldPdf: EXPECT_EQ(ts::readFile(output), kOldPdf); break;
        case OnDisk::NewPdf: EXPECT_EQ(ts::qpdfProblems(output), ""); break;
    }
}

// Sets a test hook for as long as it lives.
class ScopedHook {
public:
    using Setter = void (*)(pagevane::test_hooks::AfterPlanning);
    ScopedHook(Setter set, pagevane::test_hooks::AfterPlanning hook) : set_(set) { set_(std::move(hook)); }
    ~ScopedHook() { set_({}); }
    ScopedHook(const ScopedHook&) = delete;
    ScopedHook& operator=(const ScopedHook&) = delete;

private:
    Setter set_;
};

// ---- An input changed while it is read ------------------------------------

ts::PageSpec greyPage(std::uint8_t shade) {
    ts::PageSpec p = ts::patternPage(32, 24, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    for (auto& v : p.data) v = static_cast<std::uint8_t>(v ^ shade);
    return p;
}

const std::vector<ts::PageSpec> kOriginal = {greyPage(0), greyPage(0), greyPage(0)};
// The same description and size, other pixels: only the file's times tell.
const std::vector<ts::PageSpec> kRewritten = {greyPage(0), greyPage(0x5a), greyPage(0)};

void setTimes(const fs::path& file, std::time_t seconds) {
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Change {
    const char* name;
    bool afterReading;  // else after planning, before the first page is written
    std::function<void(const fs::path&)> change;
    FailureKind kind;
};

TEST(TruthfulOutcome, AnInputChangedWhileReadFailsAndLeavesTheOldPdf) {
    const Change cases[] = {
        {"rewritten in place at the same size before its pages are read", false,
         [](const fs::path& in) { ts::writeTiff(in, kRewritten); }, FailureKind::InputChanged},
        {"rewritten in place at the same size after its last page", true,
         [](const fs::path& in) { ts::writeTiff(in, kRewritten); }, FailureKind::InputChanged},
        {"rewritten with its modification time put back", true,
         [](const fs::path& in) {
             struct stat st {};
             ::stat(in.c_str(), &st);
             ts::writeTiff(in, kRewritten);
             setTimes(in, st.st_mtim.tv_sec);
         },
         FailureKind::InputChanged},
        {"touched", true, [](const fs::path& in) { setTimes(in, 1000000000); }, FailureKind::InputChanged},
        {"its permissions changed", true,
         [](const fs::path& in) { fs::permissions(in, fs::perms::others_read, fs::perm_options::remove); },
         FailureKind::InputChanged},
        {"replaced by another file of the same pages", true,
         [](const fs::path& in) {
             ts::writeTiff(fs::path(in).replace_extension(".new"), kOriginal);
             fs::rename(fs::path(in).replace_extension(".new"), in);
         },
         FailureKind::InputChanged},
        {"grown by a byte", true,
         [](const fs::path& in) { ts::writeFile(in, ts::readFile(in) + '\0'); }, FailureKind::InputChanged},
        {"read, not changed", true, [](const fs::path& in) { (void)ts::readFile(in); }, FailureKind::None},
    };
    for (const Change& c : cases) {
        for (const OutputProfile profile : kProfiles) {
            SCOPED_TRACE(std::string(c.name) + " (" + profileName(profile) + ")");
            ts::TempDir dir;
            ts::writeTiff(dir / "in.tif", kOriginal);
            ts::writeFile(dir / "in.pdf", kOldPdf);
            const ScopedHook hook(c.afterReading ? pagevane::test_hooks::setAfterReading
                                                 : pagevane::test_hooks::setAfterPlanning,
                                  c.change);
            const auto outcome = pagevane::convertFile(requestFor(dir / "in.tif", dir / "in.pdf", profile));
            if (c.kind == FailureKind::None) {
                expectOutcome(outcome, c.kind, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
                EXPECT_EQ(outcome.pages, 3u);
            } else {
                expectOutcome(outcome, c.kind, "in.pdf - Error:  in TiffToPdf (input changed while converting)",
                              OnDisk::OldPdf, dir / "in.pdf");
                EXPECT_EQ(outcome.failedPage, 0u);
            }
        }
    }
}

// What was read came whole from the file opened: a folder renamed under it
// (its name gone, the file untouched) is no change, and every page is the
// file's own.
TEST(TruthfulOutcome, AnInputWhoseFolderIsRenamedIsReadWhole) {
    for (const OutputProfile profile : kProfiles) {
        SCOPED_TRACE(profileName(profile));
        ts::TempDir dir;
        fs::create_directory(dir / "scans");
        ts::writeTiff(dir / "scans" / "in.tif", kOriginal);
        const ScopedHook hook(pagevane::test_hooks::setAfterPlanning,
                              [&](const fs::path&) { fs::rename(dir / "scans", dir / "moved"); });
        const auto outcome = pagevane::convertFile(requestFor(dir / "scans" / "in.tif", dir / "in.pdf", profile));
        expectOutcome(outcome, FailureKind::None, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
        const auto images = ts::popplerImages(dir / "in.pdf", dir.path());
        const auto pages = ts::libtiffPages(dir / "moved" / "in.tif");
        EXPECT_EQ(ts::firstDifference(images, pages).text(), "no difference");
    }
}

// A join checks each input after its last page: one rewritten once the
// writer has moved on still fails the join, which names it.
TEST(TruthfulOutcome, AJoinedInputRewrittenAfterItsPagesFailsTheJoin) {
    ts::TempDir dir;
    ts::writeTiff(dir / "a.tif", kOriginal);
    ts::writeTiff(dir / "b.tif", kOriginal);
    const ScopedHook hook(pagevane::test_hooks::setAfterReading, [](const fs::path& in) {
        if (in.filename() == "a.tif") ts::writeTiff(in, kRewritten);
    });
    pagevane::ConversionRequest request;
    request.joined = {dir / "a.tif", dir / "b.tif"};
    request.output = dir / "book.pdf";
    const auto outcome = pagevane::convertFile(request);
    EXPECT_EQ(outcome.kind, FailureKind::InputChanged);
    EXPECT_EQ(outcome.cause, "input changed while converting");
    EXPECT_EQ(outcome.failedInput, dir / "a.tif");
    EXPECT_FALSE(fs::exists(dir / "book.pdf"));
}

// ---- Page sides ------------------------------------------------------------

// "15 x 3" from pdfinfo's "Page size:" line of the first page.
std::string pageSize(const fs::path& pdf) {
    const ts::CommandResult r = ts::runCommand("pdfinfo " + ts::quote(pdf) + " 2>&1");
    const std::size_t at = r.output.find("Page size:");
    if (at == std::string::npos) return r.output;
    std::size_t from = r.output.find_first_not_of(' ', at + 10);
    return r.output.substr(from, r.output.find(" pts", from) - from);
}

ts::PageSpec greyOf(std::uint32_t width, std::uint32_t height, float dpi) {
    ts::PageSpec p = ts::patternPage(width, height, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE);
    p.xResolution = p.yResolution = dpi;
    p.resolutionUnit = RESUNIT_INCH;
    p.rowsPerStrip = 4096;
    return p;
}

// Every page is at least 3 points a side; the classic profile keeps the
// sizes it has always computed and mends only a side that would be 0, and
// the compact profile also keeps a page within 14,400 points.
TEST(TruthfulOutcome, EveryPageHasTwoSidesOfAtLeastThreePoints) {
    struct Case {
        const char* name;
        ts::PageSpec page;
        const char* classic;  // pdfinfo's page size
        const char* compact;
    } cases[] = {
        {"one row, 64 wide at 300 dpi", greyOf(64, 1, 300), "15 x 3", "15.36 x 3"},
        {"one row, 2000 wide at 300 dpi", greyOf(2000, 1, 300), "480 x 3", "480 x 3"},
        {"one column, 1 x 64 at 300 dpi", greyOf(1, 64, 300), "3 x 15", "3 x 15.36"},
        {"one pixel at 200 dpi", greyOf(1, 1, 200), "3 x 3", "3 x 3"},
        {"two rows at 200 dpi keep their point", greyOf(8, 2, 200), "2 x 1", "3 x 3"},
        {"a strip 100,000 rows high at 200 dpi", greyOf(16, 100000, 200), "5 x 36000", "3 x 14400"},
    };
    for (const Case& c : cases) {
        for (const OutputProfile profile : kProfiles) {
            SCOPED_TRACE(std::string(c.name) + " (" + profileName(profile) + ")");
            ts::TempDir dir;
            ts::writeTiff(dir / "in.tif", {c.page});
            const auto outcome = pagevane::convertFile(requestFor(dir / "in.tif", dir / "in.pdf", profile));
            expectOutcome(outcome, FailureKind::None, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
            EXPECT_EQ(pageSize(dir / "in.pdf"), profile == OutputProfile::Classic ? c.classic : c.compact);
            if (c.page.height < 1000) {
                EXPECT_EQ(ts::firstDifference(ts::popplerImages(dir / "in.pdf", dir.path()),
                                              ts::libtiffPages(dir / "in.tif"))
                              .text(),
                          "no difference");
            }
        }
    }
}

// ---- JPEG strips that do not say what the tags say ---------------------------

// A complete JPEG stream (its own tables) of width x height: grey, or RGB
// stored as YCbCr with the luma sampled h x v.
std::string encodeJpeg(std::uint32_t width, std::uint32_t height, bool colour, int h = 1, int v = 1) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    const int components = colour ? 3 : 1;
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = components;
    cinfo.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&cinfo);
    cinfo.write_JFIF_header = FALSE;
    if (colour) {
        cinfo.comp_info[0].h_samp_factor = h;
        cinfo.comp_info[0].v_samp_factor = v;
    }
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<std::uint8_t> row(std::size_t{width} * static_cast<std::size_t>(components));
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < components; ++c)
                row[x * static_cast<std::size_t>(components) + static_cast<std::size_t>(c)] =
                    static_cast<std::uint8_t>(((x / 8 + y / 8) % 2) * 160 + 40 + c * 20);
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&cinfo, &p, 1);
    }
    jpeg_finish_compress(&cinfo);
    std::string bytes(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return bytes;
}

struct JpegTiff {
    std::uint32_t width, height, rowsPerStrip;  // as the tags say
    bool colour = false;
    std::uint16_t subH = 2, subV = 2;           // the YCbCrSubsampling tag (colour only)
    std::vector<std::string> strips;
};

void writeJpegTiff(const fs::path& path, const JpegTiff& t) {
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, t.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, t.height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, t.colour ? 3 : 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, t.colour ? PHOTOMETRIC_YCBCR : PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, t.rowsPerStrip);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, 72.0f);
    if (t.colour) TIFFSetField(tif, TIFFTAG_YCBCRSUBSAMPLING, t.subH, t.subV);
    for (std::size_t i = 0; i < t.strips.size(); ++i)
        ASSERT_GE(TIFFWriteRawStrip(tif, static_cast<std::uint32_t>(i), const_cast<char*>(t.strips[i].data()),
                                    static_cast<tmsize_t>(t.strips[i].size())),
                  0);
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);
}

// A JPEG strip whose frame holds fewer rows or columns than its strip
// fails the page in both profiles, with libtiff's word for it, however the
// page would have been written; a frame that fits converts.
TEST(TruthfulOutcome, AJpegStripSmallerThanItsStripFailsInBothProfiles) {
    struct Case {
        const char* name;
        JpegTiff tiff;
        FailureKind kind;
        const char* cause;  // the line's parenthesis, after "in.pdf - Error: ..."
    } cases[] = {
        {"a 128x96 frame in a 256x256 page", {256, 256, 256, false, 2, 2, {encodeJpeg(128, 96, false)}},
         FailureKind::PageUnreadable,
         "page 1: JPEGPreDecode: Improper JPEG strip/tile size, expected 256x256, got 128x96"},
        {"the second strip's frame 8 rows short", {64, 64, 32, false, 2, 2,
                                                    {encodeJpeg(64, 32, false), encodeJpeg(64, 24, false)}},
         FailureKind::PageUnreadable,
         "page 1: JPEGPreDecode: Improper JPEG strip/tile size, expected 64x32, got 64x24"},
        {"a colour frame narrower than its page", {64, 32, 32, true, 2, 2, {encodeJpeg(48, 32, true, 2, 2)}},
         FailureKind::PageUnreadable,
         "page 1: JPEGPreDecode: Improper JPEG strip/tile size, expected 64x32, got 48x32"},
        {"frames that fit, two strips", {64, 64, 32, false, 2, 2,
                                         {encodeJpeg(64, 32, false), encodeJpeg(64, 32, false)}},
         FailureKind::None, ""},
        {"colour frames that fit", {64, 32, 32, true, 2, 2, {encodeJpeg(64, 32, true, 2, 2)}}, FailureKind::None, ""},
    };
    for (const Case& c : cases) {
        for (const OutputProfile profile : kProfiles) {
            SCOPED_TRACE(std::string(c.name) + " (" + profileName(profile) + ")");
            ts::TempDir dir;
            writeJpegTiff(dir / "in.tif", c.tiff);
            const auto outcome = pagevane::convertFile(requestFor(dir / "in.tif", dir / "in.pdf", profile));
            if (c.kind == FailureKind::None) {
                expectOutcome(outcome, c.kind, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
                EXPECT_EQ(ts::firstDifference(ts::popplerImages(dir / "in.pdf", dir.path()),
                                              ts::libtiffPages(dir / "in.tif"), 8)
                              .text(),
                          "no difference");
            } else {
                EXPECT_EQ(outcome.kind, c.kind);
                EXPECT_EQ(outcome.cause, c.cause) << pagevane::formatLogLine(outcome);
                EXPECT_EQ(outcome.failedPage, 1u);
                EXPECT_FALSE(fs::exists(dir / "in.pdf"));
            }
        }
    }
}

// A YCbCr page whose YCbCrSubsampling tag contradicts its frames: the frames
// decode as they say, so both profiles convert it and show what the same
// frames show under an honest tag.
TEST(TruthfulOutcome, AYCbCrPageWhoseSamplingTagLiesConvertsInBothProfiles) {
    struct Case {
        const char* name;
        int frameH, frameV;          // the luma sampling the frames have
        std::uint16_t tagH, tagV;    // what the tag says
        std::uint32_t rowsPerStrip;  // of a 64 x 32 page
    } cases[] = {
        {"frames 2x2, tag 1x1", 2, 2, 1, 1, 32},
        {"frames 1x1, tag 2x2", 1, 1, 2, 2, 32},
        {"frames 2x1, tag 2x2, two strips", 2, 1, 2, 2, 16},
    };
    for (const Case& c : cases) {
        const auto tiffOf = [&](std::uint16_t h, std::uint16_t v) {
            JpegTiff t{64, 32, c.rowsPerStrip, true, h, v, {}};
            for (std::uint32_t y = 0; y < 32; y += c.rowsPerStrip)
                t.strips.push_back(encodeJpeg(64, c.rowsPerStrip, true, c.frameH, c.frameV));
            return t;
        };
        for (const OutputProfile profile : kProfiles) {
            SCOPED_TRACE(std::string(c.name) + " (" + profileName(profile) + ")");
            ts::TempDir dir;
            writeJpegTiff(dir / "in.tif", tiffOf(c.tagH, c.tagV));
            writeJpegTiff(dir / "honest.tif",
                          tiffOf(static_cast<std::uint16_t>(c.frameH), static_cast<std::uint16_t>(c.frameV)));
            const auto outcome = pagevane::convertFile(requestFor(dir / "in.tif", dir / "in.pdf", profile));
            expectOutcome(outcome, FailureKind::None, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
            EXPECT_EQ(ts::firstDifference(ts::popplerImages(dir / "in.pdf", dir.path()),
                                          ts::libtiffPages(dir / "honest.tif"), 8)
                          .text(),
                      "no difference");
        }
    }
}

// ---- Texts from tags --------------------------------------------------------

void writeTaggedTiff(const fs::path& path, const std::string& name, const std::string& description) {
    ts::writeTiff(path, {ts::patternPage(8, 8, 8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_NONE)});
    TIFF* tif = TIFFOpen(path.c_str(), "r+");
    ASSERT_TRUE(tif);
    TIFFSetField(tif, TIFFTAG_DOCUMENTNAME, name.c_str());
    TIFFSetField(tif, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    ASSERT_TRUE(TIFFRewriteDirectory(tif));
    TIFFClose(tif);
}

std::string pdfinfoField(const fs::path& pdf, const std::string& field) {
    const std::string out = ts::runCommand("pdfinfo -enc UTF-8 " + ts::quote(pdf) + " 2>&1").output;
    const std::size_t at = out.find(field + ":");
    if (at == std::string::npos) return "<none>";
    const std::size_t from = out.find_first_not_of(' ', at + field.size() + 1);
    return out.substr(from, out.find('\n', from) - from);
}

std::string repeated(const std::string& unit, std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += unit;
    return text;
}

// PDF/A's Info and XMP carry no control characters: DEL and the C1 controls
// go like the C0 ones. A tag's text is cut to 64 KiB at a character's start,
// and the outcome's messages say so.
TEST(TruthfulOutcome, TextsFromTagsAreWhatPdfaCanCarry) {
    const std::string euros = repeated("\xE2\x82\xAC", 30000);  // 90,000 bytes
    struct Case {
        const char* name;
        std::string title, description;
        std::string shownTitle, shownSubject;
        std::string note;  // the message about a cut, if any
    } cases[] = {
        {"DEL, NEL, APC and a C0 control", "A\x7F" "B\xC2\x85" "C\xC2\x9F" "D\x01" "E\xC2\xA0" "F", "plain",
         "ABCDE\xC2\xA0" "F", "plain", ""},
        {"a description of 90,000 bytes", "title", euros, "title", repeated("\xE2\x82\xAC", 21845),
         "ImageDescription cut to its first 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts::TempDir dir;
        writeTaggedTiff(dir / "in.tif", c.title, c.description);
        pagevane::ConversionRequest request = requestFor(dir / "in.tif", dir / "in.pdf", OutputProfile::Compact);
        request.options.pdfa = true;
        const auto outcome = pagevane::convertFile(request);
        expectOutcome(outcome, FailureKind::None, "in.pdf - Success", OnDisk::NewPdf, dir / "in.pdf");
        EXPECT_EQ(pdfinfoField(dir / "in.pdf", "Title"), c.shownTitle);
        EXPECT_EQ(pdfinfoField(dir / "in.pdf", "Subject"), c.shownSubject);
        const std::string xmp = ts::runCommand("pdfinfo -meta " + ts::quote(dir / "in.pdf")).output;
        EXPECT_NE(xmp.find(c.shownTitle), std::string::npos);
        for (const char* control : {"\x7F", "\xC2\x85", "\xC2\x9F", "\x01"})
            EXPECT_EQ(xmp.find(control), std::string::npos) << "control in XMP";
        std::string notes;
        for (const pagevane::TiffMessage& m : outcome.messages) notes += m.text;
        EXPECT_EQ(notes, c.note);
        const ts::CommandResult check = ts::runCommand(ts::quote(PAGEVANE_PYTHON) + " " +
                                                       ts::quote(PAGEVANE_PDFA_CHECKER) + " " +
                                                       ts::quote(dir / "in.pdf") + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
    }
}

}  // namespace
