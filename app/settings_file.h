// Pagevane.ini: where it lives, the list of files it keeps and the output
// options. Its format is an INI file; how it is parsed stays in the .cpp.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

inline constexpr char kSettingsFileName[] = "Pagevane.ini";

// The settings file beside the executable when that folder is writable,
// else in the user's configuration folder ($XDG_CONFIG_HOME/Pagevane/).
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

    // "compact" in section "options": the compact PDF profile; off when
    // absent.
    bool compactOutput() const;
    // Written when on, or when the file already had the key.
    void setCompactOutput(bool compact);

private:
    struct Document;
    QString m_path;
    std::unique_ptr<Document> m_document;
};
