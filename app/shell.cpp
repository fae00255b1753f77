#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <filesystem>
#include <string>
#include <vector>

#include "pagevane/files.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#endif

QString GetModuleDirectory()
{
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
}

void SplitFilePath(const QString& path, QString& folder, QString& name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
}

QString JoinPath(const QString& folder, const QString& name)
{
    if (folder.isEmpty()) {
        return name;
    }
    return WithTrailingSeparator(folder) + name;
}

QString WithTrailingSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

QString BrowseForFolder(const QString& title, QWidget* owner)
{
    return QFileDialog::getExistingDirectory(owner, title);
}

void FindTiffFiles(const QString& folder, QStringList& results)
{
    std::vector<std::filesystem::path> found;
    pagevane::tiff_findTiffFiles(ToFsPath(folder), found, pagevane::ScanOrder::Natural);
    for (const auto& path : found) {
        results.append(FromFsPath(path));
    }
}

#ifdef _WIN32

bool SelectInFileManager(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString();
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(native.c_str());
    if (item == nullptr) {
        return false;
    }
    // Explorer's own "open file location": a window on the folder, the file selected.
    const HRESULT result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    return SUCCEEDED(result);
}

// UTF-8 by definition, not the code page QFile::encodeName would use.
std::string NarrowPath(const QString& path)
{
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

QString WidePath(const std::string& path)
{
    return QDir::fromNativeSeparators(QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size())));
}

std::filesystem::path ToFsPath(const QString& path)
{
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
}

QString FromFsPath(const std::filesystem::path& path)
{
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
}

#else

bool SelectInFileManager(const QString&)
{
    return false;
}

std::string NarrowPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString WidePath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::filesystem::path ToFsPath(const QString& path)
{
    return std::filesystem::path(NarrowPath(path));
}

QString FromFsPath(const std::filesystem::path& path)
{
    return WidePath(path.native());
}

#endif
