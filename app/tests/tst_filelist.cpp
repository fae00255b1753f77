// The file list: every way of adding, removing and retargeting rows.
#include <QtTest>

#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QTableView>
#include <QItemSelectionModel>
#include <QDragMoveEvent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "app_test_support.h"
#include "file_list_model.h"
#include "log_model.h"
#include "pagevane/convert.h"
#include "pagevane_dlg.h"

// Drives the main window of a TIFF-to-PDF tool through button clicks, keys, drag events and direct
// calls, then reads back its rows, status text, button states and page counts. Qt Test calls
// init() before each test function and each data row, so every run starts with its own temporary
// folder and a new window. The dialogs a user would answer are replaced by functions stored in the
// window's seams(), which must be set before the click or call that uses them. Functions ending in
// _data fill the table that the test of the same name reads with QFETCH. Expected rows are built
// with RowText() and compared with RowTexts(), so the order of rows counts as well as their
// content.
class TestFileList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void addFiles_data();
    void addFiles();
    void fileDialogOffersTiffFilesOnly();
    void addFolder_data();
    void addFolder();
    void addFolderCancelledOrEmpty();
    void dropFilesAndFolders();
    void dragEnterAcceptsFiles();
    void pathsFromTheCommandLine();
    void remove_data();
    void remove();
    void clearListKeepsOutFolder();
    void outFolder_data();
    void outFolder();
    void outFolderCancelledKeepsChoice();
    void groupsKeepTheirOrderAndRepeatsAreRefused();
    void moveUpAndDown_data();
    void moveUpAndDown();
    void dragReordersRows();
    void sortByNameIsNatural();
    void removeActsOnTheSelection();
    void pagesAreCountedInTheBackground();

private:
    // Works only after init() has made m_dir. A relative name such as root/x.tif becomes a full
    // path inside the temporary folder.
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    // Adds the closing slash because the rows show folders with one; path() leaves it out, as a
    // folder dialog's answer would.
    QString folder(const QString& relative) const { return m_dir->filePath(relative) + u'/'; }
    void makeTree();
    void useFolderChoice(const QString& choice);

    // Declared before m_dlg, so destruction runs the other way round: the window goes first, and
    // the folder holding its ini path is removed after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CPagevaneDlg> m_dlg;
    // Titles handed to the folder dialog, in call order, cancelled calls included. They show which
    // title was used and how often the dialog was opened.
    QStringList m_folderTitles;
};

void TestFileList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The ini file lies in the new temporary folder, so settings kept there by one test cannot
    // reach the next. The new window is built before the assignment destroys the old one.
    m_dlg = std::make_unique<CPagevaneDlg>(path(QStringLiteral("Pagevane.ini")));
    m_folderTitles.clear();
}

// root: b.tif.bak, notes.txt, sub/deeper/z.TIF, sub/y.tiff, x.tif
void TestFileList::makeTree()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("root/sub/deeper")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("root/empty")));
    // The names cover both endings, an upper-case ending, a .tif that is not the last suffix, and
    // a plain text file. A failed QVERIFY here only leaves makeTree(); the calling test goes on,
    // though it is reported as failed.
    for (const char* name : {"root/x.tif", "root/sub/y.tiff", "root/sub/deeper/z.TIF", "root/b.tif.bak", "root/notes.txt"}) {
        QVERIFY(WriteTextFile(path(QString::fromUtf8(name)), "content"));
    }
}

// Answers the next folder dialogs with choice, where an empty string stands for Cancel. Add Folder
// and Output Folder share this one function, so a test that uses both must set it again between
// the two clicks.
void TestFileList::useFolderChoice(const QString& choice)
{
    // choice is captured by value because the dialog opens after this function has returned.
    m_dlg->seams().browseForFolder = [this, choice](const QString& title, QWidget* owner) {
        m_folderTitles.append(title);
        // A dialog opened with the wrong owner looks cancelled, so the rows a test expects would
        // be missing and its comparison would fail.
        return owner == m_dlg.get() ? choice : QString();
    };
}

// RowText() takes the file name, the source folder and the output folder. With no output folder
// chosen the last two are equal. Nothing creates the /scans files, so a row must not depend on the
// file being there.
void TestFileList::addFiles_data()
{
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("one file") << QStringList{"/scans/a.tif"} << QStringList{RowText("a.tif", "/scans/", "/scans/")};
    QTest::newRow("three files: in the order chosen")
        << QStringList{"/scans/a.tif", "/scans/c.tif", "/scans/b.tif"}
        << QStringList{RowText("a.tif", "/scans/", "/scans/"), RowText("c.tif", "/scans/", "/scans/"),
                       RowText("b.tif", "/scans/", "/scans/")};
    QTest::newRow("cancelled") << QStringList{} << QStringList{};
    QTest::newRow("the same file twice: one row")
        << QStringList{"/scans/a.tif", "/scans/a.tif"} << QStringList{RowText("a.tif", "/scans/", "/scans/")};
    // The ending is not tested on this path: a .JPG chosen in the file dialog becomes a row, while
    // dropped files and folder contents are limited to .tif and .tiff.
    QTest::newRow("a typed name is taken unchanged")
        << QStringList{"/scans/Typed Name.JPG"} << QStringList{RowText("Typed Name.JPG", "/scans/", "/scans/")};
}

void TestFileList::addFiles()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, rows);
    QString filterSeen;
    // Capturing by reference works because the click below runs the handler to its end while
    // chosen and filterSeen are still alive.
    m_dlg->seams().getOpenFileNames = [&](QWidget* owner, const QString& filter) {
        filterSeen = filter;
        return owner == m_dlg.get() ? chosen : QStringList();
    };

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kAddFilesName), Qt::LeftButton);

    QCOMPARE(RowTexts(*m_dlg), rows);
    // Holds for the cancelled row too, so the dialog must have been opened there and not merely
    // skipped. Only the start of the filter is fixed; further entries may follow.
    QVERIFY(filterSeen.startsWith(QStringLiteral("TIFF files (*.tif; *.tiff)")));
}

// Takes the filter string the window passes to its file dialog and gives it to a real QFileDialog,
// so both the wording and the matching are tested by Qt itself.
void TestFileList::fileDialogOffersTiffFilesOnly()
{
    for (const char* name : {"a.tif", "b.TIFF", "c.txt", "d.tiff.txt"}) {
        QVERIFY(WriteTextFile(path(QString::fromUtf8(name)), "content"));
    }
    QString filter;
    m_dlg->seams().getOpenFileNames = [&filter](QWidget*, const QString& shown) {
        filter = shown;
        // An empty list acts as Cancel: only the filter is wanted here, not new rows.
        return QStringList();
    };
    m_dlg->OnBnClickedAddFiles();

    // The window's filter in Qt's own dialog: its text as shown, and the
    // files it lets through.
    QFileDialog dialog(nullptr, QString(), m_dir->path());
    // The child widgets looked up below exist only in Qt's own dialog, not in a native one. With
    // filter details hidden Qt strips the pattern list from the shown text, so the patterns
    // expected below must be part of the filter's description.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(filter);
    // This object name and listView further down belong to Qt's own dialog layout. The QVERIFY
    // after each lookup stops the test before a null pointer is used.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->currentText(), QStringLiteral("TIFF files (*.tif; *.tiff)"));
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    const auto shownNames = [view] {
        QStringList names;
        // Rows are counted under the view's root index, which is the folder on show; the model's
        // top level would hold other entries.
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names.append(view->model()->index(row, 0, root).data().toString());
        }
        // The order in the dialog is not under test, so sorting keeps the comparison independent
        // of it.
        names.sort();
        return names;
    };
    // The dialog's file model fills in the background, so the check is repeated until it holds or
    // times out. b.TIFF must pass in spite of its capitals, and d.tiff.txt must not, since its
    // last suffix is .txt.
    QTRY_COMPARE(shownNames(), (QStringList{"a.tif", "b.TIFF"}));
}

void TestFileList::addFolder_data()
{
    QTest::addColumn<QString>("outFolder");  // chosen before; empty: none

    QTest::newRow("no output folder") << QString();
    QTest::newRow("output folder chosen before") << QStringLiteral("/pdf");
}

void TestFileList::addFolder()
{
    QFETCH(QString, outFolder);
    makeTree();
    if (!outFolder.isEmpty()) {
        useFolderChoice(outFolder);
        // The output folder has to be chosen before the folder answer is replaced below; otherwise
        // this click would receive the root folder instead.
        m_dlg->OnBnClickedOutFolder();
    }
    useFolderChoice(path(QStringLiteral("root")));

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kAddFolderName), Qt::LeftButton);

    // Depth first, in natural order in each folder, in the order found.
    const QString root = folder(QStringLiteral("root"));
    const QString sub = folder(QStringLiteral("root/sub"));
    const QString deeper = folder(QStringLiteral("root/sub/deeper"));
    // Without a chosen output folder a row's PDF goes beside its source; with /pdf all three rows
    // show /pdf/, whatever folder they came from.
    auto out = [&outFolder](const QString& own) { return outFolder.isEmpty() ? own : QStringLiteral("/pdf/"); };
    // b.tif.bak is a backup: only names ending in .tif or .tiff are scans.
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("z.TIF", deeper, out(deeper)), RowText("y.tiff", sub, out(sub)),
                                            RowText("x.tif", root, out(root))}));
    // last() is the title of the Add Folder dialog, because the output folder dialog, if used, was
    // opened earlier.
    QCOMPARE(m_folderTitles.last(), QStringLiteral("Browse Folder"));
}

// Two ways to add nothing: a cancelled dialog gives an empty path, and root/empty is a real folder
// with no files in it.
void TestFileList::addFolderCancelledOrEmpty()
{
    makeTree();
    useFolderChoice(QString());
    m_dlg->OnBnClickedAddFolder();
    QCOMPARE(RowTexts(*m_dlg), QStringList());

    useFolderChoice(path(QStringLiteral("root/empty")));
    m_dlg->OnBnClickedAddFolder();
    QCOMPARE(RowTexts(*m_dlg), QStringList());
}

void TestFileList::dropFilesAndFolders()
{
    makeTree();
    // box.tif is a folder, so label.txt has .tif in its path but not at the end of its own name.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Scans/box.tif")));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/Page1.TIF")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/Reçu été.tif")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/readme.txt")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/box.tif/label.txt")), "content"));

    QMimeData mime;
    // Mixes a folder, TIFF files, a text file, a file inside box.tif and a web address. Only the
    // folder's scans and the two TIFF files may become rows, in the order of this list, with the
    // folder expanded in its place.
    mime.setUrls({QUrl::fromLocalFile(path(QStringLiteral("root/sub"))),
                  QUrl::fromLocalFile(path(QStringLiteral("Scans/Page1.TIF"))),
                  QUrl::fromLocalFile(path(QStringLiteral("Scans/readme.txt"))),
                  QUrl::fromLocalFile(path(QStringLiteral("Scans/Reçu été.tif"))),
                  QUrl::fromLocalFile(path(QStringLiteral("Scans/box.tif/label.txt"))),
                  QUrl(QStringLiteral("https://example.org/remote.tif"))});
    // As a drag arrives: it enters the window, then drops.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &drop);

    // Letter case kept; the ".tif" test is on the file's own name.
    const QString scans = folder(QStringLiteral("Scans"));
    const QString sub = folder(QStringLiteral("root/sub"));
    const QString deeper = folder(QStringLiteral("root/sub/deeper"));
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("z.TIF", deeper, deeper), RowText("y.tiff", sub, sub),
                                            RowText("Page1.TIF", scans, scans), RowText("Reçu été.tif", scans, scans)}));
    // The drop counts as accepted even though three of its six URLs gave no row.
    QVERIFY(drop.isAccepted());
}

void TestFileList::dragEnterAcceptsFiles()
{
    QMimeData files;
    // a.tif is never created, so acceptance must not depend on the file existing.
    files.setUrls({QUrl::fromLocalFile(path(QStringLiteral("a.tif")))});
    QDragEnterEvent withFiles(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Starts from the ignored state, so an accepted event afterwards is the window's doing and not
    // a default.
    withFiles.ignore();
    QApplication::sendEvent(m_dlg.get(), &withFiles);
    QVERIFY(withFiles.isAccepted());

    QMimeData text;
    text.setText(QStringLiteral("just text"));
    QDragEnterEvent withText(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    withText.ignore();
    QApplication::sendEvent(m_dlg.get(), &withText);
    QVERIFY(!withText.isAccepted());
}

void TestFileList::pathsFromTheCommandLine()
{
    makeTree();
    const QString before = QDir::currentPath();
    // Relative paths are resolved against the current folder, so it must be the temporary one
    // while AddPaths() runs. The rows are still expected to show full folders.
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_dlg->AddPaths({QStringLiteral("root/sub"), QStringLiteral("root/x.tif"), QStringLiteral("root/notes.txt"),
                     QStringLiteral("")});
    // Restored before the comparison, because a failing QCOMPARE returns at once and would leave
    // the later tests running in this folder.
    QVERIFY(QDir::setCurrent(before));

    const QString root = folder(QStringLiteral("root"));
    const QString sub = folder(QStringLiteral("root/sub"));
    const QString deeper = folder(QStringLiteral("root/sub/deeper"));
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("z.TIF", deeper, deeper), RowText("y.tiff", sub, sub),
                                            RowText("x.tif", root, root)}));
}

void TestFileList::remove_data()
{
    QTest::addColumn<int>("selected");  // -1: no row selected
    QTest::addColumn<QStringList>("rows");

    QTest::newRow("nothing selected: nothing removed")
        << -1 << QStringList{RowText("a.tif", "/s/", "/s/"), RowText("b.tif", "/s/", "/s/"), RowText("c.tif", "/s/", "/s/")};
    QTest::newRow("the middle row")
        << 1 << QStringList{RowText("a.tif", "/s/", "/s/"), RowText("c.tif", "/s/", "/s/")};
    QTest::newRow("the top row") << 0 << QStringList{RowText("b.tif", "/s/", "/s/"), RowText("c.tif", "/s/", "/s/")};
}

// The rows are a, b and c at positions 0 to 2. Removing position 1 leaves a and c, and with no
// selection all three stay.
void TestFileList::remove()
{
    QFETCH(int, selected);
    QFETCH(QStringList, rows);
    for (const char* name : {"/s/a.tif", "/s/b.tif", "/s/c.tif"}) {
        m_dlg->AddFileRow(QString::fromUtf8(name));
    }
    auto* list = qobject_cast<QTableView*>(m_dlg->control(CPagevaneDlg::kFileListName));
    if (selected >= 0) {
        list->selectRow(selected);
    }

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kRemoveName), Qt::LeftButton);
    QCOMPARE(RowTexts(*m_dlg), rows);

    // One row at most per click.
    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kRemoveName), Qt::LeftButton);
    // Whether the second click finds a selection is left open; it may take one more row and no
    // more. After the middle row went, two are left, so at least one must remain.
    QVERIFY(RowTexts(*m_dlg).size() >= rows.size() - 1);
}

void TestFileList::clearListKeepsOutFolder()
{
    makeTree();
    // One row is added before the output folder is chosen and one after, so undo has to restore
    // both with /pdf/ as their target.
    m_dlg->AddFileRow(QStringLiteral("/s/a.tif"));
    m_dlg->logModel()->append({QStringLiteral("a.pdf - Success"), LogKind::Success, QString(), QString()});
    useFolderChoice(QStringLiteral("/pdf"));
    m_dlg->OnBnClickedOutFolder();

    m_dlg->AddFileRow(QStringLiteral("/s/b.tif"));
    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kClearListName), Qt::LeftButton);
    QCOMPARE(RowTexts(*m_dlg), QStringList());
    // The log stays; Ctrl+Z brings the rows back, once.
    QCOMPARE(LogLines(*m_dlg), QStringList{"a.pdf - Success"});
    QCOMPARE(m_dlg->statusText(), QStringLiteral("List cleared (2 rows): Ctrl+Z brings them back."));
    m_dlg->UndoClearList();
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", "/pdf/"), RowText("b.tif", "/s/", "/pdf/")}));
    // The second undo must do nothing: the size stays 2 rather than becoming 4 or 0.
    m_dlg->UndoClearList();
    QCOMPARE(RowTexts(*m_dlg).size(), 2);
    // Empties the list again so that the last comparison sees only the new row. Its /pdf/ target
    // shows that the chosen folder outlived both clears.
    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kClearListName), Qt::LeftButton);

    useFolderChoice(path(QStringLiteral("root/sub/deeper")));
    m_dlg->OnBnClickedAddFolder();
    QCOMPARE(RowTexts(*m_dlg), QStringList{RowText("z.TIF", folder(QStringLiteral("root/sub/deeper")), "/pdf/")});
}

void TestFileList::outFolder_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("shown");

    QTest::newRow("separator added") << "/data/pdf" << "/data/pdf/";
    QTest::newRow("separator not doubled") << "/data/pdf/" << "/data/pdf/";
    // The root already ends in a separator, so it must stay "/" and not become "//".
    QTest::newRow("the root") << "/" << "/";
    QTest::newRow("accents") << "/données/été" << "/données/été/";
}

void TestFileList::outFolder()
{
    QFETCH(QString, chosen);
    QFETCH(QString, shown);
    m_dlg->AddFileRow(QStringLiteral("/s/a.tif"));
    m_dlg->AddFileRow(QStringLiteral("/t/b.tif"));
    useFolderChoice(chosen);

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kOutFolderName), Qt::LeftButton);
    // Added after the choice, while the other two rows were there before it: choosing a folder
    // retargets existing rows and also applies to later ones.
    m_dlg->AddFileRow(QStringLiteral("/u/later.tif"));

    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", shown), RowText("b.tif", "/t/", shown),
                                            RowText("later.tif", "/u/", shown)}));
    // One entry means that one click opened the dialog once.
    QCOMPARE(m_folderTitles, QStringList{"Browse Folder"});
}

void TestFileList::outFolderCancelledKeepsChoice()
{
    m_dlg->AddFileRow(QStringLiteral("/s/a.tif"));
    useFolderChoice(QStringLiteral("/pdf"));
    m_dlg->OnBnClickedOutFolder();
    // An empty answer is Cancel, so /pdf must stay in force both for the row already listed and
    // for the one added next.
    useFolderChoice(QString());
    m_dlg->OnBnClickedOutFolder();
    m_dlg->AddFileRow(QStringLiteral("/t/b.tif"));

    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", "/pdf/"), RowText("b.tif", "/t/", "/pdf/")}));
}

namespace {

// Keeps the part of each row text before the first bar, which is the file name, for tests where
// the folders do not matter.
QStringList Names(const CPagevaneDlg& dlg)
{
    QStringList names;
    for (const QString& row : RowTexts(dlg)) {
        names.append(row.section(u'|', 0, 0));
    }
    return names;
}

QTableView* List(const CPagevaneDlg& dlg)
{
    return qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
}

// Replaces the selection with exactly these rows. Select without Clear adds to what is already
// selected, so {0, 2} ends with both rows selected, and the Rows flag extends each index to its
// whole row.
void SelectRows(const CPagevaneDlg& dlg, const QList<int>& rows)
{
    QTableView* list = List(dlg);
    list->clearSelection();
    for (const int row : rows) {
        list->selectionModel()->select(list->model()->index(row, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

}  // namespace

void TestFileList::groupsKeepTheirOrderAndRepeatsAreRefused()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("pages")));
    // Created out of order on purpose. Plain text order would put page10 before page2 and Page3
    // ahead of them all; the expected order compares numbers by value and ignores case.
    for (const char* name : {"page10.tif", "page2.tif", "page1.tif", "Page3.tif"}) {
        QVERIFY(WriteTextFile(path(QStringLiteral("pages/") + QString::fromUtf8(name)), "content"));
    }
    m_dlg->AddFileRow(QStringLiteral("/s/first.tif"));
    useFolderChoice(path(QStringLiteral("pages")));
    m_dlg->OnBnClickedAddFolder();
    // Below the rows there, as people count.
    QCOMPARE(Names(*m_dlg), (QStringList{"first.tif", "page1.tif", "page2.tif", "Page3.tif", "page10.tif"}));

    // Listed already, whichever way it comes: not added again, and said so.
    m_dlg->seams().getOpenFileNames = [this](QWidget*, const QString&) {
        return QStringList{path(QStringLiteral("pages/page2.tif")), QStringLiteral("/s/new.tif"),
                           QStringLiteral("/s/first.tif")};
    };
    m_dlg->OnBnClickedAddFiles();
    QCOMPARE(Names(*m_dlg),
             (QStringList{"first.tif", "page1.tif", "page2.tif", "Page3.tif", "page10.tif", "new.tif"}));
    QCOMPARE(m_dlg->statusText(), QStringLiteral("2 file(s) already in the list: not added again."));
    m_dlg->AddPaths({path(QStringLiteral("pages"))});
    // The folder's four files are all listed already, so the count stays at six.
    QCOMPARE(RowTexts(*m_dlg).size(), 6);

    // A folder without TIFF files says so.
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("none")));
    useFolderChoice(path(QStringLiteral("none")));
    m_dlg->OnBnClickedAddFolder();
    QCOMPARE(m_dlg->statusText(), QStringLiteral("No TIFF files in %1.").arg(path(QStringLiteral("none"))));
}

void TestFileList::moveUpAndDown_data()
{
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<int>("key");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QList<int>>("selectedAfter");

    QTest::newRow("one row up") << QList<int>{2} << int(Qt::Key_Up) << QStringList{"a", "c", "b", "d", "e"}
                                << QList<int>{1};
    QTest::newRow("one row down") << QList<int>{0} << int(Qt::Key_Down) << QStringList{"b", "a", "c", "d", "e"}
                                  << QList<int>{1};
    QTest::newRow("a block up") << QList<int>{2, 3} << int(Qt::Key_Up) << QStringList{"a", "c", "d", "b", "e"}
                                << QList<int>{1, 2};
    // Each selected row swaps with the one below it: a goes from 0 to 1 and c from 2 to 3, giving
    // b, a, d, c, e.
    QTest::newRow("scattered rows down") << QList<int>{0, 2} << int(Qt::Key_Down)
                                         << QStringList{"b", "a", "d", "c", "e"} << QList<int>{1, 3};
    // A selection moves as a whole or not at all: d at position 3 has room above it, but a at 0
    // has none, so neither moves.
    QTest::newRow("the top row up: nothing") << QList<int>{0, 3} << int(Qt::Key_Up)
                                             << QStringList{"a", "b", "c", "d", "e"} << QList<int>{0, 3};
    QTest::newRow("the last row down: nothing") << QList<int>{4} << int(Qt::Key_Down)
                                                << QStringList{"a", "b", "c", "d", "e"} << QList<int>{4};
}

void TestFileList::moveUpAndDown()
{
    QFETCH(QList<int>, selected);
    QFETCH(int, key);
    QFETCH(QStringList, names);
    QFETCH(QList<int>, selectedAfter);
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        m_dlg->AddFileRow(QStringLiteral("/s/") + QString::fromLatin1(name));
    }
    m_dlg->show();
    m_dlg->activateWindow();
    // Keyboard shortcuts need an active window, so the key is sent only once the window system has
    // made it active.
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    SelectRows(*m_dlg, selected);
    List(*m_dlg)->setFocus();

    // Alt+Up/Down, as the buttons' tooltips say.
    QTest::keyClick(List(*m_dlg), Qt::Key(key), Qt::AltModifier);

    QCOMPARE(Names(*m_dlg), names);
    QList<int> after;
    for (const QModelIndex& index : List(*m_dlg)->selectionModel()->selectedRows()) {
        after.append(index.row());
    }
    // selectedRows() promises no order, so the row numbers are sorted before they are compared.
    std::sort(after.begin(), after.end());
    QCOMPARE(after, selectedAfter);
    // The buttons say where the selection can go.
    QCOMPARE(m_dlg->control(CPagevaneDlg::kMoveUpName)->isEnabled(), selectedAfter.first() > 0);
    QCOMPARE(m_dlg->control(CPagevaneDlg::kMoveDownName)->isEnabled(), selectedAfter.last() < 4);
}

void TestFileList::dragReordersRows()
{
    for (const char* name : {"a", "b", "c", "d"}) {
        m_dlg->AddFileRow(QStringLiteral("/s/") + QString::fromLatin1(name));
    }
    m_dlg->show();
    // The drop point is taken from the row's rectangle on screen, so the window has to be laid out
    // and shown first.
    QVERIFY(QTest::qWaitForWindowExposed(m_dlg.get()));
    QTableView* list = List(*m_dlg);
    SelectRows(*m_dlg, {0, 1});
    // The rows' own drag data, dropped on the lower half of the last row.
    std::unique_ptr<QMimeData> mime(list->model()->mimeData(list->selectionModel()->selectedIndexes()));
    const QRect last = list->visualRect(list->model()->index(3, 0));
    // Just above the bottom edge of row 3 means "below this row", so a and b land after d and the
    // order becomes c, d, a, b.
    const QPointF at(last.center().x(), last.bottom() - 1);
    // As a drag arrives: it enters, moves, then drops.
    QDragEnterEvent enter(at.toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &enter);
    QVERIFY(enter.isAccepted());
    QDragMoveEvent move(at.toPoint(), Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &move);
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(list->viewport(), &drop);

    QCOMPARE(Names(*m_dlg), (QStringList{"c", "d", "a", "b"}));
    QVERIFY(drop.isAccepted());
    // The moved rows stay selected; only their number is checked, not their positions.
    QCOMPARE(list->selectionModel()->selectedRows().size(), 2);

    // Files dropped from outside still join the list at its end.
    QVERIFY(WriteTextFile(path(QStringLiteral("e.tif")), "content"));
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path(QStringLiteral("e.tif")))});
    QDragEnterEvent fileEnter(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    // Sent to the list's viewport, where the mouse would be. A widget that does not accept the
    // enter lets Qt offer it to its parents, and so it reaches the window.
    QApplication::sendEvent(list->viewport(), &fileEnter);
    QVERIFY(fileEnter.isAccepted());  // by the window, which takes files
    QDropEvent fileDrop(QPointF(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_dlg.get(), &fileDrop);
    QCOMPARE(Names(*m_dlg), (QStringList{"c", "d", "a", "b", "e.tif"}));
}

void TestFileList::sortByNameIsNatural()
{
    // /t/p2.tif is added before /s/p2.tif but must end up after it, which shows that the folder
    // and not the order of adding settles equal names. P1 sorts before p2 because case is ignored.
    for (const char* name : {"/s/p10.tif", "/t/p2.tif", "/s/P1.tif", "/s/p2.tif", "/s/a.tif"}) {
        m_dlg->AddFileRow(QString::fromUtf8(name));
    }
    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kSortName), Qt::LeftButton);
    // By name as people count; one name in two folders by folder.
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", "/s/"), RowText("P1.tif", "/s/", "/s/"),
                                            RowText("p2.tif", "/s/", "/s/"), RowText("p2.tif", "/t/", "/t/"),
                                            RowText("p10.tif", "/s/", "/s/")}));
}

void TestFileList::removeActsOnTheSelection()
{
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        m_dlg->AddFileRow(QStringLiteral("/s/") + QString::fromLatin1(name));
    }
    m_dlg->show();
    m_dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_dlg.get()));
    QTableView* list = List(*m_dlg);
    QWidget* remove = m_dlg->control(CPagevaneDlg::kRemoveName);
    QVERIFY(!remove->isEnabled());  // nothing selected

    // Click, then Ctrl-click: two rows apart.
    const auto click = [list](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                          list->visualRect(list->model()->index(row, 0)).center());
    };
    click(1, Qt::NoModifier);
    click(3, Qt::ControlModifier);
    QVERIFY(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    // Rows 1 and 3 were b and d. Once they are gone nothing is selected, so the button must be
    // disabled again.
    QCOMPARE(Names(*m_dlg), (QStringList{"a", "c", "e"}));
    QVERIFY(!remove->isEnabled());

    // Shift-click a range, then Delete.
    click(0, Qt::NoModifier);
    click(1, Qt::ShiftModifier);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Delete);
    // Positions are counted in the shortened list: rows 0 and 1 are now a and c, so only e is
    // left.
    QCOMPARE(Names(*m_dlg), QStringList{"e"});

    // Ctrl+A takes every row.
    m_dlg->AddFileRow(QStringLiteral("/s/f"));
    QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(RowTexts(*m_dlg), QStringList());
}

void TestFileList::pagesAreCountedInTheBackground()
{
    QVERIFY(WriteTestTiff(path(QStringLiteral("three.tif")), 3));
    QVERIFY(WriteTextFile(path(QStringLiteral("text.tif")), "not a TIFF\n"));
    // Held until the test lets it go, so that the row is seen before.
    auto release = std::make_shared<std::atomic<bool>>(false);
    // Has to run off the GUI thread: it waits for a flag that the test sets only after AddPaths()
    // has returned. It must be in place before the paths are added, since adding them starts the
    // counting.
    m_dlg->seams().countPages = [release](const std::filesystem::path& file) {
        while (!release->load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return pagevane::countPages(file);
    };
    m_dlg->AddPaths({path(QStringLiteral("three.tif")), path(QStringLiteral("text.tif"))});
    const auto pages = [this](int row, int role = Qt::DisplayRole) {
        return m_dlg->fileList()->index(row, FileListModel::kPagesColumn).data(role).toString();
    };
    // The ellipsis stands for a count still to come. It is certain to be seen here, as no count
    // can finish before release is set.
    QCOMPARE(pages(0), QStringLiteral("\u2026"));

    release->store(true);
    // The retrying form runs the event loop while it waits, so results from the background can
    // reach the model.
    QTRY_COMPARE(pages(0), QStringLiteral("3"));
    QTRY_COMPARE(pages(1), QStringLiteral("?"));
    // Read without retrying: once the question mark shows, its explanation must be there too. A
    // row that was counted has an empty tooltip.
    QCOMPARE(pages(1, Qt::ToolTipRole), QStringLiteral("This file cannot be read as a TIFF."));
    QCOMPARE(pages(0, Qt::ToolTipRole), QString());
    // A count follows its row when the rows move.
    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kSortName), Qt::LeftButton);
    // text.tif sorts before three.tif, so the rows change places and each result must go with its
    // own file.
    QCOMPARE(pages(0), QStringLiteral("?"));
    QCOMPARE(pages(1), QStringLiteral("3"));
}

// Generates a main() that creates the QApplication the widgets need. The moc include below is
// required because the Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
