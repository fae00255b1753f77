/*
 * Turns the command line into an Arguments value, most of it a ConversionJob, or throws UsageError
 * with the text to show. parseArguments sorts words into paths and options; splitOption looks an
 * option up in one table and separates a value written into the same word, and apply stores the
 * result. The options seen are kept in a list, which serves to refuse repeated values and, once
 * all words are read, clashing combinations. Rules that concern the job itself are left to
 * checkJob.
 */
#include "cli/arguments.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>

#include "cli/cli_texts.h"

namespace pagevane::cli {
namespace {

// A new option needs a value here, a row in kOptions and a case in apply. The switch there has no
// default, so an option without a case would be accepted and do nothing.
enum class Opt {
    Output, Jobs, FilesFrom, Exclude, Sort, SkipExisting, Report, Progress, Trace, Help, Version,
    Compact, Classic, Join, Paper, Fit, Title, Author, Subject, Keywords, Pdfa,
    MaxOutput, Ocr, OcrLang, OcrRotate, Salvage, Bilevel, Pages, Rotate,
};

struct OptionDef {
    std::string_view longName;
    std::string_view shortName;
    Opt opt;
    bool takesValue;
    // Matters only for options that take a value; a flag may be given twice, since it sets the
    // same thing again.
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
    OptionDef{"--pages", "", Opt::Pages, true},
    OptionDef{"--rotate", "", Opt::Rotate, true},
};

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char can hold.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    return out;
}

// The result points into the constant table, so it stays valid for the whole run. Names must match
// in full and in case; there are no abbreviations.
const OptionDef* findOption(std::string_view name) {
    for (const OptionDef& option : kOptions)
        if (name == option.longName || (!option.shortName.empty() && name == option.shortName)) return &option;
    return nullptr;
}

unsigned parseJobs(std::string_view text) {
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Reading must reach the end of the text, so "4x" is refused, as are an empty value, a sign, a
    // number too large for unsigned, and 0.
    if (ec != std::errc() || end != text.data() + text.size() || value == 0)
        throw UsageError{std::string(kBadJobs) + std::string(text)};
    return value;
}

// Degrees as written; which turns a job takes is checkJob's rule.
int parseDegrees(std::string_view text) {
    // Signed, so "-90" is read as a number; "+90" is not, as from_chars takes no plus sign.
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) throw UsageError{std::string(kBadRotate) + std::string(text)};
    return value;
}

// For a flag the value is empty and goes unused. Cases write straight into args, and a bad value
// throws, which abandons the whole parse.
void apply(Arguments& args, Opt opt, const std::string& value) {
    ConversionJob& job = args.job;
    ConversionOptions& doc = job.options;
    switch (opt) {
        case Opt::Output: job.outputFolder = value; break;
        case Opt::Jobs: job.jobs = parseJobs(value); break;
        case Opt::FilesFrom: args.filesFrom = value; break;
        case Opt::Exclude: job.exclude.push_back(value); break;
        case Opt::Sort:
            if (value == "natural")
                job.order = ScanOrder::Natural;
            else if (value == "name")
                job.order = ScanOrder::Name;
            else
                throw UsageError{kBadSort + value};
            break;
        case Opt::SkipExisting: job.skipExisting = true; break;
        case Opt::Report: args.reportPath = value; break;
        case Opt::Progress:
            if (value != "json") throw UsageError{kBadProgress + value};
            args.progressJson = true;
            break;
        case Opt::Trace: args.trace = true; break;
        case Opt::Help: args.help = true; break;
        case Opt::Version: args.version = true; break;
        case Opt::Compact: doc.profile = OutputProfile::Compact; break;
        case Opt::Classic: doc.profile = OutputProfile::Classic; break;
        case Opt::Join:
            // An empty name has to be refused here, because checkCombinations reads an empty
            // joinOutput as no --join at all.
            if (value.empty()) throw UsageError{kJoinNeedsName};
            job.joinOutput = value;
            break;
        case Opt::Paper:
            doc.paper = parsePaper(value);
            if (!doc.paper) throw UsageError{kBadPaper + value};
            break;
        case Opt::Fit:
            if (value != "fill" && value != "shrink") throw UsageError{kBadFit + value};
            doc.fitFill = value == "fill";
            break;
        case Opt::Title: doc.title = value; break;
        case Opt::Author: doc.author = value; break;
        case Opt::Subject: doc.subject = value; break;
        case Opt::Keywords: doc.keywords = value; break;
        case Opt::Pdfa: doc.pdfa = true; break;
        case Opt::MaxOutput:
            if (const auto size = parseSize(value))
                doc.maxOutputBytes = *size;
            else
                throw UsageError{kBadSize + value};
            break;
        case Opt::Ocr: doc.ocr = true; break;
        // Asking for rotation by OCR turns OCR itself on, as naming a language does below.
        case Opt::OcrRotate: doc.ocrRotate = doc.ocr = true; break;
        case Opt::OcrLang:
            // The list word asks for the languages to be listed; it neither turns OCR on nor is
            // stored as a language.
            if (value == kListWord) {
                args.listOcrLanguages = true;
                break;
            }
            if (value.empty()) throw UsageError{kBadOcrLanguages + value};
            doc.ocrLanguages = value;
            doc.ocr = true;
            break;
        case Opt::Salvage: doc.salvage = true; break;
        case Opt::Bilevel:
            if (value != "auto" && value != "g4") throw UsageError{kBadBilevel + value};
            doc.bilevel = value == "g4" ? BilevelCoding::G4 : BilevelCoding::Smallest;
            break;
        case Opt::Pages:
            // An empty list would read as every page.
            if (value.empty()) throw UsageError{kPagesNeedList};
            job.pages = value;
            break;
        case Opt::Rotate: job.rotate = parseDegrees(value); break;
    }
}

// What a command line says before its values are read: the option, and the
// value written into the same word (--opt=value, -oDIR, -j2), if any.
struct Word {
    // Never null in a Word that splitOption returns.
    const OptionDef* option = nullptr;
    // Present but empty for "--title=", which differs from absent: the next word is then not taken
    // as the value.
    std::optional<std::string> inlineValue;
};

Word splitOption(std::string_view a) {
    Word word;
    std::string_view name = a;
    // Only the first equals sign splits, so "--title=a=b" gives the value "a=b". Short options are
    // cut after two characters instead: "-j2" becomes "-j" and "2".
    if (const std::size_t eq = a.find('='); a.starts_with("--") && eq != std::string_view::npos) {
        name = a.substr(0, eq);
        word.inlineValue = std::string(a.substr(eq + 1));
    } else if (!a.starts_with("--") && a.size() > 2) {
        name = a.substr(0, 2);
        word.inlineValue = std::string(a.substr(2));
    }
    word.option = findOption(name);
    // A flag with a value attached, such as "--join-like" forms of "--pdfa=yes" or "-hx", is
    // reported as an unknown option too.
    if (!word.option || (!word.option->takesValue && word.inlineValue)) throw UsageError{kUnknownOption + std::string(a)};
    return word;
}

// What only the command line can get wrong; the job's own rules are
// checkJob's.
void checkCombinations(const Arguments& args, const std::vector<Opt>& given) {
    const auto has = [&](Opt opt) { return std::find(given.begin(), given.end(), opt) != given.end(); };
    // Both write the same profile field, where the later would silently replace the earlier; only
    // the list of given options still shows that both were there.
    if (has(Opt::Classic) && has(Opt::Compact)) throw UsageError{kClassicAndCompact};
    const auto stdinInputs = std::count(args.paths.begin(), args.paths.end(), kStandardInput);
    // Standard input can be read through only once, so it may serve as one input file or as the
    // list of files, not both.
    if (stdinInputs > 1 || (stdinInputs == 1 && args.filesFrom == kStandardInput)) throw UsageError{kStdinTwice};
    if (stdinInputs == 1 && args.job.joinOutput.empty()) throw UsageError{kStdinNeedsJoin};
    // The joined output and the report would otherwise run together in one stream.
    if (args.job.joinOutput == kStandardOutput && args.reportPath == kStandardOutput) throw UsageError{kStdoutTwice};
}

}  // namespace

// Reads a size such as "1.5M" in multiples of 1024, in either case: "m", "mb" and "mib" all mean
// the same, and no suffix or a bare "b" means bytes. Returns nothing for text it cannot read, and
// for sizes below one byte.
std::optional<std::uint64_t> parseSize(std::string_view text) {
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    // Written as !(value > 0) so that a NaN, which from_chars can read, is refused along with zero
    // and negatives.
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
        // The length test is needed besides the search, since "km" is also found in "kmgt", at
        // position 0.
        if (suffix.size() != 1 || power == std::string_view::npos) return std::nullopt;
        // The position gives the power less one: "m" is at 1, so 1.5 is multiplied twice, to
        // 1,572,864.
        for (std::size_t i = 0; i <= power; ++i) bytes *= 1024;
    }
    // The upper limit lies just under 2^64, about 1.845e19, because converting a larger double to
    // a 64-bit integer is undefined. It also stops infinity.
    if (bytes < 1 || bytes >= 1.8e19) return std::nullopt;
    return static_cast<std::uint64_t>(bytes);
}

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    bool optionsEnded = false;
    std::vector<Opt> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        // A lone dash counts as a path, as does an empty word, which must be tested before its
        // first character is read. After "--" every word is a path, even a second "--".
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
        apply(args, option.opt, value);
    }
    checkCombinations(args, given);
    return args;
}

}  // namespace pagevane::cli
