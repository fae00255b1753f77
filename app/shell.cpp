/*
 * Carries paths between Qt's strings, the file system, URLs and the engine, and wraps a few
 * desktop services. Outside Windows a name may hold bytes that are not UTF-8: WidePath keeps each
 * as a lone low surrogate, U+DC80 to U+DCFF, and NarrowPath turns it back into its byte. The
 * functions that test, show or make URLs of a path look for those units, so a path must stay in
 * this form until it is shown. On Windows the same conversions mostly change the slashes.
 */
#include "shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "pagevane/files.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <shlobj.h>
#endif

QString GetModuleDirectory()
{
    return WithTrailingSeparator(QCoreApplication::applicationDirPath());
}

// The folder keeps its slash: "/a/b.tif" gives "/a/" and "b.tif". Without a slash the index is -1,
// so the folder is empty and the name is the whole path.
void SplitFilePath(const QString& path, QString& folder, QString& name)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    folder = path.left(slash + 1);
    name = path.mid(slash + 1);
}

QString JoinPath(const QString& folder, const QString& name)
{
    // An empty folder would otherwise become "/" and move a relative name to the root.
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
    // Adds to results; what the list already held stays in front.
    pagevane::findTiffFiles(ToFsPath(folder), found, pagevane::ScanOrder::Natural);
    for (const auto& path : found) {
        results.append(FromFsPath(path));
    }
}

#ifdef Q_OS_WIN
bool SelectInFileManager(const QString& path)
{
    const std::wstring native = QDir::toNativeSeparators(QDir::cleanPath(path)).toStdWString();
    // The item names the file itself; with no child items passed along, the shell opens its parent
    // folder and selects it there.
    PIDLIST_ABSOLUTE item = ILCreateFromPathW(native.c_str());
    if (item == nullptr) {
        return false;
    }
    // Explorer's own "open file location": a window on the folder, the file selected.
    const HRESULT result = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
    ILFree(item);
    return SUCCEEDED(result);
}

// Windows names are UTF-16 already, and hold no raw bytes: UTF-8 by
// definition for the engine's text, not the code page QFile::encodeName
// would use.
std::string NarrowPath(const QString& path)
{
    return QDir::toNativeSeparators(path).toUtf8().toStdString();
}

QString WidePath(std::string_view path)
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

std::filesystem::path ToFsPath(const QString& path)
{
    return std::filesystem::path(NarrowPath(path));
}

QString FromFsPath(const std::filesystem::path& path)
{
    return WidePath(path.native());
}

namespace {

// A byte kept by WidePath stands for itself above this code unit.
constexpr char16_t kByteEscapeBase = 0xDC00;

// Starts at 0x80 because a byte below that is valid UTF-8 by itself and never needs an escape.
bool IsEscapedByte(char16_t unit)
{
    return unit >= kByteEscapeBase + 0x80 && unit <= kByteEscapeBase + 0xFF;
}

// The length of the valid UTF-8 sequence at text[at] and its code point,
// or 0 where the byte there begins none.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at, char32_t& code)
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    // The smallest code point that needs this length. It refuses overlong forms: E0 80 AF would
    // decode to 0x2F, a slash, but is below 0x800.
    char32_t least = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1Fu, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0Fu, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07u, least = 0x10000;
    } else {
        // Continuation bytes, C0 and C1 (which begin only overlong forms) and leads past U+10FFFF.
        return 0;
    }
    if (text.size() - at < length) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3Fu);
    }
    // Encoded surrogates must be refused: ED B3 BF would read as U+DCFF and pass for the raw byte
    // FF. Refused, its three bytes are escaped one by one and come back unchanged.
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    return code < least || code > 0x10FFFF || surrogate ? 0 : length;
}

// The caller must pass no surrogate, as nothing here checks for one. U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t code)
{
    const auto put = [&out](char32_t bits) { out.push_back(static_cast<char>(bits)); };
    if (code < 0x80) {
        put(code);
    } else if (code < 0x800) {
        put(0xC0 | (code >> 6)), put(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        put(0xE0 | (code >> 12)), put(0x80 | ((code >> 6) & 0x3F)), put(0x80 | (code & 0x3F));
    } else {
        put(0xF0 | (code >> 18)), put(0x80 | ((code >> 12) & 0x3F)), put(0x80 | ((code >> 6) & 0x3F)),
            put(0x80 | (code & 0x3F));
    }
}

}  // namespace

// Undoes WidePath exactly: whatever bytes went in there come out here.
std::string NarrowPath(const QString& path)
{
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(path.size()));
    for (qsizetype i = 0; i < path.size(); ++i) {
        const char16_t unit = path[i].unicode();
        if (IsEscapedByte(unit)) {
            // The pair is taken whole, since its low half may look like an escaped byte: U+1F4C4
            // is D83D DCC4.
            bytes.push_back(static_cast<char>(unit - kByteEscapeBase));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, path[++i].unicode()));
        } else {
            // A lone surrogate that is no escape has no UTF-8 form, so it becomes U+FFFD and
            // cannot be turned back.
            AppendUtf8(bytes, QChar::isSurrogate(unit) ? char32_t(0xFFFD) : char32_t{unit});
        }
    }
    return bytes;
}

QString WidePath(std::string_view path)
{
    QString wide;
    wide.reserve(static_cast<qsizetype>(path.size()));
    for (std::size_t at = 0; at < path.size();) {
        char32_t code = 0;
        if (const std::size_t length = Utf8SequenceAt(path, at, code)) {
            for (const QChar unit : QChar::fromUcs4(code)) {
                wide.append(unit);
            }
            at += length;
        } else {
            // Moves on by one byte only, so that a valid sequence right after a bad byte is still
            // read. A final E9 begins a sequence that the text cuts short, and is kept as U+DCE9.
            wide.append(QChar(static_cast<char16_t>(kByteEscapeBase + static_cast<unsigned char>(path[at]))));
            ++at;
        }
    }
    return wide;
}
#endif

namespace {

// Calls visit(i) for each code unit that stands for a byte kept by WidePath.
template <typename Visit>
void ForEachRawByte(const QString& path, Visit visit)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (path[i].isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) {
            ++i;  // one character in two units
        } else if (path[i].unicode() >= 0xDC80 && path[i].unicode() <= 0xDCFF) {
            visit(i);
        }
    }
}

}  // namespace

bool HasRawBytes(const QString& path)
{
    bool found = false;
    ForEachRawByte(path, [&found](qsizetype) { found = true; });
    return found;
}

// Spellings that differ only in case or slashes share a key on Windows; elsewhere they may be
// different files, so the path is its own key.
QString ListedKey(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::fromNativeSeparators(path).toCaseFolded();
#else
    return path;
#endif
}

// For display only, as the result no longer leads to the file: U+DCE9 is shown as \xE9.
QString ShownPath(const QString& path)
{
#ifdef Q_OS_WIN
    return QDir::toNativeSeparators(path);  // Windows' names hold no raw bytes
#endif
    QString shown;
    qsizetype copied = 0;
    ForEachRawByte(path, [&](qsizetype i) {
        shown += QStringView(path).mid(copied, i - copied);
        shown += QStringLiteral("\\x") + QString::number(path[i].unicode() - 0xDC00, 16).toUpper();
        copied = i + 1;
    });
    // Each raw byte sets copied to at least 1, so 0 means there was none.
    if (copied == 0) {
        return path;
    }
    shown += QStringView(path).mid(copied);
    return shown;
}

QString ShownText(std::string_view text)
{
#ifdef Q_OS_WIN
    // The engine's text as it is: its paths have their backslashes already.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
#else
    return ShownPath(WidePath(text));
#endif
}

QUrl FileUrl(const QString& path)
{
    if (!HasRawBytes(path)) {
        return QUrl::fromLocalFile(path);
    }
    const QByteArray bytes = QByteArray::fromStdString(NarrowPath(path));
    // The path must be absolute, its first slash ending the empty host. Slashes stay as they are
    // and the byte E9 becomes %E9, which UrlPath reads back.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"));
}

QString UrlPath(const QUrl& url)
{
    if (!url.isLocalFile()) {
        return {};
    }
    // The path as sent: its escapes hold the name's own bytes.
    return WidePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
}

QString RecoveredPath(const QString& path)
{
#ifdef Q_OS_WIN
    return path;  // Windows hands Qt its names as UTF-16, never as bytes
#else
    std::error_code error;
    // A name may truly contain U+FFFD; if the path exists as spelled, nothing was lost.
    if (!path.contains(QChar::ReplacementCharacter) || std::filesystem::exists(NarrowPath(path), error)) {
        return path;
    }
    std::string bytes;
    const QStringList parts = path.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            bytes.push_back('/');
        }
        std::string part = NarrowPath(parts[i]);
        if (parts[i].contains(QChar::ReplacementCharacter)) {
            // Names read as Qt reads them; only one that reads alike will do.
            int alike = 0;
            std::string found;
            // Parts are settled from left to right, so bytes already holds the real name of the
            // folder to search.
            std::filesystem::directory_iterator entry(bytes.empty() ? "." : bytes, error);
            for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
                const std::string name = entry->path().filename().native();
                if (QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) == parts[i]) {
                    ++alike;
                    found = name;
                }
            }
            // Names that differ only in their bad bytes read alike, so with two matches the right
            // one is unknown and the part stays as it came.
            if (alike == 1) {
                part = found;
            }
        }
        bytes += part;
    }
    return WidePath(bytes);
#endif
}
