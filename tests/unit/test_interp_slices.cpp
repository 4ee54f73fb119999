// A run taken in slices (StartInterpret, ContinueInterpret until it is done,
// EndInterpret, FinishInterpret), as the web page takes it, is the same run
// as Interpret's in one go: the loop resumes exactly where it returned.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "driver/halvic.h"
#include "interp/interpret.h"
#include "interp/machine.h"
#include "platform/console.h"
#include "platform/host.h"
#include "platform/process.h"

namespace {

constexpr int MaxSlices = 5000000;

struct Outcome {
    std::string output;
    MachineState machine;
    int slices = 0;
};

// Compiles NAME.PAS (mode R with option *) and runs it with the given seed;
// sliced: the host asks for a pause before every call, so that the loop
// returns at its first chance each time.
Outcome RunExample(const std::string &name, uint64_t seed, bool sliced) {
    const std::string source = name + ".PAS";
    const char *args[] = {"halvic", source.c_str(), "-r*"};
    Outcome o;
    platform::ConUseStrings("3\n4\n", &o.output);
    FixRandomSeed(seed);
    try {
        StartHalvic(3, args);
        if (PrepareRun()) {
            if (sliced) {
                StartInterpret();
                // Each slice runs at least one step; a loop that stops making
                // progress is cut off.
                do {
                    platform::RunPause = true;
                    ++o.slices;
                } while (ContinueInterpret() && o.slices < MaxSlices);
                platform::RunPause = false;
                FinishInterpret(EndInterpret());
            } else {
                Interpret();
            }
        }
    } catch (const platform::ProcessEnd &) {
    }
    platform::RunPause = false;
    platform::ConFlush();
    platform::ConUseStandardStreams();
    ClockRandomSeed();
    o.machine = Machine;
    return o;
}

class Slices : public ::testing::Test {
  protected:
    void SetUp() override {
        oldDir_ = std::filesystem::current_path();
        char pattern[] = "/tmp/halvic-slices-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        std::filesystem::current_path(dir_);
    }
    void TearDown() override {
        std::filesystem::current_path(oldDir_);
        std::filesystem::remove_all(dir_);
    }
    std::filesystem::path oldDir_, dir_;
};

// Every example, sequential and concurrent, deadlocking or not, under three
// seeds: the same output (the step count and process table included), the
// same machine at the end, and more than one slice to get there (the loop
// pauses after scheduling decisions and at the keyboard polls, every 4096
// steps).
TEST_F(Slices, EveryExampleRunsTheSameInSlices) {
    const std::filesystem::path examples = std::filesystem::path(HALVIC_SOURCE_DIR) / "examples";
    int checked = 0;
    for (const auto &entry : std::filesystem::directory_iterator(examples)) {
        if (entry.path().extension() != ".PAS") continue;
        const std::string name = entry.path().stem().string();
        for (uint64_t seed : {1, 2, 3}) {
            Outcome runs[2];
            for (int sliced = 0; sliced < 2; ++sliced) {
                for (const auto &f : std::filesystem::directory_iterator(examples))
                    std::filesystem::copy_file(f.path(), f.path().filename(),
                                               std::filesystem::copy_options::overwrite_existing);
                runs[sliced] = RunExample(name, seed, sliced == 1);
            }
            const std::string what = name + " seed " + std::to_string(seed);
            const MachineState &x = runs[1].machine, &y = runs[0].machine;
            EXPECT_EQ(runs[1].output, runs[0].output) << what;
            EXPECT_EQ(x.Status, y.Status) << what;
            EXPECT_EQ(x.Steps, y.Steps) << what;
            EXPECT_EQ(x.Decisions, y.Decisions) << what;
            EXPECT_EQ(x.CurrentProcess, y.CurrentProcess) << what;
            int differing = 0;
            for (int c = 0; c <= StackSize; ++c)
                if (x.DataStack[c].Bits != y.DataStack[c].Bits && differing++ < 3)
                    ADD_FAILURE() << what << ": cell " << c;
            if (x.Decisions > 0 || x.Steps > 4096) {
                EXPECT_GT(runs[1].slices, 1) << what;
            }
            EXPECT_LT(runs[1].slices, MaxSlices) << what;
        }
        ++checked;
    }
    EXPECT_GE(checked, 9);
}

} // namespace
