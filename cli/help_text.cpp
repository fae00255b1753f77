/*
 * Turns the option table and texts of cli_texts.h into the --help screen and the man(7) page, and
 * fills the %s places of messages. Both outputs walk the same sections, so they list the same
 * options in the same order. They differ in line breaks: --help prints them as written, while the
 * manual page escapes the text with roff() and joins the lines, except for the sample log lines.
 */
#include "cli/help_text.h"

#include "cli/cli_texts.h"

namespace pagevane::cli {
namespace {

constexpr std::size_t kNamesColumn = 24;  // where the texts of --help begin
constexpr std::string_view kArrow = "\u2192";

// "--exclude GLOB" gets six blanks, two plus the width of "-o, ", which puts its hyphens under
// those of "--output".
std::string indentedNames(std::string_view names) {
    // Long-only options line up with the long names of those with a letter.
    std::string out = names.size() > 1 && names[1] != '-' ? "  " : "      ";
    out += names;
    return out;
}

void appendOption(std::string& out, const OptionHelp& option) {
    const std::string names = indentedNames(option.names);
    std::string_view text = option.text;
    bool first = true;
    // The test of first lets an option with an empty text still print its names.
    while (!text.empty() || first) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (first) {
            out += names;
            // Indented, "-o, --output DIR" is 18 wide and gets 6 blanks, while "--rotate
            // 90|180|270" is 25 wide, so its text starts on the next line.
            out += names.size() < kNamesColumn ? std::string(kNamesColumn - names.size(), ' ')
                                               : "\n" + std::string(kNamesColumn, ' ');
        } else {
            out += std::string(kNamesColumn, ' ');
        }
        out += line;
        out += '\n';
        first = false;
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
}

// Text for man(7): backslashes and hyphens escaped, no line starting with
// a control character, the arrow as troff's own.
std::string roff(std::string_view text) {
    std::string out;
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The arrow is several bytes long, so it is matched whole before the text is taken byte by
        // byte. The index moves to its last byte and the loop steps past it.
        if (text.substr(i).starts_with(kArrow)) {
            out += "\\(->";
            i += kArrow.size() - 1;
            lineStart = false;
            continue;
        }
        const char c = text[i];
        // troff reads a line that begins with a dot or an apostrophe as a request and would drop
        // it from the page; \& has no width and hides the character from that test.
        if (lineStart && (c == '.' || c == '\'')) out += "\\&";
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
        lineStart = c == '\n';
    }
    return out;
}

// Lines of a text paragraph joined for troff to fill.
std::string filled(std::string_view text) {
    // Escaping comes first, while the line starts can still be seen; the joined result is one
    // input line, as the text after .TP and .B expects.
    std::string out = roff(text);
    for (char& c : out)
        if (c == '\n') c = ' ';
    return out;
}

// Verbatim lines (the sample log lines) kept as they are.
std::string paragraphs(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(at, end - at);
        // .nf stops filling and .fi resumes it, so each sample line keeps its own line.
        if (line.starts_with("  "))
            out += ".nf\n" + roff(line.substr(2)) + "\n.fi\n";
        else
            out += roff(line) + "\n";
        at = end + 1;
    }
    return out;
}

}  // namespace

// Values go in by position and are not scanned again, so a file name containing %s stays as it is.
// With too few values the remaining %s are left in the text; surplus values are ignored.
std::string fillIn(std::string_view text, std::initializer_list<std::string_view> args) {
    std::string out;
    auto next = args.begin();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.substr(i).starts_with("%s") && next != args.end()) {
            out += *next++;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string helpText() {
    std::string out = std::string("Usage: ") + kSynopsis + "\n" + kDescription + "\n";
    for (const HelpSection& section : kHelpSections) {
        out += '\n';
        out += *section.title ? std::string(section.title) + ":\n" : std::string("Options:\n");
        for (int i = 0; i < section.count; ++i) appendOption(out, section.options[i]);
    }
    out += std::string("\n") + kOutputHelp + "\n" + kExitHelp + "\n";
    return out;
}

std::string manPage(std::string_view version) {
    // The empty quoted field is the page's date, and the name and version after it form the source
    // shown in the footer.
    std::string out = ".TH PAGEVANE\\-CONVERT 1 \"\" \"" + roff(std::string(kProgram) + " " + std::string(version)) +
                      "\" \"User Commands\"\n";
    out += ".SH NAME\n" + roff(kProgram) + " \\- " + roff(kSummary) + "\n";
    out += ".SH SYNOPSIS\n.B " + roff(kSynopsis) + "\n";
    out += ".SH DESCRIPTION\n" + filled(kDescription) + "\n";
    out += ".SH OPTIONS\n";
    for (const HelpSection& section : kHelpSections) {
        if (*section.title) out += ".SS \"" + roff(section.title) + "\"\n";
        for (int i = 0; i < section.count; ++i)
            out += ".TP\n.B " + roff(section.options[i].names) + "\n" + filled(section.options[i].text) + "\n";
    }
    // Uses paragraphs() where the other sections use filled(), which would run the sample log
    // lines together.
    out += ".SH OUTPUT\n" + paragraphs(kOutputHelp);
    out += ".SH \"EXIT STATUS\"\n" + filled(kExitHelp) + "\n";
    return out;
}

}  // namespace pagevane::cli
