#include "pagevane_app.h"

int main(int argc, char** argv)
{
    CPagevaneApp app(argc, argv);
    return app.InitInstance();
}
