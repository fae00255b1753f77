// The recogniser's language data: which languages are installed, and the
// package that brings a missing one.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "ocr/ocr_recogniser.h"

namespace pagevane {
namespace {

// An installed language is a file in the data folder named after it plus this suffix, so the name
// is what remains once the suffix is cut off. The listing, the check for a missing language and
// the package name all work on such bare names.
constexpr std::string_view kDataSuffix = ".traineddata";
constexpr std::string_view kOrientationData = "osd";
constexpr std::string_view kPackagePrefix = "tesseract-ocr-";

// Names like eng, chi_sim, deu_latf: nothing that could step out of the
// data folder.
bool isLanguageName(std::string_view name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

}  // namespace

std::string ocr_dataFolder() {
    // A variable set to nothing counts as unset, so the built-in folder is used then.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    return PAGEVANE_TESSDATA;
}

std::vector<std::string> ocr_installedLanguages() {
    std::vector<std::string> names;
    std::error_code ec;
    // Given the error code, a folder that cannot be opened yields no entries instead of an
    // exception, and the list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator(ocr_dataFolder(), ec)) {
        const std::string file = entry.path().filename().string();
        if (!file.ends_with(kDataSuffix)) continue;
        const std::string name = file.substr(0, file.size() - kDataSuffix.size());
        // The orientation data shares the suffix but is no language to read text in.
        if (name != kOrientationData && isLanguageName(name)) names.push_back(name);
    }
    // ocr_missingLanguage searches this list by bisection, which needs it sorted.
    std::sort(names.begin(), names.end());
    return names;
}

bool ocr_hasOrientationData() {
    std::error_code ec;
    return std::filesystem::is_regular_file(
        std::filesystem::path(ocr_dataFolder()) / (std::string(kOrientationData) + std::string(kDataSuffix)), ec);
}

bool ocr_isLanguageList(std::string_view languages) {
    for (std::size_t start = 0;;) {
        const std::size_t plus = languages.find('+', start);
        // Passing npos as the count takes the rest of the string. An empty part fails the name
        // test, so "eng+deu" passes while "", "eng+" and "eng++deu" do not.
        if (!isLanguageName(languages.substr(start, plus == std::string_view::npos ? plus : plus - start)))
            return false;
        if (plus == std::string_view::npos) return true;
        start = plus + 1;
    }
}

std::string ocr_missingLanguage(std::string_view languages) {
    const std::vector<std::string> installed = ocr_installedLanguages();
    std::size_t start = 0;
    while (true) {
        const std::size_t plus = languages.find('+', start);
        const std::string_view name = languages.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (!isLanguageName(name) || !std::binary_search(installed.begin(), installed.end(), name))
            return std::string(name);
        if (plus == std::string_view::npos) return {};
        start = plus + 1;
    }
}

std::string ocr_packageOf(std::string_view language) {
    std::string package(kPackagePrefix);
    // Package names are lower case with hyphens: chi_sim becomes tesseract-ocr-chi-sim.
    for (const char c : language)
        package.push_back(c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return package;
}

}  // namespace pagevane
