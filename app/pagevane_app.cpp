#include "pagevane_app.h"

#include <QCommandLineParser>
#include <QIcon>

#include <cstdio>
#include <string_view>

#include "pagevane/version.h"
#include "pagevane_dlg.h"
#include "res/strings.h"
#include "termination_watch.h"

CPagevaneApp::CPagevaneApp(int& argc, char** argv) : QApplication(argc, argv)
{
    DescribeApplication();
    setDesktopFileName(QStringLiteral("pagevane"));
    setWindowIcon(QIcon(QStringLiteral(":/pagevane.png")));
}

std::optional<int> CPagevaneApp::AnswerWithoutWindow(int& argc, char** argv)
{
    bool textOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        textOnly = textOnly || argument == "-h" || argument == "--help" || argument == "--help-all" ||
                   argument == "-v" || argument == "--version";
    }
    if (!textOnly) {
        if (DisplayReachable(argc, argv)) {
            return std::nullopt;
        }
        // Qt would abort with a page of its own; one line says what to do.
        std::fprintf(stderr, "%s\n", pagevane::ui::kNoDisplay);
        return 1;
    }
    const QCoreApplication core(argc, argv);
    DescribeApplication();
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(core);  // prints and exits
    return 0;
}

#ifdef _WIN32
bool CPagevaneApp::DisplayReachable(int, char**)
{
    // Windows' own platform needs no display named in the environment: a
    // program started in a session always has its desktop.
    return true;
}
#else
bool CPagevaneApp::DisplayReachable(int argc, char** argv)
{
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-platform" || argument == "--platform") {
            platforms = argv[i + 1];
        }
    }
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platforms.trimmed().isEmpty()) {
        return x11 || wayland;
    }
    // A list of fallbacks ("wayland;xcb"), each with options after ':'.
    for (const QByteArray& entry : platforms.split(';')) {
        const QByteArray name = entry.split(':').first().trimmed();
        if (name.startsWith("xcb")) {
            if (x11) {
                return true;
            }
        } else if (name.startsWith("wayland")) {
            if (wayland) {
                return true;
            }
        } else if (!name.isEmpty()) {
            return true;
        }
    }
    return false;
}
#endif

int CPagevaneApp::InitInstance()
{
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(*this);

    CPagevaneDlg dlg;
    // Files and folders named on the command line (a file manager's "Open
    // with") join the list as if dropped.
    dlg.AddPaths(parser.positionalArguments());
    const TerminationWatch watch([&dlg] { dlg.StopAndClose(); });
    // Shown as a window of its own, not a modal one: the program ends when
    // it closes.
    dlg.show();
    return exec();
}

void CPagevaneApp::DescribeApplication()
{
    setApplicationName(QStringLiteral("Pagevane"));
    setApplicationVersion(QString::fromLatin1(pagevane::kVersion));
}

void CPagevaneApp::DescribeCommandLine(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QString::fromUtf8(pagevane::ui::kAppDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("paths"), QString::fromUtf8(pagevane::ui::kPathsArgument),
                                 QStringLiteral("[PATH...]"));
}
