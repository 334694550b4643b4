/*
 * Gives each test a temporary folder of its own, in which input files are written, shell commands
 * run and the tool started. A test lays out input with Write or Shell, calls Tool, then checks the
 * captured result or reads back what was left with Read and Tree. The folder on disk is the state
 * these calls share, so each sees what earlier ones left. Contents travel as std::string, which
 * keeps zero bytes.
 */
#pragma once
// Runs zk8tool as a process and builds the folders and archives it works on.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

extern char** environ;

struct ToolResult
{
    // Stays -1, with both texts empty, when the process could not be started. Death by a signal
    // also gives -1, so a crash cannot pass for an ordinary failure status.
    int status = -1; // exit status; -1 when the tool did not exit normally
    std::string out;
    std::string err;
};

// Owns its folder and deletes the whole tree when destroyed. A copy would delete it a second time
// under the other object, so copying is disabled.
class Scratch
{
public:
    Scratch()
    {
        // mkdtemp overwrites the X characters in place, so the pattern has to be a writable
        // string.
        std::string pattern = (std::filesystem::temp_directory_path() / "tooltest-XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    ~Scratch() { std::filesystem::remove_all(root_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    std::string Path(const std::string& name) const { return (root_ / name).string(); }

    std::string Write(const std::string& name, const std::string& bytes) const
    {
        const std::filesystem::path p = root_ / name;
        std::filesystem::create_directories(p.parent_path());
        // The stream is a temporary: the file is flushed and closed when this statement ends,
        // before any process can read it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }

    std::string Read(const std::string& name) const { return ReadFile(Path(name)); }

    // A file that cannot be opened reads as an empty string, just like an empty file; existence
    // needs its own check.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // A shell command run inside the folder; its exit status.
    int Shell(const std::string& command) const
    {
        // The parentheses make the redirection cover a whole "a && b" list, not just its last
        // command. A redirection inside the command still takes effect.
        const std::string line = "cd '" + root_.string() + "' && (" + command + ") >/dev/null 2>&1";
        const int rc = std::system(line.c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }

    // zk8tool with `args`, inside the folder, standard input from /dev/null.
    ToolResult Tool(const std::vector<std::string>& args) const
    {
        ToolResult result;
        const std::string outPath = Path(".tool-out");
        const std::string errPath = Path(".tool-err");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        // Files take the output instead of pipes, so a child that prints a lot cannot block while
        // the parent sits in waitpid.
        posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const std::string cwd = root_.string();
        // Relative operands are taken from the scratch folder.
        posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
        std::vector<std::string> all = {ZK8TOOL_PATH};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers refer into the strings of `all`, which must stay unchanged until the
        // spawn.
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, ZK8TOOL_PATH, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return result;
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadFile(outPath);
        result.err = ReadFile(errPath);
        // Removed so that later listings of the folder do not include the captures.
        std::filesystem::remove(outPath);
        std::filesystem::remove(errPath);
        return result;
    }

    // Every regular file below `folder`, by path relative to it.
    std::map<std::string, std::string> Tree(const std::string& folder) const
    {
        // The map sorts by path, so two trees compare equal whatever order the file system lists
        // them in. Empty folders leave no trace here.
        std::map<std::string, std::string> files;
        const std::filesystem::path base = root_ / folder;
        for (const auto& item : std::filesystem::recursive_directory_iterator(base))
            if (item.is_regular_file() && !item.is_symlink())
                files[std::filesystem::relative(item.path(), base).string()] = ReadFile(item.path().string());
        return files;
    }

private:
    std::filesystem::path root_;
};

inline unsigned Crc(const std::string& bytes)
{
    return static_cast<unsigned>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Deterministic bytes that compress poorly.
inline std::string Noise(size_t size, unsigned seed)
{
    std::string s(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1664525u + 1013904223u;
        // The top byte is used because the low bits of such a generator repeat after short
        // periods.
        c = static_cast<char>(x >> 24);
    }
    return s;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at tabs and keeps empty fields in the middle, but not one after a final tab: "a\t\tb"
// gives three fields, "a\t" gives one.
inline std::vector<std::string> Fields(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string f; std::getline(in, f, '\t');)
        fields.push_back(f);
    return fields;
}

inline std::string Hex8(unsigned value)
{
    char text[9];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}
