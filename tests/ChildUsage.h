#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a program (its path first) to its end; its resource usage when it ran and exited with 0.
inline std::optional<rusage> childUsage (std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (auto& s : args)
        argv.push_back (s.data());
    argv.push_back (nullptr);
    const pid_t pid = fork();
    if (pid == 0)
    {
        execv (argv[0], argv.data());
        _exit (127);
    }
    int status = 0;
    rusage usage {};
    if (pid < 0 || wait4 (pid, &status, 0, &usage) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return std::nullopt;
    return usage;
}
