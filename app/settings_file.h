// Pagevane.ini: where it lives, and the list of files it keeps.
#pragma once

#include <QString>
#include <QStringList>

// ICU's UChar as the wide character on every platform.
#define SI_CONVERT_ICU
#include <SimpleIni.h>

using PagevaneIni = CSimpleIniTempl<UChar, SI_NoCase<UChar>, SI_ConvertW<UChar>>;

inline constexpr char kSettingsFileName[] = "Pagevane.ini";

// The settings file beside the executable when that folder is writable,
// else in the user's configuration folder ($XDG_CONFIG_HOME/Pagevane/).
QString ChooseSettingsPath(const QString& moduleDirectory);

// A document set up for the settings file: UTF-8 storage, several values
// per key, spaces around '='.
void ConfigureIni(PagevaneIni& ini);

// Loads the file into ini; a missing or unreadable file leaves it empty.
void LoadIni(PagevaneIni& ini, const QString& path);

// Writes ini to path, replacing the old file only once the new one is
// complete. False when it could not be written.
bool SaveIni(const PagevaneIni& ini, const QString& path);

// The values of "file" in section "files", in file order.
QStringList ListedFiles(const PagevaneIni& ini);

// Replaces every "file" value with paths, in their order; other keys and
// sections stay as they are.
void SetListedFiles(PagevaneIni& ini, const QStringList& paths);
