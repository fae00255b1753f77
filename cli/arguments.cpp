#include "cli/arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <utility>

#include "cli/cli_texts.h"

namespace pagevane::cli {
namespace {

enum class Opt {
    Output, Jobs, FilesFrom, Exclude, Sort, SkipExisting, Report, Progress, Trace, Help, Version,
    Compact, Classic, Join, Paper, Fit, Title, Author, Subject, Keywords, Pdfa,
    MaxOutput, Ocr, OcrLang, OcrRotate, Salvage, Bilevel,
};

struct OptionDef {
    std::string_view longName;
    std::string_view shortName;
    Opt opt;
    bool takesValue;
    bool repeatable = false;
};

constexpr std::array kOptions{
    OptionDef{"--output", "-o", Opt::Output, true},
    OptionDef{"--jobs", "-j", Opt::Jobs, true},
    OptionDef{"--files-from", "", Opt::FilesFrom, true},
    OptionDef{"--exclude", "", Opt::Exclude, true, true},
    OptionDef{"--sort", "", Opt::Sort, true},
    OptionDef{"--skip-existing", "", Opt::SkipExisting, false},
    OptionDef{"--report", "", Opt::Report, true},
    OptionDef{"--progress", "", Opt::Progress, true},
    OptionDef{"--trace", "", Opt::Trace, false},
    OptionDef{"--help", "-h", Opt::Help, false},
    OptionDef{"--version", "", Opt::Version, false},
    OptionDef{"--compact", "", Opt::Compact, false},
    OptionDef{"--classic", "", Opt::Classic, false},
    OptionDef{"--join", "", Opt::Join, true},
    OptionDef{"--paper", "", Opt::Paper, true},
    OptionDef{"--fit", "", Opt::Fit, true},
    OptionDef{"--title", "", Opt::Title, true},
    OptionDef{"--author", "", Opt::Author, true},
    OptionDef{"--subject", "", Opt::Subject, true},
    OptionDef{"--keywords", "", Opt::Keywords, true},
    OptionDef{"--pdfa", "", Opt::Pdfa, false},
    OptionDef{"--max-output", "", Opt::MaxOutput, true},
    OptionDef{"--ocr", "", Opt::Ocr, false},
    OptionDef{"--ocr-lang", "", Opt::OcrLang, true},
    OptionDef{"--ocr-rotate", "", Opt::OcrRotate, false},
    OptionDef{"--salvage", "", Opt::Salvage, false},
    OptionDef{"--bilevel", "", Opt::Bilevel, true},
};

constexpr double kPointsPerInch = 72;
constexpr double kMillimetresPerInch = 25.4;
constexpr double kPointsPerMillimetre = kPointsPerInch / kMillimetresPerInch;

struct NamedPaper {
    std::string_view name;
    double width, height;  // points, portrait
};

constexpr std::array kNamedPapers{
    NamedPaper{"letter", 8.5 * kPointsPerInch, 11 * kPointsPerInch},
    NamedPaper{"legal", 8.5 * kPointsPerInch, 14 * kPointsPerInch},
    NamedPaper{"tabloid", 11 * kPointsPerInch, 17 * kPointsPerInch},
    NamedPaper{"ledger", 17 * kPointsPerInch, 11 * kPointsPerInch},
};

// The ISO series by their size 0 in millimetres; each next size halves the
// longer side, rounded down to the millimetre.
struct IsoSeries {
    char letter;
    int width0, height0;
};

constexpr std::array kIsoSeries{IsoSeries{'a', 841, 1189}, IsoSeries{'b', 1000, 1414}, IsoSeries{'c', 917, 1297}};
constexpr int kLargestIsoNumber = 10;

struct Unit {
    std::string_view suffix;
    double points;
};

constexpr std::array kUnits{
    Unit{"pt", 1},
    Unit{"mm", kPointsPerMillimetre},
    Unit{"cm", 10 * kPointsPerMillimetre},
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

bool isCompactOnly(Opt opt) {
    switch (opt) {
        case Opt::Join: case Opt::Paper: case Opt::Fit: case Opt::Title: case Opt::Author: case Opt::Subject:
        case Opt::Keywords: case Opt::Pdfa: case Opt::Ocr: case Opt::OcrLang: case Opt::OcrRotate:
        case Opt::Bilevel:
            return true;
        default:
            return false;
    }
}

void apply(Arguments& args, Opt opt, const std::string& value) {
    switch (opt) {
        case Opt::Output: args.outputFolder = value; break;
        case Opt::Jobs: args.jobs = parseJobs(value); break;
        case Opt::FilesFrom: args.filesFrom = value; break;
        case Opt::Exclude: args.exclude.push_back(value); break;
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
        case Opt::Progress:
            if (value != "json") throw UsageError{kBadProgress + value};
            args.progressJson = true;
            break;
        case Opt::Trace: args.trace = true; break;
        case Opt::Help: args.help = true; break;
        case Opt::Version: args.version = true; break;
        case Opt::Compact: break;
        case Opt::Classic: args.classic = true; break;
        case Opt::Join:
            if (value.empty()) throw UsageError{kJoinNeedsName};
            args.joinOutput = value;
            break;
        case Opt::Paper:
            args.paper = parsePaper(value);
            if (!args.paper) throw UsageError{kBadPaper + value};
            break;
        case Opt::Fit:
            if (value != "fill" && value != "shrink") throw UsageError{kBadFit + value};
            args.fitFill = value == "fill";
            break;
        case Opt::Title: args.title = value; break;
        case Opt::Author: args.author = value; break;
        case Opt::Subject: args.subject = value; break;
        case Opt::Keywords: args.keywords = value; break;
        case Opt::Pdfa: args.pdfa = true; break;
        case Opt::MaxOutput:
            if (const auto size = parseSize(value))
                args.maxOutput = *size;
            else
                throw UsageError{kBadSize + value};
            break;
        case Opt::Ocr: args.ocr = true; break;
        case Opt::OcrRotate: args.ocrRotate = args.ocr = true; break;
        case Opt::OcrLang:
            if (value == kListWord) {
                args.listOcrLanguages = true;
                break;
            }
            if (value.empty()) throw UsageError{kBadOcrLanguages + value};
            args.ocrLanguages = value;
            args.ocr = true;
            break;
        case Opt::Salvage: args.salvage = true; break;
        case Opt::Bilevel:
            if (value != "auto" && value != "g4") throw UsageError{kBadBilevel + value};
            args.bilevel = value == "g4" ? BilevelCoding::G4 : BilevelCoding::Smallest;
            break;
    }
}

// What a command line says before its values are read: the option, and the
// value written into the same word (--opt=value, -oDIR, -j2), if any.
struct Word {
    const OptionDef* option = nullptr;
    std::optional<std::string> inlineValue;
};

Word splitOption(std::string_view a) {
    Word word;
    std::string_view name = a;
    if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
        name = a.substr(0, eq);
        word.inlineValue = std::string(a.substr(eq + 1));
    } else if (!a.starts_with("--") && a.size() > 2) {
        name = a.substr(0, 2);
        word.inlineValue = std::string(a.substr(2));
    }
    word.option = findOption(name);
    if (!word.option || (!word.option->takesValue && word.inlineValue)) throw UsageError{kUnknownOption + std::string(a)};
    return word;
}

void checkCombinations(const Arguments& args, std::string_view compactOption) {
    if (!args.joinOutput.empty() && !args.outputFolder.empty()) throw UsageError{kJoinWithOutput};
    if (args.fitFill && !args.paper) throw UsageError{kFitNeedsPaper};
    if (args.classic && !compactOption.empty()) throw UsageError{kClassicWith + std::string(compactOption)};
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
    std::string name = lower(text);
    std::optional<bool> landscape;
    for (const auto& [suffix, wide] : {std::pair{std::string_view("-landscape"), true}, {"-portrait", false}})
        if (name.ends_with(suffix)) {
            name.resize(name.size() - suffix.size());
            landscape = wide;
        }
    std::optional<PaperSize> paper;
    for (const NamedPaper& p : kNamedPapers)
        if (name == p.name) paper = PaperSize{p.width, p.height};
    for (const IsoSeries& series : kIsoSeries) {
        int number = -1;
        if (name.size() < 2 || name[0] != series.letter) continue;
        const auto [end, ec] = std::from_chars(name.data() + 1, name.data() + name.size(), number);
        if (ec != std::errc() || end != name.data() + name.size() || number > kLargestIsoNumber) continue;
        int w = series.width0, h = series.height0;
        for (int i = 0; i < number; ++i) h = std::exchange(w, h / 2);
        paper = PaperSize{w * kPointsPerMillimetre, h * kPointsPerMillimetre};
    }
    if (!paper) {
        const std::size_t x = name.find('x');
        if (x == std::string::npos) return std::nullopt;
        const auto width = parseLength(std::string_view(name).substr(0, x));
        const auto height = parseLength(std::string_view(name).substr(x + 1));
        // A unit is required: 8.5x11 would otherwise be a stamp of points.
        if (!width || !height || !height->unit) return std::nullopt;
        // A unit written once, after the height, is the unit of both sides.
        const double widthUnit = width->unit.value_or(*height->unit);
        paper = PaperSize{width->value * widthUnit, height->value * *height->unit};
    }
    if (!paper || !isPaperSide(paper->width) || !isPaperSide(paper->height)) return std::nullopt;
    if (landscape && (paper->width < paper->height) == *landscape) std::swap(paper->width, paper->height);
    return paper;
}

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    std::vector<Opt> given;
    std::string compactOption;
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
        const Word word = splitOption(a);
        const OptionDef& option = *word.option;
        std::string value;
        if (option.takesValue) {
            if (word.inlineValue)
                value = *word.inlineValue;
            else if (i + 1 < argc)
                value = argv[++i];
            else
                throw UsageError{kMissingValue + std::string(a)};
            // The second of two values would silently win.
            if (!option.repeatable && std::find(given.begin(), given.end(), option.opt) != given.end())
                throw UsageError{kRepeated + std::string(option.longName)};
        }
        given.push_back(option.opt);
        if (isCompactOnly(option.opt) && compactOption.empty()) compactOption = option.longName;
        apply(args, option.opt, value);
    }
    checkCombinations(args, compactOption);
    return args;
}

}  // namespace pagevane::cli
