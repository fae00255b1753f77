// The file list: every way of adding, removing and retargeting rows.
#include <QtTest>

#include <QComboBox>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QTableView>

#include <memory>

#include "app_test_support.h"
#include "log_model.h"
#include "pagevane_dlg.h"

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

private:
    QString path(const QString& relative) const { return m_dir->filePath(relative); }
    QString folder(const QString& relative) const { return m_dir->filePath(relative) + u'/'; }
    void makeTree();
    void useFolderChoice(const QString& choice);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CPagevaneDlg> m_dlg;
    QStringList m_folderTitles;
};

void TestFileList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_dlg = std::make_unique<CPagevaneDlg>(path(QStringLiteral("Pagevane.ini")));
    m_folderTitles.clear();
}

// root: b.tif.bak, notes.txt, sub/deeper/z.TIF, sub/y.tiff, x.tif
void TestFileList::makeTree()
{
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("root/sub/deeper")));
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("root/empty")));
    for (const char* name : {"root/x.tif", "root/sub/y.tiff", "root/sub/deeper/z.TIF", "root/b.tif.bak", "root/notes.txt"}) {
        QVERIFY(WriteTextFile(path(QString::fromUtf8(name)), "content"));
    }
}

void TestFileList::useFolderChoice(const QString& choice)
{
    m_dlg->seams().browseForFolder = [this, choice](const QString& title, QWidget* owner) {
        m_folderTitles.append(title);
        return owner == m_dlg.get() ? choice : QString();
    };
}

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
    QTest::newRow("a typed name is taken unchanged")
        << QStringList{"/scans/Typed Name.JPG"} << QStringList{RowText("Typed Name.JPG", "/scans/", "/scans/")};
}

void TestFileList::addFiles()
{
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, rows);
    QString filterSeen;
    m_dlg->seams().getOpenFileNames = [&](QWidget* owner, const QString& filter) {
        filterSeen = filter;
        return owner == m_dlg.get() ? chosen : QStringList();
    };

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kAddFilesName), Qt::LeftButton);

    QCOMPARE(RowTexts(*m_dlg), rows);
    QVERIFY(filterSeen.startsWith(QStringLiteral("TIFF files (*.tif; *.tiff)")));
}

void TestFileList::fileDialogOffersTiffFilesOnly()
{
    for (const char* name : {"a.tif", "b.TIFF", "c.txt", "d.tiff.txt"}) {
        QVERIFY(WriteTextFile(path(QString::fromUtf8(name)), "content"));
    }
    QString filter;
    m_dlg->seams().getOpenFileNames = [&filter](QWidget*, const QString& shown) {
        filter = shown;
        return QStringList();
    };
    m_dlg->OnBnClickedAddFiles();

    // The window's filter in Qt's own dialog: its text as shown, and the
    // files it lets through.
    QFileDialog dialog(nullptr, QString(), m_dir->path());
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setNameFilter(filter);
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->currentText(), QStringLiteral("TIFF files (*.tif; *.tiff)"));
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    const auto shownNames = [view] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            names.append(view->model()->index(row, 0, root).data().toString());
        }
        names.sort();
        return names;
    };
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
        m_dlg->OnBnClickedOutFolder();
    }
    useFolderChoice(path(QStringLiteral("root")));

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kAddFolderName), Qt::LeftButton);

    // Depth first, in natural order in each folder, in the order found.
    const QString root = folder(QStringLiteral("root"));
    const QString sub = folder(QStringLiteral("root/sub"));
    const QString deeper = folder(QStringLiteral("root/sub/deeper"));
    auto out = [&outFolder](const QString& own) { return outFolder.isEmpty() ? own : QStringLiteral("/pdf/"); };
    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("b.tif.bak", root, out(root)),
                                            RowText("z.TIF", deeper, out(deeper)), RowText("y.tiff", sub, out(sub)),
                                            RowText("x.tif", root, out(root))}));
    QCOMPARE(m_folderTitles.last(), QStringLiteral("Browse Folder"));
}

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
    QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("Scans/box.tif")));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/Page1.TIF")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/Reçu été.tif")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/readme.txt")), "content"));
    QVERIFY(WriteTextFile(path(QStringLiteral("Scans/box.tif/label.txt")), "content"));

    QMimeData mime;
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
    QVERIFY(drop.isAccepted());
}

void TestFileList::dragEnterAcceptsFiles()
{
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(path(QStringLiteral("a.tif")))});
    QDragEnterEvent withFiles(QPoint(10, 10), Qt::CopyAction, &files, Qt::LeftButton, Qt::NoModifier);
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
    QVERIFY(QDir::setCurrent(m_dir->path()));
    m_dlg->AddPaths({QStringLiteral("root/sub"), QStringLiteral("root/x.tif"), QStringLiteral("root/notes.txt"),
                     QStringLiteral("")});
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
    QVERIFY(RowTexts(*m_dlg).size() >= rows.size() - 1);
}

void TestFileList::clearListKeepsOutFolder()
{
    makeTree();
    m_dlg->AddFileRow(QStringLiteral("/s/a.tif"));
    m_dlg->logModel()->append({QStringLiteral("a.pdf - Success"), LogKind::Success, QString(), QString()});
    useFolderChoice(QStringLiteral("/pdf"));
    m_dlg->OnBnClickedOutFolder();

    QTest::mouseClick(m_dlg->control(CPagevaneDlg::kClearListName), Qt::LeftButton);
    QCOMPARE(RowTexts(*m_dlg), QStringList());
    QCOMPARE(LogLines(*m_dlg), QStringList());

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
    m_dlg->AddFileRow(QStringLiteral("/u/later.tif"));

    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", shown), RowText("b.tif", "/t/", shown),
                                            RowText("later.tif", "/u/", shown)}));
    QCOMPARE(m_folderTitles, QStringList{"Browse Folder"});
}

void TestFileList::outFolderCancelledKeepsChoice()
{
    m_dlg->AddFileRow(QStringLiteral("/s/a.tif"));
    useFolderChoice(QStringLiteral("/pdf"));
    m_dlg->OnBnClickedOutFolder();
    useFolderChoice(QString());
    m_dlg->OnBnClickedOutFolder();
    m_dlg->AddFileRow(QStringLiteral("/t/b.tif"));

    QCOMPARE(RowTexts(*m_dlg), (QStringList{RowText("a.tif", "/s/", "/pdf/"), RowText("b.tif", "/t/", "/pdf/")}));
}

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"
