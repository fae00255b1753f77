// How far a run is, in pages: the pages written of all the pages of the
// run's files. A file counts as one unit until its page count is known,
// then as its pages; a file that ends (converted, failed, skipped) counts
// whole, however many of its pages were written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class RunProgress {
public:
    explicit RunProgress(std::size_t files = 0) : m_files(files), m_total(files) {}

    // The file's pages written so far, of its pages.
    void pageWritten(std::size_t file, std::uint32_t done, std::uint32_t pages);
    void fileEnded(std::size_t file);

    std::uint64_t done() const { return m_done; }
    std::uint64_t total() const { return m_total; }

private:
    struct File {
        std::uint32_t done = 0;
        std::uint32_t units = 1;  // its pages once known
        bool ended = false;
    };
    void setFile(File& file, std::uint32_t done, std::uint32_t units);

    std::vector<File> m_files;
    std::uint64_t m_done = 0;
    std::uint64_t m_total = 0;
};
