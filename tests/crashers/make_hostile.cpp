// Writes the hostile TIFFs into a folder, to measure them with the CLI.
#include <cstdio>

#include "hostile_tiffs.h"
#include "support.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const testing_support::fs::path folder = argv[1];
    testing_support::fs::create_directories(folder);
    for (const auto& file : crashers::hostileTiffs()) testing_support::writeFile(folder / file.name, file.bytes);
    testing_support::writeFile(folder / "broken_second_directory.tif", crashers::brokenSecondDirectory(300000000u));
    testing_support::writeFile(folder / "pages_100000.tif", crashers::manyPagesTiff(100000));
    for (const auto& file : crashers::damagedChains()) testing_support::writeFile(folder / file.name, file.bytes);
    // The page limit plus one, and exactly the limit (a stop while planning).
    testing_support::writeFile(folder / "pages_1048577.tif", crashers::manyPagesTiff((1u << 20) + 1));
    testing_support::writeFile(folder / "pages_1048576.tif", crashers::manyPagesTiff(1u << 20));
    testing_support::writeFile(folder / "message_flood.tif", crashers::messageFloodTiff(1000000));
    return 0;
}
