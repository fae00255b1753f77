/*
 * Moves page choices between a list such as "1-3,5", the PageEdits that planning reads, and a text
 * of keyed entries split at semicolons. A list goes through parsePageList to sorted numbers, from
 * which pageEditsOf builds the edits; pageEditsText and parsePageEditsText write and read the
 * keyed form, using the same list syntax for the pages of an entry. Page numbers count from 1 in
 * text and from 0 as indexes into the pages vector. Turns are reduced to 0..3 wherever they are
 * compared or shown.
 */
#include "pagevane/pages.h"

#include <algorithm>
#include <charconv>

#include "convert/convert_texts.h"
#include "pdf/pdf_output.h"
#include "tiff/limits.h"

namespace pagevane {
namespace {

// The remainder of a negative number is negative in C++, so 4 is added before the second one: -1
// gives 3, and 5 gives 1.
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
    // from_chars stops at the first character that is no digit, so "12a" leaves end short of the
    // text and is refused.
    if (!digits || end != text.data() + text.size() || ec == std::errc::invalid_argument) {
        pdf_format(reason, pagetext::kNotANumber, {entry});
        return 0;
    }
    // Tested before the lower bound: on overflow from_chars leaves value at 0, and a huge number
    // would be reported as below 1.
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

constexpr int kDegreesPerQuarter = 90;

// "1-3,5" for the numbers (ascending) of the indexes that pass.
template <class Pass>
std::string ranges(const std::vector<PageEdit>& pages, Pass pass) {
    std::string text;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        if (!pass(pages[i])) continue;
        std::size_t last = i;
        while (last + 1 < pages.size() && pass(pages[last + 1])) ++last;
        if (!text.empty()) text += ',';
        text += std::to_string(i + 1);
        if (last > i) text += '-' + std::to_string(last + 1);
        i = last;
    }
    return text;
}

void addEntry(std::string& text, std::string_view key, const std::string& value) {
    // A key without pages is left out altogether, since parsePageEditsText refuses one for every
    // key but kOnly.
    if (value.empty()) return;
    if (!text.empty()) text += pagekeys::kSeparator;
    text.append(key);
    text += ' ';
    text += value;
}

// "90", "180" or "270" as quarter turns; 0 for anything else.
int quartersOf(std::string_view degrees) {
    for (int q = 1; q < 4; ++q)
        if (degrees == std::to_string(q * kDegreesPerQuarter)) return q;
    return 0;
}

}  // namespace

// True when nothing would change whatever the page count, so four quarter turns count as none. The
// page turns and the common turn are tested apart: a page's 1 and a common 3 cancel out in at(),
// yet the edits are not empty.
bool PageEdits::empty() const {
    if (!keepRest || wholeTurns(allQuarterTurns) != 0) return false;
    return std::all_of(pages.begin(), pages.end(),
                       [](const PageEdit& p) { return p.keep && wholeTurns(p.quarterTurns) == 0; });
}

// Pages past the end of the vector follow keepRest. The page's own turn and the common one add up:
// 3 and 2 make 5, which is 1.
PageEdit PageEdits::at(std::size_t index) const {
    PageEdit edit = index < pages.size() ? pages[index] : PageEdit{keepRest, 0};
    edit.quarterTurns = wholeTurns(edit.quarterTurns + allQuarterTurns);
    return edit;
}

// On success the numbers are ascending, without duplicates and never none, which
// parsePageEditsText relies on when it takes back(). "5, 3-1, 2" gives 1, 2, 3, 5.
std::optional<std::vector<int>> parsePageList(std::string_view text, std::string& reason) {
    reason.clear();
    if (trimmed(text).empty()) {
        reason = pagetext::kEmptyList;
        return std::nullopt;
    }
    // One flag a page, so overlapping entries merge and the result needs no sorting. pageNumber
    // refuses numbers above kMaxPages, which bounds its size.
    std::vector<bool> named;
    while (true) {
        const std::size_t comma = text.find(',');
        const std::string_view entry = trimmed(text.substr(0, comma));
        // Catches "1,,2" and also "1,", where the text left after the last comma is empty.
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

// The numbers must be 1 or more, as parsePageList returns them; order and duplicates do not
// matter. No numbers means every page, with the turn still applied. For 2 and 5 the vector gets
// five pages, of which only those two are kept.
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

std::string pageEditsText(const PageEdits& edits) {
    if (edits.empty()) return {};
    std::string text;
    if (edits.keepRest) {
        addEntry(text, pagekeys::kLeftOut, ranges(edits.pages, [](const PageEdit& p) { return !p.keep; }));
    } else {
        const std::string kept = ranges(edits.pages, [](const PageEdit& p) { return p.keep; });
        text = pagekeys::kOnly;
        if (!kept.empty()) text += ' ' + kept;
    }
    // A page's own turn is kept whether the page is or not: ticked again, it
    // is turned as it was.
    for (int q = 1; q < 4; ++q)
        addEntry(text, std::to_string(q * kDegreesPerQuarter),
                 ranges(edits.pages, [q](const PageEdit& p) { return wholeTurns(p.quarterTurns) == q; }));
    // Written apart from the page turns, not added to them, because at() adds the two again after
    // reading: 90 for page 2 and 180 for all turn page 2 by 270.
    if (const int all = wholeTurns(edits.allQuarterTurns))
        addEntry(text, pagekeys::kAll, std::to_string(all * kDegreesPerQuarter));
    return text;
}

// Blank text is valid and means no edits; nullopt means the text is malformed. Entries may come in
// any order, as the pages are filled in only after the whole text is read.
std::optional<PageEdits> parsePageEditsText(std::string_view text) {
    PageEdits edits;
    if (trimmed(text).empty()) return edits;
    struct Entry {
        std::string_view key;
        std::vector<int> pages;
    };
    std::vector<Entry> entries;
    std::size_t last = 0;
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t semicolon = rest.find(';');
        const std::string_view entry = trimmed(rest.substr(0, semicolon));
        rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
        const std::size_t space = entry.find(' ');
        const std::string_view key = entry.substr(0, space);
        const std::string_view value = space == std::string_view::npos ? std::string_view() : trimmed(entry.substr(space));
        if (key == pagekeys::kAll) {
            edits.allQuarterTurns = quartersOf(value);
            // quartersOf gives 0 for "0" as well as for nonsense, so a common turn of nothing is
            // refused too.
            if (edits.allQuarterTurns == 0) return std::nullopt;
            continue;
        }
        if (key != pagekeys::kLeftOut && key != pagekeys::kOnly && quartersOf(key) == 0) return std::nullopt;
        if (key == pagekeys::kOnly) edits.keepRest = false;
        // "only" alone: no page kept.
        if (value.empty() && key == pagekeys::kOnly) continue;
        std::string reason;
        std::optional<std::vector<int>> pages = parsePageList(value, reason);
        if (!pages) return std::nullopt;
        last = std::max(last, static_cast<std::size_t>(pages->back()));
        entries.push_back({key, std::move(*pages)});
    }
    // Needs the final keepRest and the highest page of all entries. With pages 2 kept by kOnly and
    // 5 turned by 90, five pages start as left out, then 2 is kept and 5 gets its turn but stays
    // out.
    edits.pages.assign(last, PageEdit{edits.keepRest, 0});
    for (const Entry& entry : entries)
        for (const int number : entry.pages) {
            PageEdit& page = edits.pages[static_cast<std::size_t>(number) - 1];
            if (entry.key == pagekeys::kLeftOut) page.keep = false;
            if (entry.key == pagekeys::kOnly) page.keep = true;
            if (const int q = quartersOf(entry.key)) page.quarterTurns = q;
        }
    return edits;
}

// Counts through at(), so listed pages beyond pageCount are ignored and turns that cancel out are
// not reported. Turned pages count only when kept.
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
