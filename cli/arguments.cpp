#include "cli/arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "cli/cli_texts.h"

namespace pagevane::cli {
namespace {

enum class Opt {
    Output, Jobs, FilesFrom, Sort, SkipExisting, Report, Trace, Help, Version,
    Compact, Join, Paper, Fit, Title, Author, Subject, Keywords, Pdfa,
    MaxOutput,
};

struct OptionDef {
    std::string_view longName;
    std::string_view shortName;
    Opt opt;
    bool takesValue;
};

constexpr std::array kOptions{
    OptionDef{"--output", "-o", Opt::Output, true},
    OptionDef{"--jobs", "-j", Opt::Jobs, true},
    OptionDef{"--files-from", "", Opt::FilesFrom, true},
    OptionDef{"--sort", "", Opt::Sort, true},
    OptionDef{"--skip-existing", "", Opt::SkipExisting, false},
    OptionDef{"--report", "", Opt::Report, true},
    OptionDef{"--trace", "", Opt::Trace, false},
    OptionDef{"--help", "-h", Opt::Help, false},
    OptionDef{"--version", "", Opt::Version, false},
    OptionDef{"--compact", "", Opt::Compact, false},
    OptionDef{"--join", "", Opt::Join, true},
    OptionDef{"--paper", "", Opt::Paper, true},
    OptionDef{"--fit", "", Opt::Fit, true},
    OptionDef{"--title", "", Opt::Title, true},
    OptionDef{"--author", "", Opt::Author, true},
    OptionDef{"--subject", "", Opt::Subject, true},
    OptionDef{"--keywords", "", Opt::Keywords, true},
    OptionDef{"--pdfa", "", Opt::Pdfa, false},
    OptionDef{"--max-output", "", Opt::MaxOutput, true},
};

struct NamedPaper {
    std::string_view name;
    PaperSize size;
};

constexpr double kPointsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;

constexpr std::array kNamedPapers{
    NamedPaper{"a4", {210 * kPointsPerInch / kMillimetresPerInch, 297 * kPointsPerInch / kMillimetresPerInch}},
    NamedPaper{"letter", {8.5 * kPointsPerInch, 11 * kPointsPerInch}},
    NamedPaper{"legal", {8.5 * kPointsPerInch, 14 * kPointsPerInch}},
};

struct Unit {
    std::string_view suffix;
    double points;
};

constexpr std::array kUnits{
    Unit{"pt", 1},
    Unit{"mm", kPointsPerInch / kMillimetresPerInch},
    Unit{"in", kPointsPerInch},
};

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

const OptionDef* findOption(std::string_view name) {
    for (const OptionDef& option : kOptions)
        if (name == option.longName || (!option.shortName.empty() && name == option.shortName)) return &option;
    return nullptr;
}

unsigned parseJobs(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError{std::string(kBadJobs) + std::string(text)};
    return value;
}

// One side of a paper size: a number, then an optional unit.
struct Length {
    double value = 0;
    std::optional<double> unit;  // points per unit, when one was written
};

std::optional<Length> parseLength(std::string_view text) {
    Length length;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), length.value,
                                           std::chars_format::fixed);
    if (ec != std::errc() || end == text.data()) return std::nullopt;
    const std::string suffix = lower(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)));
    if (suffix.empty()) return length;
    for (const Unit& unit : kUnits)
        if (suffix == unit.suffix) {
            length.unit = unit.points;
            return length;
        }
    return std::nullopt;
}

bool isPaperSide(double points) {
    return points > 0 && points <= kMaxPaperPoints;
}

void apply(Arguments& args, Opt opt, const std::string& value) {
    switch (opt) {
        case Opt::Output: args.outputFolder = value; break;
        case Opt::Jobs: args.jobs = parseJobs(value); break;
        case Opt::FilesFrom: args.filesFrom = value; break;
        case Opt::Sort:
            if (value == "natural")
                args.order = ScanOrder::Natural;
            else if (value == "name")
                args.order = ScanOrder::Name;
            else
                throw UsageError{kBadSort + value};
            break;
        case Opt::SkipExisting: args.skipExisting = true; break;
        case Opt::Report: args.reportPath = value; break;
        case Opt::Trace: args.trace = true; break;
        case Opt::Help: args.help = true; break;
        case Opt::Version: args.version = true; break;
        case Opt::Compact: args.compact = true; break;
        case Opt::Join: args.joinOutput = value; args.compact = true; break;
        case Opt::Paper:
            args.paper = parsePaper(value);
            if (!args.paper) throw UsageError{kBadPaper + value};
            args.compact = true;
            break;
        case Opt::Fit:
            if (value != "fill" && value != "shrink") throw UsageError{kBadFit + value};
            args.fitFill = value == "fill";
            args.compact = true;
            break;
        case Opt::Title: args.title = value; args.compact = true; break;
        case Opt::Author: args.author = value; args.compact = true; break;
        case Opt::Subject: args.subject = value; args.compact = true; break;
        case Opt::Keywords: args.keywords = value; args.compact = true; break;
        case Opt::Pdfa: args.pdfa = true; args.compact = true; break;
        case Opt::MaxOutput:
            if (const auto size = parseSize(value))
                args.maxOutput = *size;
            else
                throw UsageError{kBadSize + value};
            break;
    }
}

void checkCombinations(const Arguments& args) {
    if (!args.joinOutput.empty() && !args.outputFolder.empty()) throw UsageError{kJoinWithOutput};
    if (args.fitFill && !args.paper) throw UsageError{kFitNeedsPaper};
    const auto stdinInputs = std::count(args.paths.begin(), args.paths.end(), kStandardInput);
    if (stdinInputs > 1 || (stdinInputs == 1 && args.filesFrom == kStandardInput)) throw UsageError{kStdinTwice};
    if (stdinInputs == 1 && args.joinOutput.empty()) throw UsageError{kStdinNeedsJoin};
    if (args.joinOutput == kStandardOutput && args.reportPath == kStandardOutput) throw UsageError{kStdoutTwice};
}

}  // namespace

std::optional<std::uint64_t> parseSize(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (ec != std::errc() || end == text.data() || !(value > 0)) return std::nullopt;
    std::string suffix = lower(std::string_view(end, static_cast<std::size_t>(text.data() + text.size() - end)));
    if (suffix.size() == 3 && suffix.ends_with("ib"))
        suffix.resize(1);
    else if (!suffix.empty() && suffix.back() == 'b')
        suffix.pop_back();
    static constexpr std::string_view kMultiples = "kmgt";
    double bytes = value;
    if (!suffix.empty()) {
        const std::size_t power = kMultiples.find(suffix);
        if (suffix.size() != 1 || power == std::string_view::npos) return std::nullopt;
        for (std::size_t i = 0; i <= power; ++i) bytes *= 1024;
    }
    if (bytes < 1 || bytes >= 1.8e19) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

std::optional<PaperSize> parsePaper(std::string_view text) {
    const std::string name = lower(text);
    for (const NamedPaper& paper : kNamedPapers)
        if (name == paper.name) return paper.size;
    const std::size_t x = name.find('x');
    if (x == std::string::npos) return std::nullopt;
    const auto width = parseLength(std::string_view(name).substr(0, x));
    const auto height = parseLength(std::string_view(name).substr(x + 1));
    if (!width || !height) return std::nullopt;
    // A unit written once, after the height, is the unit of both sides.
    const double heightUnit = height->unit.value_or(1);
    const double widthUnit = width->unit.value_or(heightUnit);
    const PaperSize paper{width->value * widthUnit, height->value * heightUnit};
    if (!isPaperSide(paper.width) || !isPaperSide(paper.height)) return std::nullopt;
    return paper;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            args.paths.emplace_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string_view name = a;
        std::optional<std::string> inlineValue;
        if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
            name = a.substr(0, eq);
            inlineValue = std::string(a.substr(eq + 1));
        } else if (a.starts_with("-j") && a.size() > 2) {
            name = "-j";
            inlineValue = std::string(a.substr(2));
        }
        const OptionDef* option = findOption(name);
        if (!option || (!option->takesValue && inlineValue)) throw UsageError{kUnknownOption + std::string(a)};
        std::string value;
        if (option->takesValue) {
            if (inlineValue)
                value = *inlineValue;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                throw UsageError{kMissingValue + std::string(a)};
        }
        apply(args, option->opt, value);
    }
    checkCombinations(args);
    return args;
}

}  // namespace pagevane::cli
