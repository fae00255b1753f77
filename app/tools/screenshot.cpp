// Writes a picture of the main window after a run in which one file failed,
// a scan of three pages selected in the preview:
//   pagevane_screenshot <output.png> [WIDTHxHEIGHT | screen | options | running]
// Without a size the window keeps the size it opens at; "screen" fills the
// screen; "options" shows the Options dialog instead; "running" shows a run
// midway through a file of 2,000 pages. Files and settings go to a
// temporary folder removed afterwards.
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QThread>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTextStream>

#include <optional>

#include "app_test_support.h"
#include "options_dlg.h"
#include "file_list_model.h"
#include "pagevane_dlg.h"
#include "preview_pane.h"
#include "thumbnail_model.h"

namespace {

bool MakeSampleFiles(const QString& folder)
{
    const QDir dir(folder);
    return dir.mkpath(QStringLiteral("scans/2024/Contracts signed in March")) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/invoice-0001.tif"))) &&
           WriteSampleScan(dir.filePath(QStringLiteral("scans/invoice-0002.tif")), 3, 200) &&
           WriteSampleScan(dir.filePath(QStringLiteral("scans/2024/contract.TIFF")), 2, 200) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/2024/Contracts signed in March/lease.tif"))) &&
           WriteTextFile(dir.filePath(QStringLiteral("scans/2024/notes.tif")), "not an image\n");
}

// "640x480" or "screen"; nothing when the text is neither.
std::optional<QSize> ParseSize(const QString& text)
{
    if (text == QStringLiteral("screen")) {
        return QGuiApplication::primaryScreen()->availableGeometry().size();
    }
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    std::optional<QSize> size;
    const bool options = arguments.size() == 3 && arguments[2] == QStringLiteral("options");
    const bool running = arguments.size() == 3 && arguments[2] == QStringLiteral("running");
    if (arguments.size() == 3 && !options && !running) {
        size = ParseSize(arguments[2]);
    }
    if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !size && !options && !running)) {
        QTextStream(stderr) << "usage: pagevane_screenshot <output.png> [WIDTHxHEIGHT | screen | options | running]\n";
        return 2;
    }
    if (options) {
        pagevane::ConversionJob job;
        job.options.paper = pagevane::parsePaper("A4");
        job.options.title = "Invoices 2024";
        job.options.author = "Accounts";
        COptionsDlg dialog(job);
        dialog.show();
        QCoreApplication::processEvents();
        return dialog.grab().save(arguments[1]) ? 0 : 1;
    }
    QTemporaryDir work(QDir::tempPath() + QStringLiteral("/pagevane-XXXXXX"));
    if (!work.isValid() || !MakeSampleFiles(work.path())) {
        QTextStream(stderr) << "cannot write the sample files\n";
        return 1;
    }

    CPagevaneDlg dlg(work.filePath(QStringLiteral("Pagevane.ini")));
    dlg.seams().browseForFolder = [&work](const QString&, QWidget*) {
        return work.filePath(QStringLiteral("scans"));
    };
    dlg.OnBnClickedAddFolder();
    // The PDFs into a folder of their own, as the Output line then shows.
    QDir(work.path()).mkpath(QStringLiteral("pdf"));
    dlg.seams().browseForFolder = [&work](const QString&, QWidget*) { return work.filePath(QStringLiteral("pdf")); };
    dlg.OnBnClickedOutFolder();
    // Options kept from an earlier start, in sight on the options line.
    dlg.seams().editOptions = [](QWidget*, pagevane::ConversionJob& job) {
        job.options.paper = pagevane::parsePaper("A4");
        job.options.pdfa = true;
        job.skipExisting = true;
        return true;
    };
    dlg.OnBnClickedOptions();
    if (size) {
        dlg.resize(*size);
    }
    dlg.show();

    QEventLoop loop;
    QObject::connect(&dlg, &CPagevaneDlg::jobFinished, &loop, &QEventLoop::quit);
    if (running) {
        // Every file reports page 903 of 2,000 and waits for Stop.
        dlg.seams().convert = [](const pagevane::ConversionRequest& request) {
            request.options.onPage(0, 2000, 0);
            request.options.onPage(903, 2000, 0);
            while (!request.options.cancel->load()) {
                QThread::msleep(10);
            }
            pagevane::Outcome stopped;
            stopped.cancelled = true;
            return stopped;
        };
        dlg.OnBnClickedConvert();
        QElapsedTimer shown;
        shown.start();
        while (shown.elapsed() < 500) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        const bool saved = dlg.grab().save(arguments[1]);
        dlg.OnBnClickedStop();
        loop.exec();
        return saved ? 0 : 1;
    }
    dlg.OnBnClickedConvert();
    loop.exec();
    // The log scrolls to its last line once the event loop comes round.
    QCoreApplication::processEvents();
    // The three-page scan in the preview, its pictures made.
    auto* list = qobject_cast<QAbstractItemView*>(dlg.control(CPagevaneDlg::kFileListName));
    for (int row = 0; row < dlg.fileList()->rowCount(); ++row) {
        if (dlg.fileList()->rowAt(row).name == QStringLiteral("invoice-0002.tif")) {
            list->selectionModel()->setCurrentIndex(dlg.fileList()->index(row, 0), QItemSelectionModel::ClearAndSelect);
        }
    }
    ThumbnailModel* pages = dlg.preview()->model();
    QElapsedTimer waited;
    waited.start();
    const auto allMade = [pages] {
        for (int page = 0; page < pages->rowCount(); ++page) {
            if (pages->index(page).data(Qt::DecorationRole).isNull()) {
                return false;
            }
        }
        return pages->rowCount() > 0;
    };
    while (!allMade() && waited.elapsed() < 20000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        dlg.preview()->view()->viewport()->repaint();
    }
    QCoreApplication::processEvents();

    const bool saved = dlg.grab().save(arguments[1]);
    dlg.hide();
    return saved ? 0 : 1;
}
