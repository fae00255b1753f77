// Writes a picture of the main window after a run in which one file failed:
//   pagevane_screenshot <output.png> [WIDTHxHEIGHT | screen | options]
// Without a size the window keeps the size it opens at; "screen" fills the
// screen; "options" shows the Options dialog instead. Files and settings go
// to a temporary folder removed afterwards.
#include <QApplication>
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
#include "pagevane_dlg.h"

namespace {

bool MakeSampleFiles(const QString& folder)
{
    const QDir dir(folder);
    return dir.mkpath(QStringLiteral("scans/2024/Contracts signed in March")) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/invoice-0001.tif"))) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/invoice-0002.tif")), 3) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/2024/contract.TIFF")), 2) &&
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
    if (arguments.size() == 3 && !options) {
        size = ParseSize(arguments[2]);
    }
    if (arguments.size() < 2 || arguments.size() > 3 || (arguments.size() == 3 && !size && !options)) {
        QTextStream(stderr) << "usage: pagevane_screenshot <output.png> [WIDTHxHEIGHT | screen | options]\n";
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
    if (size) {
        dlg.resize(*size);
    }
    dlg.show();

    QEventLoop loop;
    QObject::connect(&dlg, &CPagevaneDlg::jobFinished, &loop, &QEventLoop::quit);
    dlg.OnBnClickedConvert();
    loop.exec();
    // The log scrolls to its last line once the event loop comes round.
    QCoreApplication::processEvents();

    const bool saved = dlg.grab().save(arguments[1]);
    dlg.hide();
    return saved ? 0 : 1;
}
