/*
 * Gives a test a uniquely named folder that lasts as long as its TempDir object, and a way to get
 * back as text what a function writes to stderr.
 */
#pragma once
// A scratch folder per test, removed afterwards.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

class TempDir
{
public:
    TempDir()
    {
        // mkdtemp overwrites the six X in place, so it needs a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "kivtest-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::wstring wstr() const { return path_.wstring(); }

    // The parent folder of `name` must already exist. The temporary stream closes the file before
    // the path is returned.
    std::filesystem::path Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = path_ / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }

private:
    std::filesystem::path path_;
};

inline std::string DiagOf(void (*fn)())
{
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}
