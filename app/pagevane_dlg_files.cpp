// The file list's handlers: adding, removing, ordering and retargeting rows.
#include "pagevane_dlg.h"

#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMimeData>
#include <QCheckBox>
#include <QPushButton>
#include <QSet>
#include <QTableView>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "dialog_controls.h"
#include "file_list_model.h"
#include "log_model.h"
#include "preview_pane.h"
#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"

// Keeps the file list's rows, output folder and preview in step, with FileListModel holding the
// rows and the view supplying only the selection. Paths from dialogs, drops and folder searches
// become one flat list and meet in AddFileRows, where repeats are dropped. The button handlers
// return early while m_job is set, so a click cannot reorder or remove rows under a run. Page
// counts and preview edits travel by row id, not row number, because rows can move in between.
void CPagevaneDlg::AddFileRow(const QString& path)
{
    AddFileRows({path});
}

void CPagevaneDlg::AddFileRows(const QStringList& paths)
{
    // A group keeps its order and goes below the rows already listed.
    QSet<QString> listed;
    for (const QString& listedPath : m_files->paths()) {
        listed.insert(ListedKey(listedPath));
    }
    int repeated = 0;
    int added = 0;
    for (const QString& path : paths) {
        const QString key = ListedKey(path);
        if (listed.contains(key)) {
            ++repeated;
            continue;
        }
        // The key joins the set at once, so a path given twice in one batch is caught too: with
        // a.tif listed, adding a.tif, b.tif and b.tif leaves repeated at 2 and added at 1.
        listed.insert(key);
        m_files->insertFile(m_files->rowCount(), path, m_strOutFolder);
        ++added;
    }
    // The status line tells what this action did, never an older one.
    if (repeated > 0) {
        // Repeats take precedence: the text gives their number alone, even when other rows of the
        // batch were added.
        ShowStatus(Text(pagevane::ui::kAlreadyListed).arg(repeated));
    } else if (added > 0) {
        ShowStatus(Text(pagevane::ui::kRowsAdded).arg(added));
    }
}

void CPagevaneDlg::OnDropFiles(const QMimeData* drop)
{
    QStringList paths;
    const QList<QUrl> urls = drop->urls();
    for (const QUrl& url : urls) {
        const QString path = UrlPath(url);
        if (!path.isEmpty()) {
            paths.append(path);
        }
    }
    AddPaths(paths);
}

void CPagevaneDlg::AddPaths(const QStringList& paths)
{
    QStringList found;
    for (const QString& given : paths) {
        if (given.isEmpty()) {
            continue;
        }
        // An absolute path passes through absoluteFilePath unchanged. With /scans as the working
        // folder, "../in/a.tif" becomes "/scans/../in/a.tif" and cleanPath makes it "/in/a.tif".
        const QString path = RecoveredPath(QDir::cleanPath(QDir::current().absoluteFilePath(given)));
        std::error_code error;
        // The error_code overload does not throw for a path that cannot be examined: it returns
        // false, and the path is then judged by its name below.
        if (std::filesystem::is_directory(ToFsPath(path), error)) {
            FindTiffFiles(path, found);
            continue;
        }
        // The path keeps its letter case: on a case-sensitive file system
        // a lower-cased path names another file or none.
        QString folder;
        QString name;
        SplitFilePath(path, folder, name);
        if (pagevane::isTiffName(NarrowPath(name))) {
            found.append(path);
        }
    }
    // One call for the whole drop, so repeats are caught across its folders and files and the
    // status shows a single count.
    AddFileRows(found);
}

void CPagevaneDlg::OnBnClickedAddFiles()
{
    if (m_job) {
        return;  // the list's buttons rest while a run lasts
    }
    const QString filter = Text(pagevane::ui::kTiffFilter) + Text(pagevane::ui::kTiffFilterPatterns);
    QStringList chosen = m_seams.getOpenFileNames(this, filter);
    for (QString& path : chosen) {
        path = RecoveredPath(path);
    }
    AddFileRows(chosen);
}

void CPagevaneDlg::OnBnClickedAddFolder()
{
    if (m_job) {
        return;
    }
    const QString folder = RecoveredPath(m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this));
    if (folder.isEmpty()) {
        return;
    }
    QStringList found;
    FindTiffFiles(folder, found);
    // AddFileRows shows nothing for an empty list, so a folder without TIFFs gets its message
    // here.
    if (found.isEmpty()) {
        ShowStatus(Text(pagevane::ui::kNoTiffInFolder).arg(ShownPath(folder)));
        return;
    }
    AddFileRows(found);
}

void CPagevaneDlg::OnBnClickedClearList()
{
    if (m_job) {
        return;
    }
    // The log stays; the rows can come back with Ctrl+Z.
    if (m_files->rowCount() == 0) {
        return;
    }
    // Copied before clear() empties the model. An empty list has returned above, so a second click
    // cannot replace the saved rows with nothing; clearing a refilled list does replace them.
    m_cleared = m_files->rows();
    m_files->clear();
    ShowStatus(Text(pagevane::ui::kClearedUndo).arg(m_cleared.size()));
}

void CPagevaneDlg::UndoClearList()
{
    if (m_job || m_cleared.empty()) {
        return;
    }
    // The exchange leaves m_cleared empty, so a second Ctrl+Z returns at the check above and the
    // rows come back once.
    m_files->restoreRows(std::exchange(m_cleared, {}));
    ShowStatus(Text(pagevane::ui::kMainNotice));
}

void CPagevaneDlg::OnBnClickedRemove()
{
    if (m_job) {
        return;
    }
    RemoveSelectedRows();
}

std::vector<int> CPagevaneDlg::SelectedRows() const
{
    std::vector<int> rows;
    for (const QModelIndex& index : m_lstFiles->selectionModel()->selectedRows()) {
        rows.push_back(index.row());
    }
    // The selection model promises no order. UpdateListButtons reads the lowest and highest row
    // from the ends, and RemoveSelectedRows walks backwards, so both need ascending rows.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CPagevaneDlg::SelectRows(const std::vector<int>& rows)
{
    QItemSelection selection;
    for (const int row : rows) {
        // The range spans every column because selectedRows() reports a row only when all its
        // columns are selected.
        selection.select(m_files->index(row, 0), m_files->index(row, m_files->columnCount() - 1));
    }
    m_lstFiles->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!rows.empty()) {
        // NoUpdate moves the current index without touching the selection just made, which may
        // hold several rows.
        m_lstFiles->selectionModel()->setCurrentIndex(m_files->index(rows.front(), 0), QItemSelectionModel::NoUpdate);
        m_lstFiles->scrollTo(m_files->index(rows.front(), 0));
    }
}

void CPagevaneDlg::RemoveSelectedRows()
{
    const std::vector<int> selected = SelectedRows();
    // Bottom first, so that the rows above keep their numbers.
    for (auto row = selected.rbegin(); row != selected.rend(); ++row) {
        m_files->removeRows(*row, 1);
    }
    if (!selected.empty()) {
        ShowStatus(Text(pagevane::ui::kRowsRemoved).arg(selected.size()));
    }
}

void CPagevaneDlg::MoveSelectedRows(int step)
{
    if (m_job) {
        return;
    }
    // The rows moveRowsBy returns are selected again, so that a further click carries on with
    // them.
    const std::vector<int> moved = m_files->moveRowsBy(SelectedRows(), step);
    SelectRows(moved);
}

void CPagevaneDlg::OnBnClickedMoveUp()
{
    MoveSelectedRows(-1);
}

void CPagevaneDlg::OnBnClickedMoveDown()
{
    MoveSelectedRows(1);
}

void CPagevaneDlg::OnBnClickedSortByName()
{
    if (m_job) {
        return;
    }
    m_files->sortByName();
}

void CPagevaneDlg::UpdateListButtons()
{
    const bool resting = !m_job;
    const std::vector<int> selected = SelectedRows();
    const bool any = !selected.empty();
    m_btnRemove->setEnabled(resting && any);
    // Testing any first keeps front() and back() off an empty vector. In a list of 5 rows with 0
    // and 2 selected, Up is disabled because front is 0, and Down is enabled because 2 < 4.
    m_btnMoveUp->setEnabled(resting && any && selected.front() > 0);
    m_btnMoveDown->setEnabled(resting && any && selected.back() < m_files->rowCount() - 1);
    m_btnSort->setEnabled(resting && m_files->rowCount() > 1);
    m_btnBeside->setEnabled(resting && !m_strOutFolder.isEmpty());
}

void CPagevaneDlg::OnBnClickedOutFolder()
{
    if (m_job) {
        return;
    }
    const QString folder = RecoveredPath(m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this));
    // A cancelled dialog must end here, since an empty folder stands for "beside each TIFF" and
    // would change the setting.
    if (folder.isEmpty()) {
        return;
    }
    SetOutFolder(WithTrailingSeparator(folder));
}

void CPagevaneDlg::OnBnClickedBesideTiff()
{
    if (m_job) {
        return;
    }
    SetOutFolder(QString());
}

void CPagevaneDlg::SetOutFolder(const QString& folder)
{
    // Stored first, because ShowOutput and UpdateListButtons read the member. The model passes the
    // folder to rows already listed; later rows get it from AddFileRows.
    m_strOutFolder = folder;
    m_files->setOutFolder(m_strOutFolder);
    ShowOutput();
    UpdateListButtons();
}

void CPagevaneDlg::ShowOutput()
{
    const QString where = m_strOutFolder.isEmpty() ? Text(pagevane::ui::kBesideEachTiff) : m_strOutFolder;
    m_lblOutput->setText(Text(pagevane::ui::kOutputLine).arg(ShownPath(where)));
    m_lblOutput->setToolTip(ShownPath(where));
}

void CPagevaneDlg::ShowCompactNeeds()
{
    // An unticked box says which options want it; Convert refuses them.
    const bool classic = m_conversion.options.profile == pagevane::OutputProfile::Classic;
    const QString needing = classic ? OptionsNeedingCompact(pagevane::checkOptions(m_conversion.options)) : QString();
    m_lblCompactNeeded->setText(needing.isEmpty() ? QString() : Text(pagevane::ui::kCompactNeeded).arg(needing));
    // Hidden while Join is ticked, since RunJob gives a join the Compact profile anyway. The text
    // is set regardless, and the tooltip below reads it from the label.
    m_lblCompactNeeded->setVisible(!needing.isEmpty() && !m_chkJoin->isChecked());
    m_chkCompact->setToolTip(needing.isEmpty() ? Text(pagevane::ui::kCompactTip)
                                               : Text(pagevane::ui::kCompactTip) + u'\n' + m_lblCompactNeeded->text());
}

void CPagevaneDlg::ShowOptionsLine()
{
    m_btnOptionsLine->setText(Text(pagevane::ui::kOptionsLine).arg(OptionsSummary(m_conversion)));
}

void CPagevaneDlg::ShowStatus(const QString& text)
{
    m_lblNotice->setText(text);
}

// Both ends are included; a last below first requests nothing.
void CPagevaneDlg::CountPagesOf(int first, int last)
{
    for (int row = first; row <= last; ++row) {
        const FileRow& listed = m_files->rowAt(row);
        m_counter->request(listed.id, listed.inputPath(), m_seams.countPages);
    }
}

void CPagevaneDlg::OnCountsWaiting()
{
    for (const PageCounter::Count& count : m_counter->takeCounts()) {
        m_files->setPageCount(count.id, count.pages);
    }
}

void CPagevaneDlg::ShowPreviewOfCurrentRow()
{
    const QModelIndex current = m_lstFiles->selectionModel()->currentIndex();
    if (!current.isValid() || current.row() >= m_files->rowCount()) {
        // 0 is the value for no row, as before the first preview.
        m_previewRowId = 0;
        m_preview->showFile(QString());
        return;
    }
    const FileRow& row = m_files->rowAt(current.row());
    // Set before showFile, so that edits reported from then on go to this row, wherever sorting or
    // moving puts it.
    m_previewRowId = row.id;
    m_preview->showFile(row.inputPath(), row.edits);
}

void CPagevaneDlg::OnPreviewEdits(const pagevane::PageEdits& edits)
{
    m_files->setEdits(m_previewRowId, edits);
    // "3 of 4 pages, 1 turned" reads whole in the Pages column.
    QHeaderView* header = m_lstFiles->horizontalHeader();
    // sizeHintForColumn is protected in QTableView but public in QAbstractItemView; the virtual
    // call still reaches the table's own version.
    const int wanted = static_cast<const QAbstractItemView*>(m_lstFiles)->sizeHintForColumn(FileListModel::kPagesColumn);
    // The column only grows: with 150 wanted, a width of 120 becomes 150 and one of 200 stays.
    if (header->sectionSize(FileListModel::kPagesColumn) < wanted) {
        header->resizeSection(FileListModel::kPagesColumn, wanted);
    }
    // Edits are written at once, together with the other settings, and do not wait for the window
    // to close.
    SaveSettings();
}
