#include "convert/memory_pool.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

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

}  // namespace pagevane
