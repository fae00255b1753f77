// Standard input on Windows: copied once into a temporary file that Windows
// deletes when the process ends (FILE_FLAG_DELETE_ON_CLOSE); conversions
// open it by its name, as any other input.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "convert/conversion.h"
#include "pagevane/convert.h"
#include "sys/sys_files.h"

namespace fs = std::filesystem;

namespace pagevane {
namespace {

constexpr std::size_t kCopyPiece = 1 << 16;

fs::path spoolPath;

// A new file in the temporary folder, removed with its last handle; this
// one stays open for the life of the process.
HANDLE createScratch(fs::path& path) {
    wchar_t folder[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, folder);
    if (n == 0 || n > MAX_PATH) return INVALID_HANDLE_VALUE;
    wchar_t name[MAX_PATH + 1];
    if (!GetTempFileNameW(folder, L"pvs", 0, name)) return INVALID_HANDLE_VALUE;
    const HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) path = name;
    return h;
}

}  // namespace

bool spoolStandardInput() {
    if (!spoolPath.empty()) return true;
    fs::path path;
    const HANDLE scratch = createScratch(path);
    if (scratch == INVALID_HANDLE_VALUE) {
        errno = sys_errnoOf(GetLastError());
        return false;
    }
    // Bytes as they come: text mode would drop CRs and stop at Ctrl+Z.
    _setmode(_fileno(stdin), _O_BINARY);
    char buffer[kCopyPiece];
    for (;;) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, stdin);
        DWORD written = 0;
        if (got > 0 && (!WriteFile(scratch, buffer, static_cast<DWORD>(got), &written, nullptr) || written != got)) {
            errno = sys_errnoOf(GetLastError());
            CloseHandle(scratch);
            return false;
        }
        if (got < sizeof buffer) {
            if (std::ferror(stdin)) {
                errno = EIO;
                CloseHandle(scratch);
                return false;
            }
            break;
        }
    }
    spoolPath = path;  // the handle stays open: the file lives as long as the process
    return true;
}

fs::path inputSource(const fs::path& input) {
    if (input != kStandardInput) return input;
    return spoolPath;
}

}  // namespace pagevane
