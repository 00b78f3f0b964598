/* Runs commands in turn, round after round, and prints each one's median
   wall time in milliseconds, a line each in the order given. Taking them in
   turn lets the machine's drift fall on all of them alike, so that their
   ratios hold where their times wander.

   Usage: lobra_side_by_side ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...
   Each command runs with its standard output and error on /dev/null; three
   rounds run first unmeasured. A command that fails is reported and ends the
   run with status 1. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

extern char** environ;

enum { kWarmUpRounds = 3, kMaxCommands = 16 };

static double nowMs(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int byValue(const void* a, const void* b) {
  const double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s ROUNDS COMMAND [ARG...] [-- COMMAND [ARG...]]...\n", argv[0]);
    return 2;
  }
  const int rounds = atoi(argv[1]);
  if (rounds < 1) {
    fprintf(stderr, "%s: ROUNDS must be a positive number\n", argv[0]);
    return 2;
  }
  char** commands[kMaxCommands];
  int count = 0;
  commands[count++] = argv + 2;
  for (int n = 2; n < argc; ++n)
    if (strcmp(argv[n], "--") == 0) {
      argv[n] = NULL;  // ends the command before it
      if (n + 1 == argc || count == kMaxCommands) {
        fprintf(stderr, "%s: an empty command, or more than %d\n", argv[0], kMaxCommands);
        return 2;
      }
      commands[count++] = argv + n + 1;
    }

  double* times = malloc(sizeof(double) * (size_t)rounds * (size_t)count);
  posix_spawn_file_actions_t quiet;
  if (times == NULL || posix_spawn_file_actions_init(&quiet) != 0 ||
      posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0) != 0 ||
      posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0) != 0) {
    fprintf(stderr, "%s: out of memory\n", argv[0]);
    return 2;
  }
  for (int round = -kWarmUpRounds; round < rounds; ++round)
    for (int c = 0; c < count; ++c) {
      pid_t child;
      int status = 0;
      const double start = nowMs();
      if (posix_spawn(&child, commands[c][0], &quiet, NULL, commands[c], environ) != 0 ||
          waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "%s: '%s' failed\n", argv[0], commands[c][0]);
        return 1;
      }
      if (round >= 0) times[(size_t)c * (size_t)rounds + (size_t)round] = nowMs() - start;
    }
  for (int c = 0; c < count; ++c) {
    double* own = times + (size_t)c * (size_t)rounds;
    qsort(own, (size_t)rounds, sizeof(double), byValue);
    printf("%.3f\n", rounds % 2 ? own[rounds / 2] : (own[rounds / 2 - 1] + own[rounds / 2]) / 2);
  }
  free(times);
  return 0;
}
