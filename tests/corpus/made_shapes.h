// Small files in shapes that other test suites caught, made with libtiff and
// run with the corpus: the same conversion, the same checks against
// libtiff's decode.
#pragma once

#include <filesystem>
#include <vector>

#include "catalog.h"

namespace corpus {

// Writes the files into dir; each is listed as "made/<name>".
std::vector<CorpusFile> madeShapes(const std::filesystem::path& dir);

}  // namespace corpus
