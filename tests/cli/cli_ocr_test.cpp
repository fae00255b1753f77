// Searchable output: pages rendered from known text at test time, recognised
// with --ocr, read back with poppler.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "cli_fixture.h"
#include "convert/test_hooks.h"
#include "pagevane/batch.h"
#include "pagevane/convert.h"
#include "pagevane/ocr.h"
#include "support.h"
#include "ocr/ocr_recogniser.h"
#include "tiff/tiff_image.h"

namespace ts = testing_support;
namespace fs = std::filesystem;
using cli_testing::CliTest;

namespace {

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kFirstLine[] = "Searchable pages from scanned letters";
constexpr char kSecondLine[] = "Quick brown foxes jump over lazy dogs";

// A paragraph set close: its words stand about a seventh of the type size
// apart, nearer than many extraction tools' word break.
constexpr char kParagraph[] =
    "The court granted relief to the plaintiff on the basis of its findings, and\n"
    "ordered the defendant to pay the costs of the action within thirty days of\n"
    "the judgment. Counsel for the company argued that the patent's nearing expiry\n"
    "gave its footprint no weight in the assessment of damages under the statute.";
constexpr char kSerifFont[] = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";

std::vector<std::string> wordList(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}

// XML's entities as pdftotext -bbox writes them, replaced by their characters.
std::string unescaped(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&apos;", "'"}, {"&quot;", "\""}, {"&lt;", "<"}, {"&gt;", ">"}, {"&amp;", "&"}};
    for (const auto& [entity, c] : entities)
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1))
            text.replace(at, std::string(entity).size(), c);
    return text;
}

std::string words(const std::string& text) {
    std::istringstream in(text);
    std::string word, out;
    while (in >> word) out += (out.empty() ? "" : " ") + word;
    return out;
}

// ImageMagick draws two lines of 14-point text at dpi; `store` says how the
// TIFF keeps them.
std::string render(int dpi, const std::string& lines, const std::string& store, int height = 360) {
    std::ostringstream c;
    c << "convert -density " << dpi << " -units PixelsPerInch -size " << 1400 * dpi / 300 << 'x' << height * dpi / 300
      << " xc:white -font " << kFont << " -pointsize 14 -fill '#202020' " << lines << ' ' << store;
    return c.str();
}

std::string twoLines(int dpi) {
    std::ostringstream c;
    c << "-annotate +" << 40 * dpi / 300 << '+' << 110 * dpi / 300 << " '" << kFirstLine << "' -annotate +"
      << 40 * dpi / 300 << '+' << 250 * dpi / 300 << " '" << kSecondLine << "'";
    return c.str();
}

class OcrTest : public CliTest {
protected:
    void SetUp() override {
        if (!pagevane::ocrAvailable()) GTEST_SKIP() << "built without OCR";
        if (pagevane::installedOcrLanguages().empty() || !pagevane::ocrLanguageProblem("eng").empty())
            GTEST_SKIP() << "no English language data (tesseract-ocr-eng)";
        if (ts::runCommand("convert -version").status != 0 || !fs::exists(kFont))
            GTEST_SKIP() << "needs ImageMagick and fonts-dejavu-core to draw the pages";
    }

    void make(const std::string& name, const std::string& command) {
        const ts::CommandResult r = ts::runCommand("cd " + ts::quote(dir.path()) + " && " + command + ' ' + name);
        ASSERT_EQ(r.status, 0) << command << '\n' << r.output;
    }

    std::string text(const std::string& pdf, int page = 0) {
        std::string range = page ? " -f " + std::to_string(page) + " -l " + std::to_string(page) : "";
        return words(ts::runCommand("pdftotext" + range + ' ' + ts::quote(dir / pdf) + " -").output);
    }

    // The box pdftotext gives the first word: xMin, yMin, xMax, yMax in points.
    std::vector<double> firstWordBox(const std::string& pdf) {
        const std::string html = ts::runCommand("pdftotext -bbox " + ts::quote(dir / pdf) + " -").output;
        std::vector<double> box;
        std::size_t at = html.find("<word ");
        for (const char* key : {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""}) {
            at = html.find(key, at);
            if (at == std::string::npos) return {};
            at += std::string(key).size();
            box.push_back(std::stod(html.substr(at)));
        }
        return box;
    }

    struct WordBox {
        std::string text;
        double left, top, right, bottom;  // points from the page's top left
    };

    // Every word pdftotext finds on the first page, with its box.
    std::vector<WordBox> pdfWords(const std::string& pdf) {
        const std::string html = ts::runCommand("pdftotext -l 1 -bbox " + ts::quote(dir / pdf) + " -").output;
        std::vector<WordBox> words;
        for (std::size_t at = html.find("<word "); at != std::string::npos; at = html.find("<word ", at + 1)) {
            double v[4];
            const char* keys[] = {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""};
            for (int k = 0; k < 4; ++k) v[k] = std::stod(html.substr(html.find(keys[k], at) + 6));
            const std::size_t text = html.find('>', at) + 1;
            words.push_back({unescaped(html.substr(text, html.find('<', text) - text)), v[0], v[1], v[2], v[3]});
        }
        return words;
    }

    // The words Tesseract's own program finds on the image and their ink
    // boxes, in points: an oracle that knows nothing of our placement.
    std::vector<WordBox> imageWords(const std::string& tif, int dpi) {
        const std::string tsv = ts::runCommand("tesseract " + ts::quote(dir / tif) + " stdout tsv 2>/dev/null").output;
        std::istringstream in(tsv);
        std::vector<WordBox> words;
        for (std::string line; std::getline(in, line);) {
            std::istringstream row(line);
            std::vector<std::string> f;
            for (std::string cell; std::getline(row, cell, '\t');) f.push_back(cell);
            if (f.size() < 12 || f[0] != "5" || f[11].empty()) continue;
            const double k = 72.0 / dpi;
            const double left = std::stod(f[6]) * k, top = std::stod(f[7]) * k;
            words.push_back({f[11], left, top, left + std::stod(f[8]) * k, top + std::stod(f[9]) * k});
        }
        return words;
    }

    // Each word of the text layer lies over its ink: its ends within 2 pt
    // of the ink's, its height across the line covering the ink within 2 pt.
    // down: the page's lines read downwards.
    void expectWordsOverTheirInk(const std::string& tif, const std::string& pdf, int dpi, bool down = false) {
        if (ts::runCommand("tesseract --version").status != 0) return;  // no oracle
        const std::vector<WordBox> ink = imageWords(tif, dpi);
        const std::vector<WordBox> laid = pdfWords(pdf);
        ASSERT_EQ(laid.size(), ink.size());
        for (std::size_t i = 0; i < ink.size(); ++i) {
            SCOPED_TRACE(ink[i].text);
            const WordBox& w = laid[i];
            EXPECT_EQ(w.text, ink[i].text);
            EXPECT_NEAR(down ? w.top : w.left, down ? ink[i].top : ink[i].left, 2.0);
            EXPECT_NEAR(down ? w.bottom : w.right, down ? ink[i].bottom : ink[i].right, 2.0);
            EXPECT_LE(down ? w.left : w.top, (down ? ink[i].left : ink[i].top) + 2.0);
            EXPECT_GE(down ? w.right : w.bottom, (down ? ink[i].right : ink[i].bottom) - 2.0);
        }
    }

    // The raw bytes of the first page's image XObject, as stored.
    std::string imageStream(const std::string& pdf) {
        const std::string list = ts::runCommand("pdfimages -list " + ts::quote(dir / pdf)).output;
        std::istringstream in(list.substr(std::min(list.size(), list.find('\n', list.find('\n') + 1) + 1)));
        std::string field;
        for (int i = 0; i < 11 && in >> field; ++i) {
        }
        return ts::runCommand("qpdf --show-object=" + field + " --raw-stream-data " + ts::quote(dir / pdf)).output;
    }
};

struct PageKind {
    const char* name;
    int dpi;
    const char* store;  // ImageMagick's output options
};

// Bilevel, grey, colour and palette pages, several depths and resolutions
// (one low enough to be enlarged for recognition), and one stored turned
// with its Orientation tag saying so.
const PageKind kKinds[] = {
    {"fax-g4-300", 300, "-monochrome -compress Group4"},
    {"grey-lzw-200", 200, "-colorspace Gray -alpha off -depth 8 -compress LZW"},
    // Recognised from a copy enlarged three times, its words laid back.
    {"grey-lzw-96", 96, "-colorspace Gray -alpha off -depth 8 -compress LZW"},
    {"grey16-zip-300", 300, "-colorspace Gray -alpha off -depth 16 -compress Zip"},
    {"rgb-zip-300", 300, "-fill '#f0e8d0' -opaque white -type TrueColor -depth 8 -compress Zip"},
    {"palette-lzw-300", 300, "-fill '#e0f0ff' -opaque white -type Palette -compress LZW"},
    {"fax-turned-300", 300, "-rotate -90 -orient RightTop -monochrome -compress Group4"},
    // Stored turned with no tag saying so: lines that read downwards.
    {"fax-sideways-300", 300, "-rotate 90 -monochrome -compress Group4"},
};

}  // namespace

TEST_F(OcrTest, EveryKindOfPageGivesItsWordsInReadingOrderOverAnUnchangedImage) {
    for (const PageKind& kind : kKinds) {
        SCOPED_TRACE(kind.name);
        const std::string tif = std::string(kind.name) + ".tif";
        make(tif, render(kind.dpi, twoLines(kind.dpi), kind.store));
        fs::create_directories(dir / "plain");
        fs::create_directories(dir / kind.name);
        ASSERT_EQ(run("--compact -o plain " + tif).status, 0);
        const Run r = run("--ocr " + tif);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string pdf = std::string(kind.name) + ".pdf";
        EXPECT_EQ(text(pdf), std::string(kFirstLine) + ' ' + kSecondLine);
        if (std::string(kind.store).find("-orient") == std::string::npos)
            expectWordsOverTheirInk(tif, pdf, kind.dpi, std::string(kind.store).starts_with("-rotate 90"));
        EXPECT_EQ(ts::qpdfProblems(dir / pdf), "");
        EXPECT_EQ(ts::popplerComplaints(dir / pdf, dir / kind.name), "");
        // The text is added; the image is the one written without it.
        EXPECT_EQ(imageStream(pdf), imageStream("plain/" + pdf));
        const ts::PixelDifference d =
            ts::firstDifference(ts::popplerImages(dir / pdf, dir / kind.name), ts::libtiffPages(dir / tif), 1);
        EXPECT_FALSE(d.found) << d.text();
        const std::string fonts = ts::runCommand("pdffonts " + ts::quote(dir / pdf)).output;
        EXPECT_NE(fonts.find("CID TrueType      Identity-H       yes no  yes"), std::string::npos) << fonts;
    }
}

// The words the recogniser itself finds on the first page of a TIFF, in
// its reading order.
std::vector<std::string> recognisedWords(const fs::path& tif) {
    pagevane::TiffImage image;
    if (!image.open(tif)) return {};
    pagevane::OcrPageInput input;
    input.xDpi = image.xResolution;
    input.yDpi = image.yResolution;
    const pagevane::OcrSlot slot;
    const pagevane::PageText text = pagevane::ocr_recognisePage(image, input, "eng");
    std::vector<std::string> out;
    for (const pagevane::TextLine& line : text.lines)
        for (const pagevane::TextWord& word : line.words) out.push_back(word.text);
    return out;
}

TEST_F(OcrTest, ExtractionGivesTheRecognisersOwnWordsNoneMergedOrSplit) {
    if (!fs::exists(kSerifFont)) GTEST_SKIP() << "needs fonts-liberation";
    const bool mupdf = ts::runCommand("mutool -v").status == 0;
    struct Page {
        const char* name;
        const char* store;
    };
    // Upright, lines reading downwards on a page stored sideways, and a
    // page scanned 2 degrees askew.
    const Page pages[] = {{"close", "-monochrome -compress Group4"},
                          {"sideways", "-rotate 90 -monochrome -compress Group4"},
                          {"askew", "-background white -rotate 2 +repage -colorspace Gray -depth 8 -compress LZW"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.name);
        const std::string tif = std::string(page.name) + ".tif", pdf = std::string(page.name) + ".pdf";
        std::ostringstream draw;
        draw << "convert -density 300 -units PixelsPerInch -size 2550x750 xc:white -font " << kSerifFont
             << " -pointsize 11 -interword-spacing 6 -fill black -annotate +150+150 " << ts::quote(kParagraph) << ' '
             << page.store;
        make(tif, draw.str());
        const Run r = run("--ocr " + tif);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> own = recognisedWords(dir / tif);
        ASSERT_GT(own.size(), 40u);
        const std::string file = ts::quote(dir / pdf);
        // Raw order and MuPDF follow the layer as written: the same words in
        // the same order.
        EXPECT_EQ(wordList(ts::runCommand("pdftotext -raw " + file + " -").output), own);
        if (mupdf) {
            const fs::path txt = dir / (std::string(page.name) + ".txt");
            ts::runCommand("mutool draw -F txt -o " + ts::quote(txt) + ' ' + file);
            EXPECT_EQ(wordList(ts::readFile(txt)), own);
        }
        // The layout may set a line's halves apart; no word is lost or made.
        std::vector<std::string> laidOut = wordList(ts::runCommand("pdftotext -layout " + file + " -").output);
        std::vector<std::string> sorted = own;
        std::sort(laidOut.begin(), laidOut.end());
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(laidOut, sorted);
        if (std::string(page.name) != "askew") expectWordsOverTheirInk(tif, pdf, 300, page.name == pages[1].name);
    }
}

TEST_F(OcrTest, AStopDuringRecognitionEndsItAtOnceAndLeavesNoPdf) {
    if (!fs::exists(kSerifFont)) GTEST_SKIP() << "needs fonts-liberation";
    std::ostringstream draw;
    draw << "convert -density 300 -units PixelsPerInch -size 2550x750 xc:white -font " << kSerifFont
         << " -pointsize 11 -fill black -annotate +150+150 " << ts::quote(kParagraph) << " -monochrome -compress Group4";
    make("page.tif", draw.str());
    pagevane::ConversionRequest request;
    request.input = dir / "page.tif";
    request.output = dir / "page.pdf";
    request.options.ocr = true;

    // Left alone, the recogniser asks whether to stop before it starts and
    // as it goes from line to line.
    std::atomic<int> asked{0};
    pagevane::test_hooks::setDuringRecognition([&] { ++asked; });
    const pagevane::Outcome whole = pagevane::convertFile(request);
    ASSERT_TRUE(whole.success) << pagevane::formatLogLine(whole);
    const int askedWhole = asked.load();
    EXPECT_GE(askedWhole, 6);
    fs::remove(dir / "page.pdf");

    // Stopped at its third question (its first line): at most a question
    // more, then the conversion ends cancelled with nothing written.
    std::atomic<bool> cancel{false};
    std::atomic<int> askedAfter{0};
    asked = 0;
    pagevane::test_hooks::setDuringRecognition([&] {
        if (++asked == 3) cancel = true;
        else if (cancel) ++askedAfter;
    });
    request.options.cancel = &cancel;
    const pagevane::Outcome stopped = pagevane::convertFile(request);
    pagevane::test_hooks::setDuringRecognition({});
    EXPECT_TRUE(stopped.cancelled);
    EXPECT_FALSE(stopped.success);
    EXPECT_LE(askedAfter.load(), 1);
    EXPECT_LT(asked.load(), askedWhole);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"page.tif"});
}

TEST_F(OcrTest, APageTooLargeForTheBudgetIsReadFromAReducedCopyOrLeftWithoutText) {
    make("page.tif", render(300, twoLines(300), "-monochrome -compress Group4"));
    fs::create_directories(dir / "plain");
    ASSERT_EQ(run("--compact -o plain page.tif").status, 0);
    pagevane::ConversionRequest request;
    request.input = dir / "page.tif";
    request.options.ocr = true;

    // A budget a little short of what recognising the page as it is needs
    // (the engine's 40 MiB and a few bytes a pixel): read from a copy of
    // fewer pixels, its words still over their ink.
    request.output = dir / "reduced.pdf";
    request.options.maxMemory = std::uint64_t{41} << 20;
    const pagevane::Outcome reduced = pagevane::convertFile(request);
    EXPECT_EQ(pagevane::formatLogLine(reduced).substr(0, 39), "reduced.pdf - Success; OCR: 1 page, mea");
    EXPECT_EQ(text("reduced.pdf"), std::string(kFirstLine) + ' ' + kSecondLine);
    expectWordsOverTheirInk("page.tif", "reduced.pdf", 300);

    // No room beside the engine: the page is written without text, and
    // the line says what recognising it would need.
    request.output = dir / "refused.pdf";
    request.options.maxMemory = std::uint64_t{40} << 20;
    const pagevane::Outcome refused = pagevane::convertFile(request);
    EXPECT_TRUE(refused.success);
    EXPECT_EQ(pagevane::formatLogLine(refused),
              "refused.pdf - Success (page 1 not recognised: needs 43.4 MiB, limit 40 MiB)");
    EXPECT_EQ(text("refused.pdf"), "");
    EXPECT_EQ(imageStream("refused.pdf"), imageStream("plain/page.pdf"));
    EXPECT_EQ(ts::qpdfProblems(dir / "refused.pdf"), "");
}

TEST_F(OcrTest, WordsLieOverTheirImageWhetherThePageIsStoredUprightOrTurned) {
    make("upright.tif", render(300, twoLines(300), "-monochrome -compress Group4"));
    make("turned.tif", render(300, twoLines(300), "-rotate -90 -orient RightTop -monochrome -compress Group4"));
    ASSERT_EQ(run("--ocr upright.tif turned.tif").status, 0);
    const std::vector<double> upright = firstWordBox("upright.pdf");
    const std::vector<double> turned = firstWordBox("turned.pdf");
    ASSERT_EQ(upright.size(), 4u);
    ASSERT_EQ(turned.size(), 4u);
    // Drawn from x = 40 px at 300 dpi: 9.6 pt, the capital's side bearing
    // less than a point.
    EXPECT_NEAR(upright[0], 9.6, 2.0);
    for (std::size_t i = 0; i < upright.size(); ++i) EXPECT_NEAR(turned[i], upright[i], 1.0) << i;
}

TEST_F(OcrTest, APageTurnedByRotateKeepsItsWordsAndItsContent) {
    make("page.tif", render(300, twoLines(300), "-monochrome -compress Group4"));
    ASSERT_EQ(run("--ocr page.tif").status, 0);
    const auto contentOf = [&](const fs::path& pdf) {
        const std::string pages = ts::runCommand("qpdf --show-pages " + ts::quote(dir / pdf)).output;
        const std::size_t at = pages.find("content:\n");
        return ts::filteredStream(dir / pdf, static_cast<std::uint32_t>(std::stoul(pages.substr(at + 9))));
    };
    std::vector<std::string> upright = wordList(text("page.pdf"));
    std::sort(upright.begin(), upright.end());
    ASSERT_FALSE(upright.empty());
    for (const char* degrees : {"90", "180", "270"}) {
        SCOPED_TRACE(degrees);
        fs::create_directories(dir / degrees);
        const Run r = run(std::string("--ocr --rotate ") + degrees + " -o " + degrees + " page.tif");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const fs::path pdf = fs::path(degrees) / "page.pdf";
        // The whole page turns, its words with it: the same words, the same
        // content stream (image and text layer), only /Rotate added.
        std::vector<std::string> turned = wordList(text(pdf.string()));
        std::sort(turned.begin(), turned.end());
        EXPECT_EQ(turned, upright);
        EXPECT_EQ(contentOf(pdf), contentOf("page.pdf"));
        EXPECT_EQ(imageStream(pdf.string()), imageStream("page.pdf"));
        const std::string info = ts::runCommand("pdfinfo " + ts::quote(dir / pdf)).output;
        EXPECT_NE(info.find(std::string("Page rot:        ") + degrees), std::string::npos) << info;
    }
}

TEST_F(OcrTest, OcrRotateShowsTurnedTextUprightAndLeavesUprightPagesAlone) {
    // Orientation detection needs a few lines of text.
    std::string lines;
    for (int i = 0; i < 6; ++i)
        lines += " -annotate +60+" + std::to_string(90 + 70 * i) + " '" + (i % 2 ? kSecondLine : kFirstLine) + "'";
    make("upright.tif", render(300, lines, "-monochrome -compress Group4", 520));
    make("sideways.tif", render(300, lines, "-rotate 90 -monochrome -compress Group4", 520));
    make("tagged.tif", render(300, lines, "-rotate -90 -orient RightTop -monochrome -compress Group4", 520));
    const Run r = run("--ocr-rotate upright.tif sideways.tif tagged.tif");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string upright = text("upright.pdf");
    EXPECT_EQ(upright.substr(0, std::string(kFirstLine).size()), kFirstLine);
    for (const char* pdf : {"sideways.pdf", "tagged.pdf"}) {
        EXPECT_EQ(text(pdf), upright) << pdf;
        const std::string info = ts::runCommand("pdfinfo " + ts::quote(dir / pdf)).output;
        EXPECT_NE(info.find("Page size:       336 x 124.8 pts"), std::string::npos) << pdf << '\n' << info;
    }

    // The detection's data is a language of its own: a data folder with
    // English only fails before converting.
    const fs::path english = "/usr/share/tesseract-ocr/5/tessdata/eng.traineddata";
    if (!fs::exists(english)) return;
    fs::create_directories(dir / "data");
    fs::create_symlink(english, dir / "data/eng.traineddata");
    const ts::CommandResult missing = ts::runCommand("cd " + ts::quote(dir.path()) + " && TESSDATA_PREFIX=data " +
                                                     PAGEVANE_CLI + " --ocr-rotate -o data upright.tif 2>&1");
    EXPECT_EQ(missing.status, 2);
    EXPECT_EQ(missing.output,
              "pagevane-convert: OCR language 'osd' is not installed (package tesseract-ocr-osd)\n"
              "Try 'pagevane-convert --help' for more information.\n");
}

TEST_F(OcrTest, PagesOfOneFileAndFilesOfABatchKeepTheirOwnWords) {
    // Three pages, each its own words, recognised on several threads.
    const char* pageWords[] = {"Alpha invoice number seven", "Bravo delivery note eight", "Charlie payment due nine"};
    std::string pages;
    for (int i = 0; i < 3; ++i) {
        const std::string name = "p" + std::to_string(i) + ".tif";
        make(name, render(300, std::string("-annotate +40+150 '") + pageWords[i] + "'", "-monochrome -compress Group4"));
        pages += ' ' + name;
    }
    make("book.tif", "tiffcp" + pages);
    fs::copy_file(dir / "p1.tif", dir / "single.tif");
    const Run r = run("--ocr -j 2 --report report.jsonl book.tif single.tif");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The log and the report count the pages recognised and their words.
    EXPECT_NE(r.out.find("book.pdf - Success; OCR: 3 pages, mean confidence "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("single.pdf - Success; OCR: 1 page, mean confidence "), std::string::npos) << r.out;
    const std::string report = ts::readFile(dir / "report.jsonl");
    EXPECT_NE(report.find("\"ocr_pages\":3,\"ocr_words\":12,\"ocr_confidence\":"), std::string::npos) << report;
    EXPECT_NE(report.find("\"ocr_pages\":1,\"ocr_words\":4,\"ocr_confidence\":"), std::string::npos) << report;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(text("book.pdf", i + 1), pageWords[i]);
    EXPECT_EQ(text("single.pdf"), pageWords[1]);

    // Joined: each file's words on its own page, the outline kept.
    ASSERT_EQ(run("--ocr --join joined.pdf p0.tif p2.tif").status, 0);
    EXPECT_EQ(text("joined.pdf"), std::string(pageWords[0]) + ' ' + pageWords[2]);
    EXPECT_NE(ts::readFile(dir / "joined.pdf").find("/Outlines"), std::string::npos);
}

TEST_F(OcrTest, ABatchRecognisesOnAsManyThreadsAsItHasJobs) {
    make("p.tif", render(300, "-annotate +40+150 'Alpha invoice number seven'", "-monochrome -compress Group4"));
    make("book.tif", "tiffcp p.tif p.tif p.tif");
    pagevane::ConversionOptions options;
    options.ocr = true;
    const unsigned cores = pagevane::ocr_concurrency();
    for (const unsigned jobs : {1u, 2u}) {
        SCOPED_TRACE(jobs);
        std::atomic<unsigned> most{0};
        pagevane::test_hooks::setDuringRecognition([&] {
            const unsigned now = pagevane::ocr_concurrency();
            if (now > most) most = now;
        });
        std::vector<pagevane::BatchItem> items(1);
        items[0].input = (dir / "book.tif").string();
        items[0].output = (dir / ("book" + std::to_string(jobs) + ".pdf")).string();
        const pagevane::BatchCounts counts = pagevane::runBatch(items, options, jobs, {});
        pagevane::test_hooks::setDuringRecognition({});
        EXPECT_EQ(counts.failed, 0u);
        EXPECT_EQ(most.load(), std::min(jobs, cores));
        EXPECT_EQ(pagevane::ocr_concurrency(), cores);  // the batch's limit ends with it
    }
}

TEST_F(OcrTest, ProgressTellsWhenAPageWaitsForItsTextAndWhenItsImageIsWritten) {
    make("p.tif", render(300, "-annotate +40+150 'Alpha invoice number seven'", "-monochrome -compress Group4"));
    make("book.tif", "tiffcp p.tif p.tif");
    const Run r = run("--ocr --progress json book.tif");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.err);
    std::vector<std::string> stages;
    for (std::string line; std::getline(lines, line);)
        if (line.find("\"stage\"") != std::string::npos) stages.push_back(line);
    const std::vector<std::string> expected = {
        R"({"file":"book.tif","page":1,"pages":2,"stage":"text"})",
        R"({"file":"book.tif","page":1,"pages":2,"stage":"image"})",
        R"({"file":"book.tif","page":2,"pages":2,"stage":"text"})",
        R"({"file":"book.tif","page":2,"pages":2,"stage":"image"})"};
    EXPECT_EQ(stages, expected) << r.err;
    // Without --ocr there are no stages to tell.
    const Run plain = run("--progress json book.tif");
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(plain.err.find("stage"), std::string::npos);
}

TEST_F(OcrTest, PagesAreRecognisedFromTheOpenInputNotByItsName) {
    const char* pageWords[] = {"Alpha invoice number seven", "Bravo delivery note eight"};
    for (int i = 0; i < 2; ++i)
        make("p" + std::to_string(i) + ".tif",
             render(300, std::string("-annotate +40+150 '") + pageWords[i] + "'", "-monochrome -compress Group4"));
    make("book.tif", "tiffcp p0.tif p1.tif");
    const std::string both = std::string(pageWords[0]) + ' ' + pageWords[1];

    // Standard input, through a pipe: its copy has no name to open again.
    const ts::CommandResult piped = ts::runCommand("cd " + ts::quote(dir.path()) + " && cat book.tif | " +
                                                   PAGEVANE_CLI + " --ocr -j 2 --join piped.pdf - 2>&1");
    EXPECT_EQ(piped.status, 0) << piped.output;
    EXPECT_TRUE(piped.output.starts_with("piped.pdf - Success; OCR: 2 pages, mean confidence ")) << piped.output;
    EXPECT_EQ(text("piped.pdf"), both);

    // An input whose name goes once it was planned (its folder renamed; the
    // file itself untouched) is still read whole, from the file that was opened.
    fs::create_directory(dir / "in");
    fs::rename(dir / "book.tif", dir / "in" / "book.tif");
    pagevane::test_hooks::setAfterPlanning(
        [](const fs::path& input) { fs::rename(input.parent_path(), fs::path(input.parent_path()) += ".moved"); });
    pagevane::ConversionRequest request;
    request.input = dir / "in" / "book.tif";
    request.output = dir / "renamed.pdf";
    request.options.ocr = true;
    const pagevane::Outcome outcome = pagevane::convertFile(request);
    pagevane::test_hooks::setAfterPlanning({});
    EXPECT_EQ(pagevane::formatLogLine(outcome).substr(0, 40), "renamed.pdf - Success; OCR: 2 pages, mea");
    EXPECT_FALSE(fs::exists(dir / "in" / "book.tif"));
    EXPECT_EQ(text("renamed.pdf"), both);
}

TEST_F(OcrTest, APageWithoutTextIsNoError) {
    make("blank.tif", "convert -density 300 -units PixelsPerInch -size 600x400 xc:white -monochrome -compress Group4");
    const Run r = run("--ocr --report report.jsonl blank.tif");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "blank.pdf - Success; OCR: 1 page, no words\n");
    EXPECT_EQ(r.err, "");  // the recogniser's own remarks are not printed
    EXPECT_EQ(text("blank.pdf"), "");
    EXPECT_EQ(ts::qpdfProblems(dir / "blank.pdf"), "");
    EXPECT_NE(ts::readFile(dir / "report.jsonl").find("\"ocr_pages\":1,\"ocr_words\":0,\"ocr_confidence\":0"),
              std::string::npos);
}

TEST_F(OcrTest, PdfaOutputWithTextPassesTheChecker) {
    make("page.tif", render(300, twoLines(300), "-colorspace Gray -alpha off -depth 8 -compress LZW"));
    ASSERT_EQ(run("--pdfa --ocr page.tif").status, 0);
    const ts::CommandResult check =
        ts::runCommand(std::string("/usr/bin/python3 ") + PAGEVANE_PDFA_CHECKER + " " + ts::quote(dir / "page.pdf"));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(text("page.pdf"), std::string(kFirstLine) + ' ' + kSecondLine);
}

TEST_F(OcrTest, AMissingLanguageFailsBeforeAnyFileIsConverted) {
    tiff("a.tif");
    tiff("b.tif");
    const Run r = run("--ocr-lang eng+zzz a.tif b.tif");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("OCR language 'zzz' is not installed (package tesseract-ocr-zzz)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
    EXPECT_FALSE(fs::exists(dir / "b.pdf"));
    const Run list = run("--ocr-lang list");
    EXPECT_EQ(list.status, 0);
    EXPECT_NE(("\n" + list.out).find("\neng\n"), std::string::npos) << list.out;
    EXPECT_EQ(list.out.find("osd"), std::string::npos);

    // An empty part, a path or anything else that is not a language name
    // is a problem of its own, naming the value.
    for (const char* value : {"eng+", "+eng", "eng++deu", "", "../eng", "/usr/share/eng", "eng deu", "eng;rm"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(pagevane::ocrLanguageProblem(value), "'" + std::string(value) +
                                                          "' is not a list of OCR languages (names of letters, "
                                                          "digits, '_' and '-' joined by '+')");
    }
    EXPECT_EQ(pagevane::ocrLanguageProblem("eng"), "");
    EXPECT_EQ(pagevane::ocrLanguageProblem("chi_sim-vert"),
              "OCR language 'chi_sim-vert' is not installed (package tesseract-ocr-chi-sim-vert)");

    // The engine says the same for a caller that did not ask first, and
    // names the package of a language with a script after it.
    pagevane::ConversionRequest request;
    request.input = dir / "a.tif";
    request.options.ocr = true;
    request.options.ocrLanguages = "chi_sim";
    const pagevane::Outcome outcome = pagevane::convertFile(request);
    if (pagevane::ocrLanguageProblem("chi_sim").empty()) GTEST_SKIP() << "chi_sim is installed";
    EXPECT_EQ(pagevane::formatLogLine(outcome),
              "a.pdf - Error: OCR language 'chi_sim' is not installed (package tesseract-ocr-chi-sim)");
    EXPECT_FALSE(fs::exists(dir / "a.pdf"));
}
