// Writes the manual page, made from the same table as --help.
#include <cstdio>
#include <fstream>

#include "cli/help_text.h"
#include "pagevane/version.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT.1\n", argv[0]);
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << pagevane::cli::manPage(pagevane::kVersion);
    out.close();
    return out ? 0 : 1;
}
