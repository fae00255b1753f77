// Times the desktop program's conversion job (CConversionJob, as the window
// drives it) for bench/app_batch.sh:
//   pagevane_bench_job [--jobs N] [--classic] OUTDIR FILE...
//       converts the files into OUTDIR, prints "job SECONDS FILES FAILED"
//   pagevane_bench_job --stop-after SECONDS OUTDIR FILE
//       presses Stop that long after the start, prints "stop SECONDS PAGES"
//       (from Stop to the job's end, pages written by then)
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTextStream>
#include <QTimer>

#include <atomic>
#include <memory>
#include <vector>

#include "conversion_job.h"
#include "pagevane/convert.h"

namespace {

struct Arguments {
    unsigned jobs = 0;
    bool classic = false;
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

}  // namespace

int main(int argc, char** argv)
{
    pagevane::tuneAllocatorForPages();
    QCoreApplication app(argc, argv);
    Arguments args;
    QTextStream out(stdout);
    if (!Parse(app.arguments(), args)) {
        QTextStream(stderr) << "usage: pagevane_bench_job [--jobs N] [--classic] [--stop-after SECONDS] OUTDIR FILE...\n";
        return 2;
    }
    std::vector<JobRow> rows;
    for (const QString& file : args.files) {
        const QFileInfo info(file);
        rows.push_back({info.fileName(), info.absolutePath() + u'/', args.outFolder, 0});
    }
    JobSettings settings;
    settings.document.compact = !args.classic;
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
