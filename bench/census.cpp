// halvic-census [--check] FILE.PAS ...: compiles each program and counts the
// fused operations that the decoder makes for it. Prints one line per fused
// operation made for any of them: its name, the number of programs and the
// number of code sites. With --check, also names every fused operation made
// for none of them, and then fails. Each program is compiled from a copy in a temporary
// folder; one that does not compile is skipped.
#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "compiler/compile.h"
#include "interp/decode.h"
#include "platform/console.h"
#include "platform/process.h"

namespace fs = std::filesystem;

int main(int argc, char **argv) {
    std::map<std::string, std::pair<int, int>> made; // programs, sites
    static DecodedProgram program;
    fs::path home = fs::current_path();
    fs::path work = fs::temp_directory_path() / "halvic-census";
    bool check = argc > 1 && std::string(argv[1]) == "--check";
    for (int k = check ? 2 : 1; k < argc; ++k) {
        fs::path source = fs::absolute(argv[k]);
        fs::remove_all(work);
        fs::create_directories(work);
        fs::copy_file(source, work / source.filename());
        fs::current_path(work);
        ResetTables();
        ResetOptions();
        Options.SourceName = source.filename().string();
        std::string out;
        platform::ConUseStrings("", &out);
        bool compiled = true;
        try {
            Compile();
        } catch (const platform::ProcessEnd &) {
            compiled = false;
        }
        platform::ConUseStandardStreams();
        fs::current_path(home);
        if (!compiled) continue;
        DecodeProgram(program);
        std::set<std::string> here;
        for (int i = 0; i < Tables.CodeTop; ++i) {
            DecodedOp op = OpOf(program.Code[static_cast<size_t>(i)]);
            if (op == OpOf(program.Plain[static_cast<size_t>(i)])) continue;
            std::string name = DecodedName(op);
            ++made[name].second;
            here.insert(name);
        }
        for (const std::string &name : here)
            ++made[name].first;
    }
    fs::remove_all(work);
    for (const auto &[name, counts] : made)
        platform::ConWriteLine(name + " " + std::to_string(counts.first) + " " +
                               std::to_string(counts.second));
    int unmade = 0;
    if (check) {
        for (const FusedRow &row : FusedRows) {
            if (made.count(DecodedName(row.Op))) continue;
            platform::ConWriteLine(std::string("made for no program: ") + DecodedName(row.Op));
            ++unmade;
        }
    }
    platform::ConFlush();
    return unmade == 0 ? 0 : 1;
}
