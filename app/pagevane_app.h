// The application object: runs the main window until it is closed.
#pragma once

#include <QApplication>

#include <optional>

class QCommandLineParser;

class CPagevaneApp : public QApplication {
    Q_OBJECT

public:
    CPagevaneApp(int& argc, char** argv);

    // --help and --version answered without a display, and a missing
    // display reported (status 1); nothing otherwise.
    static std::optional<int> AnswerWithoutWindow(int& argc, char** argv);

    // Whether the platform the application would load (-platform NAME,
    // else QT_QPA_PLATFORM, else Qt's default) finds a display: X11 needs
    // DISPLAY, Wayland WAYLAND_DISPLAY; offscreen and the like need none.
    // Always true on Windows.
    static bool DisplayReachable(int argc, char** argv);

    // Runs the main window; the program's exit code.
    int InitInstance();

private:
    static void DescribeApplication();
    static void DescribeCommandLine(QCommandLineParser& parser);
};
