// The few services of the desktop shell the program needs, on Qt and the
// C++ library: paths, the executable's folder, the folder chooser, the scan.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <string_view>

class QUrl;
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

// A path for the engine and back. On Windows it is held as UTF-16: a narrow
// std::filesystem::path would read its text in the ANSI code page.
std::filesystem::path ToFsPath(const QString& path);
QString FromFsPath(const std::filesystem::path& path);

// A path as the file system spells it (UTF-8 on Linux; on Windows UTF-8
// with backslashes, the engine's text for a path) and back. A name
// that is not valid UTF-8 (Latin-1 from an old archive) keeps its bytes:
// each byte that is not part of a valid sequence becomes the lone surrogate
// U+DC80..U+DCFF, which no valid UTF-8 decodes to, and back. Paths in the
// window are such strings; only these functions turn them into bytes.
std::string NarrowPath(const QString& path);
QString WidePath(std::string_view path);

// True when the path holds bytes that are not valid UTF-8 (kept by
// WidePath).
bool HasRawBytes(const QString& path);

// The path as the list compares it for repeats: on Windows, names that
// differ only in letter case ("A.TIF" and "a.tif") are one file.
QString ListedKey(const QString& path);

// A path or name as the window shows it: each byte kept by WidePath as
// \xNN (the engine's form for bytes it escapes); with backslashes on
// Windows.
QString ShownPath(const QString& path);
// A text of the engine's (a log line) whose names may hold any bytes.
QString ShownText(std::string_view text);

// A local file's URL with the path's own bytes, and the path of one.
QUrl FileUrl(const QString& path);
QString UrlPath(const QUrl& url);

// A path from Qt's file dialog or command line, where names that are not
// valid UTF-8 arrive with U+FFFD for their bytes: found again in their
// folders when exactly one name there reads so. Otherwise unchanged.
QString RecoveredPath(const QString& path);
