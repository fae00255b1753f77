/*
 * Writes the TIFF fixtures that the window tests convert, and reads back what the window shows as
 * plain strings. Fixtures come in two kinds: tiny grey pages built in memory and handed over
 * together, and A4 bilevel pages drawn into one reused buffer and written one by one. The readers
 * find a view by its name in the dialog and go through the model that view was given, so a line
 * the view's filter hides is missing from the result too.
 */
#include "app_test_support.h"

#include <QAbstractItemView>
#include <QFile>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "file_list_model.h"
#include "pagevane_dlg.h"
#include "shell.h"
#include "support.h"

namespace {

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;

// A small grey page whose gradient differs from page to page.
testing_support::PageSpec GradientPage(int index)
{
    testing_support::PageSpec page;
    page.width = kWidth;
    page.height = kHeight;
    page.bits = 8;
    page.samples = 1;
    page.photometric = PHOTOMETRIC_MINISBLACK;
    page.compression = COMPRESSION_NONE;
    page.xResolution = 72.0f;
    page.yResolution = 72.0f;
    page.resolutionUnit = RESUNIT_INCH;
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            // The low byte is kept, so values wrap: x = 15, y = 7 on page 0 gives 240 + 56 = 296,
            // stored as 40. Since 32 * 40 is a multiple of 256, page 32 looks like page 0 again.
            page.data.push_back(static_cast<uint8_t>((x * 16 + y * 8 + static_cast<uint32_t>(index) * 40) & 0xFF));
        }
    }
    return page;
}

// A page of "text": a heading, paragraphs of lines of words (bars of ink),
// a signature scrawl, all drawn from a seed of its own; 1 is black.
void DrawLetterPage(std::vector<uint8_t>& bits, uint32_t width, uint32_t height, int dpi, uint32_t seed)
{
    const uint32_t rowBytes = (width + 7) / 8;
    std::fill(bits.begin(), bits.end(), 0);
    // Blackens a rectangle, cut off at the right and bottom edges. The leftmost pixel is the top
    // bit of its byte: x = 10 sets 0x20 in byte 1 of the row.
    const auto ink = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
        for (uint32_t y = y0; y < std::min(y0 + h, height); ++y) {
            for (uint32_t x = x0; x < std::min(x0 + w, width); ++x) {
                bits[y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
            }
        }
    };
    // A generator of its own makes a seed give the same page in each run; seed 0 starts from state
    // 1.
    uint32_t state = seed * 2654435761u + 1;
    const auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after a few steps, so they are dropped. The
        // range must not be 0.
        return (state >> 8) % range;
    };
    const auto unit = [dpi](double inches) { return static_cast<uint32_t>(inches * dpi); };
    const uint32_t left = unit(1.0), right = width - unit(1.0);
    // The heading: a few large words.
    uint32_t y = unit(1.0);
    for (uint32_t x = left; x < left + unit(3.5);) {
        const uint32_t w = unit(0.4) + next(unit(0.8));
        ink(x, y, w, unit(0.18));
        x += w + unit(0.15);
    }
    y += unit(0.6);
    const uint32_t lineHeight = unit(0.1), lineStep = unit(0.2);
    const uint32_t paragraphs = 3 + next(3);
    for (uint32_t p = 0; p < paragraphs && y < height - unit(2.5); ++p) {
        const uint32_t lines = 3 + next(8);
        for (uint32_t l = 0; l < lines && y < height - unit(2.5); ++l) {
            // A paragraph's last line ends at least one inch from the left margin and more than
            // half an inch before the right one.
            const uint32_t end = l + 1 == lines ? left + unit(1.0) + next(right - left - unit(1.5)) : right;
            for (uint32_t x = left + (l == 0 ? unit(0.3) : 0); x < end;) {
                const uint32_t w = std::min(unit(0.12) + next(unit(0.7)), end - x);
                ink(x, y + (next(4) == 0 ? 0 : unit(0.02)), w, lineHeight);
                x += w + unit(0.06);
            }
            y += lineStep;
        }
        y += lineStep;
    }
    // A signature: a slanted scrawl.
    const uint32_t sx = left + unit(0.3), sy = height - unit(2.0);
    for (uint32_t t = 0; t < unit(2.0); ++t) {
        // A zigzag around unit(0.25). At 300 dpi that is 75 and unit(0.2) is 60: t = 30 gives 75 *
        // 0.6 = 45, t = 90 gives 75 * 1.4 = 105. The factor stays between 0.2 and 1.8, so the cast
        // gets no negative number. unit(0.2) is a divisor, so dpi must be 5 or more.
        const uint32_t dy = static_cast<uint32_t>(unit(0.25) * (1.0 + 0.8 * ((t / unit(0.2)) % 2 ? 1 : -1) * (t % unit(0.2)) / unit(0.2)));
        ink(sx + t, sy + dy, unit(0.02), unit(0.02));
    }
}

}  // namespace

bool WriteSampleScan(const QString& path, int pages, int dpi)
{
    const auto width = static_cast<uint32_t>(8.27 * dpi), height = static_cast<uint32_t>(11.69 * dpi);
    // "w8" asks libtiff for a BigTIFF, whose 64-bit offsets allow files beyond 4 GB. The deleter
    // closes the file on the early returns as well.
    std::unique_ptr<TIFF, void (*)(TIFF*)> tif(TIFFOpen(NarrowPath(path).c_str(), "w8"), TIFFClose);
    if (!tif) {
        return false;
    }
    std::vector<uint8_t> bits(static_cast<std::size_t>((width + 7) / 8) * height);
    for (int page = 0; page < pages; ++page) {
        DrawLetterPage(bits, width, height, dpi, static_cast<uint32_t>(page));
        TIFF* t = tif.get();
        TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(t, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
        // A set bit is black here, which is how DrawLetterPage draws ink.
        TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        // One strip holds the whole page, so the single write of strip 0 below is complete.
        TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, height);
        TIFFSetField(t, TIFFTAG_XRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_YRESOLUTION, static_cast<float>(dpi));
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
        TIFFSetField(t, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages));
        if (TIFFWriteEncodedStrip(t, 0, bits.data(), static_cast<tmsize_t>(bits.size())) < 0 || !TIFFWriteDirectory(t)) {
            return false;
        }
    }
    return true;
}

bool WriteTestTiff(const QString& path, int pages)
{
    // The tests' one fixture writer, through the file system's bytes.
    std::vector<testing_support::PageSpec> specs;
    for (int page = 0; page < pages; ++page) {
        specs.push_back(GradientPage(page));
    }
    try {
        testing_support::writeTiff(NarrowPath(path), specs);
    } catch (const std::exception&) {
        // The writer reports failure by throwing; the tests check a bool with QVERIFY.
        return false;
    }
    return true;
}

bool WriteTextFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray ReadFileBytes(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened reads as empty, the same as an empty file, so a check of its
    // contents fails without a crash.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString RowText(const QString& name, const QString& inFolder, const QString& outFolder)
{
    return name + u'|' + inFolder + u'|' + outFolder;
}

QStringList RowTexts(const CPagevaneDlg& dlg)
{
    // As the view shows them: through the model the view was given.
    const auto* view = qobject_cast<const QAbstractItemView*>(dlg.control(CPagevaneDlg::kFileListName));
    const QAbstractItemModel* model = view->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells.append(model->index(row, column).data().toString());
        }
        rows.append(RowText(cells[FileListModel::kFilenameColumn], cells[FileListModel::kInFolderColumn],
                            cells[FileListModel::kOutFolderColumn]));
    }
    return rows;
}

QStringList LogLines(const CPagevaneDlg& dlg)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(dlg.control(CPagevaneDlg::kLogName));
    const QAbstractItemModel* model = view->model();
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row) {
        lines.append(model->index(row, 0).data().toString());
    }
    return lines;
}
