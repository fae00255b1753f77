// Times the desktop program's conversion job (CConversionJob, as the window
// drives it) for bench/app_batch.sh:
//   pagevane_bench_job [--jobs N] [--classic] OUTDIR FILE...
//       converts the files into OUTDIR, prints "job SECONDS FILES FAILED"
//   pagevane_bench_job --stop-after SECONDS OUTDIR FILE
//       presses Stop that long after the start, prints "stop SECONDS PAGES"
//       (from Stop to the job's end, pages written by then)
//   pagevane_bench_job --window [--classic] OUTDIR FILE...
//       the same run through the window itself (list, log, status column,
//       progress bar; on QT_QPA_PLATFORM's screen): lists the files, waits
//       for their page counts as a person would, presses Convert, prints
//       "window SECONDS FILES FAILED cpu SECONDS window-thread SECONDS" from
//       the press to the summary (the CPU time of the process and of the
//       window's thread in that time)
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <vector>

#include "conversion_job.h"
#include "file_list_model.h"
#include "log_model.h"
#include "pagevane_dlg.h"
#include "res/strings.h"
#include "pagevane/convert.h"

namespace {

struct Arguments {
    unsigned jobs = 0;
    bool classic = false;
    bool window = false;
    double stopAfter = -1;
    QString outFolder;
    QStringList files;
};

bool Parse(const QStringList& given, Arguments& args)
{
    for (qsizetype i = 1; i < given.size(); ++i) {
        const QString& arg = given[i];
        if (arg == QStringLiteral("--jobs") && i + 1 < given.size()) {
            args.jobs = given[++i].toUInt();
        } else if (arg == QStringLiteral("--classic")) {
            args.classic = true;
        } else if (arg == QStringLiteral("--window")) {
            args.window = true;
        } else if (arg == QStringLiteral("--stop-after") && i + 1 < given.size()) {
            args.stopAfter = given[++i].toDouble();
        } else if (args.outFolder.isEmpty()) {
            args.outFolder = QDir(arg).absolutePath() + u'/';
        } else {
            args.files.append(QFileInfo(arg).absoluteFilePath());
        }
    }
    return !args.outFolder.isEmpty() && !args.files.isEmpty();
}

double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The run as a person makes it: the window lists the files (and counts
// their pages), then Convert, timed to the summary line.
int RunWindow(const Arguments& args, QTextStream& out)
{
    QTemporaryDir settings;  // not the user's own Pagevane.ini
    CPagevaneDlg dlg(settings.filePath(QStringLiteral("Pagevane.ini")));
    dlg.seams().jobs = args.jobs;
    dlg.seams().browseForFolder = [&args](const QString&, QWidget*) { return args.outFolder; };
    dlg.OnBnClickedOutFolder();
    qobject_cast<QCheckBox*>(dlg.control(CPagevaneDlg::kCompactName))->setChecked(!args.classic);
    dlg.show();
    dlg.AddPaths(args.files);
    const QString unknown = QString::fromUtf8(pagevane::ui::kPagesUnknown);
    const auto counting = [&dlg, &unknown] {
        const FileListModel* rows = dlg.fileList();
        for (int row = 0; row < rows->rowCount(); ++row) {
            if (rows->index(row, FileListModel::kPagesColumn).data().toString() == unknown) {
                return true;
            }
        }
        return false;
    };
    while (counting()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    QEventLoop loop;
    QObject::connect(&dlg, &CPagevaneDlg::jobFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    const double windowCpuBefore = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double runCpuBefore = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    dlg.OnBnClickedConvert();
    loop.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const double windowCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - windowCpuBefore;
    const double runCpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - runCpuBefore;
    int failed = 0;
    const LogModel* log = dlg.logModel();
    for (int line = 0; line < log->lineCount(); ++line) {
        failed += log->line(line).kind == LogKind::Error ? 1 : 0;
    }
    out << "window " << seconds << ' ' << dlg.fileList()->rowCount() << ' ' << failed << " cpu " << runCpu
        << " window-thread " << windowCpu << '\n';
    dlg.close();
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    pagevane::tuneAllocatorForPages();
    const bool window = std::any_of(argv + 1, argv + argc, [](const char* arg) { return qstrcmp(arg, "--window") == 0; });
    std::unique_ptr<QCoreApplication> application =
        window ? std::make_unique<QApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication& app = *application;
    Arguments args;
    QTextStream out(stdout);
    if (!Parse(app.arguments(), args)) {
        QTextStream(stderr) << "usage: pagevane_bench_job [--jobs N] [--classic] [--stop-after SECONDS | --window] OUTDIR FILE...\n";
        return 2;
    }
    if (args.window) {
        return RunWindow(args, out);
    }
    std::vector<JobRow> rows;
    for (const QString& file : args.files) {
        const QFileInfo info(file);
        rows.push_back({info.fileName(), info.absolutePath() + u'/', args.outFolder, 0});
    }
    pagevane::ConversionJob settings;
    settings.options.profile = args.classic ? pagevane::OutputProfile::Classic : pagevane::OutputProfile::Compact;
    settings.jobs = args.jobs;
    auto pages = std::make_shared<std::atomic<std::uint32_t>>(0);
    ConvertFunction convert = [pages](const pagevane::ConversionRequest& given) {
        pagevane::ConversionRequest request = given;
        request.options.onPage = [pages, &given](std::uint32_t page, std::uint32_t count, std::uint64_t bytes) {
            if (page != 0) pages->fetch_add(1);
            given.options.onPage(page, count, bytes);
        };
        return pagevane::convertFile(request);
    };
    CConversionJob job(std::move(rows), convert, settings);
    int failed = 0;
    QObject::connect(&job, &CConversionJob::linesWaiting, &app, [&job, &failed] {
        for (const JobLine& line : job.takeLines()) {
            failed += line.success ? 0 : 1;
        }
    }, Qt::QueuedConnection);
    QEventLoop loop;
    QObject::connect(&job, &CConversionJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    QElapsedTimer clock;
    QElapsedTimer sinceStop;
    if (args.stopAfter >= 0) {
        QTimer::singleShot(static_cast<int>(args.stopAfter * 1000), &app, [&job, &sinceStop] {
            sinceStop.start();
            job.requestStop();
        });
    }
    clock.start();
    job.start(DefaultThreadLauncher());
    loop.exec();
    job.wait();
    if (args.stopAfter >= 0) {
        out << "stop " << (sinceStop.isValid() ? static_cast<double>(sinceStop.nsecsElapsed()) / 1e9 : -1.0) << ' ' << pages->load()
            << '\n';
    } else {
        out << "job " << static_cast<double>(clock.nsecsElapsed()) / 1e9 << ' ' << args.files.size() << ' ' << failed << '\n';
    }
    return 0;
}
