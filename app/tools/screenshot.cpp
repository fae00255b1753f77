// Writes a picture of the main window with a few rows and log lines:
//   pagevane_screenshot <output.png>
// Files and settings go to a temporary folder that is removed afterwards.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextStream>

#include "app_test_support.h"
#include "pagevane_dlg.h"

namespace {

bool MakeSampleFiles(const QString& folder)
{
    const QDir dir(folder);
    return dir.mkpath(QStringLiteral("scans/2024")) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/invoice-0001.tif"))) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/invoice-0002.tif")), 3) &&
           WriteTestTiff(dir.filePath(QStringLiteral("scans/2024/contract.TIFF")), 2) &&
           WriteTextFile(dir.filePath(QStringLiteral("scans/2024/notes.tif")), "not an image\n");
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        QTextStream(stderr) << "usage: pagevane_screenshot <output.png>\n";
        return 2;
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
    dlg.show();

    QEventLoop loop;
    QObject::connect(&dlg, &CPagevaneDlg::jobFinished, &loop, &QEventLoop::quit);
    dlg.OnBnClickedConvert();
    loop.exec();

    const bool saved = dlg.grab().save(QString::fromLocal8Bit(argv[1]));
    dlg.hide();
    return saved ? 0 : 1;
}
