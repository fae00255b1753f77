// What the programs need from the system, the same on Linux and Windows:
// paths from and to UTF-8 text, files opened by any path, the arguments.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

// A path from UTF-8 text. On Windows, std::filesystem::path(std::string)
// would read the text in the ANSI code page.
std::filesystem::path pathFromUtf8(std::string_view text);
// The path as UTF-8 text (on POSIX: its bytes as they are).
std::string pathToUtf8(const std::filesystem::path& path);

// std::fopen for any path: on Windows also names outside the code page and
// paths past MAX_PATH.
std::FILE* openFile(const std::filesystem::path& path, const char* mode);

// One line of file into line, its newline kept, as POSIX getline reads it.
// False at the end of the file or on an error (std::ferror tells which).
bool readLine(std::FILE* file, std::string& line);

// Makes one folder (not its parents): 0, or the errno value of the failure
// (EEXIST when something is there already).
int makeFolder(const std::filesystem::path& path);

// What is at a path, and the first bytes of a regular file, read without
// waiting: a FIFO or a device is not opened.
struct FileStart {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
    bool readable = false;  // regular and opened
    std::string head;       // up to the bytes asked for
};
FileStart readFileStart(const std::filesystem::path& path, std::size_t bytes);

// The command line's arguments as UTF-8 text. On Windows, argv holds them in
// the ANSI code page, losing every character outside it; they are taken
// from the wide command line instead.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Windows: the console shows the program's UTF-8 output as UTF-8. Elsewhere
// nothing.
void useUtf8Console();

}  // namespace pagevane
