// Small pictures of a file's pages for a preview, and what each page is:
// decoded through the converter's own row reader and reduced as the rows
// pass, so that the memory held is the picture's, not the page's.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace pagevane {

enum class ColourKind {
    Bilevel,  // one bit a pixel
    Grey,
    Palette,
    Rgb,  // also the colour models libtiff decodes to RGB (YCbCr, Lab, ...)
    Cmyk,
};

// One page as a conversion would write it (overviews and masks are not pages).
struct PageInfo {
    std::uint32_t width = 0;  // pixels as stored
    std::uint32_t height = 0;
    // Pixels per inch across and down; 0 when the file gives none a
    // conversion would trust.
    double xDpi = 0;
    double yDpi = 0;
    ColourKind colour = ColourKind::Grey;
    std::uint16_t bitsPerSample = 0;
    bool hasAlpha = false;
    std::string compression;       // "G4", "LZW", "JPEG", ...
    std::uint16_t orientation = 1;  // the Orientation tag, 1..8: how the stored rows stand
};

// Every page of a file; error tells why the file, or its pages from some
// directory on, cannot be read ("page 3 cannot be read: ...").
struct PageInfoList {
    std::vector<PageInfo> pages;
    std::string error;
};

struct ThumbnailOptions {
    // The longer side of the picture at most, in pixels; pixels that are
    // not square (fax resolutions) are made so.
    std::uint32_t maxSide = 256;
    // What the reader may hold for the page's strips or tiles; 0 for the
    // converter's default budget.
    std::uint64_t maxMemory = 0;
    // When set and it becomes true, the picture is abandoned (cancelled).
    const std::atomic<bool>* cancel = nullptr;
};

// A page reduced: each pixel the mean of the stored pixels it covers, rows
// as stored (see PageInfo::orientation), alpha composited onto white.
struct Thumbnail {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;  // 1 grey (bilevel and grey pages), 3 RGB (the rest)
    std::vector<std::uint8_t> pixels;  // width * channels bytes a row, rows top first
    PageInfo page;
    std::string error;  // why the page could not be decoded; no pixels then
    bool cancelled = false;
};

// A file held open for pictures of its pages, one page after another from
// one thread. The pages are found once, on opening.
class PageImages {
public:
    explicit PageImages(const std::filesystem::path& path, const std::atomic<bool>* cancel = nullptr);
    ~PageImages();
    PageImages(const PageImages&) = delete;
    PageImages& operator=(const PageImages&) = delete;

    const PageInfoList& pages() const;
    // pageIndex counts from 0; a page past the last gets an error.
    Thumbnail render(std::uint32_t pageIndex, const ThumbnailOptions& options);

private:
    struct State;
    std::unique_ptr<State> state_;
};

PageInfoList readPageInfos(const std::filesystem::path& path, const std::atomic<bool>* cancel = nullptr);
Thumbnail renderThumbnail(const std::filesystem::path& path, std::uint32_t pageIndex, const ThumbnailOptions& options);

}  // namespace pagevane
