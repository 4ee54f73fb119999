// Fresh folders for tests that read and write files: each test gets its own
// folder under the system's temporary folder, and nothing it wrote outlives
// it, whether it passes, fails or stops at an assertion.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A new empty folder, removed with all it holds when the object ends.
class TempFolder {
  public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "halvic-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &Path() const { return path_; }

    // Removes everything in the folder; the folder stays.
    void Clear() const {
        for (const auto &entry : std::filesystem::directory_iterator(path_))
            std::filesystem::remove_all(entry.path());
    }

  private:
    std::string path_;
};

// A TempFolder that is the working folder while the object lives; the folder
// the test was in is the working folder again afterwards.
class TempWorkingFolder {
  public:
    TempWorkingFolder() : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder_.Path());
    }
    ~TempWorkingFolder() {
        std::error_code ignored;
        std::filesystem::current_path(previous_, ignored);
    }
    TempWorkingFolder(const TempWorkingFolder &) = delete;
    TempWorkingFolder &operator=(const TempWorkingFolder &) = delete;

    const std::string &Path() const { return folder_.Path(); }
    void Clear() const { folder_.Clear(); }

  private:
    TempFolder folder_;
    std::filesystem::path previous_;
};
