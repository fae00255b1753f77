// The preview pane beside the file list: the selected file's pages as
// pictures with their captions; a double-click shows a page larger.
#pragma once

#include <QDialog>
#include <QWidget>

#include <vector>

#include "pagevane/pages.h"
#include "thumbnail_loader.h"

class QLabel;
class QListView;
class QModelIndex;
class QPoint;
class ThumbnailModel;

class PreviewPane : public QWidget {
    Q_OBJECT

public:
    static constexpr char kPagesName[] = "previewPages";
    static constexpr char kHeadingName[] = "previewHeading";

    explicit PreviewPane(QWidget* parent = nullptr);

    static constexpr char kTurnLeftName[] = "turnLeft";
    static constexpr char kTurnRightName[] = "turnRight";
    static constexpr char kTurnHalfName[] = "turnHalf";

    // Shows the file's pages, left out and turned as edits say; an empty
    // path shows none.
    void showFile(const QString& path, const pagevane::PageEdits& edits = {});
    // The selected pages (indices from 0), else the current one.
    std::vector<int> selectedPages() const;
    ThumbnailModel* model() const { return m_model; }
    QListView* view() const { return m_view; }
    // Opens the larger view of a page (what a double-click does).
    QDialog* showPage(int page);

signals:
    // The user left out, kept or turned pages of the file shown.
    void editsChanged(const pagevane::PageEdits& edits);

private:
    void ShowHeading();
    void ShowMenu(const QPoint& at);

    ThumbnailModel* m_model = nullptr;
    QListView* m_view = nullptr;
    QLabel* m_heading = nullptr;
};

// One page at the larger size, made on a loader of its own.
class PageViewDlg : public QDialog {
    Q_OBJECT

public:
    static constexpr char kImageName[] = "pageImage";

    PageViewDlg(const QString& path, int page, int pages, QWidget* parent = nullptr);
    // True once the picture (or why there is none) is shown.
    bool isShown() const { return m_shown; }

signals:
    void pictureShown();

private:
    void OnResultsWaiting();

    ThumbnailLoader m_loader;
    QLabel* m_image = nullptr;
    int m_page = 0;
    bool m_shown = false;
};
