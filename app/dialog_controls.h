// The main window's controls as it makes them: named buttons, the file
// table that reorders its rows by dragging, the log list that follows its
// newest line.
#pragma once

#include <QSize>
#include <QString>
#include <QTableView>

#include <vector>

#include "pagevane/job.h"

class QAbstractItemModel;
class QAbstractItemView;
class QCheckBox;
class QFontMetrics;
class QPushButton;
class QWidget;

// The file list's initial column widths, in pixels: Filename, Pages,
// Status, In Folder, Out Folder. The folders stretch with the window.
inline constexpr int kFileColumnWidths[] = {200, 50, 200, 180, 180};

QString Text(const char* utf8);

// An option as the window names it ("paper", "PDF/A").
QString OptionName(pagevane::JobOption option);
// The options of the problems that need the compact profile, by name,
// joined by ", "; empty when there are none.
QString OptionsNeedingCompact(const std::vector<pagevane::JobProblem>& problems);
// Why a job cannot run, in a line: the options needing Compact PDF by the
// window's names, any other problem in the engine's words.
QString DescribeProblems(const std::vector<pagevane::JobProblem>& problems);

// What a job's options will do, in a line: "A4, shrink \u00B7 PDF/A \u00B7 OCR
// eng \u00B7 skip up to date"; "as the image" when nothing is set.
QString OptionsSummary(const pagevane::ConversionJob& job);

// The designed sizes are in dialog units: a quarter of the average
// character width across, an eighth of the line height down.
QSize DialogUnits(const QFontMetrics& metrics, int width, int height);

QPushButton* MakeButton(const char* text, const char* name, QWidget* parent);
QCheckBox* MakeCheckBox(const char* text, const char* name, QWidget* parent);

// The file list: whole rows selected (Shift, Ctrl, Ctrl+A), cells never
// edited, rows dragged within it to reorder them, long paths elided in the
// middle.
class FileListView : public QTableView {
    Q_OBJECT

public:
    using QTableView::QTableView;

protected:
    // The drag carries the rows' numbers and, unlike the view's own, removes
    // nothing when it ends: the drop has moved the rows already.
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent* event) override;
};

FileListView* MakeFileList(QAbstractItemModel* model, const char* name, QWidget* parent);
QTableView* MakeLogList(QAbstractItemModel* model, const char* name, QWidget* parent);

// Keeps the view's newest (last) row in sight as rows arrive, unless the
// user has scrolled away from the end.
void FollowNewRows(QAbstractItemView* view);
