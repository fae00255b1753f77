// How an object writer reports that it failed.
#pragma once

namespace pagevane {

// Thrown by a writer that failed; the driver names the writer by its code.
struct WriterFailure {
    int code;
};

namespace writer_code {
inline constexpr int kInfo = -17;
inline constexpr int kCatalog = -16;
inline constexpr int kPages = -15;
inline constexpr int kPage = -14;
inline constexpr int kContents = -13;
inline constexpr int kProcSet = -12;
inline constexpr int kXObject = -11;
inline constexpr int kXObjectLength = -10;
}  // namespace writer_code

}  // namespace pagevane
