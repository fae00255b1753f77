#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <string>
#include <utility>

// ICU's UChar as the wide character on every platform; only this file sees
// the INI parser. Windows converts UTF-8 itself, without ICU; its wchar_t is
// UTF-16 as UChar is.
#ifdef _WIN32
#define SI_CONVERT_WIN32
#include <SimpleIni.h>
using UChar = char16_t;
#else
#define SI_CONVERT_ICU
#include <SimpleIni.h>
#endif

#include "shell.h"

namespace {

using Ini = CSimpleIniTempl<UChar, SI_NoCase<UChar>, SI_ConvertW<UChar>>;

constexpr char16_t kFilesSection[] = u"files";
constexpr char16_t kFileKey[] = u"file";
constexpr char16_t kOptionsSection[] = u"options";
constexpr char16_t kCompactKey[] = u"compact";
constexpr char16_t kOn[] = u"1";
constexpr char16_t kOff[] = u"0";

#ifdef _WIN32
QString UserConfigFolder()
{
    QString base = qEnvironmentVariable("APPDATA");
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath();
    }
    return JoinPath(base, QStringLiteral("Pagevane/"));
}

// Windows' file attributes say nothing of the folder's access rights (a
// folder under Program Files looks writable): only writing tells.
bool CanWriteBeside(const QFileInfo& file, const QFileInfo& folder)
{
    if (file.exists()) {
        QFile probe(file.filePath());
        return probe.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
    }
    if (!folder.isDir()) {
        return false;
    }
    QFile probe(JoinPath(folder.filePath(), QStringLiteral(".pagevane-write-test")));
    if (!probe.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    probe.remove();
    return true;
}
#else
QString UserConfigFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rule: a relative value is to be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = JoinPath(QDir::homePath(), QStringLiteral(".config"));
    }
    return JoinPath(base, QStringLiteral("Pagevane/"));
}
#endif

}  // namespace

struct SettingsFile::Document {
    Ini ini;

    Document()
    {
        // UTF-8 storage: a code-page conversion would lose every accent in
        // a C locale.
        ini.SetUnicode(true);
        ini.SetMultiKey(true);
        ini.SetMultiLine(false);
        ini.SetSpaces(true);
    }
};

QString ChooseSettingsPath(const QString& moduleDirectory)
{
    const QString besideExecutable = JoinPath(moduleDirectory, QString::fromUtf8(kSettingsFileName));
    const QFileInfo file(besideExecutable);
    const QFileInfo folder(moduleDirectory);
#ifdef _WIN32
    const bool writable = CanWriteBeside(file, folder);
#else
    const bool writable = file.exists() ? file.isWritable() : (folder.isDir() && folder.isWritable());
#endif
    if (writable) {
        return besideExecutable;
    }
    return JoinPath(UserConfigFolder(), QString::fromUtf8(kSettingsFileName));
}

SettingsFile::SettingsFile(QString path) : m_path(std::move(path)), m_document(std::make_unique<Document>()) {}

SettingsFile::~SettingsFile() = default;

void SettingsFile::load()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray data = file.readAll();
    m_document->ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
}

bool SettingsFile::save() const
{
    std::string text;
    if (m_document->ini.Save(text, false) < 0) {
        return false;
    }
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
#ifdef _WIN32
    // QSaveFile flushes the file to disk before it takes the name.
    return file.commit();
#else
    // Durable before it takes the name, and the name durable after: a power
    // cut must not leave an empty list where one was saved.
    if (!file.flush() || ::fsync(file.handle()) != 0 || !file.commit()) {
        return false;
    }
    const int folder = ::open(QFile::encodeName(QFileInfo(m_path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) {
        return false;
    }
    const bool synced = ::fsync(folder) == 0;
    ::close(folder);
    return synced;
#endif
}

QStringList SettingsFile::listedFiles() const
{
    Ini::TNamesDepend values;
    m_document->ini.GetAllValues(kFilesSection, kFileKey, values);
    values.sort(Ini::Entry::LoadOrder());
    QStringList paths;
    for (const auto& value : values) {
        // A list written on Windows by hand or by another program spells
        // paths with '\'; the window works with '/' (no change on Linux).
        paths.append(QDir::fromNativeSeparators(QString::fromUtf16(value.pItem)));
    }
    return paths;
}

void SettingsFile::setListedFiles(const QStringList& paths)
{
    Ini& ini = m_document->ini;
    ini.Delete(kFilesSection, kFileKey, false);
    for (const QString& path : paths) {
        // Windows' own spelling in the file there (no change on Linux).
        const std::u16string value = QDir::toNativeSeparators(path).toStdU16String();
        ini.SetValue(kFilesSection, kFileKey, value.c_str());
    }
}

bool SettingsFile::compactOutput() const
{
    const UChar* value = m_document->ini.GetValue(kOptionsSection, kCompactKey, kOff);
    return std::u16string_view(value) == std::u16string_view(kOn);
}

void SettingsFile::setCompactOutput(bool compact)
{
    Ini& ini = m_document->ini;
    if (!compact && !ini.GetValue(kOptionsSection, kCompactKey)) {
        return;  // a file that never had the option is left as it was
    }
    // Replaces the value in place: the key keeps its position.
    ini.SetValue(kOptionsSection, kCompactKey, compact ? kOn : kOff, nullptr, true);
}
