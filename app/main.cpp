/*
 * Answers a command line that needs no window, or else runs the application object.
 */
#include "pagevane/convert.h"
#include "pagevane_app.h"

int main(int argc, char** argv)
{
    pagevane::tuneAllocatorForPages();
    if (const auto answered = CPagevaneApp::AnswerWithoutWindow(argc, argv)) {
        return *answered;
    }
    CPagevaneApp app(argc, argv);
    return app.InitInstance();
}
