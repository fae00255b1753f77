#include "pagevane_app.h"

#include <QCommandLineParser>
#include <QIcon>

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
        return std::nullopt;
    }
    const QCoreApplication core(argc, argv);
    DescribeApplication();
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(core);  // prints and exits
    return 0;
}

int CPagevaneApp::InitInstance()
{
    QCommandLineParser parser;
    DescribeCommandLine(parser);
    parser.process(*this);

    CPagevaneDlg dlg;
    // Files and folders named on the command line (a file manager's "Open
    // with") join the list as if dropped.
    dlg.AddPaths(parser.positionalArguments());
    const TerminationWatch watch([&dlg] { dlg.close(); });
    dlg.exec();
    return 0;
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
