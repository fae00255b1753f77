// The static Qt of scripts/windows/deps/qtbase.sh is built without Direct2D.
// Qt 6.4 then leaves its DirectWrite font database out of QtGui, yet its
// Windows platform plugin still names the constructor (DirectWrite 3 is on).
// Pagevane never asks for that engine (-platform windows:fontengine=
// directwrite would): the default GDI font database draws every text. This
// stands in for the constructor so that the plugin links; reached, it stops.
#include <cstdlib>

extern "C" [[noreturn]] void pagevaneNoDirectWriteFontDatabase() asm("_ZN31QWindowsDirectWriteFontDatabaseC1Ev");

void pagevaneNoDirectWriteFontDatabase()
{
    std::abort();
}
