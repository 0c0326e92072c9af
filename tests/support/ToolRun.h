#pragma once
// Runs one of the project's tools as a user does, through the shell, and keeps what it wrote.
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FileBytes.h"

struct ToolRun {
    int status = -1;  // the exit status; -1 when the tool did not exit (a crash, a signal)
    std::string out, err;
};

// `env` (variables to set or "-u NAME" to unset) comes before the tool; the tool and every
// argument are quoted for the shell, so none may hold a single quote. A run that hangs is killed,
// and fails, long before the suite's own time limit. Standard output and error go through the
// files "stdout" and "stderr" in `dir`. `shell` runs first, in the shell that starts the tool:
// commands such as `ulimit` whose limits the tool inherits (/bin/sh's own, not bash's).
inline ToolRun runTool(const std::filesystem::path& dir, const std::string& tool, const std::vector<std::string>& args,
                       const std::string& env = "", int seconds = 120, const std::string& shell = "")
{
    const auto quoted = [](const std::string& s) { return "'" + s + "'"; };
    std::string command = shell + (shell.empty() ? "" : "; ") + "env " + env + " timeout -k 10 " +
                          std::to_string(seconds) + " " + quoted(tool);
    for (const std::string& a : args)
        command.append(" ").append(quoted(a));
    command.append(" >").append(quoted((dir / "stdout").string()));
    command.append(" 2>").append(quoted((dir / "stderr").string()));
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = fileBytes(dir / "stdout");
    run.err = fileBytes(dir / "stderr");
    return run;
}
