// The main window itself: its controls, keyboard, About box, layout and the
// ways it can be closed.
#include <QtTest>

#include <QAbstractButton>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QToolTip>

#include <csignal>
#include <memory>

#include "about_dlg.h"
#include "app_test_support.h"
#include "file_list_model.h"
#include "preview_pane.h"
#include "log_model.h"
#include "options_dlg.h"
#include "pagevane_dlg.h"
#include "pagevane/ocr.h"
#include "termination_watch.h"

namespace {

// Qt reports no focus widget as null, which becomes an empty string here, so a comparison fails
// with a readable difference instead of a crash. A widget without an object name gives the same
// empty string.
QString ControlName(const QWidget* widget)
{
    return widget ? widget->objectName() : QString();
}

QString Name(const char* name)
{
    return QString::fromLatin1(name);
}

}  // namespace

// QtTest runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for the slot it is named after. Tests share nothing but the two members below, which init()
// renews, so each test builds its own dialog and can run alone.
class TestDialog : public QObject {
    Q_OBJECT

private slots:
    // Called before every test function, and once more for every data row of it.
    void init();
    void optionsLineShowsWhatWillApply();
    void optionsDialogJudgesAsYouGo();
    void controlsKeepTheirIdentity_data();
    void controlsKeepTheirIdentity();
    void captionAndFileListColumns();
    void noButtonIsDefault();
    void tabGoesFromControlToControl();
    void keysDoNotEndTheProgram_data();
    void keysDoNotEndTheProgram();
    void enterClicksTheFocusedButton();
    void aboutBoxFromTheMenus();
    void listsGrowWithTheWindow();
    void terminationSignalClosesAndSaves();
    void altShortcutsClickTheirButtons_data();
    void altShortcutsClickTheirButtons();
    void deleteRemovesTheSelectedRow();
    void longFoldersElidedInTheMiddleWithATooltip();
    void fitsIn640x480WithoutScrollingSideways();

private:
    // Held by pointer so that init() can replace it. Replacing it destroys the previous
    // QTemporaryDir, which deletes the folder along with the settings file a dialog may have
    // written there.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_settings;
};

// Only the path of the settings file is made here, not the file, so a dialog starts without a
// saved list or saved options. If the folder cannot be made, the failed check keeps the test
// function from running.
void TestDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_settings = m_dir->filePath(QStringLiteral("Pagevane.ini"));
}

// A row's values must follow the order and types of the columns. The text is compared for buttons
// alone, so the empty text of the two tables is just a filler.
void TestDialog::controlsKeepTheirIdentity_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");

    // The texts as they were, with the Alt key's letter marked.
    QTest::newRow("Add Files") << Name(CPagevaneDlg::kAddFilesName) << "QPushButton" << "&Add Files(s)";
    QTest::newRow("Add Folder") << Name(CPagevaneDlg::kAddFolderName) << "QPushButton" << "Add &Folder";
    QTest::newRow("file list") << Name(CPagevaneDlg::kFileListName) << "QTableView" << "";
    QTest::newRow("Convert") << Name(CPagevaneDlg::kConvertName) << "QPushButton" << "&Convert";
    // The marked letters must differ, since a letter shared by two buttons would click neither.
    // Convert has C, so Clear List takes its L; likewise Out Folder has O and Options takes its T.
    QTest::newRow("Clear List") << Name(CPagevaneDlg::kClearListName) << "QPushButton" << "C&lear List";
    QTest::newRow("Out Folder") << Name(CPagevaneDlg::kOutFolderName) << "QPushButton" << "&Out Folder";
    QTest::newRow("log") << Name(CPagevaneDlg::kLogName) << "QTableView" << "";
    QTest::newRow("Remove") << Name(CPagevaneDlg::kRemoveName) << "QPushButton" << "&Remove";
    QTest::newRow("Options") << Name(CPagevaneDlg::kOptionsName) << "QPushButton" << "Op&tions...";
    QTest::newRow("Move Up") << Name(CPagevaneDlg::kMoveUpName) << "QPushButton" << "Move &Up";
    QTest::newRow("Move Down") << Name(CPagevaneDlg::kMoveDownName) << "QPushButton" << "Move Do&wn";
    QTest::newRow("Sort by name") << Name(CPagevaneDlg::kSortName) << "QPushButton" << "Sort by &name";
    QTest::newRow("Beside each TIFF") << Name(CPagevaneDlg::kBesideName) << "QPushButton" << "&Beside each TIFF";
}

void TestDialog::controlsKeepTheirIdentity()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    CPagevaneDlg dlg(m_settings);

    // The temporary byte array lives until the end of the statement, long enough for the lookup to
    // read its characters.
    QWidget* control = dlg.control(name.toLatin1().constData());
    QVERIFY(control);
    // inherits() goes by class name and accepts derived classes, so a subclass of QTableView would
    // still pass as "QTableView".
    QVERIFY(control->inherits(kind.toLatin1().constData()));
    if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        QCOMPARE(button->text(), text);
    }
    // An unknown name must give null, not some other control.
    QCOMPARE(dlg.control("noSuchControl"), nullptr);
}

void TestDialog::captionAndFileListColumns()
{
    CPagevaneDlg dlg(m_settings);
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Pagevane v1.03"));
    QVERIFY(!dlg.windowIcon().isNull());
    QVERIFY(dlg.acceptDrops());

    const QStringList labels = [&dlg] {
        QStringList texts;
        for (const QLabel* label : dlg.findChildren<QLabel*>()) {
            texts.append(label->text());
        }
        return texts;
    }();
    QVERIFY(labels.contains(QStringLiteral("Conversion Log")));

    auto* list = qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    // A different count ends the test here, before the loop that reads five headings by index.
    QCOMPARE(list->model()->columnCount(), 5);
    const QStringList headings = {"Filename", "Pages", "Status", "In Folder", "Out Folder"};
    for (int column = 0; column < 5; ++column) {
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
    }
    // The folders take the width the window gives.
    QCOMPARE(list->horizontalHeader()->sectionResizeMode(FileListModel::kInFolderColumn), QHeaderView::Stretch);
    QCOMPARE(list->horizontalHeader()->sectionResizeMode(FileListModel::kOutFolderColumn), QHeaderView::Stretch);
    QVERIFY(list->showGrid());
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);

    // A cell cannot be edited, whatever the trigger.
    dlg.AddFileRow(QStringLiteral("/s/a.tif"));
    // F2 acts on the current cell, so one has to be set first. The double click goes to the
    // viewport because that is the widget receiving an item view's mouse events, and visualRect()
    // is in its coordinates. An editor opened for a text cell would be a QLineEdit below the list,
    // so finding none shows that neither trigger worked.
    list->setCurrentIndex(list->model()->index(0, 0));
    QTest::keyClick(list, Qt::Key_F2);
    const QRect cell = list->visualRect(list->model()->index(0, 0));
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    QVERIFY(list->findChildren<QLineEdit*>().isEmpty());
}

// A push button inside a QDialog is auto-default unless told otherwise, and would then answer
// Enter pressed elsewhere in the window. Each new button therefore needs this turned off; the
// failure message gives the text of the one that was missed.
void TestDialog::noButtonIsDefault()
{
    CPagevaneDlg dlg(m_settings);
    for (const QPushButton* button : dlg.findChildren<QPushButton*>()) {
        QVERIFY2(!button->isDefault() && !button->autoDefault(), qPrintable(button->text()));
    }
}

void TestDialog::tabGoesFromControlToControl()
{
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/s/a.tif"));
    dlg.AddFileRow(QStringLiteral("/s/b.tif"));
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // The walk starts from Add Files(s), so the first Tab has to land on Add Folder. Add Files(s)
    // comes last in the expected list, which proves that the ring closes.
    QTRY_COMPARE(ControlName(QApplication::focusWidget()), Name(CPagevaneDlg::kAddFilesName));

    // As the controls stand: top to bottom, left to right. Controls that
    // are disabled now (Stop, Move Up with nothing selected) are passed over.
    const QStringList expected = {Name(CPagevaneDlg::kAddFolderName), Name(CPagevaneDlg::kOptionsName),
                                  Name(CPagevaneDlg::kOutFolderName),  Name(CPagevaneDlg::kOptionsLineName),
                                  Name(CPagevaneDlg::kFileListName),   Name(PreviewPane::kPagesName),
                                  Name(CPagevaneDlg::kSortName),       Name(CPagevaneDlg::kClearListName),
                                  Name(CPagevaneDlg::kCompactName),    Name(CPagevaneDlg::kJoinName),
                                  Name(CPagevaneDlg::kConvertName),    Name(CPagevaneDlg::kLogName),
                                  Name(CPagevaneDlg::kErrorsOnlyName), QString(),
                                  Name(CPagevaneDlg::kAddFilesName)};
    QStringList visited;
    // Each press adds one entry, even if the focus stayed where it was, so the loop ends after 15
    // presses, the length of the expected list. The empty entry in that list is a stop without an
    // object name.
    for (int presses = 0; presses < 30 && visited.size() < expected.size(); ++presses) {
        // The focus widget is looked up anew for each press, as the key has to go to wherever the
        // previous Tab led.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited.append(ControlName(QApplication::focusWidget()));
    }
    QCOMPARE(visited, expected);
}

void TestDialog::keysDoNotEndTheProgram_data()
{
    // The key travels as a plain int, because QFETCH needs exactly the type the column was
    // declared with; the test casts it back to Qt::Key.
    QTest::addColumn<QString>("focusName");
    QTest::addColumn<int>("key");

    const QString list = Name(CPagevaneDlg::kFileListName);
    QTest::newRow("Enter in the file list") << list << int(Qt::Key_Return);
    QTest::newRow("keypad Enter in the file list") << list << int(Qt::Key_Enter);
    QTest::newRow("Enter in the log") << Name(CPagevaneDlg::kLogName) << int(Qt::Key_Return);
    QTest::newRow("Escape in the file list") << list << int(Qt::Key_Escape);
    QTest::newRow("Escape on a button") << Name(CPagevaneDlg::kAddFilesName) << int(Qt::Key_Escape);
}

// A plain QDialog is rejected by Escape and may click a default button on Enter. The list and the
// log each get a row so that the keys arrive at lists with contents.
void TestDialog::keysDoNotEndTheProgram()
{
    QFETCH(QString, focusName);
    QFETCH(int, key);
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/s/a.tif"));
    auto* list = qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    list->selectRow(0);
    dlg.logModel()->append({QStringLiteral("a.pdf - Success"), LogKind::Success, QString(), QString()});
    QSignalSpy finished(&dlg, &QDialog::finished);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.control(focusName.toLatin1().constData())->setFocus();
    // Focus may arrive only after the event loop has run, so the key is held back until the named
    // control has it.
    QTRY_COMPARE(ControlName(QApplication::focusWidget()), focusName);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
    QCoreApplication::processEvents();

    // Three signs that nothing happened: the window still shows, finished() was not emitted, and
    // the one row was not removed.
    QVERIFY(dlg.isVisible());
    QCOMPARE(finished.count(), 0);
    QCOMPARE(RowTexts(dlg).size(), 1);
}

// QPushButton clicks itself on Enter when it is default or auto-default, and noButtonIsDefault()
// rules out both, so the window has to provide this. The emptied list is the proof of the click.
void TestDialog::enterClicksTheFocusedButton()
{
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/s/a.tif"));
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.control(CPagevaneDlg::kClearListName)->setFocus();
    QTRY_COMPARE(ControlName(QApplication::focusWidget()), Name(CPagevaneDlg::kClearListName));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QVERIFY(dlg.isVisible());
    QCOMPARE(RowTexts(dlg), QStringList());
}

void TestDialog::aboutBoxFromTheMenus()
{
    CPagevaneDlg dlg(m_settings);
    dlg.show();
    QCOMPARE(dlg.aboutAction()->text(), QStringLiteral("&About Pagevane"));

    // The small menu button offers it.
    auto* menuButton = dlg.findChild<QToolButton*>();
    // The button is found by its type alone, as the first QToolButton below the window. The null
    // check comes first in the same condition, so menu() is not called on a missing button.
    QVERIFY(menuButton && menuButton->menu());
    QVERIFY(menuButton->menu()->actions().contains(dlg.aboutAction()));

    // So does the window's context menu.
    QString contextMenuText;
    // The timer must be set before the event is sent: the menu runs its own event loop and blocks
    // until closed, and the timer fires inside that loop. If no menu appears, the text stays empty
    // and the comparison below fails.
    QTimer::singleShot(0, this, [&contextMenuText] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            contextMenuText = menu->actions().value(0)->text();
            menu->close();
        }
    });
    QContextMenuEvent contextEvent(QContextMenuEvent::Mouse, QPoint(5, 5), dlg.mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(&dlg, &contextEvent);
    QCOMPARE(contextMenuText, QStringLiteral("&About Pagevane"));

    // The command shows the About box modally.
    QString caption;
    QString version;
    // Same order as for the menu: trigger() returns only when the modal box has closed, so the box
    // is read and accepted from inside its loop. That also keeps the captured locals alive while
    // the timer uses them.
    QTimer::singleShot(0, this, [&caption, &version] {
        auto* about = qobject_cast<CAboutDlg*>(QApplication::activeModalWidget());
        if (!about) {
            return;
        }
        caption = about->windowTitle();
        version = about->findChild<QLabel*>(QStringLiteral("version"))->text();
        about->accept();
    });
    dlg.aboutAction()->trigger();
    QCOMPARE(caption, QStringLiteral("About Pagevane"));
    // PAGEVANE_TEST_VERSION has to be a string literal, because it is joined to the text before it
    // at compile time.
    QCOMPARE(version, QStringLiteral("Pagevane, Version " PAGEVANE_TEST_VERSION));
    QVERIFY(dlg.isVisible());
}

void TestDialog::listsGrowWithTheWindow()
{
    CPagevaneDlg dlg(m_settings);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QWidget* list = dlg.control(CPagevaneDlg::kFileListName);
    QWidget* log = dlg.control(CPagevaneDlg::kLogName);
    QWidget* convert = dlg.control(CPagevaneDlg::kConvertName);
    // Sizes are taken once the window is exposed, when the layout has given the controls their
    // real sizes.
    const QSize listBefore = list->size();
    const QSize logBefore = log->size();
    const QSize convertBefore = convert->size();

    dlg.resize(dlg.width() + 200, dlg.height() + 200);

    QTRY_VERIFY(list->width() > listBefore.width() && list->height() > listBefore.height());
    // The extra space belongs to the two lists, in both directions; Convert must keep its exact
    // size.
    QVERIFY(log->width() > logBefore.width() && log->height() > logBefore.height());
    QCOMPARE(convert->size(), convertBefore);
}

void TestDialog::terminationSignalClosesAndSaves()
{
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/s/a.tif"));
    // Has to exist before the signal is raised, as SIGTERM would otherwise end the test program
    // itself. Being declared after the dialog, it is destroyed first, so its callback cannot
    // outlive the dialog it refers to.
    const TerminationWatch watch([&dlg] { dlg.close(); });
    dlg.show();

    QCOMPARE(std::raise(SIGTERM), 0);

    // Waiting runs the event loop, which gives the callback its chance to close the window.
    QTRY_VERIFY(!dlg.isVisible());
    // The list first; the options and the window's place after it.
    QVERIFY(ReadFileBytes(m_settings).startsWith("[files]\nfile = /s/a.tif\n\n"));
}

void TestDialog::altShortcutsClickTheirButtons_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("control");  // an object name

    QTest::newRow("Alt+A: Add Files(s)") << int(Qt::Key_A) << Name(CPagevaneDlg::kAddFilesName);
    QTest::newRow("Alt+F: Add Folder") << int(Qt::Key_F) << Name(CPagevaneDlg::kAddFolderName);
    QTest::newRow("Alt+C: Convert") << int(Qt::Key_C) << Name(CPagevaneDlg::kConvertName);
    QTest::newRow("Alt+L: Clear List") << int(Qt::Key_L) << Name(CPagevaneDlg::kClearListName);
    QTest::newRow("Alt+O: Out Folder") << int(Qt::Key_O) << Name(CPagevaneDlg::kOutFolderName);
    QTest::newRow("Alt+R: Remove") << int(Qt::Key_R) << Name(CPagevaneDlg::kRemoveName);
    QTest::newRow("Alt+T: Options") << int(Qt::Key_T) << Name(CPagevaneDlg::kOptionsName);
    QTest::newRow("Alt+N: Sort by name") << int(Qt::Key_N) << Name(CPagevaneDlg::kSortName);
    // Name() is not needed here: QtTest stores a const char* as a QString, which is the column's
    // type.
    QTest::newRow("Alt+P: Compact PDF") << int(Qt::Key_P) << CPagevaneDlg::kCompactName;
    QTest::newRow("Alt+E: Show only errors") << int(Qt::Key_E) << CPagevaneDlg::kErrorsOnlyName;
}

void TestDialog::altShortcutsClickTheirButtons()
{
    QFETCH(int, key);
    QFETCH(QString, control);
    CPagevaneDlg dlg(m_settings);
    // The dialogs the buttons open answer "cancelled" at once.
    dlg.seams().getOpenFileNames = [](QWidget*, const QString&) { return QStringList(); };
    dlg.seams().browseForFolder = [](const QString&, QWidget*) { return QString(); };
    dlg.seams().editOptions = [](QWidget*, pagevane::ConversionJob&) { return false; };
    // Rows, one selected, so that Remove and Sort are enabled.
    dlg.AddFileRow(QStringLiteral("/nonexistent/b.tif"));
    dlg.AddFileRow(QStringLiteral("/nonexistent/a.tif"));
    qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName))->selectRow(0);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* target = dlg.findChild<QAbstractButton*>(control);
    QVERIFY(target);
    // Every button's clicks, so that a letter that reaches two buttons, or
    // the wrong one, shows.
    QList<QAbstractButton*> buttons = dlg.findChildren<QAbstractButton*>();
    QStringList clicked;
    for (QAbstractButton* button : buttons) {
        connect(button, &QAbstractButton::clicked, this, [&clicked, button] { clicked.append(button->objectName()); });
    }

    // Sent to the window and not to the button, so that the letter has to find its button as a
    // shortcut.
    QTest::keyClick(&dlg, Qt::Key(key), Qt::AltModifier);

    // The whole list is compared: a second click, a click on another button, or none at all fails.
    QTRY_COMPARE(clicked, QStringList{control});
    QSignalSpy finished(&dlg, &CPagevaneDlg::jobFinished);
    // A job started by Convert is waited for, so that the dialog is not destroyed while it runs. A
    // job that ended during the comparison above needs no wait.
    if (dlg.isJobRunning()) {
        QVERIFY(finished.wait());
    }
}

void TestDialog::deleteRemovesTheSelectedRow()
{
    CPagevaneDlg dlg(m_settings);
    for (const char* path : {"/s/a.tif", "/s/b.tif", "/s/c.tif"}) {
        dlg.AddFileRow(QString::fromUtf8(path));
    }
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    auto* list = qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    list->setFocus();
    QTRY_VERIFY(list->hasFocus());
    // Cleared after the focus has arrived, in case gaining it selected something.
    list->clearSelection();

    // Nothing selected: nothing goes.
    QTest::keyClick(list, Qt::Key_Delete);
    QCOMPARE(RowTexts(dlg).size(), 3);

    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_Delete);
    // Row 1 is the second of a, b and c, so b goes and the other two keep their order.
    QCOMPARE(RowTexts(dlg), (QStringList{RowText("a.tif", "/s/", "/s/"), RowText("c.tif", "/s/", "/s/")}));

    // Delete elsewhere in the window leaves the list alone.
    list->selectRow(0);
    // Row 0 stays selected while the focus moves away, so a Delete handled for the whole window
    // would show as one row instead of two.
    dlg.control(CPagevaneDlg::kConvertName)->setFocus();
    QTRY_VERIFY(!list->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    QCOMPARE(RowTexts(dlg).size(), 2);
}

void TestDialog::longFoldersElidedInTheMiddleWithATooltip()
{
    CPagevaneDlg dlg(m_settings);
    const QString folder = QStringLiteral("/home/someone/Documents/Scans/") + QString(60, u'x') +
                           QStringLiteral("/2024/March/");
    dlg.AddFileRow(folder + QStringLiteral("scan.tif"));
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    auto* list = qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    // The folder is 102 characters long and ends with a slash, the form in which the column and
    // its tooltip give it. The width check below makes sure the case is real: a folder that fits
    // would not be elided.
    const QModelIndex cell = list->model()->index(0, FileListModel::kInFolderColumn);
    const QRect rect = list->visualRect(cell);
    // The folder does not fit its column.
    QVERIFY(list->fontMetrics().horizontalAdvance(folder) > rect.width());

    // Elided in the middle: both ends of the path stay readable.
    QCOMPARE(list->textElideMode(), Qt::ElideMiddle);

    // Hovering shows the whole folder.
    QHelpEvent help(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
    // Item views answer tooltip events on their viewport, and take the cell from the position in
    // viewport coordinates.
    QApplication::sendEvent(list->viewport(), &help);
    QTRY_COMPARE(QToolTip::text(), folder);
    // The tooltip is global to the program, so it is removed before the next test.
    QToolTip::hideText();
}

void TestDialog::fitsIn640x480WithoutScrollingSideways()
{
    CPagevaneDlg dlg(m_settings);
    dlg.AddFileRow(QStringLiteral("/home/someone/Documents/Scans/") + QString(80, u'x') + QStringLiteral("/a.tif"));
    dlg.resize(640, 480);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    // A window whose contents need more room would be kept larger than asked, so the exact size
    // shows that the layout can shrink this far.
    QTRY_COMPARE(dlg.size(), QSize(640, 480));
    auto* list = qobject_cast<QTableView*>(dlg.control(CPagevaneDlg::kFileListName));
    // The columns share the list's width: nothing beyond its right edge.
    const QHeaderView* header = list->horizontalHeader();
    // The header's length is the sum of its column widths. A scroll bar maximum of 0 says the same
    // from the other side: there is nowhere to scroll.
    QVERIFY(header->length() <= list->viewport()->width());
    QCOMPARE(list->horizontalScrollBar()->maximum(), 0);
    // Every button shows whole.
    for (const QAbstractButton* button : dlg.findChildren<QAbstractButton*>()) {
        QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));
    }
}

void TestDialog::optionsLineShowsWhatWillApply()
{
    CPagevaneDlg dlg(m_settings);
    auto* line = qobject_cast<QAbstractButton*>(dlg.control(CPagevaneDlg::kOptionsLineName));
    QVERIFY(line);
    QCOMPARE(line->text(), QStringLiteral("Options: as the image"));
    int opened = 0;
    // Plays the part of a user who changes the options and presses OK: the job is edited in place,
    // and returning true has the changes taken over. In the shortcut test the same seam returns
    // false, as if cancelled.
    dlg.seams().editOptions = [&opened](QWidget*, pagevane::ConversionJob& job) {
        ++opened;
        job.options.paper = pagevane::parsePaper("A4");
        job.options.pdfa = true;
        job.options.ocr = true;
        job.options.ocrLanguages = "eng+deu";
        job.skipExisting = true;
        return true;
    };
    // A click on the line opens Options.
    line->click();
    QCOMPARE(opened, 1);
    // Each changed option adds a part, joined by a middle dot. "shrink" was not set above; it
    // comes with naming a paper, where "as the image" stood before.
    QCOMPARE(line->text(), QString::fromUtf8("Options: A4, shrink \u00B7 PDF/A \u00B7 OCR eng+deu \u00B7 skip up to date"));
    // Kept for the next start, and shown there.
    QVERIFY(dlg.close());
    CPagevaneDlg again(m_settings);
    QCOMPARE(qobject_cast<QAbstractButton*>(again.control(CPagevaneDlg::kOptionsLineName))->text(), line->text());
}

void TestDialog::optionsDialogJudgesAsYouGo()
{
    pagevane::ConversionJob job;
    COptionsDlg dialog(job);
    QPushButton* ok = dialog.findChild<QDialogButtonBox*>(QString::fromLatin1(COptionsDlg::kButtonsName))
                          ->button(QDialogButtonBox::Ok);
    QVERIFY(ok->isEnabled());
    // A named paper turned as chosen is the engine's paper of that name.
    auto* paper = dialog.findChild<QComboBox*>(QString::fromLatin1(COptionsDlg::kPaperName));
    // findData() gives -1 for a paper that is not offered, which would leave nothing selected and
    // fail the comparison below.
    paper->setCurrentIndex(paper->findData(QStringLiteral("B5")));
    // The orientation is chosen by position: index 2, the third entry, has to be landscape, as the
    // expected "B5-landscape" shows.
    dialog.findChild<QComboBox*>(QString::fromLatin1(COptionsDlg::kOrientationName))->setCurrentIndex(2);
    QCOMPARE(dialog.job().options.paper, pagevane::parsePaper("B5-landscape"));
    // And it is shown so when the dialog opens again.
    COptionsDlg reopened(dialog.job());
    QCOMPARE(reopened.job().options.paper, pagevane::parsePaper("B5-landscape"));

    // The skip ends the function here, but the paper checks above have already run in every build.
    if (!pagevane::ocrAvailable()) {
        QSKIP("built without OCR");
    }
    dialog.findChild<QCheckBox*>(QString::fromLatin1(COptionsDlg::kOcrName))->setChecked(true);
    // "zzz" is typed in as free text, which works only while the box is editable.
    dialog.findChild<QComboBox*>(QString::fromLatin1(COptionsDlg::kOcrLanguagesName))
        ->setCurrentText(QStringLiteral("zzz"));
    auto* problem = dialog.findChild<QLabel*>(QString::fromLatin1(COptionsDlg::kOcrProblemName));
    // The engine's text, naming what to install, under the language.
    const std::string expected = pagevane::ocrLanguageProblem("zzz");
    // Guards the comparison below: with an empty problem text there would be nothing to show.
    QVERIFY(!expected.empty());
    // isHidden() is asked because this dialog is never shown: isVisible() would be false for the
    // label whatever its own state.
    QVERIFY(!problem->isHidden());
    QCOMPARE(problem->text(), QString::fromStdString(expected));
    QVERIFY(!ok->isEnabled());
    // The language is still "zzz", but with OCR off it no longer matters, so the message goes and
    // OK comes back.
    dialog.findChild<QCheckBox*>(QString::fromLatin1(COptionsDlg::kOcrName))->setChecked(false);
    QVERIFY(problem->isHidden());
    QVERIFY(ok->isEnabled());
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below it because a Q_OBJECT class defined in a source file needs its generated code compiled
// after the class.
QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
