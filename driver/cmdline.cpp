#include "driver/cmdline.h"

#include <string>

#include "program/tables.h"
#include "platform/console.h"
#include "platform/process.h"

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
    if (text.size() <= 2) return 0;
    std::string digits = text.substr(2);
    size_t i = 0;
    bool negative = false;
    if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
    if (i == digits.size()) return 0;
    long value = 0;
    for (; i < digits.size(); ++i) {
        if (digits[i] < '0' || digits[i] > '9') return 0;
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

} // namespace

const char *BannerLine() {
    return "          Halvic - concurrent Pascal compiler and interpreter, version " HALVIC_VERSION;
}

void ShowUsage() {
    platform::ScreenWrite("\nusage: halvic file -{ C | E | R | Tswap_delay} M *\n\n");
    platform::EndProcess(0);
}

void ParseCommandLine(int argc, const char *const *argv) {
    if (argc < 2) ShowUsage();
    std::string source = std::string(argv[1]).substr(0, SourceNameMax);
    for (char &c : source)
        c = Upper(c);
    if (source.find('.') == std::string::npos) source = (source + ".PAS").substr(0, SourceNameMax);
    Options.SourceName = source;
    Options.RunMode = 'R';
    Options.OptDumpTables = Options.OptSymbolList = Options.OptTrace = Options.OptGraphics = false;
    Options.SwapDelay = 0;
    if (argc < 3) return;

    const std::string text = std::string(argv[2]).substr(0, OptionTextMax);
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
