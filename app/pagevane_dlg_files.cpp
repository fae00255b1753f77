// The file list's handlers: adding, removing and retargeting rows.
#include "pagevane_dlg.h"

#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QTableView>
#include <QUrl>

#include <algorithm>

#include "dialog_controls.h"
#include "file_list_model.h"
#include "log_model.h"
#include "res/strings.h"
#include "shell.h"
#include "pagevane/files.h"

void CPagevaneDlg::AddFileRow(const QString& path)
{
    m_files->insertFile(0, path, m_strOutFolder);
}

void CPagevaneDlg::AddFileRows(const QStringList& paths)
{
    for (const QString& path : paths) {
        AddFileRow(path);
    }
}

void CPagevaneDlg::OnDropFiles(const QMimeData* drop)
{
    QStringList paths;
    const QList<QUrl> urls = drop->urls();
    for (const QUrl& url : urls) {
        if (!url.toLocalFile().isEmpty()) {
            paths.append(url.toLocalFile());
        }
    }
    AddPaths(paths);
}

void CPagevaneDlg::AddPaths(const QStringList& paths)
{
    for (const QString& given : paths) {
        const QFileInfo info(given);
        const QString path = info.absoluteFilePath();
        if (info.isDir()) {
            QStringList found;
            FindTiffFiles(path, found);
            AddFileRows(found);
            continue;
        }
        // The path keeps its letter case: on a case-sensitive file system
        // a lower-cased path names another file or none.
        if (pagevane::tiff_isTiffName(QFile::encodeName(info.fileName()).toStdString())) {
            AddFileRow(path);
        }
    }
}

void CPagevaneDlg::OnBnClickedAddFiles()
{
    if (m_job) {
        return;  // the list's buttons rest while a run lasts
    }
    const QString filter = Text(pagevane::ui::kTiffFilter) + Text(pagevane::ui::kTiffFilterPatterns);
    AddFileRows(m_seams.getOpenFileNames(this, filter));
}

void CPagevaneDlg::OnBnClickedAddFolder()
{
    if (m_job) {
        return;
    }
    const QString folder = m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this);
    if (folder.isEmpty()) {
        return;
    }
    QStringList found;
    FindTiffFiles(folder, found);
    AddFileRows(found);
}

void CPagevaneDlg::OnBnClickedClearList()
{
    if (m_job) {
        return;
    }
    m_files->clear();
    m_log->clear();
}

void CPagevaneDlg::OnBnClickedRemove()
{
    if (m_job) {
        return;
    }
    RemoveSelectedRows();
}

void CPagevaneDlg::RemoveSelectedRows()
{
    QModelIndexList selected = m_lstFiles->selectionModel()->selectedRows();
    // Bottom first, so that the rows above keep their numbers.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() > b.row(); });
    for (const QModelIndex& index : selected) {
        m_files->removeRows(index.row(), 1);
    }
}

void CPagevaneDlg::OnBnClickedOutFolder()
{
    if (m_job) {
        return;
    }
    const QString folder = m_seams.browseForFolder(Text(pagevane::ui::kBrowseFolder), this);
    if (folder.isEmpty()) {
        return;
    }
    m_strOutFolder = WithTrailingSeparator(folder);
    m_files->setOutFolder(m_strOutFolder);
}
