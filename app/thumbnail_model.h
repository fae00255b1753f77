// The preview's pages: one row a page of the file shown, its picture made
// by a ThumbnailLoader when the view first asks for it (as it comes into
// sight), kept in a cache of the least recently shown within a memory cap.
// A file that breaks off has one more row, after its pages, saying why.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QString>

#include <cstddef>
#include <list>
#include <vector>

#include "pagevane/pages.h"
#include "preview_limits.h"
#include "thumbnail_loader.h"

// Pictures by file and page, the least recently used dropped first once
// they hold more than the cap.
class ThumbnailCache {
public:
    explicit ThumbnailCache(std::size_t capBytes) : m_cap(capBytes) {}
    struct Entry {
        QImage image;
        QString error;
    };
    // Null when not cached; a hit becomes the most recently used. file: the
    // file's path and what tells its versions apart.
    const Entry* find(const QString& file, int page);
    void insert(const QString& file, int page, Entry entry);
    std::size_t bytes() const { return m_bytes; }
    std::size_t capBytes() const { return m_cap; }
    std::size_t count() const { return m_entries.size(); }

private:
    static QString KeyOf(const QString& path, int page);
    static std::size_t BytesOf(const Entry& entry);
    struct Slot {
        Entry entry;
        std::list<QString>::iterator use;
    };
    const std::size_t m_cap;
    std::size_t m_bytes = 0;
    std::list<QString> m_uses;  // most recent first
    QHash<QString, Slot> m_entries;
};

class ThumbnailModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Roles {
        ErrorRole = Qt::UserRole + 1,  // why the page cannot be shown; empty when it can (or is not made yet)
        PageRole,                      // the page's index from 0; -1 on the row of a file that breaks off
    };

    explicit ThumbnailModel(QObject* parent = nullptr);
    ThumbnailModel(ThumbnailLoader::OpenFunction open, std::size_t cacheBytes, int side, QObject* parent = nullptr);

    // Shows another file's pages (an empty path: none) with the pages it
    // leaves out and turns; the last file's pictures still being made are
    // abandoned.
    void setFile(const QString& path, const pagevane::PageEdits& edits = {});
    // The pages left out (unticked) and turned; pictures show the turns.
    const pagevane::PageEdits& edits() const { return m_edits; }
    // Turns the pages (indices from 0) by quarter turns clockwise more.
    void turnPages(const std::vector<int>& pages, int quarterTurns);
    // Turns every page, whatever its own turn.
    void turnAll(int quarterTurns);
    void setKept(const std::vector<int>& pages, bool keep);
    const QString& file() const { return m_path; }
    // True once the file's pages are listed.
    bool isListed() const { return m_listed; }
    // Why the file, or its pages from some directory on, cannot be read.
    const QString& fileError() const { return m_fileError; }
    int pageCount() const { return static_cast<int>(m_pages.size()); }
    const pagevane::PageInfo& pageInfo(int page) const { return m_pages[static_cast<std::size_t>(page)]; }
    const ThumbnailCache& cache() const { return m_cache; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The caption under a page's picture.
    static QString Caption(int page, const pagevane::PageInfo& info);

signals:
    void pagesListed();
    void pictureMade(int page);
    // The user left out, kept or turned pages.
    void editsChanged();

private:
    void OnResultsWaiting();
    pagevane::PageEdit& EditOf(int page);
    void EditsChanged();

    mutable ThumbnailLoader m_loader;  // asked for pictures as the view asks for them
    mutable ThumbnailCache m_cache;
    QString m_path;
    QString m_cacheKey;  // the file's path, size and modification time
    std::vector<pagevane::PageInfo> m_pages;
    QString m_fileError;
    pagevane::PageEdits m_edits;
    bool m_listed = false;
};
