// The few services of the desktop shell the program needs, on Qt and the
// C++ library: paths, the executable's folder, the folder chooser, the scan.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>

class QWidget;

// The folder of the running executable, ending with '/'.
QString GetModuleDirectory();

// Splits a full path into its folder (ending with '/', empty when the path
// has none) and its name.
void SplitFilePath(const QString& path, QString& folder, QString& name);

// Joins a folder and a name with exactly one '/' between them; an empty
// folder gives the name alone.
QString JoinPath(const QString& folder, const QString& name);

// The folder unchanged when it ends with '/', else with '/' appended.
QString WithTrailingSeparator(const QString& folder);

// Shows a folder chooser owned by owner; the chosen folder, or an empty
// string when the user cancels.
QString BrowseForFolder(const QString& title, QWidget* owner);

// Appends the full path of every TIFF file below folder, depth first and
// in natural order within each folder (page2 before page10).
void FindTiffFiles(const QString& folder, QStringList& results);

// Opens the file manager on the file's folder with the file selected;
// false where the system offers no such call (then the caller opens the
// folder).
bool SelectInFileManager(const QString& path);

// A path as the engine's text (the file system's bytes on Linux, UTF-8 with
// backslashes on Windows) and back.
std::string NarrowPath(const QString& path);
QString WidePath(const std::string& path);

// A path for the engine and back. On Windows it is held as UTF-16: a narrow
// std::filesystem::path would read its text in the ANSI code page.
std::filesystem::path ToFsPath(const QString& path);
QString FromFsPath(const std::filesystem::path& path);
