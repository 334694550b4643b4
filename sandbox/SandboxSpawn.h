#pragma once
// Starting a helper process (a decoder, an archive reader): our own program,
// executed with a socket pair's end as its descriptor 3, the descriptors it
// is handed as 4, 5, ..., standard input and output on /dev/null, default
// signal handling and an environment that carries nothing of ours.

#include <string>
#include <vector>

struct SSpawnedHelper
{
    int pid = -1;
    int fd = -1; // our end of the socket pair; close-on-exec
};

// The folder the running program lies in; empty when unknown.
std::string RunningProgramFolder();
// Our program name beside the running program, or where it is installed
// (libexec/zk8v beside bin); empty when in neither place.
std::string FindInstalledProgram(const std::string& name);
// A helper program: $variable when set (tests), else beside the running
// program or where it is installed, else the one built at buildPath when
// the running program lies in the build tree buildDir, else the bare name
// for the search path.
std::string FindHelperProgram(const char* variable, const std::string& name, const std::string& buildPath,
                              const std::string& buildDir);
// Starts program with args (argv[1] on) and the descriptors given (not
// closed here). False when it could not start.
bool SpawnHelper(const std::string& program, const std::vector<std::string>& args, const std::vector<int>& handed,
                 SSpawnedHelper& out);
