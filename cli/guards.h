// The checks that keep an option from destroying a file, made before any
// conversion starts: no report, join or PDF may land on an input, a TIFF or
// any other file that is not what it would replace.
#pragma once

#include <string>
#include <vector>

#include "pagevane/batch.h"
#include "pagevane/files.h"

namespace pagevane::cli {

// What stands at a path.
enum class Content { Nothing, Pdf, Tiff, Report, Other, Special };

// By its first bytes; Special for what is not a regular file (a device is
// written directly), Report for an empty file or a JSON line.
Content contentAt(const std::filesystem::path& path);

// True when the file at path starts like a TIFF.
bool looksLikeTiff(const std::filesystem::path& path);

// Throws UsageError naming the first path that must not be written:
// the --join PDF, every planned PDF, the --report file, then the
// --sidecar text file (which takes one PDF's text only).
void checkOutputsAreSafe(const std::vector<BatchItem>& items, const std::string& joinOutput,
                         const std::string& reportPath, const std::string& sidecarPath, const OutputClaims& claims);

}  // namespace pagevane::cli
