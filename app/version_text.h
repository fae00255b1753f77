// The program's version as the window's caption and the About box show it.
#pragma once

#include <QString>

#include "pagevane/version.h"
#include "res/strings.h"

inline QString MainCaption()
{
    return QString::fromUtf8(pagevane::ui::kMainCaption)
        .arg(pagevane::kVersionMajor)
        .arg(pagevane::kVersionMinor)
        .arg(pagevane::kVersionPatch);
}

inline QString AboutVersion()
{
    return QString::fromUtf8(pagevane::ui::kAboutVersion).arg(QString::fromLatin1(pagevane::kVersion));
}
