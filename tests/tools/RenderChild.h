#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// brask-render run as a program in a child process, and what the tests ask of one.
struct Child
{
    pid_t pid = -1;

    // Starts the program with standard output into `stdoutFile`, TMPDIR set to `tmp` and, when
    // given, the largest file it may write (SIGXFSZ ignored, so that a write past it fails),
    // standard error into `stderrFile` and standard input from the descriptor `input`.
    Child (juce::StringArray args, const juce::File& stdoutFile, const juce::File& tmp, rlim_t fileSizeLimit = RLIM_INFINITY,
           const juce::File& stderrFile = {}, int input = -1)
    {
        args.insert (0, BRASK_RENDER_BINARY);
        std::vector<std::string> strings;
        for (const auto& a : args)
            strings.push_back (a.toStdString());
        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);
        const auto out = stdoutFile.getFullPathName().toStdString();
        const auto err = stderrFile == juce::File() ? std::string() : stderrFile.getFullPathName().toStdString();
        // Everything the child needs is made before the fork: after it, only system calls.
        std::vector<std::string> environment { "TMPDIR=" + tmp.getFullPathName().toStdString() };
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "TMPDIR=", 7) != 0)
                environment.emplace_back (*e);
        std::vector<char*> envp;
        for (auto& e : environment)
            envp.push_back (e.data());
        envp.push_back (nullptr);
        pid = fork();
        if (pid == 0)
        {
            if (fileSizeLimit != RLIM_INFINITY)
            {
                signal (SIGXFSZ, SIG_IGN);
                const rlimit limit { fileSizeLimit, fileSizeLimit };
                setrlimit (RLIMIT_FSIZE, &limit);
            }
            const int fd = open (out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2 (fd, STDOUT_FILENO);
            if (! err.empty())
                dup2 (open (err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
            if (input >= 0)
                dup2 (input, STDIN_FILENO);
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }
    }

    // The wait status.
    int wait()
    {
        int status = 0;
        waitpid (pid, &status, 0);
        return status;
    }
};

inline int exitCode (int status)
{
    return WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
}

inline mode_t typeOf (const juce::File& f)
{
    struct stat st {};
    return lstat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// A process that writes `bytes` to `fd` (a pipe's end), or to the named pipe `fifo` once it has
// opened it, then closes it, or with `hold` keeps it open until it is killed. The caller closes
// its own copy of `fd`.
inline pid_t feeder (int fd, const juce::MemoryBlock& bytes, bool hold = false, const char* fifo = nullptr)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        signal (SIGPIPE, SIG_IGN);
        if (fifo != nullptr)
            fd = open (fifo, O_WRONLY);
        const char* p = static_cast<const char*> (bytes.getData());
        for (size_t done = 0; done < bytes.getSize();)
        {
            const auto n = write (fd, p + done, bytes.getSize() - done);
            if (n <= 0)
                _exit (1);
            done += (size_t) n;
        }
        if (hold)
            for (;;)
                pause();
        _exit (0);
    }
    return pid;
}

// A process that copies a named pipe to a file until its writer closes it.
inline pid_t copier (const juce::File& fifo, const juce::File& to)
{
    const auto from = fifo.getFullPathName().toStdString(), into = to.getFullPathName().toStdString();
    const pid_t pid = fork();
    if (pid == 0)
    {
        const int in = open (from.c_str(), O_RDONLY), out = open (into.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char buffer[65536];
        for (ssize_t n; (n = read (in, buffer, sizeof (buffer))) > 0;)
            if (write (out, buffer, (size_t) n) != n)
                _exit (1);
        _exit (0);
    }
    return pid;
}

