// The file list's model and the log's model on their own: rows in, rows
// out, paths that are not plain ASCII, and the errors-only filter.
#include <QtTest>

#include <QAbstractItemModelTester>

#include <cstdint>
#include <utility>
#include <vector>

#include "conversion_job.h"
#include "file_list_model.h"
#include "log_model.h"
#include "run_progress.h"
#include "shell.h"

// Drives the file list model, the log model, the path helpers, the page counter and the conversion
// job directly, without a window. Each slot ending in _data fills a table, and the slot of the
// same name without that ending runs once per table row, reading it with QFETCH. The two job tests
// pass a lambda in place of the converter, start the job on its launcher, and read what the lambda
// recorded after wait() has returned. Expected values are exact, so a change to a model's texts,
// signal counts or page arithmetic shows here first.
class TestModels : public QObject {
    Q_OBJECT

private slots:
    void rowsInAndOut_data();
    void rowsInAndOut();
    void insertPositionsAndRemoval();
    void outFolderForEveryRow();
    void jobGetsTheFileSystemBytes_data();
    void jobGetsTheFileSystemBytes();
    void logMarksFailuresAndFilters();
    void pathBytesRoundTrip_data();
    void pathBytesRoundTrip();
    void runProgressCountsPages();
    void jobCountsPagesFromThePageHook_data();
    void jobCountsPagesFromThePageHook();
};

void TestModels::rowsInAndOut_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("folder");

    QTest::newRow("plain") << "/s/a.tif" << "a.tif" << "/s/";
    QTest::newRow("spaces") << "/My Scans/page one .tif" << "page one .tif" << "/My Scans/";
    QTest::newRow("accents and other scripts") << "/données/Café/Ünïcödé 日本.tif" << "Ünïcödé 日本.tif"
                                               << "/données/Café/";
    QTest::newRow("outside the BMP") << "/s/\U0001F4C4 scan.tif" << "\U0001F4C4 scan.tif" << "/s/";
    // A path without a slash is all name, so splitting must not assume that there is a folder
    // part.
    QTest::newRow("no folder") << "loose.tif" << "loose.tif" << "";
    QTest::newRow("empty") << "" << "" << "";
}

void TestModels::rowsInAndOut()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    QFETCH(QString, folder);
    FileListModel model;
    // The tester listens to the model's signals and checks its structure at each change, so it has
    // to exist before the first insert.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

    // The third argument is the row's output folder. Left empty here, the output column is
    // expected to show the input's own folder.
    model.insertFile(0, path, QString());

    QCOMPARE(model.rowCount(), 1);
    QCOMPARE(model.index(0, FileListModel::kFilenameColumn).data().toString(), name);
    QCOMPARE(model.index(0, FileListModel::kInFolderColumn).data().toString(), folder);
    QCOMPARE(model.index(0, FileListModel::kOutFolderColumn).data().toString(), folder);
    // The whole path comes back unchanged, as the settings save it.
    QCOMPARE(model.paths(), QStringList{path});
    QCOMPARE(model.rows().front().inputPath(), path);
    // The name column's tooltip gives the whole path, the folder column's just the folder.
    QCOMPARE(model.index(0, FileListModel::kFilenameColumn).data(Qt::ToolTipRole).toString(), path);
    QCOMPARE(model.index(0, FileListModel::kInFolderColumn).data(Qt::ToolTipRole).toString(), folder);
}

void TestModels::insertPositionsAndRemoval()
{
    FileListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);

    model.insertFile(0, QStringLiteral("/s/b.tif"), QString());
    // Inserting at 0 puts a.tif ahead of b.tif, so the index is a position before which the new
    // row goes, not a row to replace.
    model.insertFile(0, QStringLiteral("/s/a.tif"), QString());
    model.insertFile(model.rowCount(), QStringLiteral("/s/c.tif"), QString());
    // There are three rows at this point. Position 99 is past the end and is taken as the end, so
    // d.tif comes last.
    model.insertFile(99, QStringLiteral("/s/d.tif"), QString());
    QCOMPARE(model.paths(), (QStringList{"/s/a.tif", "/s/b.tif", "/s/c.tif", "/s/d.tif"}));
    QCOMPARE(inserted.count(), 4);

    // The arguments are first row and count: rows 1 and 2, b.tif and c.tif, go and the outer two
    // stay.
    QVERIFY(model.removeRows(1, 2));
    QCOMPARE(model.paths(), (QStringList{"/s/a.tif", "/s/d.tif"}));
    // With two rows left, two rows from row 1 would run past the end. The call is refused whole;
    // row 1 is not removed on its own, as the count below confirms.
    QVERIFY(!model.removeRows(1, 2));
    QVERIFY(!model.removeRows(-1, 1));
    QCOMPARE(model.rowCount(), 2);

    model.clear();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.paths(), QStringList());
}

void TestModels::outFolderForEveryRow()
{
    FileListModel model;
    model.insertFile(0, QStringLiteral("/s/a.tif"), QString());
    // This row has an output folder of its own, to show that setOutFolder replaces one already
    // chosen as well as filling an empty one.
    model.insertFile(0, QStringLiteral("/t/b.tif"), QStringLiteral("/chosen before/"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    model.setOutFolder(QStringLiteral("/pdf/été/"));

    // One signal covers both rows; a view is not told row by row.
    QCOMPARE(changed.count(), 1);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(model.rows()[size_t(row)].outFolder, QStringLiteral("/pdf/été/"));
    }
    // The inputs are untouched.
    QCOMPARE(model.paths(), (QStringList{"/t/b.tif", "/s/a.tif"}));
}

void TestModels::jobGetsTheFileSystemBytes_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("outFolder");
    QTest::addColumn<QString>("pdfPath");
    QTest::addColumn<QString>("line");

    QTest::newRow("spaces") << "/My Scans/page one.tif" << "" << "/My Scans/page one.pdf" << "page one.pdf - Success";
    // The extension is replaced whatever its case: .TIF becomes .pdf.
    QTest::newRow("accents, another output folder")
        << "/données/Reçu été.TIF" << "/sortie à part/" << "/sortie à part/Reçu été.pdf" << "Reçu été.pdf - Success";
    QTest::newRow("outside the BMP") << "/s/\U0001F4C4.tif" << "" << "/s/\U0001F4C4.pdf" << "\U0001F4C4.pdf - Success";
    // A lone E9 byte is not valid UTF-8. It must pass through QString and come out as the same
    // byte for the file system, while the log line spells it as readable text.
    QTest::newRow("Latin-1 bytes, not UTF-8") << WidePath("/s/relev\xE9.tif") << "" << WidePath("/s/relev\xE9.pdf")
                                              << "relev\\xE9.pdf - Success";
}

void TestModels::jobGetsTheFileSystemBytes()
{
    QFETCH(QString, path);
    QFETCH(QString, outFolder);
    QFETCH(QString, pdfPath);
    QFETCH(QString, line);
    FileListModel model;
    model.insertFile(0, path, outFolder);

    QByteArray inputSeen;
    QByteArray outputSeen;
    // Runs where the job runs its conversions and writes to this function's locals by reference,
    // so those may be read only once the job has finished.
    CConversionJob job(model.rows(), [&](const pagevane::ConversionRequest& request) {
        inputSeen = QByteArray::fromStdString(request.input.native());
        outputSeen = QByteArray::fromStdString(request.output.native());
        pagevane::Outcome outcome;
        outcome.success = true;
        outcome.output = request.output;
        return outcome;
    });
    QList<JobLine> lines;
    // Connected before start() so that no signal is missed. With this as the context object the
    // lambda runs in the test's own thread, whichever thread emits, so the list needs no lock.
    connect(&job, &CConversionJob::linesWaiting, this, [&lines, &job] {
        for (const JobLine& done : job.takeLines()) {
            lines.append(done);
        }
    });
    job.start(DefaultThreadLauncher());
    // Lines come through this thread's event loop, as the window gets them.
    QTRY_COMPARE(lines.size(), 1);
    // After this the converter can no longer be writing the two byte arrays, which makes the
    // comparisons below sound.
    job.wait();

    // Run in a C locale: the bytes are still UTF-8, as the file system's.
    QCOMPARE(inputSeen, QByteArray::fromStdString(NarrowPath(path)));
    QCOMPARE(outputSeen, QByteArray::fromStdString(NarrowPath(pdfPath)));
    // The path kept with the line is the real one, usable to open the file; the text beside it is
    // for reading. In the Latin-1 row the two differ.
    QCOMPARE(lines[0].pdfPath, pdfPath);
    QCOMPARE(lines[0].text, line);
}

void TestModels::logMarksFailuresAndFilters()
{
    LogModel log;
    QAbstractItemModelTester tester(&log, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The fields are the line's text, its kind, the path of the PDF and the longer cause shown as
    // a tooltip.
    log.append({QStringLiteral("a.pdf - Success"), LogKind::Success, QStringLiteral("/s/a.pdf"), QString()});
    log.append({QStringLiteral("b.pdf - Error: unable to open file."), LogKind::Error, QString(),
                QStringLiteral("Error: Not a TIFF file")});
    log.append({QStringLiteral("Converted 1 of 2 files; 1 failed."), LogKind::Notice, QString(), QString()});

    const QModelIndex success = log.index(0);
    const QModelIndex failure = log.index(1);
    // An invalid colour and icon leave a success line to the view's defaults; a failure brings its
    // own of each.
    QVERIFY(!success.data(Qt::ForegroundRole).isValid());
    QVERIFY(!success.data(Qt::DecorationRole).isValid());
    QVERIFY(failure.data(Qt::ForegroundRole).value<QColor>().isValid());
    QVERIFY(!failure.data(Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(failure.data(Qt::ToolTipRole).toString(), QStringLiteral("Error: Not a TIFF file"));
    QCOMPARE(success.data(LogModel::PdfPathRole).toString(), QStringLiteral("/s/a.pdf"));

    // Reads through rowCount() and index(), so it sees what a view would see under the current
    // filter.
    const auto shown = [&log] {
        QStringList lines;
        for (int row = 0; row < log.rowCount(); ++row) {
            lines.append(log.index(row, 0).data().toString());
        }
        return lines;
    };
    QCOMPARE(shown().size(), 3);
    log.setErrorsOnly(true);
    // Failures, and the window's own lines (the summary) with them.
    QCOMPARE(shown(), (QStringList{"b.pdf - Error: unable to open file.", "Converted 1 of 2 files; 1 failed."}));
    // The shown row's data is the failed line's, not the row's in the log.
    QCOMPARE(log.index(0).data(Qt::ToolTipRole).toString(), QStringLiteral("Error: Not a TIFF file"));
    // Lines that arrive while filtered are filtered too.
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    log.append({QStringLiteral("c.pdf - Success"), LogKind::Success, QString(), QString()});
    log.append({QStringLiteral("d.pdf - Error: x"), LogKind::Error, QString(), QString()});
    // Two lines were appended but one row came into sight. The hidden c.pdf must not signal, or a
    // view would count a row that is not there.
    QCOMPARE(inserted.count(), 1);
    QCOMPARE(shown(), (QStringList{"b.pdf - Error: unable to open file.", "Converted 1 of 2 files; 1 failed.",
                                   "d.pdf - Error: x"}));
    QCOMPARE(log.lineOfRow(2), 4);
    QCOMPARE(log.rowNearLine(0), 0);
    QCOMPARE(log.rowNearLine(3), 2);  // c.pdf is hidden: the next shown line
    // Filtering hides lines without dropping them: c.pdf, appended while hidden, is among the five
    // that come back.
    log.setErrorsOnly(false);
    QCOMPARE(shown().size(), 5);
    QCOMPARE(log.index(4).data().toString(), QStringLiteral("d.pdf - Error: x"));
    log.clear();
    QCOMPARE(log.rowCount(), 0);
    QCOMPARE(log.lineCount(), 0);
}

void TestModels::pathBytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");

    QTest::newRow("ASCII") << QByteArray("/s/a b.tif") << "/s/a b.tif";
    // Sequences of two, three and four bytes in turn, after a one-byte slash.
    QTest::newRow("UTF-8 of every length") << QByteArray("/\xC3\xA9\xE6\x97\xA5\xF0\x9F\x93\x84.tif")
                                           << "/\u00E9\u65E5\U0001F4C4.tif";
    QTest::newRow("a Latin-1 byte") << QByteArray("/relev\xE9.tif") << "/relev\\xE9.tif";
    QTest::newRow("valid and not, side by side") << QByteArray("caf\xC3\xA9\xE9") << "caf\u00E9\\xE9";
    // C3 opens a two-byte sequence that never gets its second byte, so it is shown raw while the
    // letter before it stays as it is.
    QTest::newRow("a sequence cut short") << QByteArray("a\xC3") << "a\\xC3";
    // A lax decoder would read these two bytes as 2F, a slash, and so add a folder boundary that
    // the file system does not see.
    QTest::newRow("an overlong slash") << QByteArray("\xC0\xAF") << "\\xC0\\xAF";
    // Decoded by the three-byte pattern this would be U+DCE9, a surrogate, which UTF-8 does not
    // allow. Each byte is kept raw.
    QTest::newRow("a surrogate coded in UTF-8") << QByteArray("\xED\xB3\xA9") << "\\xED\\xB3\\xA9";
    // The four-byte pattern gives 110000 hex here, one past the last code point.
    QTest::newRow("past U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << "\\xF4\\x90\\x80\\x80";
    QTest::newRow("a lone continuation byte") << QByteArray("\x80z") << "\\x80z";
}

void TestModels::pathBytesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString path = WidePath(bytes.toStdString());
    // The rule the other checks lean on: whatever the bytes, going to QString and back loses
    // nothing.
    QCOMPARE(QByteArray::fromStdString(NarrowPath(path)), bytes);
    QCOMPARE(ShownPath(path), shown);
    QCOMPARE(ShownText(bytes.toStdString()), shown);
    // The expected flag is derived from the text, which works because no sample holds a real
    // backslash followed by x. A new row with one would break this check.
    QCOMPARE(HasRawBytes(path), shown.contains(QStringLiteral("\\x")));
    // Valid UTF-8 reads as Qt reads it, so that typed and stored paths agree.
    if (!HasRawBytes(path)) {
        QCOMPARE(path, QString::fromUtf8(bytes));
        QCOMPARE(FileUrl(path), QUrl::fromLocalFile(path));
    }
    // The URL round trip is tried for absolute paths, raw bytes included; the samples without a
    // leading slash skip it.
    if (path.startsWith(u'/')) {
        QCOMPARE(QByteArray::fromStdString(NarrowPath(UrlPath(FileUrl(path)))), bytes);
    }
}

void TestModels::runProgressCountsPages()
{
    RunProgress run(3);
    const auto at = [&run] { return std::pair{run.done(), run.total()}; };
    using Pair = std::pair<std::uint64_t, std::uint64_t>;
    // Before any page count is known, a file is one unit.
    QCOMPARE(at(), (Pair{0, 3}));
    // The arguments are the file's index, the pages written so far and the pages it has. File 1
    // now weighs 10 and the other two 1 each: 12 in all.
    run.pageWritten(1, 1, 10);
    QCOMPARE(at(), (Pair{1, 12}));
    // The total becomes 4 + 10 + 1 = 15, and the pages done 2 + 1 = 3.
    run.pageWritten(0, 2, 4);
    QCOMPARE(at(), (Pair{3, 15}));
    // The page number replaces the earlier one and is not added to it: 2 + 7 = 9.
    run.pageWritten(1, 7, 10);
    QCOMPARE(at(), (Pair{9, 15}));
    // An ended file counts whole, however far it got (a failure at page 7).
    run.fileEnded(1);
    QCOMPARE(at(), (Pair{12, 15}));
    // A file that ends before its pages are known: one unit.
    run.fileEnded(2);
    QCOMPARE(at(), (Pair{13, 15}));
    // Late or repeated news of an ended file changes nothing.
    run.pageWritten(1, 8, 10);
    run.fileEnded(2);
    // Index 7 is outside a run of three files and is ignored.
    run.pageWritten(7, 1, 1);
    QCOMPARE(at(), (Pair{13, 15}));
    // File 0 had reached page 2 of 4 and now counts 4, which brings done up to the total: 4 + 10 +
    // 1.
    run.fileEnded(0);
    QCOMPARE(at(), (Pair{15, 15}));
}

void TestModels::jobCountsPagesFromThePageHook_data()
{
    QTest::addColumn<bool>("join");
    QTest::newRow("a PDF a file") << false;
    QTest::newRow("joined") << true;
}

void TestModels::jobCountsPagesFromThePageHook()
{
    QFETCH(bool, join);
    // Three pages of a.tif, two of b.tif; the converter reports its pages
    // through the batch's hook and notes how far the job says the run is.
    std::vector<JobRow> rows = {{QStringLiteral("a.tif"), QStringLiteral("/s/"), QStringLiteral("/s/"), 1},
                                {QStringLiteral("b.tif"), QStringLiteral("/s/"), QStringLiteral("/s/"), 2}};
    pagevane::ConversionJob settings;
    // One conversion at a time fixes the order of the notes, which are compared exactly and
    // gathered without a lock.
    settings.jobs = 1;
    settings.joinOutput = join ? "/s/all.pdf" : "";
    // The converter is handed to the job's constructor, before there is a job to point at. The
    // pointer is filled in between construction and start().
    CConversionJob* jobSeen = nullptr;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> seen;
    const auto note = [&] {
        const JobPages pages = jobSeen->pages();
        seen.emplace_back(pages.done, pages.total);
    };
    const auto writePages = [&](const pagevane::ConversionRequest& request, std::uint32_t pages) {
        // A call for page 0 comes ahead of the pages themselves. No note is taken after it, so the
        // expected list says nothing of its effect.
        request.options.onPage(0, pages, 0);
        for (std::uint32_t page = 1; page <= pages; ++page) {
            request.options.onPage(page, pages, page * 100);
            note();
        }
    };
    CConversionJob job(rows, [&](const pagevane::ConversionRequest& request) {
        // Notes the progress on entry, before any page of this request.
        note();
        if (request.joined.empty()) {
            writePages(request, request.input.filename() == "a.tif" ? 3 : 2);
        } else {
            // The hook's arguments do not name the file. In a joined run the page number starting
            // over is the one sign in them that b.tif has begun.
            writePages(request, 3);
            writePages(request, 2);
        }
        pagevane::Outcome outcome;
        outcome.success = true;
        outcome.output = request.output;
        return outcome;
    }, settings);
    jobSeen = &job;
    job.start(DefaultThreadLauncher());
    job.wait();

    using Seen = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
    // a.tif's pages become known at its first page; b.tif stays one unit
    // until its own, by when a.tif has ended.
    const Seen a = {{0, 2}, {1, 4}, {2, 4}, {3, 4}};
    const Seen b = {{4, 5}, {5, 5}};
    Seen expected = a;
    // Separate PDFs mean a second call of the converter and so a second entry note, with a.tif's
    // three pages done and b.tif still one unit. A joined run enters once.
    if (!join) {
        expected.push_back({3, 4});  // b.tif begins
    }
    expected.insert(expected.end(), b.begin(), b.end());
    QCOMPARE(seen, expected);
    QCOMPARE(job.pages().done, 5u);
    QCOMPARE(job.pages().total, 5u);
}

// Creates the application object, whose event loop the queued line signals need, then runs the
// slots.
QTEST_MAIN(TestModels)
#include "tst_models.moc"
