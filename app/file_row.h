// One row of the file list: the file's name, its folder, and the folder
// that is to receive its PDF.
#pragma once

#include <QString>

#include "pagevane/pages.h"

struct FileRow {
    QString name;       // without folder, e.g. scan.tif
    QString inFolder;   // ends with '/', or empty for a bare name
    QString outFolder;  // ends with '/', or empty
    quint64 id = 0;     // the row's identity while it is listed, whatever its place
    // The pages left out and turned in the preview; empty: the file as it is.
    pagevane::PageEdits edits{};

    // The full path of the TIFF file, as listed.
    QString inputPath() const;
};
