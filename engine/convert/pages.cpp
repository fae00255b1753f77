#include "pagevane/pages.h"

#include <algorithm>
#include <charconv>

#include "convert/convert_texts.h"
#include "pdf/pdf_output.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

int wholeTurns(int quarterTurns) { return ((quarterTurns % 4) + 4) % 4; }

std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

// A page number of a list; 0 with the reason set when it is none.
int pageNumber(std::string_view text, std::string_view entry, std::string& reason) {
    text = trimmed(text);
    long long value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Digits only: "-3" and "+3" are no page numbers.
    const bool digits = !text.empty() && text.front() >= '0' && text.front() <= '9';
    if (!digits || end != text.data() + text.size() || ec == std::errc::invalid_argument) {
        pdf_format(reason, pagetext::kNotANumber, {entry});
        return 0;
    }
    if (ec == std::errc::result_out_of_range || value > kMaxPages) {
        pdf_format(reason, pagetext::kTooHigh, {kMaxPages});
        return 0;
    }
    if (value < 1) {
        reason = pagetext::kFromOne;
        return 0;
    }
    return static_cast<int>(value);
}

const char* plural(int n) { return n == 1 ? "" : "s"; }

}  // namespace

bool PageEdits::empty() const {
    if (!keepRest || wholeTurns(allQuarterTurns) != 0) return false;
    return std::all_of(pages.begin(), pages.end(),
                       [](const PageEdit& p) { return p.keep && wholeTurns(p.quarterTurns) == 0; });
}

PageEdit PageEdits::at(std::size_t index) const {
    PageEdit edit = index < pages.size() ? pages[index] : PageEdit{keepRest, 0};
    edit.quarterTurns = wholeTurns(edit.quarterTurns + allQuarterTurns);
    return edit;
}

std::optional<std::vector<int>> parsePageList(std::string_view text, std::string& reason) {
    reason.clear();
    if (trimmed(text).empty()) {
        reason = pagetext::kEmptyList;
        return std::nullopt;
    }
    std::vector<bool> named;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma));
        if (entry.empty()) {
            reason = pagetext::kEmptyEntry;
            return std::nullopt;
        }
        // A dash after the first character: "-3" is a number below 1, not a range.
        const std::size_t dash = entry.find('-', 1);
        int first = pageNumber(entry.substr(0, dash), entry, reason);
        int last = dash == std::string_view::npos ? first : pageNumber(entry.substr(dash + 1), entry, reason);
        if (first == 0 || last == 0) return std::nullopt;
        if (first > last) std::swap(first, last);
        if (named.size() < static_cast<std::size_t>(last)) named.resize(last);
        std::fill(named.begin() + (first - 1), named.begin() + last, true);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    std::vector<int> pages;
    for (std::size_t i = 0; i < named.size(); ++i)
        if (named[i]) pages.push_back(static_cast<int>(i) + 1);
    return pages;
}

PageEdits pageEditsOf(const std::vector<int>& pageNumbers, int quarterTurns) {
    PageEdits edits;
    edits.allQuarterTurns = wholeTurns(quarterTurns);
    if (pageNumbers.empty()) return edits;
    edits.keepRest = false;
    edits.pages.resize(static_cast<std::size_t>(*std::max_element(pageNumbers.begin(), pageNumbers.end())),
                       PageEdit{false, 0});
    for (int number : pageNumbers) edits.pages[static_cast<std::size_t>(number) - 1].keep = true;
    return edits;
}

std::string describePageEdits(const PageEdits& edits, int pageCount) {
    if (edits.empty() || pageCount <= 0) return {};
    int kept = 0, turned = 0;
    for (int i = 0; i < pageCount; ++i) {
        const PageEdit edit = edits.at(static_cast<std::size_t>(i));
        if (!edit.keep) continue;
        ++kept;
        if (edit.quarterTurns != 0) ++turned;
    }
    if (kept == pageCount && turned == 0) return {};
    std::string text;
    if (kept < pageCount)
        pdf_format(text, pagetext::kKeptOf, {kept, pageCount, plural(pageCount)});
    else
        pdf_format(text, pagetext::kPages, {pageCount, plural(pageCount)});
    if (turned > 0) pdf_format(text, pagetext::kTurned, {turned});
    return text;
}

}  // namespace pagevane
