// The application object: runs the main window until it is closed.
#pragma once

#include <QApplication>

#include <optional>

class QCommandLineParser;

class CPagevaneApp : public QApplication {
    Q_OBJECT

public:
    CPagevaneApp(int& argc, char** argv);

    // --help and --version answered without a display; nothing otherwise.
    static std::optional<int> AnswerWithoutWindow(int& argc, char** argv);

    // Runs the main window; the program's exit code.
    int InitInstance();

private:
    static void DescribeApplication();
    static void DescribeCommandLine(QCommandLineParser& parser);
};
