// peak_rss PROGRAM [ARGUMENTS...]: runs the program and writes "peak_rss_kib N" (its peak
// resident memory) to stderr after the program's own output; exits with its exit code.
//
// A program started straight from a large process (a python test) inherits that process's
// peak: the kernel carries the peak of the memory it replaces across exec, and vfork
// shares the parent's. Forked from this small program, the figure is the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: peak_rss PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child == 0) {
    execv(argv[1], argv + 1);
    _exit(127);
  }
  if (child < 0) return 2;
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child) return 2;
  std::fprintf(stderr, "peak_rss_kib %ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
