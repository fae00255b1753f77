#include "pagevane_app.h"

#include <QIcon>

#include "pagevane_dlg.h"
#include "termination_watch.h"

CPagevaneApp::CPagevaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Pagevane"));
    setApplicationVersion(QStringLiteral("1.0.3"));
    setDesktopFileName(QStringLiteral("pagevane"));
    setWindowIcon(QIcon(QStringLiteral(":/pagevane.png")));
}

int CPagevaneApp::InitInstance()
{
    CPagevaneDlg dlg;
    const TerminationWatch watch([&dlg] { dlg.close(); });
    dlg.exec();
    return 0;
}
