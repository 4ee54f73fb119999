#include "driver/halvic.h"

#include "compiler/compile.h"
#include "compiler/source.h"
#include "driver/cmdline.h"
#include "driver/objfile.h"
#include "explore/explore.h"
#include "program/tables.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "interp/schedule.h"
#include "platform/console.h"
#include "platform/graphics.h"
#include "platform/process.h"

void RunHalvic(int argc, const char *const *argv) {
    ResetTables();
    ResetOptions();
    ResetScheduleSettings();
    ResetExploreSettings();
    ParseCommandLine(argc, argv);

    platform::ScreenWrite(BannerLine());
    platform::ScreenWrite("\n\n");

    switch (Options.RunMode) {
        case 'C':
            Compile();
            WriteObjectFile(Options.SourceName);
            break;
        case 'E':
            ReadObjectFile(Options.SourceName);
            if (!ExploreSettings.Explore) Interpret();
            break;
        default:
            Compile();
            if (ExploreSettings.Explore) break;
            platform::ConWriteLine();
            platform::ConWriteLine(" begin execution for : " + Name10Text(Options.ProgramName));
            platform::ConWriteLine();
            Interpret();
            break;
    }
    if (ExploreSettings.Explore) {
        // A search broken off ends as a broken run does, after its report.
        std::vector<SourceLine> source;
        if (Options.RunMode == 'R')
            for (size_t i = 0; i < Source.LineCodes.size() && i < Source.LineTexts.size(); ++i)
                source.push_back({Source.LineCodes[i], Source.LineTexts[i]});
        if (!ExploreProgram(CommandStart(argc, argv), source)) platform::EndProcess(0);
    } else if (Options.RunMode != 'C' && Machine.Status != RunStatus::Finished &&
               !ReplayMismatched()) {
        // Abnormal ends: how to bring this run back. The listing and output
        // come first on a screen that shows both.
        platform::ConFlush();
        platform::ScreenWrite(RepeatLine(argc, argv) + "\n");
    }

    ClosingPrompt();
}

void ClosingPrompt() {
    // The graphics window stays, with the final picture, until the prompt is
    // answered (in the window or at the console).
    platform::ConWriteLine();
    platform::ConWriteLine("Press <ENTER> To Return To The Main Menu");
    platform::ConReadLine();
    if (Options.OptGraphics) platform::CloseGraphics(); // back to the text screen
    platform::EndProcess(0);
}
