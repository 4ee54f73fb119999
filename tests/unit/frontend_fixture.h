// Shared set-up of the front-end tests: a clean compiler state, the console
// captured in a string, and a temporary current folder for error.dba.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compiler/errors.h"
#include "compiler/scanner.h"
#include "compiler/source.h"
#include "compiler/symtab.h"
#include "platform/console.h"
#include "platform/process.h"
#include "tests/unit/temp_folder.h"

class FrontEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::ConUseStrings("", &out_);
        UseSourceText("");
        StartCompiler();
    }

    void TearDown() override { platform::ConUseStandardStreams(); }

    // A fresh compilation of text.
    void Start(const std::string &text) {
        UseSourceText(text);
        StartCompiler();
    }

    // Runs f; true when it ended the process.
    template <typename F> bool Ends(F f) {
        try {
            f();
        } catch (const platform::ProcessEnd &e) {
            EXPECT_EQ(e.code, 0);
            return true;
        }
        return false;
    }

    // The console output so far.
    std::string Output() {
        platform::ConFlush();
        return out_;
    }
    void ClearOutput() {
        platform::ConFlush();
        out_.clear();
    }

    static bool FileExists(const std::string &name) { return std::filesystem::exists(name); }
    static std::string ReadFile(const std::string &name) {
        std::ifstream f(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

    // Lets the next error be marked without reading source: the column moves
    // past the last mark.
    static void FreshColumn() { Source.Column = Source.MarkColumn + 1; }

    // The numbers of the stored error records, in the order of reporting.
    static std::vector<int> RecordedErrors() {
        std::vector<int> v;
        for (int i = 1; i < Errors.ErrorRecordNext && i <= ErrorRecordMax; ++i)
            v.push_back(std::stoi(std::string(Errors.ErrorRecords[static_cast<size_t>(i)].Text())));
        return v;
    }

  private:
    TempWorkingFolder folder_;
    std::string out_;
};
