// The settings file: the list it restores, the list it saves, and where it
// lives.
#include <QtTest>

#include <QLabel>
#include <QTableView>

#include <QCheckBox>
#include <QItemSelectionModel>

#include <memory>

#include "app_test_support.h"
#include "file_list_model.h"
#include "pagevane_dlg.h"
#include "preview_pane.h"
#include "settings_file.h"
#include "thumbnail_model.h"

namespace {

// The options the settings file keeps, compared field by field.
bool SameOptions(const pagevane::ConversionJob& a, const pagevane::ConversionJob& b)
{
    const pagevane::ConversionOptions& x = a.options;
    const pagevane::ConversionOptions& y = b.options;
    // Presence is compared first, so p and q are either both set or both empty when !p is tested,
    // and neither is dereferenced empty. Width and height get a tolerance of 1e-6 because a size
    // passes through text in the file and may come back a rounding step away.
    const auto samePaper = [](const std::optional<pagevane::PaperSize>& p, const std::optional<pagevane::PaperSize>& q) {
        return p.has_value() == q.has_value() &&
               (!p || (std::abs(p->width - q->width) < 1e-6 && std::abs(p->height - q->height) < 1e-6 &&
                       p->turn == q->turn));
    };
    // The result covers the fields named here. bilevel is not among them, so two jobs that differ
    // in that alone count as the same.
    return x.profile == y.profile && samePaper(x.paper, y.paper) && x.fitFill == y.fitFill && x.pdfa == y.pdfa &&
           x.title == y.title && x.author == y.author && x.subject == y.subject && x.keywords == y.keywords &&
           x.ocr == y.ocr && x.ocrLanguages == y.ocrLanguages && x.sidecar == y.sidecar && x.salvage == y.salvage &&
           a.skipExisting == b.skipExisting;
}

}  // namespace

// Qt Test calls init() before each test function, and again before each row of its _data function,
// so no test sees a file another one wrote. Most tests follow one path: write an INI file, build a
// window on it, close the window, then compare the file's bytes or what a second window restores.
class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void restoreAndSave_data();
    void restoreAndSave();
    void savesRowsTopFirstAfterChanges();
    void orderSurvivesRestarts();
    void compactOption_data();
    void compactOption();
    void firstStartCreatesTheFile();
    void everyOptionSurvivesARestart();
    void pageEditsSurviveARestart();
    void pageEditsThatDoNotReadArePassedOver();
    void paperValues_data();
    void paperValues();
    void unwritableSettingsPathStillCloses();
    void settingsPathChoice_data();
    void settingsPathChoice();

private:
    // Owns the folder on disk. Replacing or destroying the object removes the folder with what the
    // test left in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Lies inside m_dir and is valid as long as that folder is. init() sets the path but creates
    // no file, so a test that writes none starts without settings.
    QString m_settings;
};

void TestSettings::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so no test runs with a path in a folder
    // that does not exist.
    QVERIFY(m_dir->isValid());
    m_settings = m_dir->filePath(QStringLiteral("Pagevane.ini"));
}

void TestSettings::restoreAndSave_data()
{
    QTest::addColumn<QByteArray>("fileBefore");
    QTest::addColumn<QStringList>("rows");
    // The whole file, byte for byte: blank lines, key spelling and line ends count as well as the
    // values.
    QTest::addColumn<QByteArray>("fileAfter");

    // RowText takes the cells of a row: file name, folder and output folder. With no output folder
    // chosen the last two are equal.
    QTest::newRow("order A B C: rows A B C, saved A B C")
        << QByteArray("[files]\nfile = /s/A.tif\nfile = /s/B.tif\nfile = /s/C.tif\n")
        << QStringList{RowText("A.tif", "/s/", "/s/"), RowText("B.tif", "/s/", "/s/"),
                       RowText("C.tif", "/s/", "/s/")}
        << QByteArray("[files]\nfile = /s/A.tif\nfile = /s/B.tif\nfile = /s/C.tif\n");
    // The section header stays as it was found, while the file keys are written anew in lower
    // case: FILE and File both end up as file.
    QTest::newRow("section and key in other letter cases")
        << QByteArray("[FILES]\nFILE = /s/A.tif\nFile = /s/B.tif\n")
        << QStringList{RowText("A.tif", "/s/", "/s/"), RowText("B.tif", "/s/", "/s/")}
        << QByteArray("[FILES]\nfile = /s/A.tif\nfile = /s/B.tif\n");
    // An empty value still counts as a row. It is not skipped on reading, and it is written back
    // with the blank after the equals sign.
    QTest::newRow("empty value: a row of empty cells")
        << QByteArray("[files]\nfile = \n")
        << QStringList{RowText("", "", "")}
        << QByteArray("[files]\nfile = \n");
    // The layout is normalised on saving: the one blank line before [files] becomes two. The
    // foreign key note keeps its place ahead of the file lines.
    QTest::newRow("other sections and keys survive")
        << QByteArray("[window]\nwidth = 640\n\n[files]\nnote = keep me\nfile = /s/A.tif\n")
        << QStringList{RowText("A.tif", "/s/", "/s/")}
        << QByteArray("[window]\nwidth = 640\n\n\n[files]\nnote = keep me\nfile = /s/A.tif\n");
    QTest::newRow("empty list: the section stays, empty")
        << QByteArray("[files]\n")
        << QStringList{}
        << QByteArray("[files]\n");
    // Expected and input bytes are equal, so the path must be decoded and encoded the same way,
    // whatever the locale would suggest.
    QTest::newRow("accents and other scripts survive in a C locale")
        << QByteArray("[files]\nfile = /données/Café/Ünïcödé 日本.tif\n")
        << QStringList{RowText("Ünïcödé 日本.tif", "/données/Café/", "/données/Café/")}
        << QByteArray("[files]\nfile = /données/Café/Ünïcödé 日本.tif\n");
    // Saving writes LF and one blank on each side of the equals sign, whichever form was read.
    QTest::newRow("CR LF line ends and no blanks around =")
        << QByteArray("[files]\r\nfile=/s/A.tif\r\nfile=/s/B.tif\r\n")
        << QStringList{RowText("A.tif", "/s/", "/s/"), RowText("B.tif", "/s/", "/s/")}
        << QByteArray("[files]\nfile = /s/A.tif\nfile = /s/B.tif\n");
    // Without a slash there is no folder to show, so both folder cells stay empty and no folder is
    // made up on saving.
    QTest::newRow("a path without folder")
        << QByteArray("[files]\nfile = loose.tif\n")
        << QStringList{RowText("loose.tif", "", "")}
        << QByteArray("[files]\nfile = loose.tif\n");
    // Nothing of the foreign bytes is carried over: after the save the file reads as empty,
    // without even a [files] section.
    QTest::newRow("not an INI file: an empty list")
        << QByteArray("\x89PNG\r\n\x1a\n")
        << QStringList{}
        << QByteArray();
}

void TestSettings::restoreAndSave()
{
    QFETCH(QByteArray, fileBefore);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, fileAfter);
    // Must come before the window is built, as the constructor does the reading: the rows are
    // compared before show().
    QVERIFY(WriteTextFile(m_settings, fileBefore));

    CPagevaneDlg dlg(m_settings);
    QCOMPARE(RowTexts(dlg), rows);
    dlg.show();
    // close() is what saves. The file is compared while dlg is still alive, so a save left to the
    // destructor would come too late.
    QVERIFY(dlg.close());

    QCOMPARE(ReadFileBytes(m_settings), fileAfter);
}

void TestSettings::savesRowsTopFirstAfterChanges()
{
    QVERIFY(WriteTextFile(m_settings, "[files]\nfile = /s/A.tif\n"));
    {
        // The inner block destroys the first window before the second one is built, as a real
        // restart would.
        CPagevaneDlg dlg(m_settings);
        dlg.AddFileRow(QStringLiteral("/t/C.tif"));
        dlg.AddFileRow(QStringLiteral("/t/B.tif"));
        // Moved: saved as shown.
        qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName))->selectRow(0);
        // The added rows go to the end, giving A, C, B. Moving row 0 down swaps it with row 1,
        // which gives C, A, B, the order expected in the file.
        dlg.OnBnClickedMoveDown();
        QVERIFY(dlg.close());
    }
    QCOMPARE(ReadFileBytes(m_settings), QByteArray("[files]\nfile = /t/C.tif\nfile = /s/A.tif\nfile = /t/B.tif\n"));

    // The next start shows the rows as they stood.
    CPagevaneDlg again(m_settings);
    QCOMPARE(RowTexts(again), (QStringList{RowText("C.tif", "/t/", "/t/"), RowText("A.tif", "/s/", "/s/"),
                                           RowText("B.tif", "/t/", "/t/")}));
}

void TestSettings::orderSurvivesRestarts()
{
    const QByteArray saved("[files]\nfile = /s/A.tif\nfile = /s/B.tif\nfile = /s/C.tif\n");
    const QStringList rows = {RowText("A.tif", "/s/", "/s/"), RowText("B.tif", "/s/", "/s/"),
                              RowText("C.tif", "/s/", "/s/")};
    QVERIFY(WriteTextFile(m_settings, saved));
    // The first start reads a file written by the test, the second one written by the program. A
    // load that reversed the rows would fail the row check, and a save that did so would fail the
    // byte check.
    for (int start = 1; start <= 2; ++start) {
        CPagevaneDlg dlg(m_settings);
        // The message names the start that failed, which a plain comparison inside the loop would
        // not tell.
        QVERIFY2(RowTexts(dlg) == rows, qPrintable(QStringLiteral("start %1").arg(start)));
        QVERIFY(dlg.close());
        QCOMPARE(ReadFileBytes(m_settings), saved);
    }
}

void TestSettings::pageEditsSurviveARestart()
{
    const QString one = m_dir->filePath(QStringLiteral("one.tif"));
    const QString three = m_dir->filePath(QStringLiteral("three.tif"));
    // The number is the page count. The one-page file comes first and stays unedited, so the saved
    // edits must name the right row.
    QVERIFY(WriteTestTiff(one, 1));
    QVERIFY(WriteTestTiff(three, 3));
    pagevane::PageEdits edits;
    {
        CPagevaneDlg dlg(m_settings);
        dlg.AddPaths({one, three});
        // Edited as the user does: in the preview of the selected row.
        auto* list = qobject_cast<QAbstractItemView*>(dlg.control(CPagevaneDlg::kFileListName));
        // Making the row current and selecting it is what points the preview at the three-page
        // file.
        list->selectionModel()->setCurrentIndex(dlg.fileList()->index(1, 0), QItemSelectionModel::ClearAndSelect);
        ThumbnailModel* pages = dlg.preview()->model();
        // Polls while events are handled, since the pages need not be there right after the
        // selection. The edits below address pages 0 to 2 and need them present.
        QTRY_COMPARE(pages->pageCount(), 3);
        // Pages are counted from 0 here and turns in quarters: pages 0 and 2 by one quarter become
        // "90 1,3" in the file.
        pages->turnPages({0, 2}, 1);
        // Two quarter turns for the whole document are kept apart from the turns of single pages:
        // the file says "90 1,3" and "all 180", not a sum of 270 for pages 1 and 3.
        pages->turnAll(2);
        QVERIFY(pages->setData(pages->index(1), Qt::Unchecked, Qt::CheckStateRole));
        edits = pages->edits();
        // The list already holds the edits before the window closes, so saving does not depend on
        // the preview still showing this file.
        QCOMPARE(dlg.fileList()->rowAt(1).edits, edits);
        QVERIFY(dlg.close());
    }
    // The first number is the row, counted from 0, while the page numbers after it count from 1.
    // Row 1 thus has page index 1 left out, written as "out 2".
    QVERIFY(ReadFileBytes(m_settings).contains("edits = 1 out 2; 90 1,3; all 180\n"));
    CPagevaneDlg dlg(m_settings);
    QCOMPARE(dlg.fileList()->rowCount(), 2);
    QVERIFY(dlg.fileList()->rowAt(0).edits.empty());
    QCOMPARE(dlg.fileList()->rowAt(1).edits, edits);
    // Selected again, the preview shows them.
    auto* list = qobject_cast<QAbstractItemView*>(dlg.control(CPagevaneDlg::kFileListName));
    list->selectionModel()->setCurrentIndex(dlg.fileList()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    ThumbnailModel* pages = dlg.preview()->model();
    // The new window loads the pages afresh, so the check state of page index 1 can be read only
    // once they have arrived.
    QTRY_COMPARE(pages->pageCount(), 3);
    QCOMPARE(pages->index(1).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(pages->edits(), edits);
}

void TestSettings::pageEditsThatDoNotReadArePassedOver()
{
    // Rows out of range or not numbers, lines the engine does not read: that row has none.
    QVERIFY(WriteTextFile(m_settings, "[files]\nfile = /s/A.tif\nfile = /s/B.tif\nedits = 5 all 90\n"
                                      "edits = 0 all 45\nedits = x all 90\nedits = 0 sideways 1\nedits = -1 all 90\n"
                                      "edits = 1 all 270\n"));
    CPagevaneDlg dlg(m_settings);
    QVERIFY(dlg.fileList()->rowAt(0).edits.empty());
    pagevane::PageEdits all;
    // 270 degrees divided by 90 is three quarter turns.
    all.allQuarterTurns = 3;
    QCOMPARE(dlg.fileList()->rowAt(1).edits, all);
}

void TestSettings::compactOption_data()
{
    QTest::addColumn<QByteArray>("fileBefore");
    QTest::addColumn<bool>("restored");
    // The state the box is given before closing. Where it equals restored, the row shows what a
    // close without a change writes.
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QByteArray>("fileAfter");

    // An option that is off and has no key in the file adds none, so opening and closing the
    // window leaves such a file as it was.
    QTest::newRow("never chosen: no options section")
        << QByteArray("[files]\nfile = /s/A.tif\n") << false << false
        << QByteArray("[files]\nfile = /s/A.tif\n");
    // The new section goes after the existing ones, set off by two blank lines.
    QTest::newRow("turned on")
        << QByteArray("[files]\nfile = /s/A.tif\n") << false << true
        << QByteArray("[files]\nfile = /s/A.tif\n\n\n[options]\ncompact = 1\n");
    QTest::newRow("on, kept on; other keys of the section survive")
        << QByteArray("[options]\nlanguage = fr\ncompact = 1\n\n[files]\nfile = /s/A.tif\n") << true << true
        << QByteArray("[options]\nlanguage = fr\ncompact = 1\n\n\n[files]\nfile = /s/A.tif\n");
    // Unlike the first row, the key was in the file already. It is set to 0 rather than removed.
    QTest::newRow("turned off: the key stays, off")
        << QByteArray("[options]\ncompact = 1\n\n[files]\nfile = /s/A.tif\n") << true << false
        << QByteArray("[options]\ncompact = 0\n\n\n[files]\nfile = /s/A.tif\n");
    QTest::newRow("section and key in capitals")
        << QByteArray("[OPTIONS]\nCOMPACT = 1\n") << true << true
        << QByteArray("[OPTIONS]\ncompact = 1\n");
    // A value that does not read as on is not kept either: closing the window replaces it with 0.
    QTest::newRow("a value that is not 1: off")
        << QByteArray("[options]\ncompact = yes please\n") << false << false
        << QByteArray("[options]\ncompact = 0\n");
}

void TestSettings::compactOption()
{
    QFETCH(QByteArray, fileBefore);
    QFETCH(bool, restored);
    QFETCH(bool, chosen);
    QFETCH(QByteArray, fileAfter);
    QVERIFY(WriteTextFile(m_settings, fileBefore));

    CPagevaneDlg dlg(m_settings);
    auto* box = dlg.findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kCompactName));
    QVERIFY(box);
    QCOMPARE(box->isChecked(), restored);
    // Setting the state the box already has emits no signal, so in the unchanged rows closing must
    // write the right value without one.
    box->setChecked(chosen);
    QVERIFY(dlg.close());

    QCOMPARE(ReadFileBytes(m_settings), fileAfter);
    // A second window reads the saved file back, which also covers the row where no compact key
    // was written.
    CPagevaneDlg again(m_settings);
    QCOMPARE(again.findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kCompactName))->isChecked(), chosen);
}

void TestSettings::firstStartCreatesTheFile()
{
    // The user's configuration folder may not exist yet.
    const QString settings = m_dir->filePath(QStringLiteral("config/Pagevane/Pagevane.ini"));
    CPagevaneDlg dlg(settings);
    QCOMPARE(RowTexts(dlg), QStringList());
    // A new file starts with the compact profile, its trade in the tooltip.
    auto* compact = dlg.findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kCompactName));
    // No file at all means ticked, while a file without the key means unticked, as the first row
    // of compactOption_data shows. The two cases must stay apart on loading.
    QVERIFY(compact->isChecked());
    QCOMPARE(compact->toolTip(), QStringLiteral("Compact: each page in its best lossless coding, pages turned upright; "
                                                "unticked: the classic run-length output"));
    dlg.AddFileRow(QStringLiteral("/s/A.tif"));
    QVERIFY(dlg.close());
    QCOMPARE(ReadFileBytes(settings), QByteArray("[files]\nfile = /s/A.tif\n\n\n[options]\ncompact = 1\n"));
}

void TestSettings::everyOptionSurvivesARestart()
{
    pagevane::ConversionJob chosen;
    // Goes with the box left unticked below: the classic profile and compact switched off are the
    // same choice.
    chosen.options.profile = pagevane::OutputProfile::Classic;
    // A size with a fraction, so a save that rounded to whole millimetres would fail the
    // comparison.
    chosen.options.paper = pagevane::parsePaper("100x150.5mm");
    chosen.options.fitFill = true;
    chosen.options.pdfa = true;
    chosen.options.bilevel = pagevane::BilevelCoding::G4;
    // The accent and the comma in the keywords check that free text comes back unchanged.
    chosen.options.title = "Title é";
    chosen.options.author = "Author";
    chosen.options.subject = "Subject";
    chosen.options.keywords = "a, b";
    chosen.skipExisting = true;
    chosen.options.ocr = true;
    chosen.options.ocrLanguages = "deu";
    chosen.options.sidecar = true;
    QRect placed;
    {
        CPagevaneDlg dlg(m_settings);
        // Stands in for the options dialog, which would otherwise wait for a user. It hands over
        // the prepared job and returns true for an accepted dialog. chosen is captured by
        // reference and is declared outside the block, so it outlives the window.
        dlg.seams().editOptions = [&chosen](QWidget*, pagevane::ConversionJob& job) {
            job = chosen;
            return true;
        };
        // Stands in for the folder chooser. The path has no closing slash, and the label checked
        // further down shows "/out/".
        dlg.seams().browseForFolder = [](const QString&, QWidget*) { return QStringLiteral("/out"); };
        dlg.findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kCompactName))->setChecked(false);
        dlg.OnBnClickedOptions();
        dlg.OnBnClickedOutFolder();
        dlg.show();
        // The window has to be on screen before it is resized, or its first placing could override
        // the geometry set next.
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.setGeometry(dlg.x() + 10, dlg.y() + 10, 700, 520);
        // A window system may apply a new size later, so the size is awaited before placed records
        // it.
        QTRY_COMPARE(dlg.size(), QSize(700, 520));
        placed = dlg.geometry();
        QVERIFY(dlg.close());
    }
    CPagevaneDlg again(m_settings);
    QVERIFY(SameOptions(again.conversionJob(), chosen));
    QVERIFY(!again.findChild<QCheckBox*>(QString::fromLatin1(CPagevaneDlg::kCompactName))->isChecked());
    QCOMPARE(qobject_cast<QLabel*>(again.control(CPagevaneDlg::kOutputName))->text(), QStringLiteral("Output: /out/"));
    // Compares the size alone, as a window system may put the window somewhere else.
    QCOMPARE(again.size(), placed.size());

    // Back to beside each TIFF, and that is kept too.
    again.AddFileRow(QStringLiteral("/s/A.tif"));
    // The output folder restored from the file applies to a row added afterwards: the TIFF lies in
    // /s/, its PDF goes to /out/.
    QCOMPARE(RowTexts(again), QStringList{RowText("A.tif", "/s/", "/out/")});
    // The click must also change the row already in the list, not just rows added later.
    QTest::mouseClick(again.control(CPagevaneDlg::kBesideName), Qt::LeftButton);
    QCOMPARE(RowTexts(again), QStringList{RowText("A.tif", "/s/", "/s/")});
    QCOMPARE(qobject_cast<QLabel*>(again.control(CPagevaneDlg::kOutputName))->text(),
             QStringLiteral("Output: beside each TIFF"));
    QVERIFY(again.close());
    // The file held /out/ from the first window. A third window shows that the cleared choice
    // replaced it on saving.
    CPagevaneDlg third(m_settings);
    QCOMPARE(qobject_cast<QLabel*>(third.control(CPagevaneDlg::kOutputName))->text(),
             QStringLiteral("Output: beside each TIFF"));
}

void TestSettings::paperValues_data()
{
    QTest::addColumn<QByteArray>("options");  // the [options] lines of a file
    QTest::addColumn<QString>("paper");       // as parsePaper reads it; empty: none
    QTest::addColumn<QByteArray>("saved");    // the [options] lines written back

    // Files written before the full paper table load as they always did.
    QTest::newRow("image") << QByteArray("paper = image\n") << "" << QByteArray("paper = image\n");
    QTest::newRow("A4") << QByteArray("paper = A4\n") << "A4" << QByteArray("paper = A4\n");
    // Names are matched without regard to case and written back in the table's own spelling.
    QTest::newRow("old lower case") << QByteArray("paper = letter\n") << "Letter" << QByteArray("paper = Letter\n");
    QTest::newRow("A5") << QByteArray("paper = A5\n") << "A5" << QByteArray("paper = A5\n");
    QTest::newRow("custom")
        << QByteArray("paper = custom\npaperWidthMm = 100\npaperHeightMm = 150.5\n") << "100x150.5mm"
        << QByteArray("paper = custom\npaperWidthMm = 100\npaperHeightMm = 150.5\n");
    // The missing sizes default to 210 by 297 mm. As that is the size of A4, saving writes the
    // name and not custom with its two measures.
    QTest::newRow("custom without its size: A4's")
        << QByteArray("paper = custom\n") << "210x297mm" << QByteArray("paper = A4\n");
    // An unknown name leaves the paper empty, and an empty paper is written as image, so the
    // unknown name is not kept.
    QTest::newRow("unknown name: as the image") << QByteArray("paper = Folio\n") << "" << QByteArray("paper = image\n");
    // Names of the full table are kept by their name.
    QTest::newRow("B5") << QByteArray("paper = B5\n") << "B5" << QByteArray("paper = B5\n");
    QTest::newRow("turned") << QByteArray("paper = A3-landscape\n") << "A3-landscape"
                            << QByteArray("paper = A3-landscape\n");
    // Fitting without paper means nothing: dropped, and so written.
    QTest::newRow("fit without paper") << QByteArray("paper = image\nfitFill = 1\n") << ""
                                       << QByteArray("paper = image\nfitFill = 0\n");
}

void TestSettings::paperValues()
{
    QFETCH(QByteArray, options);
    QFETCH(QString, paper);
    QFETCH(QByteArray, saved);
    // compact = 1 gives the profile of a default ConversionJob, which expected below is built
    // from.
    const QByteArray head("[options]\ncompact = 1\n");
    QVERIFY(WriteTextFile(m_settings, head + options));
    // Works on SettingsFile directly, so the reading and writing of values is tested without a
    // window between.
    SettingsFile file(m_settings);
    file.load();
    pagevane::ConversionJob job = file.conversionJob();
    pagevane::ConversionJob expected;
    expected.options.paper = paper.isEmpty() ? std::nullopt : pagevane::parsePaper(paper.toStdString());
    // expected keeps fitFill at its default, so the row with fitFill = 1 and no paper passes only
    // if loading drops the flag.
    QVERIFY(SameOptions(job, expected));
    QVERIFY(pagevane::checkJob(job).empty());
    // Saved through the window's record: the same keys and values.
    file.setConversionJob(job);
    QVERIFY(file.save());
    // The whole file is compared, so options left at their defaults must not add keys of their
    // own.
    QCOMPARE(ReadFileBytes(m_settings), head + saved);
}

void TestSettings::unwritableSettingsPathStillCloses()
{
    // A folder where the file should be: nothing can be written there.
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Pagevane.ini")));
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/s/A.tif"));
    dlg.show();
    // A failed save must not veto the close, or the user could not leave the program.
    QVERIFY(dlg.close());
    QVERIFY(!dlg.isVisible());
    QVERIFY(QFileInfo(m_settings).isDir());
}

void TestSettings::settingsPathChoice_data()
{
    QTest::addColumn<QString>("moduleDirectory");  // relative to the temporary folder
    QTest::addColumn<QString>("xdgConfigHome");    // likewise; empty: unset
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("beside a writable executable")
        << "bin/" << "xdg" << "home" << "bin/Pagevane.ini";
    // This folder is never created, so it fails as a place to write even for a user whom
    // permissions do not stop.
    QTest::newRow("executable folder not writable: XDG_CONFIG_HOME")
        << "missing/bin/" << "xdg" << "home" << "xdg/Pagevane/Pagevane.ini";
    QTest::newRow("XDG_CONFIG_HOME unset: ~/.config")
        << "missing/bin/" << "" << "home" << "home/.config/Pagevane/Pagevane.ini";
}

void TestSettings::settingsPathChoice()
{
    QFETCH(QString, moduleDirectory);
    QFETCH(QString, xdgConfigHome);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    const QString base = m_dir->path() + u'/';
    // Creates bin alone. The xdg and home folders stay missing, so the choice must not depend on
    // their being there.
    QVERIFY(QDir(base).mkpath(QStringLiteral("bin")));

    // Both values are read before the first change, as the variables belong to the whole process
    // and later tests see them too.
    const QByteArray oldXdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray oldHome = qgetenv("HOME");
    if (xdgConfigHome.isEmpty()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(base + xdgConfigHome));
    }
    qputenv("HOME", QFile::encodeName(base + home));
    // The result is kept and the environment put back before the comparison: a failing QCOMPARE
    // returns from the function at once and would skip anything after it.
    const QString chosen = ChooseSettingsPath(base + moduleDirectory);
    qputenv("XDG_CONFIG_HOME", oldXdg);
    qputenv("HOME", oldHome);

    QCOMPARE(chosen, base + expected);
}

// Supplies main() with the application object the windows need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
