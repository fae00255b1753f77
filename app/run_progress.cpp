/*
 * Keeps two running sums in step with the files' records, so progress can be read without a walk
 * over them.
 */
#include "run_progress.h"

#include <algorithm>

void RunProgress::setFile(File& file, std::uint32_t done, std::uint32_t units)
{
    m_total += units;
    m_total -= file.units;
    m_done += done;
    m_done -= file.done;
    file.units = units;
    file.done = done;
}

void RunProgress::pageWritten(std::size_t file, std::uint32_t done, std::uint32_t pages)
{
    // A late report must not reopen an ended file, and 0 pages would drop it from the total.
    if (file >= m_files.size() || m_files[file].ended || pages == 0) {
        return;
    }
    setFile(m_files[file], std::min(done, pages), pages);
}

void RunProgress::fileEnded(std::size_t file)
{
    if (file >= m_files.size() || m_files[file].ended) {
        return;
    }
    File& ended = m_files[file];
    setFile(ended, ended.units, ended.units);
    ended.ended = true;
}
