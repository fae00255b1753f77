#include "catalog.h"

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

namespace corpus {
namespace {

std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

// Columns by header name, so that a catalog with more columns still reads.
std::set<std::string> brokenFiles(const std::filesystem::path& catalog) {
    std::set<std::string> broken;
    std::ifstream in(catalog);
    std::string line;
    if (!std::getline(in, line)) return broken;
    const auto header = splitTabs(line);
    auto column = [&](const std::string& name) {
        return static_cast<std::size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::size_t source = column("source"), relpath = column("relpath"), brokenCol = column("broken"),
                      note = column("note");
    while (std::getline(in, line)) {
        const auto f = splitTabs(line);
        if (f.size() <= std::max(source, relpath)) continue;
        const bool libtiffBroken = brokenCol < f.size() && f[brokenCol] == "yes";
        const bool sample = note < f.size() && (f[note].find("bad/regression test sample") != std::string::npos ||
                                                f[note].find("fuzz") != std::string::npos);
        if (libtiffBroken || sample) broken.insert(f[source] + "/" + f[relpath]);
    }
    return broken;
}

}  // namespace

std::vector<CorpusFile> listCorpus(const std::filesystem::path& root) {
    const auto broken = brokenFiles(root / "CATALOG.tsv");
    std::vector<CorpusFile> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        const std::string rel = std::filesystem::relative(entry.path(), root).generic_string();
        if (rel == "CATALOG.tsv" || rel == "README.md") continue;
        const bool fuzzPath = rel.find("fuzz") != std::string::npos || rel.find("crash") != std::string::npos;
        files.push_back({rel, entry.path(), broken.count(rel) > 0 || fuzzPath});
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.relpath < b.relpath; });
    return files;
}

std::map<std::string, std::string> readKnownDifferences(const std::filesystem::path& file) {
    std::map<std::string, std::string> known;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        const auto end = line.find_first_of(" \t", start);
        const auto reasonStart = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
        const std::string reason = reasonStart == std::string::npos ? "" : line.substr(reasonStart);
        known[line.substr(start, end - start)] = reason;
    }
    return known;
}

}  // namespace corpus
