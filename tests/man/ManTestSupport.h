#pragma once
// Scratch folders, files made by real tools, and ZK8 books made in memory for
// the manager tests.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "BondZK8Writer.h"

class ScratchDir
{
public:
    ScratchDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "mantest-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path_); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string Path(const std::string& name) const { return (path_ / name).string(); }
    std::wstring WPath(const std::string& name) const { return (path_ / name).wstring(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = path_ / name;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    std::string Read(const std::string& name) const
    {
        std::ifstream in(path_ / name, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Runs a shell command inside the folder; its exit status.
    int Run(const std::string& command) const
    {
        const std::string line = "cd '" + path_.string() + "' && (" + command + ") >/dev/null 2>&1";
        return std::system(line.c_str());
    }

private:
    std::filesystem::path path_;
};

// Bytes without any archive signature in them.
inline std::string Filler(size_t size, char c = '.')
{
    return std::string(size, c);
}

// A ZK8 book of the given (name, content) pairs, written with the ZK8 writer.
inline bool WriteBook(const std::string& path, const std::vector<std::pair<std::wstring, std::string>>& entries)
{
    CBondZK8Writer writer;
    for (const auto& e : entries)
        if (!writer.AddMemory(e.first.c_str(), e.second.data(), static_cast<unsigned>(e.second.size())))
            return false;
    return writer.Write(path.c_str()) == 1;
}
