// Helpers for driving the main window in tests: small TIFF files and the
// texts the window shows.
#pragma once

#include <QString>
#include <QStringList>

class CPagevaneDlg;

// Writes a small 8-bit greyscale TIFF of the given number of pages.
bool WriteTestTiff(const QString& path, int pages = 1);
// Writes pages that look like a scanned letter: A4 at dpi, black and white,
// G4, lines of word-like bars that differ from page to page. Written a page
// at a time, so that a file of thousands of pages costs one page's memory.
bool WriteSampleScan(const QString& path, int pages, int dpi = 300);
bool WriteTextFile(const QString& path, const QByteArray& content);
QByteArray ReadFileBytes(const QString& path);

// Each row as "name|in folder|out folder", top first.
QStringList RowTexts(const CPagevaneDlg& dlg);
// One row in the same form, for building expectations.
QString RowText(const QString& name, const QString& inFolder, const QString& outFolder);
// The lines of the conversion log as shown (through its filter), top first.
QStringList LogLines(const CPagevaneDlg& dlg);
