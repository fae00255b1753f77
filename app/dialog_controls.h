// The main window's controls as it makes them: numbered buttons, the file
// table, the log list that follows its newest line.
#pragma once

#include <QSize>
#include <QString>

class QAbstractItemModel;
class QAbstractItemView;
class QCheckBox;
class QFontMetrics;
class QPushButton;
class QTableView;
class QWidget;

inline constexpr char kControlIdProperty[] = "controlId";
// The file list's column widths, in pixels.
inline constexpr int kFileColumnWidths[] = {200, 225, 225};

QString Text(const char* utf8);

// The designed sizes are in dialog units: a quarter of the average
// character width across, an eighth of the line height down.
QSize DialogUnits(const QFontMetrics& metrics, int width, int height);

void SetControlId(QWidget* control, int id);

// id 0: a control without a number, never looked up by one.
QPushButton* MakeButton(const char* text, int id, QWidget* parent);
QCheckBox* MakeCheckBox(const char* text, const char* name, QWidget* parent);

// Three columns, whole rows selected one at a time, cells never edited,
// long paths elided in the middle.
QTableView* MakeFileList(QAbstractItemModel* model, int id, QWidget* parent);
QTableView* MakeLogList(QAbstractItemModel* model, int id, QWidget* parent);

// Keeps the view's newest (last) row in sight as rows arrive, unless the
// user has scrolled away from the end.
void FollowNewRows(QAbstractItemView* view);
