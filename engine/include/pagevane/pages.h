// Page edits: which pages of an input go into its PDF and how each is turned.
// A turned page keeps its image bytes; its PDF page says how to show it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pagevane {

struct PageEdit {
    bool keep = true;
    int quarterTurns = 0;  // quarter turns clockwise, 0..3
    bool operator==(const PageEdit&) const = default;
};

struct PageEdits {
    std::vector<PageEdit> pages;  // by page index from 0; pages past its end are kept, unturned
    int allQuarterTurns = 0;      // added to every page's own turn
    // False for a page list: pages past the end of pages are left out, and
    // every page pages keeps must be in the file.
    bool keepRest = true;
    bool empty() const;  // nothing left out, nothing turned
    // What happens to the page of this index: kept or not, and its whole
    // turn (its own and allQuarterTurns) in 0..3.
    PageEdit at(std::size_t index) const;
    bool operator==(const PageEdits&) const = default;
};

// The page numbers of a list such as "1-3,5" (numbers from 1, in any order,
// ranges inclusive), ascending and each once; nullopt and a reason on a bad
// list.
std::optional<std::vector<int>> parsePageList(std::string_view text, std::string& reason);

// The edits that keep exactly these pages (numbers from 1, as parsePageList
// gives them; none: every page) and turn each by quarterTurns.
PageEdits pageEditsOf(const std::vector<int>& pageNumbers, int quarterTurns);

// "3 of 4 pages, 1 turned" for the desktop's row; empty when the edits leave
// the file as it is.
std::string describePageEdits(const PageEdits& edits, int pageCount);

// The edits as one line of a settings file: "out 2,4-5; 90 1,3; all 180"
// (pages left out, pages by their own turn, the turn of all; "only 1-3"
// for a page list), empty when they change nothing. parsePageEditsText
// reads it back; nullopt for a line it does not know.
std::string pageEditsText(const PageEdits& edits);
std::optional<PageEdits> parsePageEditsText(std::string_view text);

}  // namespace pagevane
