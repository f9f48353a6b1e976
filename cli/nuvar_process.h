// Test support of the CLI's end-to-end tests: runs the built nuvar as a
// process of its own, with a tool home of the test's own and the environment
// the test sets, and answers its exit status and what it printed. Standard
// input comes from a text (or /dev/null), standard output goes to a file, or
// to a pseudo-terminal for the runs that must see a terminal.
#pragma once

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvane/testing/testing.h"

extern char** environ;

namespace nuvar::cli::testing {

struct Result {
  int status = -1;
  std::string out, err;
};

class NuvarProcess {
 public:
  // nuvar with ORVANE_HOME in the test's folder and NUVAR_ADDIN_DIR = addinDir.
  NuvarProcess(const orvane::testing::TempDir& dir, const std::string& addinDir) : dir_(dir) {
    Set("ORVANE_HOME", dir.File("home"));
    Set("NUVAR_ADDIN_DIR", addinDir);
  }

  // Sets a variable of nuvar's environment; an empty value removes it.
  void Set(const std::string& name, const std::string& value) { vars_[name] = value; }
  // A program that runs nuvar (its first word an absolute path), or nothing.
  std::vector<std::string> prefix;
  // The folder it runs in; empty: this process's.
  std::string cwd;

  // Starts nuvar with standard output and error into those files and standard
  // input from `in`; answers its process id (see Status).
  pid_t Start(const std::vector<std::string>& args, const std::string& out, const std::string& err,
              const std::string& in = "/dev/null") {
    pid_t pid = 0;
    int rc = Spawn(args, pid, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
      OutputsTo(actions, out, err);
    });
    if (rc != 0) throw std::runtime_error(std::string("cannot start nuvar: ") + std::strerror(rc));
    return pid;
  }

  // Starts nuvar as Start does, but with standard input on a terminal of its
  // own, so that it asks a person once its answers run out; `person` is the
  // terminal's other end, where the test types the person's answers (it
  // closes it when done).
  pid_t StartAsking(const std::vector<std::string>& args, const std::string& out, const std::string& err, int& person) {
    int terminal = -1;
    if (openpty(&person, &terminal, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    pid_t pid = 0;
    int rc = Spawn(args, pid, [&](posix_spawn_file_actions_t& actions) {
      posix_spawn_file_actions_adddup2(&actions, terminal, 0);
      posix_spawn_file_actions_addclose(&actions, terminal);
      posix_spawn_file_actions_addclose(&actions, person);
      OutputsTo(actions, out, err);
    });
    close(terminal);
    if (rc != 0) {
      close(person);
      throw std::runtime_error(std::string("cannot start nuvar: ") + std::strerror(rc));
    }
    return pid;
  }

  // The exit status a shell would give for a waitpid status.
  static int Status(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus); }

  // Runs nuvar to its end, standard input from `input` (none: /dev/null).
  Result Run(const std::vector<std::string>& args, const std::string& input = "") {
    const std::string out = dir_.File("nuvar.out"), err = dir_.File("nuvar.err");
    std::string in = "/dev/null";
    if (!input.empty()) {
      in = dir_.File("nuvar.in");
      orvane::testing::WriteText(in, input);
    }
    pid_t pid = Start(args, out, err, in);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return Result{Status(wstatus), orvane::testing::ReadText(out), orvane::testing::ReadText(err)};
  }

  // Runs nuvar with standard output on a terminal `columns` wide (raw, so
  // that what nuvar writes arrives unchanged); standard input is not one.
  Result RunAtTerminal(const std::vector<std::string>& args, int columns = 100) {
    const std::string err = dir_.File("nuvar.err");
    auto env = Environment();
    auto argv = Argv(args);
    auto argp = Pointers(argv), envp = Pointers(env);
    struct winsize ws {};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = 40;
    struct termios tio {};
    cfmakeraw(&tio);
    int master = -1;
    pid_t pid = forkpty(&master, nullptr, &tio, &ws);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      int in = open("/dev/null", O_RDONLY);
      int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(in, 0);
      dup2(e, 2);
      execve(argp[0], argp.data(), envp.data());
      _exit(127);
    }
    std::string out;
    char buf[4096];
    for (;;) {
      ssize_t n = read(master, buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<std::size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;  // EIO once the child has gone
    }
    close(master);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    return Result{Status(wstatus), out, orvane::testing::ReadText(err)};
  }

 private:
  // Starts nuvar in `cwd` (when set) with the file actions `plumb` adds;
  // answers posix_spawn's status, the process id in `pid`.
  template <class Plumb>
  int Spawn(const std::vector<std::string>& args, pid_t& pid, Plumb plumb) {
    auto env = Environment();
    auto argv = Argv(args);
    auto argp = Pointers(argv), envp = Pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    plumb(actions);
    int rc = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc;
  }
  static void OutputsTo(posix_spawn_file_actions_t& actions, const std::string& out, const std::string& err) {
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }

  std::vector<std::string> Environment() const {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (!vars_.count(entry.substr(0, entry.find('=')))) env.push_back(entry);
    }
    for (auto& [name, value] : vars_)
      if (!value.empty()) env.push_back(name + "=" + value);
    return env;
  }
  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = prefix;
    argv.push_back(NUVAR_EXE);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  static std::vector<char*> Pointers(std::vector<std::string>& v) {
    std::vector<char*> p;
    for (auto& s : v) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
  }

  const orvane::testing::TempDir& dir_;
  std::map<std::string, std::string> vars_;
};

}  // namespace nuvar::cli::testing
