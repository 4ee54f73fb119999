/*
 * Turns the program's arguments into the shared run options, schedule settings and search
 * settings, and builds the text that tells a user how to repeat a run. ParseCommandLine fixes the
 * source name, sets the defaults, reads the option text, then the long options, and last checks
 * them against each other, since they may come in any order. An error shows a usage text and ends
 * the process, so later steps can rely on checked values. RepeatLine works the other way: it
 * composes shell commands from the same arguments and settings, and so needs a command line that
 * has been parsed.
 */
#include "driver/cmdline.h"

#include <algorithm>
#include <string>
#include <thread>

#include "explore/explore.h"
#include "explore/workers.h"
#include "interp/schedule.h"
#include "platform/console.h"
#include "platform/process.h"
#include "program/tables.h"

#ifndef HALVIC_VERSION
#define HALVIC_VERSION "0"
#endif

namespace {

constexpr size_t SourceNameMax = 14;
constexpr size_t OptionTextMax = 30;

// The delay after T or G: the characters from position 3 on as a decimal
// integer with an optional sign; anything else gives 0. A value outside the
// 16-bit range is clamped to it.
int16_t ParseDelay(const std::string &text) {
    // The text still has its dash, so -T200 leaves 200 here. In -MT200 the rest is T200, whose T
    // is no digit, and the delay is 0.
    if (text.size() <= 2) return 0;
    std::string digits = text.substr(2);
    size_t i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    if (i == digits.size()) return 0;
    long value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
        // Growth stops once the value is past 32768, so no number of digits can overflow the long,
        // yet the loop still checks the remaining characters. 400000 stops growing at 40000, which
        // the limits below turn into 32767.
        if (value <= 32768) value = value * 10 + (digits[i] - '0');
    }
    if (negative) value = -value;
    if (value > 32767) value = 32767;
    if (value < -32768) value = -32768;
    return static_cast<int16_t>(value);
}

char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Whether --max-states, --max-memory or --max-preemptions was given, and --workers.
bool limitGiven = false, workersGiven = false;

const char *const UsageLine = "usage: halvic file -{ C | E | R | Tswap_delay} M *";
const char *const LongOptionsText = "[--seed=N] [--record=FILE] [--replay=FILE] [--choose] "
                                    "[--explore [--exact | --depth-first] [--max-states=N] "
                                    "[--max-memory=MB] [--max-preemptions=N] [--workers=N]]";

// A command-line error in the long options: the usage, the long options and
// a line that names the error.
[[noreturn]] void UsageFor(const std::string &problem) {
    // Callers go straight on to use the value they have just tested, so this must not return to
    // them.
    platform::ScreenWrite("\n" + std::string(UsageLine) + " " + LongOptionsText + "\n" + problem +
                          "\n\n");
    platform::EndProcess(0);
}

// A decimal number of 64 bits at most.
bool ParseNumber(const std::string &text, uint64_t *seed) {
    // The largest 64-bit number has 20 digits; leading zeros count towards that length too.
    if (text.empty() || text.size() > 20) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so value * 10 + digit cannot wrap. With 1844674407370955161 so
        // far, a 5 still fits and a 6 is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *seed = value;
    return true;
}

// One long option ("--name" or "--name=value") into the schedule settings.
void ParseLongOption(const std::string &arg) {
    // Only the first = splits, so a file name may hold others. Without one, find gives npos and
    // substr takes the whole argument as the name.
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    const bool hasValue = eq != std::string::npos;
    const std::string value = hasValue ? arg.substr(eq + 1) : "";
    ScheduleOptions &o = ScheduleSettings;
    if (name == "--seed") {
        uint64_t seed = 0;
        if (!ParseNumber(value, &seed))
            UsageFor("The seed is not a number from 0 to 18446744073709551615 : " + arg);
        o.Seed = seed;
    } else if (name == "--explore" && !hasValue) {
        ExploreSettings.Explore = true;
    } else if (name == "--exact" && !hasValue) {
        ExploreSettings.Exact = true;
    } else if (name == "--depth-first" && !hasValue) {
        ExploreSettings.DepthFirst = true;
    } else if (name == "--max-states" || name == "--max-memory") {
        uint64_t n = 0;
        // The bound of 2^40 megabytes keeps the shift to bytes below within 64 bits: 2^40 << 20 is
        // 2^60.
        if (!ParseNumber(value, &n) || n == 0 || (name == "--max-memory" && n > (1ULL << 40)))
            UsageFor("Not a limit (a number from 1 on" +
                     std::string(name == "--max-memory" ? ", in megabytes" : "") + ") : " + arg);
        if (name == "--max-states")
            ExploreSettings.MaxStates = n;
        else
            ExploreSettings.MaxMemory = n << 20;
        limitGiven = true;
    } else if (name == "--max-preemptions") {
        uint64_t n = 0;
        if (!ParseNumber(value, &n) || n > UINT32_MAX)
            UsageFor("Not a bound (a number from 0 to 4294967295) : " + arg);
        // A value from 0 up marks the bound as given; CheckLongOptions tests for that.
        ExploreSettings.MaxPreemptions = static_cast<int64_t>(n);
        limitGiven = true;
    } else if (name == "--workers") {
        uint64_t n = 0;
        if (!ParseNumber(value, &n) || n > WorkerGroup::Most)
            UsageFor("Not a count of workers (a number from 1 to " +
                     std::to_string(WorkerGroup::Most) + "; 0: one for each core) : " + arg);
        // hardware_concurrency may return 0 when the count is unknown, and the clamp then gives 1
        // worker.
        if (n == 0)
            n = std::clamp<uint64_t>(std::thread::hardware_concurrency(), 1, WorkerGroup::Most);
        ExploreSettings.Workers = static_cast<int>(n);
        workersGiven = true;
    } else if (name == "--record" || name == "--replay") {
        if (value.empty()) UsageFor("No file named : " + arg + " (" + name + "=FILE)");
        (name == "--record" ? o.Record : o.Replay) = value;
    } else if (name == "--choose" && !hasValue) {
        o.Choose = true;
    } else {
        UsageFor("Unknown option : " + arg);
    }
}

// Options that cannot go together, or not with the run mode.
void CheckLongOptions() {
    const ScheduleOptions &o = ScheduleSettings;
    const bool any = o.Seed || !o.Record.empty() || !o.Replay.empty() || o.Choose;
    if (limitGiven && !ExploreSettings.Explore)
        UsageFor("--max-states, --max-memory and --max-preemptions limit the search: give them "
                 "with --explore");
    if (ExploreSettings.Exact && !ExploreSettings.Explore)
        UsageFor("--exact is a mode of the search: give it with --explore");
    if (ExploreSettings.DepthFirst && !ExploreSettings.Explore)
        UsageFor("--depth-first is a mode of the search: give it with --explore");
    if (workersGiven && !ExploreSettings.Explore)
        UsageFor("--workers shares the search: give it with --explore");
    // Compares the resolved count, so --workers=1 passes, and so does --workers=0 where that came
    // to one core.
    if (ExploreSettings.Workers > 1 && (ExploreSettings.Exact || ExploreSettings.DepthFirst))
        UsageFor("--exact and --depth-first search alone: not with --workers");
    if (ExploreSettings.DepthFirst &&
        (ExploreSettings.Exact || ExploreSettings.MaxPreemptions >= 0))
        UsageFor("--depth-first keeps states as fingerprints and follows no order of "
                 "preemptions: not with --exact or --max-preemptions");
    // RunMode is R by default, so the option text is searched to tell an R that was asked for from
    // the default: with no option text or -M the mode becomes E, with -R it stays.
    if (ExploreSettings.Explore) {
        if (Options.RunMode == 'C') UsageFor("Mode C runs no program: --explore needs E or R");
        if (Options.OptTrace || Options.OptGraphics)
            UsageFor("--explore shows no window: not with T or G (--replay shows a finding)");
        if (any)
            UsageFor("--explore tries every schedule: not with --seed, --record, --replay "
                     "or --choose");
        // The search runs on the object file unless R asks to compile first.
        if (Options.OptionText.find_first_of("Rr") == std::string::npos) Options.RunMode = 'E';
        return;
    }
    if (any && Options.RunMode == 'C')
        UsageFor("Mode C runs no program: --seed, --record, "
                 "--replay and --choose need a run");
    if (o.Choose && !Options.OptTrace)
        UsageFor("--choose asks in the trace window: give it with -T");
    if (!o.Replay.empty() && (o.Seed || o.Choose))
        UsageFor("--replay takes every choice from its file: not with --seed or --choose");
}

// A word of a command as a shell reads it back.
std::string ShellWord(const std::string &word) {
    bool plain = !word.empty();
    for (char c : word)
        plain =
            plain && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                      std::string("_./:=+,-").find(c) != std::string::npos);
    if (plain) return word;
    // A single quote cannot stand inside single quotes, so each one closes the quotes, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

} // namespace

std::string CommandStart(int argc, const char *const *argv) {
    return argc < 2 ? "" : ShellWord(argv[0]) + " " + ShellWord(argv[1]);
}

std::string RepeatLine(int argc, const char *const *argv) {
    const ScheduleOptions &o = ScheduleSettings;
    const bool chosen = o.Choose && Options.OptTrace;
    if (argc < 2) return "";
    const std::string program = CommandStart(argc, argv);
    std::string text; // the option text as given
    // Follows ParseCommandLine in taking the first argument that is not a long option; the text is
    // no longer empty after that, which ends the loop.
    for (int i = 2; i < argc && text.empty(); ++i)
        if (std::string(argv[i]).rfind("--", 0) != 0) text.append(" ").append(ShellWord(argv[i]));

    std::string what, how;
    if (!o.Replay.empty()) {
        what = "This run followed schedule " + o.Replay;
        how = " --replay=" + ShellWord(o.Replay);
    } else if (chosen && o.Record.empty()) {
        // A seed does not bring keyboard choices back, so no command is offered.
        return "This run followed choices made at the keyboard (seed " + std::to_string(RunSeed()) +
               "); --record=FILE keeps them for --replay=FILE";
    } else if (chosen) {
        what = "This run's choices are recorded in " + o.Record;
        how = " --replay=" + ShellWord(o.Record);
    } else {
        what = "This run's seed is " + std::to_string(RunSeed());
        how = " --seed=" + std::to_string(RunSeed());
    }
    // The second command leaves the given option text out, because -T200 has to be the first
    // argument that is not a long option. A run of halvic PRIMES -M with seed 5 gives halvic
    // PRIMES -M --seed=5 and halvic PRIMES -T200 --seed=5.
    std::string line = what + ": \"" + program + text + how + "\" repeats it, \"" + program +
                       " -T200" + how + "\" shows it in the trace window";
    // -T200 selects mode E, which loads an object file, while PrepareRun writes one only in mode
    // C.
    if (Options.RunMode == 'R') line += " (after \"" + program + " -C\")";
    return line;
}

const char *BannerLine() {
    return "          Halvic - concurrent Pascal compiler and interpreter, version " HALVIC_VERSION;
}

void ShowUsage() {
    platform::ScreenWrite("\n" + std::string(UsageLine) + "\n\n");
    platform::EndProcess(0);
}

namespace {

// Letters are read from left to right, so the last of C, E and R decides the mode: -CE gives E.
void ParseOptionText(const char *arg) {
    const std::string text = std::string(arg).substr(0, OptionTextMax);
    Options.OptionText = text;
    if (text.empty() || text[0] != '-') ShowUsage();
    // A dash alone carries no option letter: the defaults stand.
    for (size_t i = 1; i < text.size(); ++i) {
        char c = Upper(text[i]);
        switch (c) {
            case 'C':
            case 'E':
            case 'R': Options.RunMode = c; break;
            case 'M': Options.OptSymbolList = true; break;
            case '*': Options.OptDumpTables = true; break;
            case 'T':
            case 'G':
                (c == 'T' ? Options.OptTrace : Options.OptGraphics) = true;
                Options.RunMode = 'E';
                Options.SwapDelay = ParseDelay(text);
                return; // letters after T or G are never read as options
            default: ShowUsage();
        }
    }
}

} // namespace

void ParseCommandLine(int argc, const char *const *argv) {
    // These flags outlive a call, and the web build parses a new command line for each run in the
    // same process.
    limitGiven = false;
    workersGiven = false;
    if (argc < 2) ShowUsage();
    std::string source = std::string(argv[1]).substr(0, SourceNameMax);
    for (char &c : source)
        c = Upper(c);
    // The cut is repeated because the extension can pass the limit: ABCDEFGHIJKL becomes
    // ABCDEFGHIJKL.P.
    if (source.find('.') == std::string::npos) source = (source + ".PAS").substr(0, SourceNameMax);
    Options.SourceName = source;
    Options.RunMode = 'R';
    Options.OptDumpTables = Options.OptSymbolList = Options.OptTrace = Options.OptGraphics = false;
    Options.SwapDelay = 0;

    // After the file name: long options ("--...") anywhere, and the option
    // text, the first other argument; arguments after it are ignored. The
    // option text is read first, so that its errors show the usage as ever.
    auto isLong = [](const char *arg) { return std::string(arg).rfind("--", 0) == 0; };
    for (int i = 2; i < argc; ++i)
        if (!isLong(argv[i])) {
            ParseOptionText(argv[i]);
            break;
        }
    for (int i = 2; i < argc; ++i)
        if (isLong(argv[i])) ParseLongOption(argv[i]);
    // Needs RunMode and the trace flag from the option text as well as every long option, so it
    // comes last, and it may still change RunMode to E.
    CheckLongOptions();
}
