// peak_rss FILE PROGRAM [ARGS...]: runs the program as a child and writes its
// peak resident set in KiB (ru_maxrss) into FILE; exits with its exit status.
//
// commands_bench starts nuvar through it: a process started straight from a
// large one inherits that process's peak as its own (the kernel carries the
// peak of the memory a child is started with into the child's ru_maxrss), a
// child of this small program starts from almost nothing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: peak_rss FILE PROGRAM [ARGS...]\n");
    return 2;
  }
  const pid_t pid = fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return 127;
  std::FILE* out = std::fopen(argv[1], "w");
  if (!out) return 127;
  std::fprintf(out, "%ld\n", usage.ru_maxrss);
  std::fclose(out);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}
