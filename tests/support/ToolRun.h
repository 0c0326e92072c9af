#pragma once
// Runs one of the project's tools as a user does, through the shell, and keeps what it wrote.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "FileBytes.h"

struct ToolRun {
    int status = -1;  // the exit status; -1 when the tool did not exit (a crash, a signal)
    std::string out, err;
};

namespace toolrun {

inline std::string quoted(const std::string& s) { return "'" + s + "'"; }

// "env ENV [PREFIX] 'tool' 'arg' ...", standard error to the file "stderr" in `dir`.
inline std::string command(const std::filesystem::path& dir, const std::string& env, const std::string& prefix,
                           const std::string& tool, const std::vector<std::string>& args)
{
    std::string line = "env " + env + " " + prefix + quoted(tool);
    for (const std::string& a : args)
        line.append(" ").append(quoted(a));
    return line.append(" 2>").append(quoted((dir / "stderr").string()));
}

inline int exitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

}  // namespace toolrun

// `env` (variables to set or "-u NAME" to unset) comes before the tool; the tool and every
// argument are quoted for the shell, so none may hold a single quote. A run that hangs is killed,
// and fails, long before the suite's own time limit. Standard output and error go through the
// files "stdout" and "stderr" in `dir`. `shell` runs first, in the shell that starts the tool:
// commands such as `ulimit` whose limits the tool inherits (/bin/sh's own, not bash's).
inline ToolRun runTool(const std::filesystem::path& dir, const std::string& tool, const std::vector<std::string>& args,
                       const std::string& env = "", int seconds = 120, const std::string& shell = "")
{
    const std::string limit = "timeout -k 10 " + std::to_string(seconds) + " ";
    const std::string line = shell + (shell.empty() ? "" : "; ") + toolrun::command(dir, env, limit, tool, args) +
                             " >" + toolrun::quoted((dir / "stdout").string());
    const int raw = std::system(line.c_str());
    return {toolrun::exitStatus(raw), fileBytes(dir / "stdout"), fileBytes(dir / "stderr")};
}

// Whether the running tool (by its executable) handles the signal itself yet.
inline bool handlesSignal(pid_t pid, const std::string& tool, int signal)
{
    std::error_code error;
    if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) !=
        std::filesystem::canonical(tool, error))
        return false;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

// As runTool, and sends the tool `signal` as soon as `ready(pid, standard output so far)` holds
// (a tool that is never ready runs to its end).
inline ToolRun runToolAndSignal(const std::filesystem::path& dir, const std::string& tool,
                                const std::vector<std::string>& args, const std::string& env, int signal,
                                const std::function<bool(pid_t, const std::string&)>& ready)
{
    // exec all the way down: the shell's process becomes the tool's.
    const std::string line = "exec " + toolrun::command(dir, env, "", tool, args);
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return {};
    const pid_t pid = fork();
    if (pid < 0)
        return {};
    if (pid == 0) {
        dup2(pipeEnds[1], STDOUT_FILENO);
        execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipeEnds[1]);
    ToolRun run;
    bool sent = false;
    for (pollfd out{pipeEnds[0], POLLIN, 0};;) {
        if (!sent && ready(pid, run.out)) {
            kill(pid, signal);
            sent = true;
        }
        if (poll(&out, 1, sent ? -1 : 20) == 0)
            continue;
        char chunk[4096];
        const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        run.out.append(chunk, std::size_t(std::max<ssize_t>(got, 0)));
    }
    close(pipeEnds[0]);
    int raw = 0;
    waitpid(pid, &raw, 0);
    run.status = toolrun::exitStatus(raw);
    run.err = fileBytes(dir / "stderr");
    return run;
}
