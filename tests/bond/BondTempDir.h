/*
 * Ties a folder's life to an object: construction creates it with mkdtemp, and destruction deletes
 * the tree below it. If creation fails the path stays empty, so tests check it before joining
 * names to it. The free WriteFile fills files there, and the shared ReadFile is made available
 * under the same namespace.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.

#include "../common/TestFiles.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <dirent.h>
#include <unistd.h>

namespace bondtest {

class TempDir
{
public:
    TempDir()
    {
        const char* base = getenv("TMPDIR");
        // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters with a unique
        // suffix.
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zk8test.XXXXXX";
        // mkdtemp edits its argument in place, so it needs a writable, zero-terminated copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()))
            m_path = buf.data();
    }
    ~TempDir()
    {
        if (!m_path.empty())
            RemoveTree(m_path);
    }
    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    std::vector<std::string> List() const
    {
        std::vector<std::string> names;
        if (DIR* d = opendir(m_path.c_str())) {
            while (dirent* e = readdir(d))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                    names.push_back(e->d_name);
            closedir(d);
        }
        return names;
    }

    static void RemoveTree(const std::string& path)
    {
        // A path that cannot be opened as a folder is unlinked as a file. Children go first
        // because rmdir takes only empty folders.
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                // Following these two entries would recurse into the same folder without end or
                // climb to its parent.
                if (n != "." && n != "..")
                    RemoveTree(path + "/" + n);
            }
            closedir(d);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

private:
    std::string m_path;
};

inline bool WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so the file is closed even after a short write; its result counts because
    // buffered bytes may fail only at this flush.
    return fclose(f) == 0 && ok;
}

using testfiles::ReadFile;

}  // namespace bondtest
