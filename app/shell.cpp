#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <filesystem>
#include <string>
#include <vector>

#include "pagevane/files.h"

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
    pagevane::tiff_findTiffFiles(ToFsPath(folder), found);
    for (const auto& path : found) {
        results.append(FromFsPath(path));
    }
}

std::filesystem::path ToFsPath(const QString& path)
{
#ifdef _WIN32
    return std::filesystem::path(QDir::toNativeSeparators(path).toStdWString());
#else
    return std::filesystem::path(NarrowPath(path));
#endif
}

QString FromFsPath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QDir::fromNativeSeparators(QString::fromStdWString(path.native()));
#else
    return WidePath(path.native());
#endif
}

std::string NarrowPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

QString WidePath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}
