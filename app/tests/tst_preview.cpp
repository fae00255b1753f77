// The preview: a file's pages listed with their captions, pictures made as
// the view asks for them (the newest request first), a page that cannot be
// decoded showing why in its place, the cache held to its cap, and a change
// of file abandoning the last file's pictures.
#include <QtTest>

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListView>
#include <QTableView>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app_test_support.h"
#include "file_list_model.h"
#include "pagevane_dlg.h"
#include "preview_pane.h"
#include "thumbnail_model.h"

namespace {

// Pages of a made-up file: pictures of a fixed size, a page that fails with
// a cause, renders counted, and a page that holds its render until the
// loader's stop is set or the test lets it go.
struct FakeFile {
    int pages = 1;
    // Text for an error in listing the pages. It goes out beside the pages that were listed, so a
    // file can have both.
    std::string fileError;
    // Pages count from 0, so -1 matches none. The same holds for holdingPage.
    int failingPage = -1;
    int holdingPage = -1;
    std::uint32_t side = 10;
    // Set by the test to let a held render finish. These flags are atomic because the render spins
    // on the loader's thread while the test polls from its own.
    std::atomic<bool> release{false};
    // Raised before the render starts to wait, which tells a test that the loader is truly busy
    // with this page.
    std::atomic<bool> holding{false};
    // Raised when the loader's stop, and not release, ended the wait.
    std::atomic<bool> sawStop{false};
    // Guards the list of rendered pages, which the loader's thread appends to and the tests read.
    std::mutex mutex;
    std::vector<int> rendered;  // in the order made
};

class FakeSource : public PageSource {
public:
    // Keeps a reference, so the FakeFile has to outlive the model that opens it. The tests declare
    // the file first, and it is then destroyed last.
    explicit FakeSource(FakeFile& file) : m_file(file) {}
    pagevane::PageInfoList pages() const override
    {
        pagevane::PageInfoList list;
        for (int i = 0; i < m_file.pages; ++i) {
            pagevane::PageInfo info;
            info.width = 2480;
            info.height = 3508;
            info.xDpi = info.yDpi = 300;
            info.colour = pagevane::ColourKind::Bilevel;
            info.bitsPerSample = 1;
            info.compression = "G4";
            list.pages.push_back(info);
        }
        list.error = m_file.fileError;
        return list;
    }
    // The order matters: a held page waits first, a stopped one returns before it is recorded, and
    // a failing page is recorded before it fails, so tests can count the attempts.
    pagevane::Thumbnail render(std::uint32_t page, const pagevane::ThumbnailOptions& options) override
    {
        pagevane::Thumbnail picture;
        if (static_cast<int>(page) == m_file.holdingPage) {
            m_file.holding = true;
            // Either flag ends the wait. The stop pointer is followed without a check, so a held
            // page needs options that carry one.
            while (!m_file.release && !options.cancel->load()) {
                std::this_thread::yield();
            }
            // The loop does not say which flag ended it. If both are set, the stop wins and no
            // picture is made.
            if (options.cancel->load()) {
                m_file.sawStop = true;
                picture.cancelled = true;
                return picture;
            }
        }
        {
            const std::lock_guard lock(m_file.mutex);
            m_file.rendered.push_back(static_cast<int>(page));
        }
        if (static_cast<int>(page) == m_file.failingPage) {
            picture.error = "Fax4Decode: bad code word";
            return picture;
        }
        picture.width = picture.height = m_file.side;
        picture.channels = 3;
        // Three bytes per pixel, without padding between rows: a side of 10 gives 300 bytes. The
        // fill is the page number, so pages differ in shade.
        picture.pixels.assign(std::size_t{m_file.side} * m_file.side * 3, static_cast<std::uint8_t>(page));
        return picture;
    }

private:
    FakeFile& m_file;
};

// Opens the fake file of that name.
ThumbnailLoader::OpenFunction FakeFiles(std::map<std::string, FakeFile*> files)
{
    // The map is copied into the function, but it holds pointers, so counts and flags stay in the
    // test's own FakeFile however often the file is opened. A name not in the map throws.
    return [files](const std::filesystem::path& path, const std::atomic<bool>*) -> std::unique_ptr<PageSource> {
        return std::make_unique<FakeSource>(*files.at(path.string()));
    };
}

// Asks for a page's picture as the view does, and waits for it.
bool AskAndWait(ThumbnailModel& model, int page)
{
    // The spy is in place before the request, so a picture made at once is still counted.
    QSignalSpy made(&model, &ThumbnailModel::pictureMade);
    // Reading the decoration is the request itself: it returns a picture already held, or none and
    // queues the page.
    if (!model.index(page).data(Qt::DecorationRole).isNull()) {
        return true;
    }
    // wait() looks for a further signal, so the count covers one that came earlier. The signal's
    // page is not compared, so other requests should be finished first; a page that failed counts
    // as answered too.
    return made.wait(5000) || made.count() > 0;
}

}  // namespace

class TestPreview : public QObject {
    Q_OBJECT

private slots:
    void aFilesPagesAreListedWithCaptions();
    void captions_data();
    void captions();
    void anUndecodablePageShowsItsCause();
    void aFileThatBreaksOffSaysWhereInItsPlace();
    void theNewestRequestIsMadeFirst();
    void theCacheHoldsToItsCap();
    void anotherFileStopsTheLastFilesPicture();
    void selectingARowShowsItsPages();
    void doubleClickShowsThePageLarger();
    void turnsAndPagesLeftOutShowInThePictures();
    void aFileChangedSinceIsReadAfresh();
};

void TestPreview::aFilesPagesAreListedWithCaptions()
{
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("three.tif"));
    QVERIFY(WriteTestTiff(tiff, 3));
    // Without an open function the model reads real files through the engine.
    ThumbnailModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    model.setFile(tiff);
    // The list arrives later, through the event loop. This wait would time out if setFile()
    // announced it before returning.
    QVERIFY(listed.wait(5000));
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(model.fileError(), QString());
    // Index 1 is captioned Page 2: rows count from 0, captions from 1.
    QCOMPARE(model.index(1).data().toString(), QStringLiteral("Page 2\n16\u00D78 px\n72 dpi\ngrey \u00B7 none"));
    // The engine's own picture of the page: its shape, grey.
    QVERIFY(AskAndWait(model, 2));
    const QImage image = model.index(2).data(Qt::DecorationRole).value<QImage>();
    QCOMPARE(image.size(), QSize(16, 8));
    QVERIFY(image.isGrayscale());
    QCOMPARE(model.index(2).data(ThumbnailModel::ErrorRole).toString(), QString());
}

void TestPreview::captions_data()
{
    // The colour kind travels through the table as an int and is cast back in the test.
    QTest::addColumn<int>("colour");
    QTest::addColumn<int>("bits");
    QTest::addColumn<double>("xDpi");
    QTest::addColumn<double>("yDpi");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QString>("expected");
    using K = pagevane::ColourKind;
    // Resolutions that differ are written as a pair; equal ones as a single number.
    QTest::newRow("fax") << int(K::Bilevel) << 1 << 204.0 << 98.0 << false
                         << "Page 1\n100\u00D750 px\n204\u00D798 dpi\nblack and white \u00B7 G4";
    QTest::newRow("no resolution") << int(K::Rgb) << 8 << 0.0 << 0.0 << false
                                   << "Page 1\n100\u00D750 px\nno dpi\ncolour \u00B7 G4";
    QTest::newRow("16-bit grey") << int(K::Grey) << 16 << 300.0 << 300.0 << false
                                 << "Page 1\n100\u00D750 px\n300 dpi\ngrey 16-bit \u00B7 G4";
    // Four bits go unmentioned here, as do one and eight in the other rows; the 16-bit row is the
    // one whose caption names its depth.
    QTest::newRow("palette") << int(K::Palette) << 4 << 300.0 << 300.0 << false
                             << "Page 1\n100\u00D750 px\n300 dpi\npalette \u00B7 G4";
    // 299.9 and 300.2 both round to 300, so they are compared after rounding and show as one
    // number.
    QTest::newRow("CMYK with alpha") << int(K::Cmyk) << 8 << 299.9 << 300.2 << true
                                     << "Page 1\n100\u00D750 px\n300 dpi\nCMYK + alpha \u00B7 G4";
}

void TestPreview::captions()
{
    QFETCH(int, colour);
    QFETCH(int, bits);
    QFETCH(double, xDpi);
    QFETCH(double, yDpi);
    QFETCH(bool, alpha);
    QFETCH(QString, expected);
    pagevane::PageInfo info;
    info.width = 100;
    info.height = 50;
    info.colour = static_cast<pagevane::ColourKind>(colour);
    info.bitsPerSample = static_cast<std::uint16_t>(bits);
    info.xDpi = xDpi;
    info.yDpi = yDpi;
    info.hasAlpha = alpha;
    info.compression = "G4";
    QCOMPARE(ThumbnailModel::Caption(0, info), expected);
}

void TestPreview::anUndecodablePageShowsItsCause()
{
    FakeFile file;
    file.pages = 3;
    file.failingPage = 1;
    ThumbnailModel model(FakeFiles({{"f.tif", &file}}), kThumbnailCacheBytes, 64);
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    model.setFile(QStringLiteral("f.tif"));
    QVERIFY(listed.wait(5000));
    // True for the failing page as well: pictureMade is sent when the attempt is over, picture or
    // not.
    QVERIFY(AskAndWait(model, 1));
    const QModelIndex bad = model.index(1);
    QCOMPARE(bad.data(ThumbnailModel::ErrorRole).toString(), QStringLiteral("Fax4Decode: bad code word"));
    QCOMPARE(bad.data().toString(), QStringLiteral("Page 2\ncannot be shown:\nFax4Decode: bad code word"));
    // This read would queue the page again if the model did not remember the failure. The list of
    // renders is checked next for that.
    QVERIFY(bad.data(Qt::DecorationRole).isNull());
    // Known: not asked for again each time it is painted.
    QCOMPARE(file.rendered, std::vector<int>{1});
    // One bad page does not stop the loader from making the others.
    QVERIFY(AskAndWait(model, 2));
    QVERIFY(!model.index(2).data(Qt::DecorationRole).isNull());
}

void TestPreview::aFileThatBreaksOffSaysWhereInItsPlace()
{
    QTemporaryDir dir;
    const QString text = dir.filePath(QStringLiteral("not.tif"));
    QVERIFY(WriteTextFile(text, "no image here"));
    FakeFile broken;
    broken.pages = 2;
    broken.fileError = "page 3 cannot be read: bad directory";
    std::map<std::string, FakeFile*> files{{"broken.tif", &broken}};
    ThumbnailModel fake(FakeFiles(files), kThumbnailCacheBytes, 64);
    QSignalSpy listed(&fake, &ThumbnailModel::pagesListed);
    fake.setFile(QStringLiteral("broken.tif"));
    QVERIFY(listed.wait(5000));
    // Two good pages and one place for the error make three rows.
    QCOMPARE(fake.rowCount(), 3);
    // The error's place is no page, so its role gives -1, though its caption still numbers it by
    // position as Page 3.
    QCOMPARE(fake.index(2).data(ThumbnailModel::PageRole).toInt(), -1);
    QCOMPARE(fake.index(2).data().toString(),
             QStringLiteral("Page 3\ncannot be shown:\npage 3 cannot be read: bad directory"));

    // A file that is no TIFF at all: one place, its cause.
    ThumbnailModel model;
    QSignalSpy listedReal(&model, &ThumbnailModel::pagesListed);
    model.setFile(text);
    QVERIFY(listedReal.wait(5000));
    // pageCount() leaves out the error's place and rowCount() includes it: 0 and 1 here.
    QCOMPARE(model.pageCount(), 0);
    QCOMPARE(model.rowCount(), 1);
    QVERIFY(!model.fileError().isEmpty());
}

void TestPreview::theNewestRequestIsMadeFirst()
{
    FakeFile file;
    file.pages = 6;
    // Page 0 keeps the loader busy while the other requests pile up behind it.
    file.holdingPage = 0;
    ThumbnailModel model(FakeFiles({{"f.tif", &file}}), kThumbnailCacheBytes, 64);
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    model.setFile(QStringLiteral("f.tif"));
    QVERIFY(listed.wait(5000));
    QSignalSpy made(&model, &ThumbnailModel::pictureMade);
    model.index(0).data(Qt::DecorationRole);
    // Page 0 must be in its render before more is asked. Were it still queued, the newer requests
    // would overtake it and the order would differ.
    QTRY_VERIFY(file.holding.load());
    for (int page : {1, 2, 3, 4}) {
        model.index(page).data(Qt::DecorationRole);
    }
    // Asked again: its turn comes sooner.
    model.index(2).data(Qt::DecorationRole);
    file.release = true;
    // Five pages were asked for. Page 5 never was, so it is not made.
    QTRY_COMPARE(made.count(), 5);
    const std::lock_guard lock(file.mutex);
    // Behind page 0 the newest first would be 4, 3, 2, 1. Asking for 2 again moves it to the front
    // without a second entry: 2, 4, 3, 1.
    QCOMPARE(file.rendered, (std::vector<int>{0, 2, 4, 3, 1}));
}

void TestPreview::theCacheHoldsToItsCap()
{
    FakeFile file;
    file.pages = 40;
    file.side = 20;  // 20 rows of 60 bytes, 4-byte aligned: 1,200 bytes a picture
    // Room for exactly five pictures, 6,000 bytes.
    const std::size_t cap = 5 * 1200;
    ThumbnailModel model(FakeFiles({{"f.tif", &file}}), cap, 64);
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    model.setFile(QStringLiteral("f.tif"));
    QVERIFY(listed.wait(5000));
    for (int page = 0; page < file.pages; ++page) {
        QVERIFY(AskAndWait(model, page));
        // Checked after each picture, since a cache that trimmed itself later would pass a single
        // check at the end.
        QVERIFY(model.cache().bytes() <= cap);
    }
    // Of the 40 made, 35 were dropped to stay within the cap.
    QCOMPARE(model.cache().count(), std::size_t{5});
    // The most recent stay; one dropped is made again when it comes back into sight.
    QVERIFY(!model.index(39).data(Qt::DecorationRole).isNull());
    QVERIFY(AskAndWait(model, 0));
    const std::lock_guard lock(file.mutex);
    // Page 0 was made at the start of the loop and once more after it had been dropped.
    QCOMPARE(std::count(file.rendered.begin(), file.rendered.end(), 0), 2);
}

void TestPreview::anotherFileStopsTheLastFilesPicture()
{
    FakeFile slow, next;
    slow.pages = 2;
    // Nothing in this test sets release, so the loader's stop is the one thing that can end this
    // render.
    slow.holdingPage = 0;
    next.pages = 5;
    ThumbnailModel model(FakeFiles({{"slow.tif", &slow}, {"next.tif", &next}}), kThumbnailCacheBytes, 64);
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    QSignalSpy made(&model, &ThumbnailModel::pictureMade);
    model.setFile(QStringLiteral("slow.tif"));
    QVERIFY(listed.wait(5000));
    model.index(0).data(Qt::DecorationRole);
    QTRY_VERIFY(slow.holding.load());
    // Asked for while the first is being made: dropped with the file.
    model.index(1).data(Qt::DecorationRole);

    // Changing the file has to raise the stop for the render in progress and empty the queue
    // behind it.
    model.setFile(QStringLiteral("next.tif"));
    QTRY_VERIFY(slow.sawStop.load());
    // One listing for each of the two files.
    QTRY_COMPARE(listed.count(), 2);
    QCOMPARE(model.rowCount(), 5);
    QVERIFY(AskAndWait(model, 4));
    // Nothing of the last file was made after the change, nor shown as the new file's.
    {
        const std::lock_guard lock(slow.mutex);
        // Page 0 returned as cancelled before it was recorded, and page 1 never reached render().
        QVERIFY(slow.rendered.empty());
    }
    // The abandoned render sends no pictureMade. The one signal is for page 4 of the new file, its
    // page being the first argument.
    QCOMPARE(made.count(), 1);
    QCOMPARE(made.at(0).at(0).toInt(), 4);
}

void TestPreview::selectingARowShowsItsPages()
{
    QTemporaryDir dir;
    const QString one = dir.filePath(QStringLiteral("one.tif"));
    const QString two = dir.filePath(QStringLiteral("two.tif"));
    QVERIFY(WriteTestTiff(one, 1));
    QVERIFY(WriteTestTiff(two, 4));
    // The settings file lies in the temporary folder, so the test neither reads nor changes a
    // user's own.
    CPagevaneDlg dlg(dir.filePath(QStringLiteral("Pagevane.ini")));
    dlg.AddPaths({one, two});
    auto* list = static_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    ThumbnailModel* pages = dlg.preview()->model();

    list->selectionModel()->setCurrentIndex(dlg.fileList()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    // The model takes the new file at once, while its pages come later, hence the retrying check
    // on the row count.
    QCOMPARE(pages->file(), two);
    QTRY_COMPARE(pages->rowCount(), 4);
    list->selectionModel()->setCurrentIndex(dlg.fileList()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    QTRY_COMPARE(pages->rowCount(), 1);
    QCOMPARE(pages->file(), one);
    // The list emptied: no pages.
    dlg.OnBnClickedClearList();
    // Clearing the list empties the preview within the call, so there is no waiting here.
    QCOMPARE(pages->file(), QString());
    QCOMPARE(pages->rowCount(), 0);
}

void TestPreview::doubleClickShowsThePageLarger()
{
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("two.tif"));
    QVERIFY(WriteTestTiff(tiff, 2));
    PreviewPane pane;
    QSignalSpy listed(pane.model(), &ThumbnailModel::pagesListed);
    pane.showFile(tiff);
    QVERIFY(listed.wait(5000));
    // Calls the pane's function directly, without a mouse event. The cast relies on showPage()
    // returning a PageViewDlg.
    auto* dialog = static_cast<PageViewDlg*>(pane.showPage(1));
    QVERIFY(dialog->windowTitle().contains(QStringLiteral("page 2 of 2")));
    // The dialog opens before its picture is ready, so this polls until the picture is in place.
    QTRY_VERIFY(dialog->isShown());
    const auto* image = dialog->findChild<QLabel*>(QString::fromLatin1(PageViewDlg::kImageName));
    // A page smaller than the larger view is shown as stored.
    QCOMPARE(image->pixmap().size(), QSize(16, 8));
    dialog->close();
}

void TestPreview::turnsAndPagesLeftOutShowInThePictures()
{
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("three.tif"));
    QVERIFY(WriteTestTiff(tiff, 3));
    PreviewPane pane;
    ThumbnailModel* model = pane.model();
    QSignalSpy listed(model, &ThumbnailModel::pagesListed);
    QSignalSpy edited(&pane, &PreviewPane::editsChanged);
    pane.showFile(tiff);
    QVERIFY(listed.wait(5000));
    // Every picture is made first, because the checks below read them without waiting and would
    // otherwise get null images.
    for (int page = 0; page < 3; ++page) {
        QVERIFY(AskAndWait(*model, page));
    }
    const auto shown = [model](int page) { return model->index(page).data(Qt::DecorationRole).value<QImage>(); };
    const QImage upright = shown(1);
    QCOMPARE(upright.size(), QSize(16, 8));

    // The turn buttons act on the selected pages.
    pane.view()->selectionModel()->select(model->index(1), QItemSelectionModel::ClearAndSelect);
    qobject_cast<QAbstractButton*>(pane.findChild<QWidget*>(QString::fromLatin1(PreviewPane::kTurnRightName)))->click();
    QCOMPARE(edited.count(), 1);
    // Read straight after the click: the turn is applied to the picture already held, with no new
    // render to wait for.
    QCOMPARE(shown(1), upright.transformed(QTransform().rotate(90)));
    QCOMPARE(shown(0).size(), QSize(16, 8));
    // A turn of every page adds to each page's own.
    model->turnAll(2);
    QCOMPARE(shown(1), upright.transformed(QTransform().rotate(270)));
    // Half a turn keeps the size at 16 by 8, so this rules out a quarter turn but does not itself
    // show the half turn.
    QCOMPARE(shown(2).size(), QSize(16, 8));
    // Unticked: left out.
    QVERIFY(model->flags(model->index(2)) & Qt::ItemIsUserCheckable);
    QVERIFY(model->setData(model->index(2), Qt::Unchecked, Qt::CheckStateRole));
    QCOMPARE(model->index(2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    const pagevane::PageEdits edits = edited.last().at(0).value<pagevane::PageEdits>();
    // Pages 0 and 1 remain and both are turned. Page 2 was turned as well, but once left out it is
    // not counted.
    QCOMPARE(pagevane::describePageEdits(edits, 3), std::string("2 of 3 pages, 2 turned"));
    // Another file starts from its own edits; the same file keeps its pictures.
    pane.showFile(tiff, pagevane::PageEdits{});
    // Empty edits bring page 1 back upright, and at once, since the pictures are kept upright and
    // turned when shown.
    QCOMPARE(shown(1), upright);
}

void TestPreview::aFileChangedSinceIsReadAfresh()
{
    QTemporaryDir dir;
    const QString tiff = dir.filePath(QStringLiteral("scan.tif"));
    const QString other = dir.filePath(QStringLiteral("other.tif"));
    QVERIFY(WriteTestTiff(tiff, 1));
    QVERIFY(WriteTestTiff(other, 1));
    ThumbnailModel model;
    QSignalSpy listed(&model, &ThumbnailModel::pagesListed);
    model.setFile(tiff);
    QVERIFY(listed.wait(5000));
    QVERIFY(AskAndWait(model, 0));
    QCOMPARE(model.index(0).data(Qt::DecorationRole).value<QImage>().size(), QSize(16, 8));
    // Moves away first, so that the later return to the same path is a real change of file.
    model.setFile(other);
    QVERIFY(listed.wait(5000));
    // Scanned again, now a larger page.
    QVERIFY(WriteSampleScan(tiff, 1, 50));
    model.setFile(tiff);
    QVERIFY(listed.wait(5000));
    QVERIFY(AskAndWait(model, 0));
    // The picture is now taller than wide, where the first one was 16 by 8, so it can only come
    // from the rewritten file.
    QCOMPARE(model.index(0).data(Qt::DecorationRole).value<QImage>().size(), QSize(91, 128));
}

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
