// The application object: runs the main window until it is closed.
#pragma once

#include <QApplication>

class CPagevaneApp : public QApplication {
    Q_OBJECT

public:
    CPagevaneApp(int& argc, char** argv);

    // Runs the main window; the program's exit code.
    int InitInstance();
};
