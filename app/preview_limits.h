// The preview's sizes and limits, in one place.
#pragma once

#include <cstddef>

// The longer side of a page's picture in the preview pane, and in the
// larger view a double-click opens, in pixels.
inline constexpr int kThumbnailSide = 128;
inline constexpr int kPageViewSide = 1200;
// Memory the pane's pictures may hold together; the least recently shown
// go first. 32 MiB keeps some 900 colour pictures of the pane's size.
inline constexpr std::size_t kThumbnailCacheBytes = std::size_t{32} << 20;
// Pictures asked for and not yet made; past this the oldest requests (pages
// scrolled past) are dropped, and asked again if they come back into sight.
inline constexpr std::size_t kMaxPendingPictures = 64;
