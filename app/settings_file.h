// Pagevane.ini: where it lives, the list of files it keeps and the output
// options. Its format is an INI file; how it is parsed stays in the .cpp.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "pagevane/job.h"
#include "pagevane/pages.h"

inline constexpr char kSettingsFileName[] = "Pagevane.ini";

// The settings file beside the executable when that folder is writable,
// else in the user's configuration folder ($XDG_CONFIG_HOME/Pagevane/;
// %APPDATA%\Pagevane\ on Windows).
QString ChooseSettingsPath(const QString& moduleDirectory);

// The file's contents, read once and written back whole: sections and keys
// it does not know survive a load and a save unchanged.
class SettingsFile {
public:
    explicit SettingsFile(QString path);
    ~SettingsFile();

    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    const QString& path() const { return m_path; }

    // A missing or unreadable file leaves the contents empty.
    void load();
    // Replaces the old file only once the new one is complete. False when
    // it could not be written.
    bool save() const;

    // The values of "file" in section "files", in file order.
    QStringList listedFiles() const;
    // Replaces every "file" value with paths, in their order; the section
    // stays, even when empty, if it was there.
    void setListedFiles(const QStringList& paths);
    // The pages each listed file leaves out and turns, parallel to
    // listedFiles ("edits" values in section "files": the row's number from
    // 0 and the engine's line, "1 out 2; 90 1,3; all 180"). Rows without
    // edits have none.
    std::vector<pagevane::PageEdits> listedEdits(int rows) const;
    void setListedEdits(const std::vector<pagevane::PageEdits>& edits);

    // "compact" in section "options": the compact PDF profile. Absent: on
    // for a new file, off for a file written before it was the default.
    bool compactOutput() const;
    // Written when on, or when the file already had the key.
    void setCompactOutput(bool compact);

    // The job's options and skipping up-to-date files, in section "options"
    // (compact among them). Each key is written when its value differs from
    // the default or the file already had it, so that a file nobody changed
    // stays as it was. "paper" is "image", a paper's name ("A4",
    // "B5-landscape") or "custom" with paperWidthMm and paperHeightMm.
    pagevane::ConversionJob conversionJob() const;
    void setConversionJob(const pagevane::ConversionJob& job);

    // "outFolder" in section "options": the folder every PDF goes to; empty:
    // beside each TIFF.
    QString outFolder() const;
    void setOutFolder(const QString& folder);

    // "geometry" in section "window": the window's size, position and
    // state as Qt saves them. Not written when it equals asShown and the
    // file never had it: a window nobody moved leaves the file alone.
    QByteArray windowGeometry() const;
    void setWindowGeometry(const QByteArray& geometry, const QByteArray& asShown);

private:
    struct Document;
    QString text(const char16_t* section, const char16_t* key, const QString& absent) const;
    void setText(const char16_t* section, const char16_t* key, const QString& value, const QString& absent);
    bool flag(const char16_t* key, bool absent) const;
    void setFlag(const char16_t* key, bool value, bool absent);

    QString m_path;
    std::unique_ptr<Document> m_document;
    bool m_existed = false;  // the file was there when loaded
};
