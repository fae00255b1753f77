// Times the preview pane in the window (for bench/README.md):
//   pagevane_bench_preview [PAGES [DPI]]
// Writes single-page 300-dpi A4 G4 scans and one scan of PAGES pages (2,000
// at 200 dpi unless given) into a temporary folder, lists them in the window
// and prints:
//   first SECONDS...   from selecting a row to its first page's picture
//                      painted, once a file (the cache holds none of them)
//   listed N pages in SECONDS   from selecting the long scan to its pages listed
//   scroll N frames, median SECONDS, p95 SECONDS, max SECONDS
//                      each frame: the list's scroll bar moved on by a
//                      screenful (jumps too), the results that arrived
//                      taken, the pane painted
//   settled SECONDS    from the last frame until every page in sight has
//                      its picture
//   cache peak BYTES of CAP BYTES, pictures N; rss KIB
// Run it on the platform to measure (QT_QPA_PLATFORM=offscreen or xcb).
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "file_list_model.h"
#include "pagevane_dlg.h"
#include "preview_pane.h"
#include "thumbnail_model.h"

namespace {

long ResidentKib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

double Quantile(std::vector<double> values, double q)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * static_cast<double>(values.size() - 1))];
}

// True when every page in sight has its picture (or its cause).
bool AllInSightMade(QListView* view, ThumbnailModel* model)
{
    const QRect area = view->viewport()->rect();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row);
        if (!view->visualRect(index).intersects(area)) {
            continue;
        }
        if (index.data(Qt::DecorationRole).isNull() && index.data(ThumbnailModel::ErrorRole).toString().isEmpty()) {
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int pages = arguments.size() > 1 ? arguments[1].toInt() : 2000;
    const int dpi = arguments.size() > 2 ? arguments[2].toInt() : 200;
    QTextStream out(stdout);
    QTemporaryDir work;
    constexpr int kSingles = 7;
    QStringList files;
    for (int i = 0; i < kSingles; ++i) {
        files.append(work.filePath(QStringLiteral("letter-%1.tif").arg(i)));
        if (!WriteSampleScan(files.back(), 1, 300)) {
            return 1;
        }
    }
    files.append(work.filePath(QStringLiteral("long.tif")));
    if (!WriteSampleScan(files.back(), pages, dpi)) {
        return 1;
    }

    CPagevaneDlg dlg(work.filePath(QStringLiteral("Pagevane.ini")));
    dlg.resize(1200, 800);
    dlg.AddPaths(files);
    dlg.show();
    QCoreApplication::processEvents();
    auto* list = static_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    ThumbnailModel* model = dlg.preview()->model();
    QListView* view = dlg.preview()->view();

    out << "first";
    for (int i = 0; i < kSingles; ++i) {
        QElapsedTimer timer;
        timer.start();
        list->selectionModel()->setCurrentIndex(dlg.fileList()->index(i, 0), QItemSelectionModel::ClearAndSelect);
        view->viewport()->repaint();
        while (model->rowCount() == 0 || model->index(0).data(Qt::DecorationRole).isNull()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
        view->viewport()->repaint();
        out << ' ' << QString::number(static_cast<double>(timer.nsecsElapsed()) / 1e9, 'f', 3);
    }
    out << '\n';

    QElapsedTimer listing;
    listing.start();
    list->selectionModel()->setCurrentIndex(dlg.fileList()->index(kSingles, 0), QItemSelectionModel::ClearAndSelect);
    while (!model->isListed()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    out << "listed " << model->pageCount() << " pages in " << QString::number(static_cast<double>(listing.nsecsElapsed()) / 1e9, 'f', 3)
        << '\n';
    QCoreApplication::processEvents();
    QScrollBar* bar = view->verticalScrollBar();
    std::vector<double> frames;
    std::size_t peak = 0;
    // Down a screenful at a time, then jumps about, as a person drags the bar.
    std::vector<int> stops;
    for (int v = 0; v <= bar->maximum(); v += std::max(1, bar->pageStep() / 2)) {
        stops.push_back(v);
        if (stops.size() >= 300) {
            break;
        }
    }
    for (int k = 0; k < 100; ++k) {
        stops.push_back(static_cast<int>((static_cast<long long>(k) * 7919 % 100) * bar->maximum() / 99));
    }
    for (const int value : stops) {
        QElapsedTimer timer;
        timer.start();
        bar->setValue(value);
        QCoreApplication::processEvents();
        view->viewport()->repaint();
        frames.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e9);
        peak = std::max(peak, model->cache().bytes());
    }
    QElapsedTimer settle;
    settle.start();
    while (!AllInSightMade(view, model)) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        view->viewport()->repaint();
        peak = std::max(peak, model->cache().bytes());
    }
    const double settled = static_cast<double>(settle.nsecsElapsed()) / 1e9;
    out << "scroll " << frames.size() << " frames over " << model->pageCount() << " pages, median "
        << QString::number(Quantile(frames, 0.5), 'f', 4) << ", p95 " << QString::number(Quantile(frames, 0.95), 'f', 4)
        << ", max " << QString::number(Quantile(frames, 1.0), 'f', 4) << '\n';
    out << "settled " << QString::number(settled, 'f', 3) << '\n';
    out << "cache peak " << peak << " of cap " << model->cache().capBytes() << " bytes, pictures "
        << model->cache().count() << "; rss " << ResidentKib() << " KiB\n";
    return 0;
}
