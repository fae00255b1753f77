#include "convert/memory_pool.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "pagevane/convert.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

std::mutex gMutex;
std::condition_variable gReleased;
std::uint64_t gHeld = 0;

}  // namespace

PageMemory::PageMemory(std::uint64_t bytes, std::uint64_t budget) : bytes_(std::min(bytes, budget)) {
    std::unique_lock lock(gMutex);
    // Alone, a page always fits: it passed its plan's check.
    gReleased.wait(lock, [&] { return gHeld == 0 || gHeld + bytes_ <= budget; });
    gHeld += bytes_;
}

PageMemory::~PageMemory() {
    {
        std::lock_guard lock(gMutex);
        gHeld -= bytes_;
    }
    gReleased.notify_all();
}

std::uint64_t PageMemory::held() {
    std::lock_guard lock(gMutex);
    return gHeld;
}

void tuneAllocatorForPages() {
#if defined(__GLIBC__)
    // Below the first size, buffers come from the heap and stay for the next
    // page; the heap is trimmed only when the second is free at its top.
    mallopt(M_MMAP_THRESHOLD, kHeapBufferBytes);
    mallopt(M_TRIM_THRESHOLD, kHeapTrimBytes);
#endif
}

}  // namespace pagevane
