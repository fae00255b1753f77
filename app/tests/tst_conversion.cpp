// "Convert": the job on its worker thread, its log lines, Stop, and closing
// the window while it runs.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QClipboard>
#include <QMenu>
#include <QToolTip>
#include <QListView>
#include <QMimeData>
#include <QScrollBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <cmath>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "conversion_job.h"
#include "file_list_model.h"
#include "log_model.h"
#include "options_dlg.h"
#include "pagevane_dlg.h"
#include "pagevane/job.h"
#include "shell.h"

namespace {

// Reports success with one page and touches no disk, so a test of the window's behaviour can list
// names for which no file exists. Tests that look into the PDF itself leave the engine's converter
// in place.
pagevane::Outcome Converted(const pagevane::ConversionRequest& request)
{
    pagevane::Outcome outcome;
    outcome.success = true;
    outcome.output = request.output;
    outcome.pages = 1;
    return outcome;
}

// Gives only the output and the error text, and leaves success at its default. failedInputs stays
// empty; the test of a failed join adds its own entries.
pagevane::Outcome Failed(const pagevane::ConversionRequest& request, const char* text)
{
    pagevane::Outcome outcome;
    outcome.output = request.output;
    outcome.errorText = text;
    return outcome;
}

// A converter that holds every call until the test lets it go, so that a
// test knows which file the worker is on.
class Gate {
public:
    // A held call that is cancelled returns at once, cancelled, as the
    // engine's conversion does at its next write.
    ConvertFunction converter()
    {
        // The function holds the state by shared pointer, not the Gate itself. A worker still
        // inside a call therefore keeps a valid mutex even after init() has put a new Gate into
        // m_gate.
        return [state = m_state](const pagevane::ConversionRequest& request) {
            std::unique_lock lock(state->mutex);
            // Recorded under the lock before the wait, so once entered() has reached n, inputs()
            // holds the first n paths in the order the calls came in.
            state->inputs.push_back(request.input.string());
            ++state->entered;
            const auto cancelled = [&request] { return request.options.cancel && request.options.cancel->load(); };
            // The cancel flag is a plain atomic that nobody announces through the condition
            // variable, so the wait wakes every 5 ms to look at it. wait_for returns the
            // predicate's value, and the outer loop goes round until that is true. The mutex is
            // free during the wait, so several calls can be held at once and the test can still
            // release them.
            while (!state->changed.wait_for(lock, std::chrono::milliseconds(5), [&] {
                return state->open || state->permits > 0 || cancelled();
            })) {
            }
            pagevane::Outcome outcome = Converted(request);
            // Cancellation is looked at before the gate: a call that was cancelled reports so even
            // when the gate was opened in the meantime. Tests that press Stop and then open the
            // gate depend on this order.
            if (cancelled()) {
                outcome.success = false;
                outcome.cancelled = true;
                outcome.errorText = "conversion cancelled.";
            } else if (!state->open) {
                // Only a call that got through on a permit uses one up. A cancelled call leaves
                // the permit for the next one, and with the gate open the count no longer matters.
                --state->permits;
            }
            return outcome;
        };
    }

    // Lets one held call, or the next one, return.
    void releaseOne()
    {
        // A permit is counted, not just signalled, so a release that comes before the worker's
        // next call is not lost. With two calls held and one permit, the first to get the mutex
        // takes the count to 0 and the other waits on.
        const std::lock_guard lock(m_state->mutex);
        ++m_state->permits;
        m_state->changed.notify_all();
    }

    void openFully()
    {
        // Opening is final for this state: calls held now and calls still to come pass through. A
        // test that needs a closed gate again gets a new Gate from init().
        const std::lock_guard lock(m_state->mutex);
        m_state->open = true;
        m_state->changed.notify_all();
    }

    // The counter is atomic so that QTRY_COMPARE can poll it from the UI thread without taking the
    // mutex. It counts calls begun, not calls finished.
    int entered() const { return m_state->entered.load(); }

    QStringList inputs() const
    {
        // The worker may be adding a path at this moment, so the vector is copied out under the
        // lock.
        const std::lock_guard lock(m_state->mutex);
        QStringList paths;
        for (const std::string& input : m_state->inputs) {
            paths.append(QString::fromStdString(input));
        }
        return paths;
    }

private:
    // Shared between the test's thread and the workers. The mutex guards permits, open and inputs;
    // entered is atomic because it is also read without the mutex.
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        int permits = 0;
        bool open = false;
        std::atomic<int> entered{0};
        std::vector<std::string> inputs;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

bool StartsWithPdfHeader(const QString& path)
{
    // A missing file reads as empty and so has no header, which makes one check cover both the
    // file's existence and its kind.
    return ReadFileBytes(path).startsWith("%PDF-1.");
}

bool EndsWith(const pagevane::ConversionRequest& request, const char* name)
{
    // Compares the end of the whole path, so "b.tif" would match "ab.tif" too. The tests that use
    // it list names of one letter, where the two cannot be confused.
    return QByteArray::fromStdString(request.input.string()).endsWith(name);
}

}  // namespace

// Drives the real window through its buttons, keys and handlers. QtTest runs the private slots as
// tests, with init() and cleanup() around each of them and around each row of a _data slot.
// Whatever would open a dialog, start another program or do slow work is replaced through
// m_dlg->seams() before the click that needs it. A test usually holds the worker in m_gate, looks
// at the window, then opens the gate and waits for jobFinished.
class TestConversion : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void threeRowsOfWhichTheSecondFails();
    void outputNames_data();
    void outputNames();
    void pdfGoesToTheOutFolder();
    void emptyList();
    void twiceInARow();
    void stopEndsTheCurrentFile();
    void progressWhileRunning();
    void rowsAreCopiedWhenTheJobStarts();
    void closingDuringAJobAsksThenStops();
    void terminationDuringAJobStopsWithoutAsking();
    void threadThatCannotStart();
    void doubleClickOpensTheConvertedPdf();
    void libtiffMessagesAreTheLineTooltip();
    void twoInputsOfOneOutputWriteItOnce();
    void joinWritesOnePdfOfEveryRow();
    void converterExceptionIsLoggedAndTheJobGoesOn();
    void jobReportsFromItsWorkerThread();
    void quickRowsReachTheLogInOrder();
    void aRunRestsTheListButtonsAndHoldsFocusOnStop();
    void spaceMidRunDoesNotEmptyTheList_data();
    void spaceMidRunDoesNotEmptyTheList();
    void focusFrameIsDrawn();
    void failedLinesMarkedAndFiltered();
    void logFollowsUnlessScrolledUp();
    void noPdfViewerIsSaidInTheWindow();
    void compactBoxReachesTheOptions_data();
    void compactBoxReachesTheOptions();
    void progressBarDoesNotGrowTheWindow_data();
    void progressBarDoesNotGrowTheWindow();
    void severalFilesAtOnceStillLogInListOrder();
    void joinFollowsTheShownOrder();
    void joinDialogRules();
    void stopEndsALargeFileWithinAPage();
    void aRowSaysWhichPageIsRecognised();
    void pageEditsReachRowsAndJoinsAlike();
    void optionsReachRowsAndJoinsAlike();
    void everyOptionGetsTheEnginesVerdict_data();
    void everyOptionGetsTheEnginesVerdict();
    void statusColumnFollowsTheRun();
    void successWithAReservationIsAWarning();
    void contextMenusAndKeysReachThePdf();
    void longLogLinesShowWholeAndFilterKeepsPlace();
    void aFileListedTwiceIsConvertedOnce();
    void allSkippedSaysSo();
    void aRowShowsItsOutcomeBeforeTheRowsAbove();
    void stoppedRowsSayStopped();
    void aFailedJoinMarksOnlyItsBadInputs();
    void joinNamesAreCheckedBeforeAnything();
    void statusLineSaysWhatTheLastActionDid();
    void namesThatAreNotUtf8KeepTheirBytes_data();
    void namesThatAreNotUtf8KeepTheirBytes();

private:
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    QString folder() const { return m_dir->path() + u'/'; }
    // Adds the files so that they stand top first in the given order.
    void listFiles(const QStringList& names);
    // control() finds a widget by its object name; the cast gives null when that widget is not a
    // button, and the tests use the result unchecked.
    QAbstractButton* button(const char* name) const { return qobject_cast<QAbstractButton*>(m_dlg->control(name)); }
    QAbstractButton* stopButton() const { return m_dlg->findChild<QPushButton*>(QStringLiteral("stop")); }
    QCheckBox* checkBox(const char* name) const { return m_dlg->findChild<QCheckBox*>(QString::fromLatin1(name)); }
    // Needed by tests that look at the keyboard focus: without an active window
    // QApplication::focusWidget() is null.
    void showAndActivate();
    QAbstractItemView* log() const { return qobject_cast<QAbstractItemView*>(m_dlg->control(CPagevaneDlg::kLogName)); }
    // The tooltip of the log's line, as shown.
    QString logTip(int row) const { return log()->model()->index(row, 0).data(Qt::ToolTipRole).toString(); }
    // Clicks Convert and runs the event loop until the job has finished; false when it does not
    // finish in time.
    bool convertAndWait();

    // Declared before m_dlg, so members go in the safe order at the end: the window first, then
    // the folder that holds its settings and files.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
    Gate m_gate;
    std::unique_ptr<CPagevaneDlg> m_dlg;
};

void TestConversion::init()
{
    // A new folder for each test. The settings file lies inside it, so no list saved by one test
    // is restored in another, and the user's own settings are not touched.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = path(QStringLiteral("Pagevane.ini"));
    // cleanup() has opened the previous gate for good, and an open gate holds nothing, so each
    // test needs a new one.
    m_gate = Gate();
    m_dlg = std::make_unique<CPagevaneDlg>(m_settings);
    // One file at a time, so that a test knows which file the gate holds;
    // runs on several threads have tests of their own.
    m_dlg->seams().jobs = 1;
}

void TestConversion::cleanup()
{
    // A worker held by the gate would never let the window go.
    m_gate.openFully();
    m_dlg.reset();
}

void TestConversion::listFiles(const QStringList& names)
{
    for (const QString& name : names) {
        // Goes straight to the window's own method for adding a row, without a file dialog. The
        // file does not have to exist, which the tests with a replaced converter rely on.
        m_dlg->AddFileRow(path(name));
    }
}

void TestConversion::showAndActivate()
{
    m_dlg->show();
    m_dlg->activateWindow();
    // Activation is up to the window system and comes later than the call. When it fails, QVERIFY
    // leaves this helper only: the test is marked as failed but runs on.
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
}

bool TestConversion::convertAndWait()
{
    // The spy has to exist before the click, or a job that ends quickly could report before anyone
    // listens.
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    // wait() runs the event loop, through which the worker's reports reach the window. It gives up
    // after Qt's default of five seconds and returns false, so callers wrap the whole method in
    // QVERIFY.
    return finished.wait();
}

void TestConversion::threeRowsOfWhichTheSecondFails()
{
    // No converter is set here, so the engine itself runs. The middle row fails, which shows that
    // the job neither stops at a failure nor loses count: 2 of 3 converted and 1 failed.
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    QVERIFY(WriteTextFile(path(QStringLiteral("b.tif")), "this is not a TIFF file\n"));
    QVERIFY(WriteTestTiff(path(QStringLiteral("c.tif")), 3));
    listFiles({"a.tif", "b.tif", "c.tif"});

    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    // Checked before any event loop runs, so the button must already be disabled when the click
    // returns.
    QVERIFY(!button(CPagevaneDlg::kConvertName)->isEnabled());
    QVERIFY(finished.wait());

    // The converter's text first, libtiff's cause after it.
    QCOMPARE(LogLines(*m_dlg), (QStringList{"a.pdf - Success",
                                            "b.pdf - Error: unable to open file. (Not a TIFF or MDI file, bad "
                                            "magic number 26740 (0x6874))",
                                            "c.pdf - Success", "Converted 2 of 3 files; 1 failed."}));
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("a.pdf"))));
    QVERIFY(!QFile::exists(path(QStringLiteral("b.pdf"))));
    // libtiff's own account of the failure.
    QVERIFY(logTip(1).startsWith(QStringLiteral("Error: ")));
    QCOMPARE(logTip(0), QString());
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("c.pdf"))));
    QVERIFY(button(CPagevaneDlg::kConvertName)->isEnabled());
    // The job leaves the list as it was.
    QCOMPARE(RowTexts(*m_dlg).size(), 3);
}

void TestConversion::outputNames_data()
{
    // The two lists run in step: the PDF at a position belongs to the TIFF at the same position,
    // and both are in list order.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("pdfs");

    QTest::newRow("only the last extension is replaced")
        << QStringList{"x.1.tif", "x.2.tif"} << QStringList{"x.1.pdf", "x.2.pdf"};
    QTest::newRow("a longer extension") << QStringList{"scan.tiff"} << QStringList{"scan.pdf"};
    QTest::newRow("dots before the extension") << QStringList{"a.b.tif"} << QStringList{"a.b.pdf"};
    QTest::newRow("letter case and accents kept") << QStringList{"Reçu Été.TIF"} << QStringList{"Reçu Été.pdf"};
}

void TestConversion::outputNames()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, pdfs);
    for (const QString& name : names) {
        QVERIFY(WriteTestTiff(path(name)));
    }
    listFiles(names);

    QVERIFY(convertAndWait());

    QStringList expectedLines;
    for (const QString& pdf : pdfs) {
        expectedLines.append(pdf + QStringLiteral(" - Success"));
        // The file is looked up by its exact name, so a PDF with changed case or accents fails
        // here on a file system that tells them apart, even if the log line were right.
        QVERIFY2(StartsWithPdfHeader(path(pdf)), qPrintable(pdf));
    }
    // arg() replaces each occurrence of the lowest numbered marker, so the one count fills both
    // places: two names give "Converted 2 of 2 files; 0 failed."
    expectedLines.append(QStringLiteral("Converted %1 of %1 files; 0 failed.").arg(pdfs.size()));
    QCOMPARE(LogLines(*m_dlg), expectedLines);
}

void TestConversion::pdfGoesToTheOutFolder()
{
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("out")));
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    listFiles({"a.tif"});
    // The replaced chooser answers at once, so no modal dialog holds up the test. Its answer has
    // no '/' at the end, and the PDF must still land inside the folder.
    m_dlg->seams().browseForFolder = [this](const QString&, QWidget*) { return path(QStringLiteral("out")); };
    m_dlg->OnBnClickedOutFolder();

    QVERIFY(convertAndWait());

    QCOMPARE(LogLines(*m_dlg), (QStringList{"a.pdf - Success", "Converted 1 of 1 files; 0 failed."}));
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("out/a.pdf"))));
    // The second half of the check: the PDF went to the chosen folder instead of, not in addition
    // to, the TIFF's own.
    QVERIFY(!QFile::exists(path(QStringLiteral("a.pdf"))));
}

void TestConversion::emptyList()
{
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    // No wait is needed: an empty list is refused within the click, so a job would already show as
    // running in the last check.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(m_dlg->statusText(), QStringLiteral("Add TIFF files or a folder first."));
    QCOMPARE(LogLines(*m_dlg), QStringList());
    QVERIFY(button(CPagevaneDlg::kConvertName)->isEnabled());
    QVERIFY(!m_dlg->isJobRunning());
}

void TestConversion::twiceInARow()
{
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    QVERIFY(WriteTextFile(path(QStringLiteral("b.tif")), "not a TIFF"));
    listFiles({"a.tif", "b.tif"});

    QVERIFY(convertAndWait());
    // The first run's PDF is deleted, so the header check at the end can succeed only if the
    // second run wrote the file again.
    QFile::remove(path(QStringLiteral("a.pdf")));
    QVERIFY(convertAndWait());

    // A second run may write the outputs of the first again.
    const QStringList once = {"a.pdf - Success",
                              "b.pdf - Error: unable to open file. (Not a TIFF or MDI file, bad magic number 28526 "
                              "(0x6f6e))",
                              "Converted 1 of 2 files; 1 failed."};
    // A rule between the two runs.
    QCOMPARE(LogLines(*m_dlg), once + QStringList{"\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500"} + once);
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("a.pdf"))));
}

void TestConversion::stopEndsTheCurrentFile()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif", "c.tif"});
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QVERIFY(!stopButton()->isEnabled());

    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QVERIFY(stopButton()->isEnabled());
    // Waits until the worker is inside a.tif. Without this, Stop could come before the first file
    // began, and the test would not show that a file in flight is ended.
    QTRY_COMPARE(m_gate.entered(), 1);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    QVERIFY(!stopButton()->isEnabled());
    // Opened only after Stop. a.tif still reports as cancelled, because the gate looks at the
    // cancel flag first, and if the job wrongly went on, b.tif and c.tif would pass and raise the
    // count checked below.
    m_gate.openFully();
    QVERIFY(finished.wait());

    // The file in flight was cancelled before it finished, and no other began.
    QCOMPARE(m_gate.entered(), 1);
    // A cancelled file counts as neither done nor failed and has no line of its own, which leaves
    // the summary alone in the log.
    QCOMPARE(LogLines(*m_dlg), (QStringList{"Stopped after 0 of 3 files; 0 failed."}));
    QVERIFY(button(CPagevaneDlg::kConvertName)->isEnabled());
    QVERIFY(!stopButton()->isEnabled());
}

void TestConversion::progressWhileRunning()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif", "c.tif"});
    auto* progress = m_dlg->findChild<QProgressBar*>(QStringLiteral("progress"));
    m_dlg->show();
    // The window is shown before this check, since isVisible() is false for any child of a hidden
    // window and would prove nothing.
    QVERIFY(!progress->isVisible());

    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QVERIFY(progress->isVisible());
    // Pages, a file counting as one until its pages are known.
    QCOMPARE(progress->maximum(), 3);
    QCOMPARE(progress->value(), 0);

    // Exactly one file passes. The bar moves when the report reaches the UI thread, which takes an
    // event loop, so the value is polled.
    m_gate.releaseOne();
    QTRY_COMPARE(progress->value(), 1);
    QCOMPARE(progress->text(), QStringLiteral("1 / 3"));
    // The second file is now held, so the state checked next cannot change under the test.
    QTRY_COMPARE(m_gate.entered(), 2);
    QVERIFY(progress->isVisible());
    // No second job while one runs, however "Convert" is reached.
    m_dlg->OnBnClickedConvert();

    // Set up while the second file is still held, so the end of the job cannot come before the
    // spy. The count of 1 and the three calls to the converter show together that the extra
    // OnBnClickedConvert() started nothing.
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    m_gate.openFully();
    QVERIFY(finished.wait());
    QVERIFY(!progress->isVisible());
    QCOMPARE(m_gate.entered(), 3);
    QCOMPARE(finished.count(), 1);
}

void TestConversion::rowsAreCopiedWhenTheJobStarts()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif", "c.tif"});
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);

    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);
    // The list changes under the running job: "Clear List" rests, but a
    // drop or the model itself may still change it.
    QTest::mouseClick(button(CPagevaneDlg::kClearListName), Qt::LeftButton);
    QCOMPARE(RowTexts(*m_dlg).size(), 3);
    // The model is emptied directly, past the resting button, while the worker still has two files
    // to go. A job that read the rows from the list would now find none, or find new.tif.
    m_dlg->fileList()->clear();
    m_dlg->AddFileRow(path(QStringLiteral("new.tif")));
    m_gate.openFully();
    QVERIFY(finished.wait());

    // The paths the converter was given are the three listed at the click. new.tif is absent here
    // and remains as the single row of the list.
    QCOMPARE(m_gate.inputs(), (QStringList{path("a.tif"), path("b.tif"), path("c.tif")}));
    QCOMPARE(LogLines(*m_dlg), (QStringList{"a.pdf - Success", "b.pdf - Success", "c.pdf - Success",
                                            "Converted 3 of 3 files; 0 failed."}));
    QCOMPARE(RowTexts(*m_dlg), QStringList{RowText("new.tif", folder(), folder())});
}

void TestConversion::closingDuringAJobAsksThenStops()
{
    m_dlg->seams().convert = m_gate.converter();
    int asked = 0;
    bool answer = false;
    // The replaced question also checks its owner: asked on behalf of another widget it answers
    // "No", and the window would then not close below.
    m_dlg->seams().confirmStopAndClose = [&](QWidget* owner) {
        ++asked;
        return owner == m_dlg.get() && answer;
    };
    listFiles({"a.tif", "b.tif", "c.tif"});
    m_dlg->show();
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);

    // "No": the run goes on.
    QVERIFY(!m_dlg->close());
    QCOMPARE(asked, 1);
    QVERIFY(m_dlg->isVisible());
    QVERIFY(m_dlg->isJobRunning());
    // The settings are written when the window closes, so a refused close must leave no file
    // behind.
    QVERIFY(!QFile::exists(m_settings));

    // "Yes": the file in flight is cancelled, without the gate opening, and
    // the window closes and saves.
    answer = true;
    // close() returns false for "Yes" too. The worker has to end first, so this event is refused
    // and the window closes by itself later, which the poll below waits for.
    QVERIFY(!m_dlg->close());
    QCOMPARE(asked, 2);
    // An impatient second close asks nothing more.
    QVERIFY(!m_dlg->close());
    QCOMPARE(asked, 2);

    QTRY_VERIFY(!m_dlg->isVisible());
    // The gate was not opened, so the worker got out through its cancel flag alone; a count of 1
    // shows that b.tif was not begun on the way.
    QCOMPARE(m_gate.entered(), 1);
    QVERIFY(!m_dlg->isJobRunning());
    // The saved list starts with the three files in list order, although the run was cut short.
    // startsWith leaves room for whatever settings follow them.
    QVERIFY(ReadFileBytes(m_settings)
                .startsWith(QByteArray("[files]\nfile = ") + QFile::encodeName(path("a.tif")) + "\nfile = " +
                            QFile::encodeName(path("b.tif")) + "\nfile = " + QFile::encodeName(path("c.tif")) +
                            "\n"));
}

void TestConversion::terminationDuringAJobStopsWithoutAsking()
{
    m_dlg->seams().convert = m_gate.converter();
    int asked = 0;
    m_dlg->seams().confirmStopAndClose = [&asked](QWidget*) {
        ++asked;
        // Answers "No" on purpose: if StopAndClose() did ask, the window would stay open and the
        // poll below would fail as well as the count.
        return false;
    };
    listFiles({"a.tif", "b.tif"});
    m_dlg->show();
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);

    m_dlg->StopAndClose();

    QTRY_VERIFY(!m_dlg->isVisible());
    QCOMPARE(asked, 0);
    QCOMPARE(m_gate.entered(), 1);
    // Ending this way still saves the list, just as a close by the user does.
    QVERIFY(QFile::exists(m_settings));
}

void TestConversion::threadThatCannotStart()
{
    listFiles({"a.tif"});
    // The return type has to be written out, because a lambda whose body only throws would be
    // deduced to return void. The exception is the one std::thread raises when the system has no
    // thread to give.
    m_dlg->seams().launchThread = [](std::function<void()>) -> std::thread {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };

    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);

    // No event loop is run between the click and these checks: the window must be back to rest by
    // the time the click returns, as no worker will ever report an end.
    QVERIFY(button(CPagevaneDlg::kConvertName)->isEnabled());
    QVERIFY(!stopButton()->isEnabled());
    QVERIFY(!m_dlg->isJobRunning());
    QCOMPARE(LogLines(*m_dlg).size(), 1);
    QVERIFY(LogLines(*m_dlg).first().startsWith(QStringLiteral("Could not start the conversion: ")));

    // The next click starts a job as usual.
    m_dlg->seams().launchThread = DefaultThreadLauncher();
    m_dlg->seams().convert = m_gate.converter();
    m_gate.openFully();
    QVERIFY(convertAndWait());
    // mid(2) passes over the failure line and the rule between the two attempts, which leaves the
    // lines of the run that worked.
    QCOMPARE(LogLines(*m_dlg).mid(2), (QStringList{"a.pdf - Success", "Converted 1 of 1 files; 0 failed."}));
}

void TestConversion::doubleClickOpensTheConvertedPdf()
{
    listFiles({"a.tif", "b.tif"});
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        // Gives one converted and one failed line. Nothing is written to disk, which is enough
        // here because openDocument is replaced too and merely records the URL.
        return EndsWith(request, "b.tif") ? Failed(request, "unable to open file.") : Converted(request);
    };
    QList<QUrl> opened;
    m_dlg->seams().openDocument = [&opened](const QUrl& document) {
        opened.append(document);
        return true;
    };
    QVERIFY(convertAndWait());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));

    // The loop covers the two file lines and leaves the summary out. Both get the same clicks, so
    // the single URL recorded shows that the failed line opens nothing.
    for (int row = 0; row < 2; ++row) {
        // A double-click arrives after the press and release of its first click.
        const QPoint line = log()->visualRect(log()->model()->index(row, 0)).center();
        QTest::mouseClick(log()->viewport(), Qt::LeftButton, {}, line);
        QTest::mouseDClick(log()->viewport(), Qt::LeftButton, {}, line);
    }

    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path(QStringLiteral("a.pdf")))});
}

void TestConversion::twoInputsOfOneOutputWriteItOnce()
{
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    // Both names lose their extension and become a.pdf. The first in the list gets the output; the
    // second is refused, so its three pages do not overwrite the one page of the first.
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tiff")), 3));
    listFiles({"a.tif", "a.tiff"});
    QVERIFY(convertAndWait());
    const QStringList lines = LogLines(*m_dlg);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("a.pdf - Success"));
    // The PDF's name alone would not say which input failed.
    QVERIFY2(lines[1].startsWith(QStringLiteral("a.tiff \u2192 a.pdf - Error: output file already taken in this run. (")),
             qPrintable(lines[1]));
    // The text in parentheses names the input that holds the output, so the user can tell which
    // two files collide.
    QVERIFY2(lines[1].contains(QStringLiteral("a.tif)")), qPrintable(lines[1]));
    QCOMPARE(lines[2], QStringLiteral("Converted 1 of 2 files; 1 failed."));
}

void TestConversion::joinWritesOnePdfOfEveryRow()
{
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    QVERIFY(WriteTestTiff(path(QStringLiteral("b.tif")), 3));
    QVERIFY(WriteTextFile(path(QStringLiteral("c.tif")), "not a TIFF"));
    auto* join = m_dlg->findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kJoinName));
    QVERIFY(join);
    join->setChecked(true);
    QString asked = path(QStringLiteral("all.pdf"));
    // The answer is captured by reference, so assigning to asked later changes what the next run
    // is told without replacing the function again.
    m_dlg->seams().getJoinFileName = [&asked](QWidget*, const QString&) { return asked; };

    listFiles({"a.tif", "b.tif"});
    QVERIFY(convertAndWait());
    // The spinning of the event loop is over by now and the join is one conversion, so its one
    // result line comes first, whatever the number of inputs.
    QCOMPARE(LogLines(*m_dlg).value(0), QStringLiteral("all.pdf - Success"));
    QFile pdf(asked);
    QVERIFY(pdf.open(QIODevice::ReadOnly));
    const QByteArray bytes = pdf.readAll();
    QVERIFY(bytes.contains("/Count 4"));  // one page of a, three of b
    QVERIFY(bytes.contains("/Title (a.tif)") && bytes.contains("/Title (b.tif)"));  // a bookmark each

    // A failing file fails the whole PDF, names itself, and leaves no file.
    m_dlg->AddFileRow(path(QStringLiteral("c.tif")));
    asked = path(QStringLiteral("broken.pdf"));
    QVERIFY(convertAndWait());
    // The log now holds two runs, so the line is looked up by the output's name instead of by
    // position.
    const QString failed = LogLines(*m_dlg).filter(QStringLiteral("broken.pdf")).value(0);
    QVERIFY2(failed.startsWith(QStringLiteral("broken.pdf - Error: unable to open file. (")), qPrintable(failed));
    // A join has one line for several inputs, so the line itself has to say which of them failed.
    QVERIFY2(failed.endsWith(QStringLiteral(" in c.tif")), qPrintable(failed));
    QVERIFY(!QFile::exists(asked));

    // Cancelling the file name starts nothing.
    asked.clear();
    const auto before = LogLines(*m_dlg).size();
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QCOMPARE(LogLines(*m_dlg).size(), before);
    QVERIFY(button(CPagevaneDlg::kConvertName)->isEnabled());
}

void TestConversion::libtiffMessagesAreTheLineTooltip()
{
    listFiles({"a.tif", "b.tif"});
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        pagevane::Outcome outcome = Converted(request);
        if (EndsWith(request, "a.tif")) {
            // One message with a module name and one without, to cover both forms: the module and
            // its colon are left out when it is empty, which gives "Error: Bad value" and not
            // "Error: : Bad value".
            outcome.messages = {{pagevane::TiffMessageKind::Warning, "TIFFReadDirectory", "Unknown field 65000"},
                                {pagevane::TiffMessageKind::Error, "", "Bad value"}};
        }
        return outcome;
    };

    QVERIFY(convertAndWait());

    QCOMPARE(logTip(0),
             QStringLiteral("Warning: TIFFReadDirectory: Unknown field 65000\nError: Bad value"));
    // b.tif has no messages, so this also shows that a.tif's do not stick to the next line.
    QCOMPARE(logTip(1), QString());
}

void TestConversion::converterExceptionIsLoggedAndTheJobGoesOn()
{
    // Not in name order: the log keeps the order of conversion.
    listFiles({"z.tif", "b.tif", "a.tif"});
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        if (EndsWith(request, "b.tif")) {
            // Thrown on the worker thread, where an exception that nobody caught would end the
            // whole process. The job has to turn it into a failed row and go on with a.tif.
            throw std::runtime_error("out of memory");
        }
        return Converted(request);
    };

    QVERIFY(convertAndWait());

    // The inputs are not on disk: the engine's line names the input then.
    QCOMPARE(LogLines(*m_dlg), (QStringList{"z.pdf - Success", "b.tif \u2192 b.pdf - Error: unexpected failure (out of memory)",
                                            "a.pdf - Success", "Converted 2 of 3 files; 1 failed."}));
}

void TestConversion::jobReportsFromItsWorkerThread()
{
    const auto uiThread = std::this_thread::get_id();
    std::vector<std::thread::id> converterThreads;
    std::mutex mutex;
    // Runs on the worker and writes to a local vector, hence the mutex. The thread ids are
    // compared with the UI thread's afterwards.
    ConvertFunction convert = [&](const pagevane::ConversionRequest& request) {
        const std::lock_guard lock(mutex);
        converterThreads.push_back(std::this_thread::get_id());
        pagevane::Outcome outcome = Converted(request);
        // Turns a check into a visible result: if the job asked for a trace, the rows would fail
        // and the "Success" text expected below would not appear.
        outcome.success = !request.options.trace;  // the window wants no trace on stdout
        return outcome;
    };
    // The job is built without a window. The rows are name, in folder and out folder; /s/ and /p/
    // need not exist, since the converter touches no file.
    CConversionJob job({{"a.tif", "/s/", "/p/"}, {"b.tif", "/s/", "/p/"}}, convert);
    // Received on this thread, as the window receives them.
    QList<JobLine> lines;
    // Naming this as the context makes Qt queue the worker's signal to the test's thread, so lines
    // is used on one thread only. takeLines() hands over whatever has gathered, which may be
    // several lines for one signal.
    connect(&job, &CConversionJob::linesWaiting, this, [&lines, &job] {
        for (const JobLine& line : job.takeLines()) {
            lines.append(line);
        }
    });
    QVariantList finished;
    connect(&job, &CConversionJob::finished, this, [&finished](int done, int counted, bool stopped) {
        finished = {done, counted, stopped};
    });

    job.start(DefaultThreadLauncher());
    // The poll runs the event loop that delivers the queued signals; a plain wait() here would
    // block this thread and leave them undelivered.
    QTRY_VERIFY(!finished.isEmpty());
    // The worker has ended after this, so converterThreads can be read below without the mutex.
    job.wait();

    QCOMPARE(converterThreads.size(), size_t(2));
    QVERIFY(converterThreads[0] != uiThread);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[1].row, 1);
    QCOMPARE(lines[1].text, QStringLiteral("b.pdf - Success"));
    QCOMPARE(lines[1].pdfPath, QStringLiteral("/p/b.pdf"));
    // Two done, two counted, not stopped.
    QCOMPARE(finished, (QVariantList{2, 2, false}));
}

void TestConversion::quickRowsReachTheLogInOrder()
{
    // Rows that end faster than the window takes them pile up between two
    // takes: none may be lost or come after the summary.
    constexpr int kRows = 200;
    QStringList names;
    QStringList expected;
    for (int i = 0; i < kRows; ++i) {
        // Padded to three digits: row 7 is p007.tif and its line p007.pdf.
        names.append(QStringLiteral("p%1.tif").arg(i, 3, 10, QLatin1Char('0')));
        expected.append(QStringLiteral("p%1.pdf - Success").arg(i, 3, 10, QLatin1Char('0')));
    }
    expected.append(QStringLiteral("Converted %1 of %1 files; 0 failed.").arg(kRows));
    listFiles(names);
    // Returns at once, so the worker produces lines far faster than a queued signal is handled.
    m_dlg->seams().convert = Converted;

    QVERIFY(convertAndWait());

    // Comparing the whole list catches a lost line, a doubled one, two in the wrong order and a
    // summary that came early.
    QCOMPARE(LogLines(*m_dlg), expected);
}

void TestConversion::aRunRestsTheListButtonsAndHoldsFocusOnStop()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif"});
    showAndActivate();
    // With the top row of two selected, removing and moving down have a row to work on, so those
    // buttons are enabled when the list is checked again after the run.
    qobject_cast<QTableView*>(m_dlg->control(CPagevaneDlg::kFileListName))->selectRow(0);
    const QList<const char*> resting = {CPagevaneDlg::kAddFilesName,  CPagevaneDlg::kAddFolderName,
                                        CPagevaneDlg::kClearListName, CPagevaneDlg::kRemoveName,
                                        CPagevaneDlg::kOutFolderName, CPagevaneDlg::kOptionsName,
                                        CPagevaneDlg::kMoveDownName,  CPagevaneDlg::kSortName};
    button(CPagevaneDlg::kConvertName)->setFocus();
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);

    // The button is pressed by key, not by mouse, because the test is about where the keyboard
    // focus goes once Convert is disabled under it.
    QTest::keyClick(button(CPagevaneDlg::kConvertName), Qt::Key_Space);
    QTRY_COMPARE(m_gate.entered(), 1);

    // Stop takes the focus. If it fell to another control, the next key press of the user would
    // act there in the middle of a run.
    QCOMPARE(QApplication::focusWidget(), stopButton());
    for (const char* name : resting) {
        QVERIFY2(!m_dlg->control(name)->isEnabled(), name);
    }
    QVERIFY(!checkBox(CPagevaneDlg::kCompactName)->isEnabled());
    // Reached another way than by its button, a resting handler does nothing.
    m_dlg->OnBnClickedClearList();
    m_dlg->OnBnClickedRemove();
    QCOMPARE(RowTexts(*m_dlg).size(), 2);

    m_gate.openFully();
    QVERIFY(finished.wait());
    // When the run ends Stop is disabled, and the focus goes back to the button the user started
    // from.
    QCOMPARE(QApplication::focusWidget(), button(CPagevaneDlg::kConvertName));
    for (const char* name : resting) {
        QVERIFY2(m_dlg->control(name)->isEnabled(), name);
    }
    QVERIFY(checkBox(CPagevaneDlg::kCompactName)->isEnabled());
    QVERIFY(!stopButton()->isEnabled());
}

void TestConversion::spaceMidRunDoesNotEmptyTheList_data()
{
    // The key travels as an int and is cast back in the test, which spares Qt::Key any
    // registration as a test data type.
    QTest::addColumn<int>("key");
    QTest::newRow("Space") << int(Qt::Key_Space);
    QTest::newRow("Enter") << int(Qt::Key_Return);
}

void TestConversion::spaceMidRunDoesNotEmptyTheList()
{
    QFETCH(int, key);
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif", "c.tif"});
    showAndActivate();
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);

    // The key lands on whatever has the focus now: Stop.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    m_gate.openFully();
    QVERIFY(finished.wait());

    // Three rows still listed, and no file done: the key stopped the run and did nothing else.
    QCOMPARE(RowTexts(*m_dlg).size(), 3);
    QCOMPARE(LogLines(*m_dlg), (QStringList{"Stopped after 0 of 3 files; 0 failed."}));
}

void TestConversion::focusFrameIsDrawn()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif"});
    showAndActivate();
    // The run is held for the whole test, since Stop is enabled only during one. cleanup() opens
    // the gate and lets the job end.
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);
    QCOMPARE(QApplication::focusWidget(), stopButton());

    // The style draws Stop differently with the focus than without it.
    const QImage focused = stopButton()->grab().toImage();
    // Moving the focus to the list leaves Stop enabled, so the focus is the difference between the
    // two pictures.
    m_dlg->control(CPagevaneDlg::kFileListName)->setFocus();
    QTRY_VERIFY(!stopButton()->hasFocus());
    const QImage unfocused = stopButton()->grab().toImage();
    QVERIFY(focused != unfocused);
}

void TestConversion::failedLinesMarkedAndFiltered()
{
    listFiles({"a.tif", "b.tif", "c.tif", "d.tif"});
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        // The second and fourth of four files fail, which lets the loop below tell the rows apart
        // by odd and even.
        return EndsWith(request, "b.tif") || EndsWith(request, "d.tif") ? Failed(request, "unable to open file.")
                                                                        : Converted(request);
    };
    QVERIFY(convertAndWait());

    // The inputs are not on disk: the engine's line names the input then.
    const QStringList all = {"a.pdf - Success", "b.tif \u2192 b.pdf - Error: unable to open file.", "c.pdf - Success",
                             "d.tif \u2192 d.pdf - Error: unable to open file.", "Converted 2 of 4 files; 2 failed."};
    QCOMPARE(LogLines(*m_dlg), all);
    const QAbstractItemModel* shown = log()->model();
    for (int row = 0; row < 4; ++row) {
        const bool failed = row % 2 == 1;
        // A failed line has a colour and an icon of its own; a plain success returns no colour at
        // all, so the view uses its default.
        QCOMPARE(shown->index(row, 0).data(Qt::ForegroundRole).isValid(), failed);
        QCOMPARE(!shown->index(row, 0).data(Qt::DecorationRole).value<QIcon>().isNull(), failed);
    }

    QCheckBox* errorsOnly = checkBox(CPagevaneDlg::kErrorsOnlyName);
    QVERIFY(errorsOnly);
    QCOMPARE(errorsOnly->text(), QStringLiteral("Show only &errors"));
    errorsOnly->click();
    // The summary stays in sight with the failures.
    QCOMPARE(LogLines(*m_dlg), (QStringList{all[1], all[3], all[4]}));
    errorsOnly->click();
    QCOMPARE(LogLines(*m_dlg), all);
}

void TestConversion::logFollowsUnlessScrolledUp()
{
    // Enough lines to scroll a log of a few lines' height.
    QStringList names;
    for (int i = 0; i < 40; ++i) {
        names.append(QStringLiteral("f%1.tif").arg(i, 2, 10, QLatin1Char('0')));
    }
    listFiles(names);
    m_dlg->seams().convert = Converted;
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QScrollBar* bar = log()->verticalScrollBar();
    // True when the last line lies wholly inside the visible area. The row count is read at each
    // call, because each run adds lines.
    const auto lastShown = [this] {
        const QModelIndex last = log()->model()->index(log()->model()->rowCount() - 1, 0);
        return log()->viewport()->rect().contains(log()->visualRect(last));
    };

    QVERIFY(convertAndWait());
    // The scroll range is worked out when the view lays itself out, which may be after the job has
    // ended, so this is polled. Without a range the rest of the test would pass for no reason.
    QTRY_VERIFY(bar->maximum() > 0);
    QTRY_VERIFY(lastShown());

    // Scrolled up: a new run still brings its lines into sight.
    bar->setValue(0);
    QVERIFY(convertAndWait());
    QTRY_VERIFY(lastShown());

    // Back at the end: it follows again.
    bar->setValue(bar->maximum());
    QVERIFY(convertAndWait());
    QTRY_VERIFY(lastShown());
    QCOMPARE(bar->value(), bar->maximum());
}

void TestConversion::noPdfViewerIsSaidInTheWindow()
{
    listFiles({"a.tif"});
    m_dlg->seams().convert = Converted;
    int asked = 0;
    m_dlg->seams().openDocument = [&asked](const QUrl&) {
        ++asked;
        // What the system's call returns when no program is set up for PDF files. The window must
        // then tell the user in its log, with the full path, since nothing else happens on the
        // screen.
        return false;
    };
    QVERIFY(convertAndWait());
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));

    const QPoint line = log()->visualRect(log()->model()->index(0, 0)).center();
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, {}, line);
    QTest::mouseDClick(log()->viewport(), Qt::LeftButton, {}, line);

    // One double-click asks once; the first click of the pair does not count as a request.
    QCOMPARE(asked, 1);
    QCOMPARE(LogLines(*m_dlg).last(),
             QStringLiteral("Cannot open %1: no PDF viewer is set up.").arg(path(QStringLiteral("a.pdf"))));
}

void TestConversion::compactBoxReachesTheOptions_data()
{
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("profile");
    QTest::newRow("off: classic") << false << int(pagevane::OutputProfile::Classic);
    QTest::newRow("on: compact") << true << int(pagevane::OutputProfile::Compact);
}

void TestConversion::compactBoxReachesTheOptions()
{
    QFETCH(bool, checked);
    QFETCH(int, profile);
    listFiles({"a.tif", "b.tif"});
    std::mutex mutex;
    QList<int> profiles;
    m_dlg->seams().convert = [&](const pagevane::ConversionRequest& request) {
        // The converter runs on the worker thread and the list is read on this one after the job
        // has ended.
        const std::lock_guard lock(mutex);
        profiles.append(int(request.options.profile));
        return Converted(request);
    };
    QCheckBox* compact = checkBox(CPagevaneDlg::kCompactName);
    QVERIFY(compact);
    QCOMPARE(compact->text(), QStringLiteral("Com&pact PDF"));
    compact->setChecked(checked);

    QVERIFY(convertAndWait());
    // Two files, so two entries: the setting applies to the whole run and not just to its first
    // row.
    QCOMPARE(profiles, (QList<int>{profile, profile}));
}

void TestConversion::progressBarDoesNotGrowTheWindow_data()
{
    QTest::addColumn<QSize>("size");  // empty: as it opens
    // A default QSize is invalid, which the test takes to mean that no resize is wanted.
    QTest::newRow("as it opens") << QSize();
    QTest::newRow("640x480") << QSize(640, 480);
    // The window's minimum size limits this request, which gives the tightest layout the window
    // allows and so the one where the bar is most likely to push.
    QTest::newRow("as small as it goes") << QSize(1, 1);
}

void TestConversion::progressBarDoesNotGrowTheWindow()
{
    QFETCH(QSize, size);
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif"});
    if (size.isValid()) {
        m_dlg->resize(size);
    }
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    // Lets pending layout work finish, so that the sizes taken next are the settled ones and a
    // late change is not blamed on the bar.
    QCoreApplication::processEvents();
    const QSize before = m_dlg->size();
    const QSize minimumBefore = m_dlg->minimumSizeHint();
    auto* progress = m_dlg->findChild<QProgressBar*>(QStringLiteral("progress"));

    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);
    QVERIFY(progress->isVisible());
    QCoreApplication::processEvents();

    QCOMPARE(m_dlg->size(), before);
    // The minimum is compared as well: a larger one would not show at a generous size but would
    // make a small window grow.
    QCOMPARE(m_dlg->minimumSizeHint(), minimumBefore);
    // Guards against the easy way to pass, a bar that keeps the window's size by having no width.
    QVERIFY(progress->width() > 0);
}

void TestConversion::severalFilesAtOnceStillLogInListOrder()
{
    // Earlier files take longer, so that they end last.
    constexpr int kRows = 8;
    QStringList names;
    QStringList expected;
    for (int i = 0; i < kRows; ++i) {
        names.append(QStringLiteral("f%1.tif").arg(i));
        expected.append(QStringLiteral("f%1.pdf - Success").arg(i));
    }
    expected.append(QStringLiteral("Converted %1 of %1 files; 0 failed.").arg(kRows));
    listFiles(names);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Overrides the single job that init() sets, so that several rows are in work together.
    m_dlg->seams().jobs = 4;
    m_dlg->seams().convert = [&](const pagevane::ConversionRequest& request) {
        // Takes the last character of the name as the row number: "f3" gives 3. This works for one
        // digit, so kRows must not go above 10.
        const int index = request.input.stem().string().back() - '0';
        // f0 sleeps 40 ms and f7 only 5 ms, which makes later rows tend to overtake earlier ones.
        // The sleep is outside the lock, or the calls would run one after another.
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * (kRows - index)));
        const std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        return Converted(request);
    };

    QVERIFY(convertAndWait());

    QCOMPARE(LogLines(*m_dlg), expected);
    // Shows that the rows really were shared among threads; on a single one the order in the log
    // would be no achievement.
    QVERIFY(threads.size() > 1);
}

void TestConversion::joinFollowsTheShownOrder()
{
    for (const char* name : {"p1.tif", "p2.tif", "p3.tif"}) {
        QVERIFY(WriteTestTiff(path(QString::fromLatin1(name))));
    }
    listFiles({"p1.tif", "p2.tif", "p3.tif"});
    // p3 moved to the top: the join writes it first.
    auto* list = qobject_cast<QTableView*>(m_dlg->control(CPagevaneDlg::kFileListName));
    list->selectRow(2);
    // The selection moves along with the row, so two calls carry p3 to the top: p1 p2 p3, then p1
    // p3 p2, then p3 p1 p2.
    m_dlg->OnBnClickedMoveUp();
    m_dlg->OnBnClickedMoveUp();
    checkBox(CPagevaneDlg::kJoinName)->setChecked(true);
    m_dlg->seams().getJoinFileName = [this](QWidget*, const QString&) { return path(QStringLiteral("book.pdf")); };

    QVERIFY(convertAndWait());

    QCOMPARE(LogLines(*m_dlg), (QStringList{"book.pdf - Success", "Joined 3 files (3 pages) into book.pdf."}));
    // The bookmarks, one a file, in the order written.
    const QByteArray pdf = ReadFileBytes(path(QStringLiteral("book.pdf")));
    const qsizetype p3 = pdf.indexOf("/Title (p3.tif)");
    const qsizetype p1 = pdf.indexOf("/Title (p1.tif)");
    const qsizetype p2 = pdf.indexOf("/Title (p2.tif)");
    // Positions in the file stand for the order of the bookmarks. p3 must be found, and the other
    // two must follow it; a missing title gives -1 and fails the comparison.
    QVERIFY(p3 >= 0 && p1 > p3 && p2 > p1);
    // The list itself has the same order, so the join follows what the user sees and not the order
    // in which files were added.
    QCOMPARE(m_dlg->fileList()->paths(), (QStringList{path("p3.tif"), path("p1.tif"), path("p2.tif")}));
}

void TestConversion::joinDialogRules()
{
    QCheckBox* compact = checkBox(CPagevaneDlg::kCompactName);
    QCheckBox* join = checkBox(CPagevaneDlg::kJoinName);
    // A known starting point: unticked by the user, so that the tick that Join shows and takes
    // away again can be told from the user's own choice.
    compact->setChecked(false);
    int asked = 0;
    QString startedIn;
    QString answer = path(QStringLiteral("sub/book"));  // no extension
    m_dlg->seams().getJoinFileName = [&](QWidget*, const QString& startIn) {
        ++asked;
        startedIn = startIn;
        return answer;
    };

    // Join ticked: Compact shows ticked and cannot be changed; unticked, the
    // box is the user's again.
    join->setChecked(true);
    QVERIFY(compact->isChecked());
    QVERIFY(!compact->isEnabled());
    join->setChecked(false);
    QVERIFY(!compact->isChecked());
    QVERIFY(compact->isEnabled());
    join->setChecked(true);

    // An empty list: refused before any name is asked for.
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QCOMPARE(asked, 0);
    QCOMPARE(m_dlg->statusText(), QStringLiteral("Add TIFF files or a folder first."));

    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("sub")));
    QVERIFY(WriteTestTiff(path(QStringLiteral("sub/a.tif")), 2));
    QVERIFY(WriteTestTiff(path(QStringLiteral("b.tif")), 3));
    listFiles({"sub/a.tif", "b.tif"});
    QVERIFY(convertAndWait());

    // The dialog opens beside the first listed file; ".pdf" is added.
    QCOMPARE(asked, 1);
    // From two folders: named for the first file.
    QCOMPARE(startedIn, path(QStringLiteral("sub/a.pdf")));
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("sub/book.pdf"))));
    // The name as typed must not exist as well: the extension is added before writing, not by a
    // rename or a second copy.
    QVERIFY(!QFile::exists(path(QStringLiteral("sub/book"))));
    // Two pages of sub/a.tif and three of b.tif make the five in the summary.
    QCOMPARE(LogLines(*m_dlg), (QStringList{"book.pdf - Success", "Joined 2 files (5 pages) into book.pdf."}));

    // A name with its own extension is taken as it is.
    answer = path(QStringLiteral("book.v2"));
    QVERIFY(convertAndWait());
    QVERIFY(StartsWithPdfHeader(path(QStringLiteral("book.v2"))));
}

void TestConversion::stopEndsALargeFileWithinAPage()
{
    // Many pages through the engine itself; the test holds the first page's
    // callback until Stop is pressed.
    constexpr int kPages = 40;
    QVERIFY(WriteTestTiff(path(QStringLiteral("big.tif")), kPages));
    listFiles({"big.tif"});
    // Shared pointers, because the converter is stored in the window and lives longer than this
    // function's locals.
    auto written = std::make_shared<std::atomic<std::uint32_t>>(0);
    auto firstPage = std::make_shared<std::atomic<bool>>(false);
    m_dlg->seams().convert = [written, firstPage](const pagevane::ConversionRequest& given) {
        pagevane::ConversionRequest request = given;
        // given is held by reference, which is allowed because convertFile() below runs and
        // returns while the call that owns it is still active.
        request.options.onPage = [written, firstPage, &given](std::uint32_t page, std::uint32_t pages,
                                                              std::uint64_t bytes) {
            // Passed on to the window's own callback first, so that the row and the bar show page
            // 1 while the worker is held here.
            given.options.onPage(page, pages, bytes);
            written->store(page);
            if (page == 1) {
                firstPage->store(true);
                // A deadline, so that a Stop that does not arrive makes the test fail after ten
                // seconds instead of hanging it.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!given.options.cancel->load() && std::chrono::steady_clock::now() < until) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
        };
        return pagevane::convertFile(request);
    };
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_VERIFY(firstPage->load());
    // The row and the bar show the page reached.
    QTRY_COMPARE(m_dlg->fileList()->index(0, FileListModel::kStatusColumn).data().toString(),
                 QStringLiteral("converting 1 of 40 pages"));
    auto* progress = m_dlg->findChild<QProgressBar*>(QStringLiteral("progress"));
    // Its pages, once the first has told their count.
    QCOMPARE(progress->maximum(), kPages);
    QCOMPARE(progress->value(), 1);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    QVERIFY(finished.wait());

    // Ended at the next page, cancelled: no PDF, no temporary file left.
    QVERIFY(written->load() < 3);
    QCOMPARE(LogLines(*m_dlg), QStringList{"Stopped after 0 of 1 files; 0 failed."});
    // Hidden files are listed too, so that a temporary file of either kind would show. The
    // settings are not there because the window has not been closed.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{"big.tif"});
}

void TestConversion::aRowSaysWhichPageIsRecognised()
{
    // The engine tells when a page waits for its words and when its image
    // is written; the test holds the third page's recognition.
    QVERIFY(WriteTestTiff(path(QStringLiteral("scan.tif")), 4));
    listFiles({"scan.tif"});
    auto held = std::make_shared<std::atomic<bool>>(false);
    auto release = std::make_shared<std::atomic<bool>>(false);
    m_dlg->seams().convert = [held, release](const pagevane::ConversionRequest& given) {
        // The window's callbacks are called by hand, which gives full control over the timing: two
        // of four pages written, then page 3 waiting for its words.
        given.options.onPage(0, 4, 0);
        given.options.onPage(1, 4, 0);
        given.options.onPage(2, 4, 0);
        given.options.onStage(3, 4, pagevane::PageStage::Text);
        // The two flags form a handshake in two steps. held tells the test that the Text stage was
        // reported, and release lets the worker go on to Image. Then held falls, and the worker
        // waits until release falls too. Each status therefore stays in place while the test looks
        // for it. Both loops share one deadline of ten seconds.
        held->store(true);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release->load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        given.options.onStage(3, 4, pagevane::PageStage::Image);
        held->store(false);
        while (release->load() && std::chrono::steady_clock::now() < until) {
            std::this_thread::yield();
        }
        // Ends with a real conversion of the file, so that the row finishes with a true outcome.
        return pagevane::convertFile(given);
    };
    const auto status = [this] { return m_dlg->fileList()->index(0, FileListModel::kStatusColumn).data().toString(); };
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_VERIFY(held->load());
    QTRY_COMPARE(status(), QStringLiteral("recognising 3 of 4 pages"));
    release->store(true);
    QTRY_VERIFY(!held->load());
    // Its image being written: back to the pages written.
    QTRY_COMPARE(status(), QStringLiteral("converting 2 of 4 pages"));
    release->store(false);
    QVERIFY(finished.wait());
    QCOMPARE(status(), QStringLiteral("Success"));
}

void TestConversion::pageEditsReachRowsAndJoinsAlike()
{
    QVERIFY(WriteTestTiff(path(QStringLiteral("two.tif")), 2));
    listFiles({"a.tif", "two.tif"});
    pagevane::PageEdits edits;
    // One entry a page: the first is kept and turned by one step, the second is left out. The
    // Pages column puts this as "1 of 2 pages, 1 turned".
    edits.pages = {{true, 1}, {false, 0}};
    m_dlg->fileList()->setEditsAt(1, edits);
    // The row tells what its PDF will hold, once its pages are counted.
    QTRY_COMPARE(m_dlg->fileList()->index(1, FileListModel::kPagesColumn).data().toString(),
                 QStringLiteral("1 of 2 pages, 1 turned"));
    std::mutex mutex;
    std::vector<pagevane::ConversionRequest> seen;
    m_dlg->seams().convert = [&](const pagevane::ConversionRequest& request) {
        const std::lock_guard lock(mutex);
        seen.push_back(request);
        return Converted(request);
    };
    QVERIFY(convertAndWait());
    checkBox(CPagevaneDlg::kJoinName)->setChecked(true);
    m_dlg->seams().getJoinFileName = [this](QWidget*, const QString&) { return path(QStringLiteral("all.pdf")); };
    QVERIFY(convertAndWait());

    // Two requests from the run by rows and a single one from the join.
    QCOMPARE(seen.size(), size_t(3));
    // Sorted by input so that the checks do not depend on which row was converted first. The join
    // is third and stays out of the sort.
    std::sort(seen.begin(), seen.begin() + 2, [](const auto& a, const auto& b) { return a.input < b.input; });
    // a.tif was not edited, so its request has no edits at all, not a set that changes nothing.
    QVERIFY(!seen[0].edits);
    QVERIFY(seen[1].edits && *seen[1].edits == edits);
    // A join: each input with its own, in list order.
    QCOMPARE(seen[2].joinedEdits.size(), size_t(2));
    QVERIFY(!seen[2].joinedEdits[0]);
    QVERIFY(seen[2].joinedEdits[1] && *seen[2].joinedEdits[1] == edits);
}

void TestConversion::optionsReachRowsAndJoinsAlike()
{
    // A value in each field that the checks below look at, so that one forgotten on the way to the
    // engine would show. No profile is set here, though the requests must come out as Compact.
    pagevane::ConversionJob chosen;
    chosen.options.paper = pagevane::parsePaper("A4");
    chosen.options.fitFill = true;
    chosen.options.pdfa = true;
    chosen.options.title = "Le titre";
    chosen.options.author = "Auteur";
    chosen.options.subject = "Sujet";
    chosen.options.keywords = "k1, k2";
    chosen.options.ocr = true;
    chosen.options.ocrLanguages = "eng+deu";
    chosen.options.sidecar = true;
    m_dlg->seams().editOptions = [&chosen](QWidget*, pagevane::ConversionJob& job) {
        // What the dialog does on OK: it fills the job it was given and returns true.
        job = chosen;
        return true;
    };
    m_dlg->OnBnClickedOptions();
    listFiles({"a.tif", "b.tif"});
    std::mutex mutex;
    std::vector<pagevane::ConversionOptions> seen;
    m_dlg->seams().convert = [&](const pagevane::ConversionRequest& request) {
        const std::lock_guard lock(mutex);
        seen.push_back(request.options);
        return Converted(request);
    };
    QVERIFY(convertAndWait());
    checkBox(CPagevaneDlg::kJoinName)->setChecked(true);
    m_dlg->seams().getJoinFileName = [this](QWidget*, const QString&) { return path(QStringLiteral("all.pdf")); };
    QVERIFY(convertAndWait());

    // Two rows and one join, checked alike by the same loop.
    QCOMPARE(seen.size(), size_t(3));
    for (const pagevane::ConversionOptions& options : seen) {
        QCOMPARE(int(options.profile), int(pagevane::OutputProfile::Compact));
        QVERIFY(options.paper.has_value());
        // A4 in points: 210 mm / 25.4 * 72 = 595.28 and 297 mm / 25.4 * 72 = 841.89. The values
        // are not whole, hence the tolerance.
        QVERIFY(std::abs(options.paper->width - 595.28) < 0.01 && std::abs(options.paper->height - 841.89) < 0.01);
        QVERIFY(options.fitFill);
        QVERIFY(options.pdfa);
        QCOMPARE(options.title, std::string("Le titre"));
        QCOMPARE(options.author, std::string("Auteur"));
        QCOMPARE(options.subject, std::string("Sujet"));
        QCOMPARE(options.keywords, std::string("k1, k2"));
        QVERIFY(options.ocr);
        QCOMPARE(options.ocrLanguages, std::string("eng+deu"));
        QVERIFY(options.sidecar);
        QVERIFY(!options.trace);
    }
}

void TestConversion::everyOptionGetsTheEnginesVerdict_data()
{
    QTest::addColumn<QString>("option");  // the Options dialog's control
    QTest::addColumn<bool>("compact");
    // Eight options, each with the Compact box off and on, give sixteen rows. The names are the
    // object names of the dialog's controls.
    for (const char* option : {"paper", "title", "author", "subject", "keywords", "pdfa", "bilevelG4", "ocr"}) {
        for (const bool compact : {false, true}) {
            QTest::addRow("%s, %s", option, compact ? "compact" : "classic") << QString::fromLatin1(option) << compact;
        }
    }
}

void TestConversion::everyOptionGetsTheEnginesVerdict()
{
    QFETCH(QString, option);
    QFETCH(bool, compact);
    // The option is set at its control in the real dialog; the window's
    // Convert must then start exactly when the engine's check passes.
    pagevane::ConversionJob edited;
    m_dlg->seams().editOptions = [&](QWidget*, pagevane::ConversionJob& job) {
        // The real dialog is built but not shown. Its control is changed by code and dialog.job()
        // then collects the result, so the path from control to job is tested along with the
        // window.
        COptionsDlg dialog(job);
        QWidget* control = dialog.findChild<QWidget*>(option);
        // The kind of control decides what setting it means: choose A4, type a letter or tick the
        // box. A name that matches none of them acts like Cancel and leaves the job as it was.
        if (auto* combo = qobject_cast<QComboBox*>(control)) {
            combo->setCurrentIndex(combo->findData(QStringLiteral("A4")));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            edit->setText(QStringLiteral("x"));
        } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
            box->setChecked(true);
        } else {
            return false;
        }
        job = dialog.job();
        edited = job;
        return true;
    };
    m_dlg->OnBnClickedOptions();
    // Set after the options, so that the box has the value of this row whatever the dialog did to
    // it.
    checkBox(CPagevaneDlg::kCompactName)->setChecked(compact);
    listFiles({"a.tif"});
    std::atomic<int> converted{0};
    m_dlg->seams().convert = [&converted](const pagevane::ConversionRequest& request) {
        ++converted;
        return Converted(request);
    };
    // The job as the window should put it together: the dialog's result with the profile taken
    // from the box. The engine's own check of it is the yardstick, so no list of forbidden
    // combinations is kept here.
    pagevane::ConversionJob expected = edited;
    expected.options.profile = compact ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
    const std::vector<pagevane::JobProblem> problems = pagevane::checkJob(expected);

    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    // A quick job may already have reported its end, so either sign counts as started.
    const bool started = m_dlg->isJobRunning() || finished.count() > 0;
    QCOMPARE(started, problems.empty());
    if (started) {
        // wait() waits for a further signal, so it must be skipped when the one signal has already
        // come.
        QVERIFY(finished.count() > 0 || finished.wait());
        QCOMPARE(converted.load(), 1);
        return;
    }
    QVERIFY(m_dlg->statusText().startsWith(QStringLiteral("Not started: ")));
    QCOMPARE(converted.load(), 0);
    // An unticked box beside options that need it says which.
    auto* needed = qobject_cast<QLabel*>(m_dlg->control(CPagevaneDlg::kCompactNeededName));
    const bool needsCompact = std::any_of(problems.begin(), problems.end(), [](const pagevane::JobProblem& p) {
        return p.kind == pagevane::JobProblemKind::NeedsCompact;
    });
    // isHidden() and not isVisible(): the window is not shown in this test, so isVisible() would
    // be false for the label in any case.
    QCOMPARE(!needed->isHidden(), needsCompact);
}

void TestConversion::statusColumnFollowsTheRun()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif"});
    const auto status = [this](int row) {
        return m_dlg->fileList()->index(row, FileListModel::kStatusColumn).data().toString();
    };
    // Before a run the column is empty, not "waiting".
    QCOMPARE(status(0), QString());
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);
    // b.tif cannot begin while the gate holds a.tif, as the window runs one file at a time here.
    QCOMPARE(status(1), QStringLiteral("waiting"));
    QTRY_COMPARE(status(0), QStringLiteral("converting"));
    m_gate.openFully();
    QVERIFY(finished.wait());
    QCOMPARE(status(0), QStringLiteral("Success"));
    QCOMPARE(status(1), QStringLiteral("Success"));
}

// Pages salvaged before an unreadable directory, or a folder not synced:
// a Success the row and the line mark as a warning, not a plain success.
void TestConversion::successWithAReservationIsAWarning()
{
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        pagevane::Outcome outcome = Converted(request);
        // success stays true and the reservation travels in a field of its own. The log adds it in
        // parentheses after "Success", while the row's short status becomes "Warnings".
        outcome.warning = "1 of 2+ pages; directory 1 unreadable";
        return outcome;
    };
    listFiles({"a.tif"});
    QVERIFY(convertAndWait());
    QCOMPARE(m_dlg->fileList()->index(0, FileListModel::kStatusColumn).data().toString(), QStringLiteral("Warnings"));
    const QModelIndex line = log()->model()->index(0, 0);
    QCOMPARE(line.data().toString(), QStringLiteral("a.pdf - Success (1 of 2+ pages; directory 1 unreadable)"));
    // The icon sets the line apart from a plain success, which has none.
    QVERIFY(!line.data(Qt::DecorationRole).value<QIcon>().isNull());
}

namespace {

// Runs the next popup menu's action of that text, as a click would.
void ChooseFromNextMenu(QObject* context, const QString& text)
{
    // Must be called before the menu is opened. The menu runs an event loop of its own until it
    // closes, so the code after that call would come too late; the timer fires inside that loop.
    QTimer::singleShot(0, context, [text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            return;
        }
        for (QAction* action : menu->actions()) {
            // The text is compared with its '&' for the shortcut. A disabled action is passed
            // over, as a click on it would do nothing.
            if (action->text() == text && action->isEnabled()) {
                // Closed before the action runs, as after a click, so that the action finds no
                // popup in its way.
                menu->close();
                action->trigger();
                return;
            }
        }
        // No such action: the menu is closed all the same, or the test would hang in the menu's
        // loop. The caller's next check then fails.
        menu->close();
    });
}

}  // namespace

void TestConversion::contextMenusAndKeysReachThePdf()
{
    listFiles({"a.tif", "b.tif"});
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        if (EndsWith(request, "b.tif")) {
            return Failed(request, "unable to open file.");
        }
        pagevane::Outcome outcome = Converted(request);
        outcome.messages = {{pagevane::TiffMessageKind::Warning, "TIFFReadDirectory", "Unknown field 65000"}};
        return outcome;
    };
    QList<QUrl> opened;
    m_dlg->seams().openDocument = [&opened](const QUrl& document) {
        opened.append(document);
        return true;
    };
    QVERIFY(convertAndWait());
    showAndActivate();
    const QUrl pdf = QUrl::fromLocalFile(path(QStringLiteral("a.pdf")));

    // A converted line with warnings: marked, not as a failure.
    const QModelIndex warned = log()->model()->index(0, 0);
    QVERIFY(!warned.data(Qt::DecorationRole).value<QIcon>().isNull());
    // A warning keeps the normal text colour; the colour is for failures. The icon alone marks it.
    QVERIFY(!warned.data(Qt::ForegroundRole).isValid());
    QCOMPARE(m_dlg->fileList()->index(0, FileListModel::kStatusColumn).data().toString(), QStringLiteral("Warnings"));

    // Enter on a log line, Enter and a double-click on a row.
    log()->setFocus();
    log()->setCurrentIndex(warned);
    QTest::keyClick(log(), Qt::Key_Return);
    auto* list = qobject_cast<QTableView*>(m_dlg->control(CPagevaneDlg::kFileListName));
    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_Return);
    list->setCurrentIndex(list->model()->index(1, 0));
    QTest::keyClick(list, Qt::Key_Return);  // failed: no PDF to open
    const QPoint cell = list->visualRect(list->model()->index(0, 0)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell);
    // Three openings of the same PDF: Enter on the log line, Enter on the row and the
    // double-click. Enter on the failed row added none.
    QCOMPARE(opened, (QList<QUrl>{pdf, pdf, pdf}));

    // The row's menu: "Show in folder", then "Move down".
    ChooseFromNextMenu(this, QStringLiteral("Show in &folder"));
    emit list->customContextMenuRequested(cell);
    // So far selectInFolder has not been replaced, and the folder itself is opened.
    QCOMPARE(opened.last(), QUrl::fromLocalFile(m_dir->path()));
    // Where the file manager can select the PDF (Explorer), its folder is not
    // opened besides.
    QStringList selected;
    m_dlg->seams().selectInFolder = [&selected](const QString& file) {
        selected.append(file);
        // Returning true says that the file manager took the request, which must keep the window
        // from opening the folder as well.
        return true;
    };
    const qsizetype openedBefore = opened.size();
    ChooseFromNextMenu(this, QStringLiteral("Show in &folder"));
    emit list->customContextMenuRequested(cell);
    QCOMPARE(selected, QStringList{path("a.pdf")});
    QCOMPARE(opened.size(), openedBefore);
    ChooseFromNextMenu(this, QStringLiteral("Move &down"));
    emit list->customContextMenuRequested(cell);
    // cell is in the top row, so a.tif moves below b.tif. The step comes last for the list because
    // it changes which file the top row holds.
    QCOMPARE(m_dlg->fileList()->paths(), (QStringList{path("b.tif"), path("a.tif")}));

    // The log's menu: Copy all, Save log as.
    const QPoint line = log()->visualRect(warned).center();
    ChooseFromNextMenu(this, QStringLiteral("Copy &all"));
    emit log()->customContextMenuRequested(line);
    // The text ends with a line break as well. Clipboard and saved file are both compared with it,
    // so the two menu entries must give the same text.
    const QString all = LogLines(*m_dlg).join(u'\n') + u'\n';
    QCOMPARE(QGuiApplication::clipboard()->text(), all);
    m_dlg->seams().getLogFileName = [this](QWidget*) { return path(QStringLiteral("log.txt")); };
    ChooseFromNextMenu(this, QStringLiteral("&Save log as..."));
    emit log()->customContextMenuRequested(line);
    QCOMPARE(QString::fromUtf8(ReadFileBytes(path(QStringLiteral("log.txt")))), all);
}

void TestConversion::longLogLinesShowWholeAndFilterKeepsPlace()
{
    QStringList names;
    for (int i = 0; i < 60; ++i) {
        names.append(QStringLiteral("f%1.tif").arg(i, 2, 10, QLatin1Char('0')));
    }
    listFiles(names);
    m_dlg->seams().convert = [](const pagevane::ConversionRequest& request) {
        const std::string name = request.input.filename().string();
        // The second digit of the number decides: f00 and f02 fail with 300 letters of text, f01
        // and f03 succeed. Half of the 60 lines are thus hidden by the filter.
        return (name[2] - '0') % 2 == 0 ? Failed(request, std::string(300, 'x').c_str())
                                                              : Converted(request);
    };
    m_dlg->resize(640, 480);
    showAndActivate();
    QVERIFY(convertAndWait());

    // A failed line longer than the log is wide: its whole text as tooltip.
    const QModelIndex failed = log()->model()->index(0, 0);
    QVERIFY(failed.data().toString().endsWith(QString(300, u'x')));
    const QRect rect = log()->visualRect(failed);
    // The event a resting mouse would cause, sent by hand at the middle of the line, so that the
    // test does not depend on the pointer or on the tooltip delay.
    QHelpEvent help(QEvent::ToolTip, rect.center(), log()->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(log()->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), failed.data().toString());
    QToolTip::hideText();

    // Filtered and back: the line at the top stays at the top.
    log()->scrollTo(log()->model()->index(31, 0), QAbstractItemView::PositionAtTop);
    const QString top = log()->indexAt(QPoint(1, 1)).data().toString();
    checkBox(CPagevaneDlg::kErrorsOnlyName)->click();
    checkBox(CPagevaneDlg::kErrorsOnlyName)->click();
    QCOMPARE(log()->indexAt(QPoint(1, 1)).data().toString(), top);
}

void TestConversion::aFileListedTwiceIsConvertedOnce()
{
    // One file by two spellings of its folder: the engine's line says why
    // the second is passed over, as the command line's does.
    QVERIFY(WriteTestTiff(path(QStringLiteral("a.tif"))));
    // The texts of the two paths differ, so the list takes both, as the next line checks. Only the
    // run finds out that they are one file.
    listFiles({"a.tif", "./a.tif"});
    QCOMPARE(m_dlg->fileList()->rowCount(), 2);
    QVERIFY(convertAndWait());
    // The repeat is passed over, not failed: it names the first listing, and the summary counts no
    // failure.
    QCOMPARE(LogLines(*m_dlg), (QStringList{"a.pdf - Success",
                                            "a.tif \u2192 a.pdf - Skipped: listed twice (first as " + path("a.tif") + ")",
                                            "Converted 2 of 2 files; 0 failed."}));
}

void TestConversion::allSkippedSaysSo()
{
    for (const char* name : {"a", "b"}) {
        QVERIFY(WriteTestTiff(path(QStringLiteral("%1.tif").arg(QLatin1String(name)))));
    }
    // PDFs written after their TIFFs (or in the same tick): up to date.
    for (const char* name : {"a", "b"}) {
        QVERIFY(WriteTextFile(path(QStringLiteral("%1.pdf").arg(QLatin1String(name))), "%PDF-1.4\n"));
    }
    m_dlg->seams().editOptions = [](QWidget*, pagevane::ConversionJob& job) {
        job.skipExisting = true;
        return true;
    };
    m_dlg->OnBnClickedOptions();
    listFiles({"a.tif", "b.tif"});
    // Would report "Success" for any file it was given, so a "Skipped" line shows that the
    // decision was made before the converter was called.
    m_dlg->seams().convert = Converted;
    QVERIFY(convertAndWait());
    QCOMPARE(LogLines(*m_dlg), (QStringList{"a.pdf - Skipped", "b.pdf - Skipped",
                                            "Converted 0 of 2 files; 2 skipped (up to date)."}));
    QCOMPARE(m_dlg->statusText(), QStringLiteral("Converted 0 of 2 files; 2 skipped (up to date)."));
    QCOMPARE(m_dlg->fileList()->index(1, FileListModel::kStatusColumn).data().toString(), QStringLiteral("Skipped"));
}

void TestConversion::aRowShowsItsOutcomeBeforeTheRowsAbove()
{
    // Two at once: the first is held, the second ends at once.
    m_dlg->seams().jobs = 2;
    listFiles({"a.tif", "b.tif"});
    std::atomic<bool> release{false};
    m_dlg->seams().convert = [&release](const pagevane::ConversionRequest& request) {
        while (EndsWith(request, "a.tif") && !release.load() &&
               !(request.options.cancel && request.options.cancel->load())) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return Converted(request);
    };
    const auto status = [this](int row) {
        return m_dlg->fileList()->index(row, FileListModel::kStatusColumn).data().toString();
    };
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    // The row shows its outcome as soon as there is one. The log is stricter: b.pdf's line is kept
    // back until a.tif's has been written.
    QTRY_COMPARE(status(1), QStringLiteral("Success"));
    QCOMPARE(status(0), QStringLiteral("converting"));
    // The log keeps list order: nothing before a.tif's line.
    QVERIFY(LogLines(*m_dlg).filter(QStringLiteral("b.pdf")).isEmpty());
    release.store(true);
    QVERIFY(finished.wait());
    // Once a.tif is let go, both lines appear in list order, although b.tif ended first.
    QCOMPARE(LogLines(*m_dlg).mid(0, 2), (QStringList{"a.pdf - Success", "b.pdf - Success"}));
}

void TestConversion::stoppedRowsSayStopped()
{
    m_dlg->seams().convert = m_gate.converter();
    listFiles({"a.tif", "b.tif", "c.tif"});
    QSignalSpy finished(m_dlg.get(), &CPagevaneDlg::jobFinished);
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QTRY_COMPARE(m_gate.entered(), 1);
    // One permit: a.tif finishes and b.tif is held at the gate, so Stop finds one file done, one
    // in work and one untouched.
    m_gate.releaseOne();
    QTRY_COMPARE(m_gate.entered(), 2);
    QTest::mouseClick(stopButton(), Qt::LeftButton);
    QVERIFY(finished.wait());
    QStringList statuses;
    for (int row = 0; row < 3; ++row) {
        statuses.append(m_dlg->fileList()->index(row, FileListModel::kStatusColumn).data().toString());
    }
    // Done, stopped midway, never started.
    QCOMPARE(statuses, (QStringList{"Success", "Stopped", "Stopped"}));
}

void TestConversion::aFailedJoinMarksOnlyItsBadInputs()
{
    struct Case {
        const char* name;
        QStringList bad;
        QStringList statuses;
    };
    const Case cases[] = {
        {"one bad input", {"b.tif"}, {"", "Error", ""}},
        {"two bad inputs of three", {"a.tif", "c.tif"}, {"Error", "", "Error"}},
    };
    for (const Case& c : cases) {
        // The address tells the first case from the rest. init() has already run for that one; the
        // later ones need a new window, since rows and statuses remain from the case before.
        if (&c != cases) {  // a fresh window for each case
            cleanup();
            init();
        }
        listFiles({"a.tif", "b.tif", "c.tif"});
        checkBox(CPagevaneDlg::kJoinName)->setChecked(true);
        m_dlg->seams().getJoinFileName = [this](QWidget*, const QString&) { return path(QStringLiteral("all.pdf")); };
        std::string title;
        m_dlg->seams().convert = [this, &title, &c](const pagevane::ConversionRequest& request) {
            // A join calls the converter once for all its inputs, so one variable is enough. The
            // request is read here because the window fills in the title when it has none.
            title = request.options.title;
            pagevane::Outcome outcome = Failed(request, "unable to open file.");
            for (const QString& name : c.bad) {
                pagevane::InputFailure failure;
                failure.input = ToFsPath(path(name));
                failure.errorText = "unable to open file.";
                outcome.failedInputs.push_back(failure);
            }
            // The first bad input is also given in the field for a single one, beside the full
            // list. Case two shows that the window marks from the list: c.tif is marked besides
            // a.tif.
            outcome.failedInput = outcome.failedInputs.front().input;
            return outcome;
        };
        QVERIFY2(convertAndWait(), c.name);
        QStringList statuses;
        for (int row = 0; row < 3; ++row) {
            statuses.append(m_dlg->fileList()->index(row, FileListModel::kStatusColumn).data().toString());
        }
        // The good inputs have an empty status: the PDF was not written, so "Success" would be
        // untrue, but they are not to blame either.
        QCOMPARE(statuses, c.statuses);
        QCOMPARE(LogLines(*m_dlg).last(), QStringLiteral("The joined PDF of 3 files, all.pdf, was not written."));
        // The document is called what its file is when no title is set.
        QCOMPARE(title, std::string("all"));
    }
}

void TestConversion::joinNamesAreCheckedBeforeAnything()
{
    QVERIFY(WriteTextFile(path(QStringLiteral("notes.txt")), "keep me"));
    QVERIFY(WriteTextFile(path(QStringLiteral("old.pdf")), "%PDF-1.4\n"));
    listFiles({"a.tif", "b.tif"});
    checkBox(CPagevaneDlg::kJoinName)->setChecked(true);
    QString proposed;
    QString answer;
    m_dlg->seams().getJoinFileName = [&](QWidget*, const QString& offered) {
        proposed = offered;
        return answer;
    };
    int askedToReplace = 0;
    bool replace = false;
    m_dlg->seams().confirmReplace = [&](QWidget*, const QString&) {
        ++askedToReplace;
        return replace;
    };
    std::atomic<int> converted{0};
    m_dlg->seams().convert = [&converted](const pagevane::ConversionRequest& request) {
        ++converted;
        return Converted(request);
    };
    // The status decides how a case is run. With null the conversion starts and is waited for.
    // With a text the click must start nothing and leave that text, and with an empty text it must
    // start nothing and the status is not compared. asked is a running total over the cases: 0, 0,
    // 1, 2.
    struct Case {
        const char* answer;
        bool replace;
        const char* status;  // empty: the run started
        int asked;           // replacing asked about, so far
    };
    const Case cases[] = {
        {"a.tif", false, "Not started: a.tif is one of the listed files.", 0},
        {"notes.txt", false, "Not started: notes.txt is not a PDF: a join does not replace it.", 0},
        {"old.pdf", false, "", 1},  // declined: nothing starts, nothing said
        {"old.pdf", true, nullptr, 2},
    };
    for (const Case& c : cases) {
        answer = path(QString::fromLatin1(c.answer));
        replace = c.replace;
        const int before = converted.load();
        if (c.status) {
            // A refusal is decided within the click, so its effects can be checked straight away.
            QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
            QVERIFY(!m_dlg->isJobRunning());
            QCOMPARE(converted.load(), before);
            if (*c.status) {
                QCOMPARE(m_dlg->statusText(), QString::fromLatin1(c.status));
            }
        } else {
            QVERIFY(convertAndWait());
            // One call for the whole join, counted from the value before the click.
            QCOMPARE(converted.load(), before + 1);
        }
        // The two refused names do not lead to a question: a listed input and a file that is no
        // PDF are turned down before replacing is offered.
        QCOMPARE(askedToReplace, c.asked);
    }
    // Both files come from one folder: the join is named for it, beside them.
    QCOMPARE(proposed, path(QDir(m_dir->path()).dirName() + QStringLiteral(".pdf")));
    QCOMPARE(ReadFileBytes(path(QStringLiteral("notes.txt"))), QByteArray("keep me"));
}

void TestConversion::statusLineSaysWhatTheLastActionDid()
{
    m_dlg->seams().convert = Converted;
    QTest::mouseClick(button(CPagevaneDlg::kConvertName), Qt::LeftButton);
    QCOMPARE(m_dlg->statusText(), QStringLiteral("Add TIFF files or a folder first."));
    listFiles({"a.tif", "b.tif"});
    // listFiles() adds the rows one by one, and the line tells about the last call alone, so it
    // says 1 and not 2.
    QCOMPARE(m_dlg->statusText(), QStringLiteral("1 file(s) added."));
    QVERIFY(convertAndWait());
    QCOMPARE(m_dlg->statusText(), QStringLiteral("Converted 2 of 2 files; 0 failed."));
}

void TestConversion::namesThatAreNotUtf8KeepTheirBytes_data()
{
    QTest::addColumn<QString>("route");
    // The ways a path can enter the window. Some deliver the name with its bytes already lost,
    // others with the bytes intact, and the rows must come out the same.
    for (const char* route : {"folder scan", "file dialog", "drop", "command line", "restored list"}) {
        QTest::newRow(route) << QString::fromLatin1(route);
    }
}

void TestConversion::namesThatAreNotUtf8KeepTheirBytes()
{
    QFETCH(QString, route);
    // "relevé.tif" in a folder "boîte", both in Latin-1 as an old archive
    // holds them: not valid UTF-8.
    const std::string folderBytes = NarrowPath(m_dir->path()) + "/bo\xEEte";
    const std::string tiffBytes = folderBytes + "/relev\xE9.tif";
    QVERIFY(std::filesystem::create_directory(folderBytes));
    // Qt's own removal reads the names as Qt does, and misses them.
    const auto removeFolder = qScopeGuard([&folderBytes] {
        std::error_code error;
        std::filesystem::remove_all(folderBytes, error);
    });
    QVERIFY(WriteTestTiff(WidePath(tiffBytes), 2));
    // How Qt's dialogs and argument list read such names: U+FFFD a byte.
    const auto asQtReadsIt = [](const std::string& bytes) {
        // The conversion loses information: 0xE9 becomes U+FFFD, as any other stray byte would.
        // The window has to find the real name again by looking into the folder.
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    };

    if (route == QStringLiteral("folder scan")) {
        m_dlg->seams().browseForFolder = [&](const QString&, QWidget*) { return asQtReadsIt(folderBytes); };
        m_dlg->OnBnClickedAddFolder();
    } else if (route == QStringLiteral("file dialog")) {
        m_dlg->seams().getOpenFileNames = [&](QWidget*, const QString&) { return QStringList{asQtReadsIt(tiffBytes)}; };
        m_dlg->OnBnClickedAddFiles();
    } else if (route == QStringLiteral("drop")) {
        // A file manager's drop: a URI list, the bytes escaped.
        QMimeData mime;
        mime.setData(QStringLiteral("text/uri-list"),
                     "file://" + QByteArray::fromStdString(tiffBytes).toPercentEncoding("/") + "\r\n");
        // A drop is accepted only after an enter event, so the two are sent in the order Qt would
        // send them.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_dlg.get(), &enter);
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_dlg.get(), &drop);
    } else if (route == QStringLiteral("command line")) {
        m_dlg->AddPaths({asQtReadsIt(tiffBytes)});
    } else {
        {
            // A window of its own writes the list to the settings when it closes. It is gone
            // before a new m_dlg reads the same file, which makes the round trip go through the
            // disk.
            CPagevaneDlg first(m_settings);
            first.AddFileRow(WidePath(tiffBytes));
            QVERIFY(first.close());
        }
        QVERIFY(!ReadFileBytes(m_settings).contains("\xEF\xBF\xBD"));  // no U+FFFD written
        m_dlg = std::make_unique<CPagevaneDlg>(m_settings);
    }

    // Shown readably, the bytes escaped.
    const QString shownFolder = m_dir->path() + QStringLiteral("/bo\\xEEte/");
    // A byte is shown as a backslash, x and two hex digits, so the text on the screen is plain
    // ASCII here while the path behind it keeps the byte.
    QCOMPARE(RowTexts(*m_dlg), QStringList{RowText(QStringLiteral("relev\\xE9.tif"), shownFolder, shownFolder)});
    QVERIFY(convertAndWait());
    const std::string pdfBytes = folderBytes + "/relev\xE9.pdf";
    // Opened by its raw bytes through the standard library, so that no Qt conversion of names can
    // hide a PDF written under a wrong name.
    std::ifstream pdf(pdfBytes, std::ios::binary);
    std::string head(7, '\0');
    QVERIFY(pdf.read(head.data(), 7));
    QCOMPARE(head, std::string("%PDF-1."));
    QCOMPARE(LogLines(*m_dlg).value(0), QStringLiteral("relev\\xE9.pdf - Success"));
    // The log's and the row's PDF open the file itself.
    QList<QUrl> opened;
    m_dlg->seams().openDocument = [&opened](const QUrl& document) {
        opened.append(document);
        return true;
    };
    const QAbstractItemModel* lines = log()->model();
    const QString logged = lines->index(0, 0).data(LogModel::PdfPathRole).toString();
    // Turned back into bytes, the model's path must equal the file's name on disk. The escaped
    // text on the screen could not be used to open it.
    QCOMPARE(NarrowPath(logged), pdfBytes);
    const auto* list = qobject_cast<QAbstractItemView*>(m_dlg->control(CPagevaneDlg::kFileListName));
    QCOMPARE(NarrowPath(list->model()->index(0, 0).data(FileListModel::PdfPathRole).toString()), pdfBytes);
    m_dlg->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    const QPoint line = log()->visualRect(lines->index(0, 0)).center();
    QTest::mouseClick(log()->viewport(), Qt::LeftButton, {}, line);
    QTest::mouseDClick(log()->viewport(), Qt::LeftButton, {}, line);
    const QByteArray pdfUrl = "file://" + QByteArray::fromStdString(pdfBytes).toPercentEncoding("/");
    // Compared in encoded form, where the byte reads %E9; a decoded string could not show whether
    // it was kept.
    QCOMPARE(opened.value(0).toEncoded(), pdfUrl);
    // Saved again with the same bytes, and listed again as before.
    const QStringList rows = RowTexts(*m_dlg);
    QVERIFY(m_dlg->close());
    // The settings hold such a file as a percent-encoded URL, unlike the plain paths of the other
    // tests.
    QVERIFY(ReadFileBytes(m_settings).contains(
        "file://" + QByteArray::fromStdString(tiffBytes).toPercentEncoding("/")));
    // A second window on the same settings restores the list, so the saved form can also be read
    // back, whichever route brought the name in.
    const CPagevaneDlg again(m_settings);
    QCOMPARE(RowTexts(again), rows);
}

QTEST_MAIN(TestConversion)
#include "tst_conversion.moc"
