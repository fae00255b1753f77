#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <string>

#include "shell.h"

namespace {

constexpr char16_t kSection[] = u"files";
constexpr char16_t kKey[] = u"file";

QString UserConfigFolder()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rule: a relative value is to be ignored.
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = JoinPath(QDir::homePath(), QStringLiteral(".config"));
    }
    return JoinPath(base, QStringLiteral("Pagevane/"));
}

}  // namespace

QString ChooseSettingsPath(const QString& moduleDirectory)
{
    const QString besideExecutable = JoinPath(moduleDirectory, QString::fromUtf8(kSettingsFileName));
    const QFileInfo file(besideExecutable);
    const QFileInfo folder(moduleDirectory);
    const bool writable = file.exists() ? file.isWritable() : (folder.isDir() && folder.isWritable());
    if (writable) {
        return besideExecutable;
    }
    return JoinPath(UserConfigFolder(), QString::fromUtf8(kSettingsFileName));
}

void ConfigureIni(PagevaneIni& ini)
{
    // UTF-8 storage: a code-page conversion would lose every accent in a
    // C locale.
    ini.SetUnicode(true);
    ini.SetMultiKey(true);
    ini.SetMultiLine(false);
    ini.SetSpaces(true);
}

void LoadIni(PagevaneIni& ini, const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return;
    }
    const QByteArray data = file.readAll();
    ini.LoadData(data.constData(), static_cast<size_t>(data.size()));
}

bool SaveIni(const PagevaneIni& ini, const QString& path)
{
    std::string text;
    if (ini.Save(text, false) < 0) {
        return false;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    file.write(text.data(), static_cast<qint64>(text.size()));
    return file.commit();
}

QStringList ListedFiles(const PagevaneIni& ini)
{
    PagevaneIni::TNamesDepend values;
    ini.GetAllValues(kSection, kKey, values);
    values.sort(PagevaneIni::Entry::LoadOrder());
    QStringList paths;
    for (const auto& value : values) {
        paths.append(QString::fromUtf16(value.pItem));
    }
    return paths;
}

void SetListedFiles(PagevaneIni& ini, const QStringList& paths)
{
    // The section stays, even when empty, if it was there.
    ini.Delete(kSection, kKey, false);
    for (const QString& path : paths) {
        const std::u16string value = path.toStdU16String();
        ini.SetValue(kSection, kKey, value.c_str());
    }
}
