// The memory budget shared by every conversion of the process, so that
// several files at once stay within what one may use.
#pragma once

#include <cstdint>

namespace pagevane {

// Holds bytes of the process-wide budget while a page is written; waits
// while other conversions hold too much. A page larger than the whole
// budget never gets here (its plan fails first).
class PageMemory {
public:
    PageMemory(std::uint64_t bytes, std::uint64_t budget);
    ~PageMemory();
    PageMemory(const PageMemory&) = delete;
    PageMemory& operator=(const PageMemory&) = delete;

    // Bytes held by all conversions of the process right now (for tests).
    static std::uint64_t held();

private:
    std::uint64_t bytes_;
};

}  // namespace pagevane
