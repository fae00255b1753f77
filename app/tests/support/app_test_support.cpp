#include "app_test_support.h"

#include <QAbstractItemView>
#include <QFile>

#include <memory>
#include <vector>

#include <tiffio.h>

#include "pagevane_dlg.h"
#include "shell.h"

namespace {

constexpr uint32_t kWidth = 16;
constexpr uint32_t kHeight = 8;

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

bool WritePage(TIFF* tiff, int page, int pages)
{
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, kHeight);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, kHeight);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 72.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 72.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    if (pages > 1) {
        TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tiff, TIFFTAG_PAGENUMBER, static_cast<uint16_t>(page), static_cast<uint16_t>(pages));
    }
    std::vector<unsigned char> row(kWidth);
    for (uint32_t y = 0; y < kHeight; ++y) {
        for (uint32_t x = 0; x < kWidth; ++x) {
            row[x] = static_cast<unsigned char>((x * 16 + y * 8 + static_cast<uint32_t>(page) * 40) & 0xFF);
        }
        if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
            return false;
        }
    }
    return TIFFWriteDirectory(tiff) != 0;
}

}  // namespace

bool WriteTestTiff(const QString& path, int pages)
{
    const std::unique_ptr<TIFF, TiffCloser> tiff(TIFFOpen(NarrowPath(path).c_str(), "w"));
    if (!tiff) {
        return false;
    }
    for (int page = 0; page < pages; ++page) {
        if (!WritePage(tiff.get(), page, pages)) {
            return false;
        }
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
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString RowText(const QString& name, const QString& inFolder, const QString& outFolder)
{
    return name + u'|' + inFolder + u'|' + outFolder;
}

QStringList RowTexts(const CPagevaneDlg& dlg)
{
    // As the view shows them: through the model the view was given.
    const auto* view = qobject_cast<const QAbstractItemView*>(dlg.controlById(CPagevaneDlg::IDC_FILE_LIST));
    const QAbstractItemModel* model = view->model();
    QStringList rows;
    for (int row = 0; row < model->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < model->columnCount(); ++column) {
            cells.append(model->index(row, column).data().toString());
        }
        rows.append(RowText(cells[0], cells[1], cells[2]));
    }
    return rows;
}

QStringList LogLines(const CPagevaneDlg& dlg)
{
    const auto* view = qobject_cast<const QAbstractItemView*>(dlg.controlById(CPagevaneDlg::IDC_LOG));
    const QAbstractItemModel* model = view->model();
    QStringList lines;
    for (int row = 0; row < model->rowCount(); ++row) {
        lines.append(model->index(row, 0).data().toString());
    }
    return lines;
}
