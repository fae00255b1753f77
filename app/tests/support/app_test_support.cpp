#include "app_test_support.h"

#include <QAbstractItemView>
#include <QFile>

#include <exception>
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
            page.data.push_back(static_cast<uint8_t>((x * 16 + y * 8 + static_cast<uint32_t>(index) * 40) & 0xFF));
        }
    }
    return page;
}

}  // namespace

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
