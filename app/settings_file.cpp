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

#include <algorithm>
#include <optional>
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

#include "paper_units.h"
#include "shell.h"

namespace {

using Ini = CSimpleIniTempl<UChar, SI_NoCase<UChar>, SI_ConvertW<UChar>>;

constexpr char16_t kFilesSection[] = u"files";
constexpr char16_t kFileKey[] = u"file";
constexpr char16_t kEditsKey[] = u"edits";
constexpr char16_t kOptionsSection[] = u"options";
constexpr char16_t kCompactKey[] = u"compact";
constexpr char16_t kPaperKey[] = u"paper";
constexpr char16_t kPaperWidthKey[] = u"paperWidthMm";
constexpr char16_t kPaperHeightKey[] = u"paperHeightMm";
constexpr char16_t kFitFillKey[] = u"fitFill";
constexpr char16_t kPdfaKey[] = u"pdfa";
constexpr char16_t kBilevelG4Key[] = u"bilevelG4";
constexpr char16_t kTitleKey[] = u"title";
constexpr char16_t kAuthorKey[] = u"author";
constexpr char16_t kSubjectKey[] = u"subject";
constexpr char16_t kKeywordsKey[] = u"keywords";
constexpr char16_t kSkipUpToDateKey[] = u"skipUpToDate";
constexpr char16_t kOcrKey[] = u"ocr";
constexpr char16_t kOcrLanguagesKey[] = u"ocrLanguages";
constexpr char16_t kSidecarKey[] = u"sidecar";
constexpr char16_t kOutFolderKey[] = u"outFolder";
constexpr char16_t kWindowSection[] = u"window";
constexpr char16_t kGeometryKey[] = u"geometry";

// "paper" when the pages keep their images' size, and when the paper has a
// size of its own (in paperWidthMm and paperHeightMm).
constexpr char kPaperAsImage[] = "image";
constexpr char kPaperCustom[] = "custom";
// A custom paper nobody sized: A4.
constexpr double kCustomWidthMm = 210;
constexpr double kCustomHeightMm = 297;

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

std::vector<pagevane::PageEdits> SettingsFile::listedEdits(int rows) const
{
    std::vector<pagevane::PageEdits> edits(static_cast<std::size_t>(std::max(rows, 0)));
    Ini::TNamesDepend values;
    m_document->ini.GetAllValues(kFilesSection, kEditsKey, values);
    for (const auto& value : values) {
        const QString line = QString::fromUtf16(value.pItem).trimmed();
        bool rowOk = false;
        const int row = line.section(QLatin1Char(' '), 0, 0).toInt(&rowOk);
        const std::optional<pagevane::PageEdits> read =
            pagevane::parsePageEditsText(line.section(QLatin1Char(' '), 1).toStdString());
        // A line this program did not write is passed over.
        if (rowOk && row >= 0 && row < rows && read) {
            edits[static_cast<std::size_t>(row)] = *read;
        }
    }
    return edits;
}

void SettingsFile::setListedEdits(const std::vector<pagevane::PageEdits>& edits)
{
    Ini& ini = m_document->ini;
    ini.Delete(kFilesSection, kEditsKey, false);
    for (std::size_t row = 0; row < edits.size(); ++row) {
        const std::string text = pagevane::pageEditsText(edits[row]);
        if (text.empty()) {
            continue;
        }
        const std::u16string value =
            (QString::number(row) + QLatin1Char(' ') + QString::fromStdString(text)).toStdU16String();
        ini.SetValue(kFilesSection, kEditsKey, value.c_str());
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

pagevane::ConversionJob SettingsFile::conversionJob() const
{
    const pagevane::ConversionJob defaults;
    pagevane::ConversionJob job;
    pagevane::ConversionOptions& options = job.options;
    options.profile = compactOutput() ? pagevane::OutputProfile::Compact : pagevane::OutputProfile::Classic;
    const QString paper = text(kOptionsSection, kPaperKey, QString::fromLatin1(kPaperAsImage));
    if (paper.compare(QString::fromLatin1(kPaperCustom), Qt::CaseInsensitive) == 0) {
        double width = text(kOptionsSection, kPaperWidthKey, QString()).toDouble();
        double height = text(kOptionsSection, kPaperHeightKey, QString()).toDouble();
        if (width <= 0 || height <= 0) {
            width = kCustomWidthMm;
            height = kCustomHeightMm;
        }
        options.paper = pagevane::PaperSize{PointsOfMm(width), PointsOfMm(height)};
    } else {
        // "image", and a name this program does not know, as before.
        options.paper = pagevane::parsePaper(paper.toStdString());
    }
    // Fitting means nothing without paper: an old file may have it set.
    options.fitFill = options.paper && flag(kFitFillKey, defaults.options.fitFill);
    options.pdfa = flag(kPdfaKey, defaults.options.pdfa);
    options.bilevel = flag(kBilevelG4Key, false) ? pagevane::BilevelCoding::G4 : pagevane::BilevelCoding::Smallest;
    options.title = text(kOptionsSection, kTitleKey, QString()).toStdString();
    options.author = text(kOptionsSection, kAuthorKey, QString()).toStdString();
    options.subject = text(kOptionsSection, kSubjectKey, QString()).toStdString();
    options.keywords = text(kOptionsSection, kKeywordsKey, QString()).toStdString();
    options.ocr = flag(kOcrKey, defaults.options.ocr);
    const QString languages = QString::fromStdString(defaults.options.ocrLanguages);
    options.ocrLanguages = text(kOptionsSection, kOcrLanguagesKey, languages).toStdString();
    // Kept only with recognition, as the Options dialog offers it.
    options.sidecar = options.ocr && flag(kSidecarKey, defaults.options.sidecar);
    job.skipExisting = flag(kSkipUpToDateKey, defaults.skipExisting);
    return job;
}

void SettingsFile::setConversionJob(const pagevane::ConversionJob& job)
{
    const pagevane::ConversionJob defaults;
    const pagevane::ConversionOptions& options = job.options;
    setCompactOutput(options.profile == pagevane::OutputProfile::Compact);
    QString paper = QString::fromLatin1(kPaperAsImage);
    if (options.paper) {
        paper = QString::fromStdString(pagevane::paperNameOf(*options.paper));
        if (paper.isEmpty()) {
            paper = QString::fromLatin1(kPaperCustom);
            setText(kOptionsSection, kPaperWidthKey, QString::number(MmOfPoints(options.paper->width)),
                    QString::number(kCustomWidthMm));
            setText(kOptionsSection, kPaperHeightKey, QString::number(MmOfPoints(options.paper->height)),
                    QString::number(kCustomHeightMm));
        }
    }
    setText(kOptionsSection, kPaperKey, paper, QString::fromLatin1(kPaperAsImage));
    setFlag(kFitFillKey, options.fitFill, defaults.options.fitFill);
    setFlag(kPdfaKey, options.pdfa, defaults.options.pdfa);
    setFlag(kBilevelG4Key, options.bilevel == pagevane::BilevelCoding::G4, false);
    setText(kOptionsSection, kTitleKey, QString::fromStdString(options.title), QString());
    setText(kOptionsSection, kAuthorKey, QString::fromStdString(options.author), QString());
    setText(kOptionsSection, kSubjectKey, QString::fromStdString(options.subject), QString());
    setText(kOptionsSection, kKeywordsKey, QString::fromStdString(options.keywords), QString());
    setFlag(kSkipUpToDateKey, job.skipExisting, defaults.skipExisting);
    setFlag(kOcrKey, options.ocr, defaults.options.ocr);
    setText(kOptionsSection, kOcrLanguagesKey, QString::fromStdString(options.ocrLanguages),
            QString::fromStdString(defaults.options.ocrLanguages));
    setFlag(kSidecarKey, options.sidecar, defaults.options.sidecar);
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
