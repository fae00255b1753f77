#include "settings_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUrl>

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
// Debian's SimpleIni keeps its templates' bodies behind SI_IMPLEMENTATION
// (the Linux build links its library); here they are compiled in.
#define SI_CONVERT_WIN32
#define SI_IMPLEMENTATION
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
constexpr char16_t kPaperKey[] = u"paper";
constexpr char16_t kPaperWidthKey[] = u"paperWidthMm";
constexpr char16_t kPaperHeightKey[] = u"paperHeightMm";
constexpr char16_t kFitFillKey[] = u"fitFill";
constexpr char16_t kPdfaKey[] = u"pdfa";
constexpr char16_t kTitleKey[] = u"title";
constexpr char16_t kAuthorKey[] = u"author";
constexpr char16_t kSubjectKey[] = u"subject";
constexpr char16_t kKeywordsKey[] = u"keywords";
constexpr char16_t kSkipUpToDateKey[] = u"skipUpToDate";
constexpr char16_t kOcrKey[] = u"ocr";
constexpr char16_t kOcrLanguagesKey[] = u"ocrLanguages";
constexpr char16_t kOutFolderKey[] = u"outFolder";
constexpr char16_t kWindowSection[] = u"window";
constexpr char16_t kGeometryKey[] = u"geometry";

// The paper choices as the file names them, in PaperChoice's order.
constexpr const char* kPaperNames[] = {"image", "A4", "Letter", "Legal", "A3", "A5", "custom"};

QString PaperName(PaperChoice paper)
{
    return QString::fromLatin1(kPaperNames[static_cast<int>(paper)]);
}

PaperChoice PaperByName(const QString& name)
{
    for (int i = 0; i < static_cast<int>(std::size(kPaperNames)); ++i) {
        if (name.compare(QString::fromLatin1(kPaperNames[i]), Qt::CaseInsensitive) == 0) {
            return static_cast<PaperChoice>(i);
        }
    }
    return PaperChoice::AsImage;
}
constexpr char16_t kOn[] = u"1";
constexpr char16_t kOff[] = u"0";

#ifdef _WIN32
QString UserConfigFolder()
{
    QString base = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    if (base.isEmpty() || !QDir::isAbsolutePath(base)) {
        base = QDir::homePath();
    }
    return JoinPath(base, QStringLiteral("Pagevane/"));
}

// Windows' file attributes say nothing of a folder's access rights (a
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

// The file is UTF-8 text: a path holding bytes that are not (a Latin-1 name
// from an old archive) is kept as its file URL, whose escapes hold the
// bytes. Listed paths are absolute, so no path of its own begins "file:".
// On Windows paths are spelled there as Windows spells them, with
// backslashes, and read in either spelling (no change on Linux).
QString PathForIni(const QString& path)
{
    return HasRawBytes(path) ? QString::fromLatin1(FileUrl(path).toEncoded()) : QDir::toNativeSeparators(path);
}

QString PathFromIni(const QString& value)
{
    return value.startsWith(QStringLiteral("file:")) ? UrlPath(QUrl::fromEncoded(value.toLatin1()))
                                                     : QDir::fromNativeSeparators(value);
}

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
    m_existed = true;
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
    // QSaveFile flushes the file to disk before it takes the name, and
    // Windows keeps no separate entry of the folder to flush.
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
        paths.append(PathFromIni(QString::fromUtf16(value.pItem)));
    }
    return paths;
}

void SettingsFile::setListedFiles(const QStringList& paths)
{
    Ini& ini = m_document->ini;
    ini.Delete(kFilesSection, kFileKey, false);
    for (const QString& path : paths) {
        const std::u16string value = PathForIni(path).toStdU16String();
        ini.SetValue(kFilesSection, kFileKey, value.c_str());
    }
}

bool SettingsFile::compactOutput() const
{
    return flag(kCompactKey, !m_existed);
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

QString SettingsFile::text(const char16_t* section, const char16_t* key, const QString& absent) const
{
    const UChar* value = m_document->ini.GetValue(section, key);
    return value ? QString::fromUtf16(value) : absent;
}

void SettingsFile::setText(const char16_t* section, const char16_t* key, const QString& value, const QString& absent)
{
    Ini& ini = m_document->ini;
    if (value == absent && !ini.GetValue(section, key)) {
        return;  // a file that never had the option is left as it was
    }
    const std::u16string text = value.toStdU16String();
    ini.SetValue(section, key, text.c_str(), nullptr, true);
}

bool SettingsFile::flag(const char16_t* key, bool absent) const
{
    const UChar* value = m_document->ini.GetValue(kOptionsSection, key);
    return value ? std::u16string_view(value) == std::u16string_view(kOn) : absent;
}

void SettingsFile::setFlag(const char16_t* key, bool value, bool absent)
{
    setText(kOptionsSection, key, QString::fromUtf16(value ? kOn : kOff), QString::fromUtf16(absent ? kOn : kOff));
}

DocumentSettings SettingsFile::documentSettings() const
{
    const DocumentSettings defaults;
    DocumentSettings settings;
    settings.compact = compactOutput();
    settings.paper = PaperByName(text(kOptionsSection, kPaperKey, PaperName(defaults.paper)));
    settings.customWidthMm = text(kOptionsSection, kPaperWidthKey, QString()).toDouble();
    settings.customHeightMm = text(kOptionsSection, kPaperHeightKey, QString()).toDouble();
    if (settings.customWidthMm <= 0 || settings.customHeightMm <= 0) {
        settings.customWidthMm = defaults.customWidthMm;
        settings.customHeightMm = defaults.customHeightMm;
    }
    settings.fitFill = flag(kFitFillKey, defaults.fitFill);
    settings.pdfa = flag(kPdfaKey, defaults.pdfa);
    settings.title = text(kOptionsSection, kTitleKey, QString());
    settings.author = text(kOptionsSection, kAuthorKey, QString());
    settings.subject = text(kOptionsSection, kSubjectKey, QString());
    settings.keywords = text(kOptionsSection, kKeywordsKey, QString());
    settings.skipUpToDate = flag(kSkipUpToDateKey, defaults.skipUpToDate);
    settings.ocr = flag(kOcrKey, defaults.ocr);
    settings.ocrLanguages = text(kOptionsSection, kOcrLanguagesKey, defaults.ocrLanguages);
    return settings;
}

void SettingsFile::setDocumentSettings(const DocumentSettings& settings)
{
    const DocumentSettings defaults;
    setCompactOutput(settings.compact);
    setText(kOptionsSection, kPaperKey, PaperName(settings.paper), PaperName(defaults.paper));
    setText(kOptionsSection, kPaperWidthKey, QString::number(settings.customWidthMm),
            QString::number(defaults.customWidthMm));
    setText(kOptionsSection, kPaperHeightKey, QString::number(settings.customHeightMm),
            QString::number(defaults.customHeightMm));
    setFlag(kFitFillKey, settings.fitFill, defaults.fitFill);
    setFlag(kPdfaKey, settings.pdfa, defaults.pdfa);
    setText(kOptionsSection, kTitleKey, settings.title, QString());
    setText(kOptionsSection, kAuthorKey, settings.author, QString());
    setText(kOptionsSection, kSubjectKey, settings.subject, QString());
    setText(kOptionsSection, kKeywordsKey, settings.keywords, QString());
    setFlag(kSkipUpToDateKey, settings.skipUpToDate, defaults.skipUpToDate);
    setFlag(kOcrKey, settings.ocr, defaults.ocr);
    setText(kOptionsSection, kOcrLanguagesKey, settings.ocrLanguages, defaults.ocrLanguages);
}

QString SettingsFile::outFolder() const
{
    return PathFromIni(text(kOptionsSection, kOutFolderKey, QString()));
}

void SettingsFile::setOutFolder(const QString& folder)
{
    setText(kOptionsSection, kOutFolderKey, PathForIni(folder), QString());
}

QByteArray SettingsFile::windowGeometry() const
{
    return QByteArray::fromBase64(text(kWindowSection, kGeometryKey, QString()).toLatin1());
}

void SettingsFile::setWindowGeometry(const QByteArray& geometry, const QByteArray& asShown)
{
    setText(kWindowSection, kGeometryKey, QString::fromLatin1(geometry.toBase64()),
            QString::fromLatin1(asShown.toBase64()));
}
