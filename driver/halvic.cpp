#include "driver/halvic.h"

#include "compiler/compile.h"
#include "compiler/source.h"
#include "driver/cmdline.h"
#include "driver/objfile.h"
#include "explore/explore.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "interp/schedule.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"
#include "program/tables.h"

void StartHalvic(int argc, const char *const *argv) {
    ResetTables();
    ResetOptions();
    ResetScheduleSettings();
    ResetExploreSettings();
    ParseCommandLine(argc, argv);

    platform::ScreenWrite(BannerLine());
    platform::ScreenWrite("\n\n");
}

bool PrepareRun() {
    switch (Options.RunMode) {
        case 'C':
            Compile();
            WriteObjectFile(Options.SourceName);
            return false;
        case 'E': ReadObjectFile(Options.SourceName); return !ExploreSettings.Explore;
        default:
            Compile();
            if (ExploreSettings.Explore) return false;
            platform::ConWriteLine();
            platform::ConWriteLine(" begin execution for : " + Name10Text(Options.ProgramName));
            platform::ConWriteLine();
            return true;
    }
}

void ExploreRun(int argc, const char *const *argv) {
    // A search broken off ends as a broken run does, after its report.
    std::vector<SourceLine> source;
    if (Options.RunMode == 'R')
        for (size_t i = 0; i < Source.LineCodes.size() && i < Source.LineTexts.size(); ++i)
            source.push_back({Source.LineCodes[i], Source.LineTexts[i]});
    if (!ExploreProgram(CommandStart(argc, argv), source)) platform::EndProcess(0);
}

void ReportRepeat(int argc, const char *const *argv) {
    if (!ExploreSettings.Explore && Options.RunMode != 'C' &&
        Machine.Status != RunStatus::Finished && !ReplayMismatched()) {
        // Abnormal ends: how to bring this run back. The listing and output
        // come first on a screen that shows both.
        platform::ConFlush();
        platform::ScreenWrite(RepeatLine(argc, argv) + "\n");
    }
}

void WriteClosingPrompt() {
    // The graphics window stays, with the final picture, until the prompt is
    // answered (in the window or at the console).
    platform::ConWriteLine();
    platform::ConWriteLine("Press <ENTER> To Return To The Main Menu");
}

void AnswerClosingPrompt() {
    platform::ConReadLine();
    if (Options.OptGraphics) platform::CloseGraphics(); // back to the text screen
    platform::EndProcess(0);
}

void ClosingPrompt() {
    WriteClosingPrompt();
    AnswerClosingPrompt();
}

void RunHalvic(int argc, const char *const *argv) {
    StartHalvic(argc, argv);
    if (PrepareRun()) Interpret();
    if (ExploreSettings.Explore) ExploreRun(argc, argv);
    ReportRepeat(argc, argv);
    ClosingPrompt();
}
