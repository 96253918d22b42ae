// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/base/StartMarks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

namespace {

int MarksFd() {
  static const int fd = [] {
    const char* value = std::getenv("TESSIRO_START_MARKS");
    if (!value)
      return -1;
    char* end = nullptr;
    const long n = std::strtol(value, &end, 10);
    const int found = end != value && *end == '\0' && n > 2 && n < 1024 ? int(n) : -1;
    unsetenv("TESSIRO_START_MARKS");
    // Not for the programs it starts either (a browser from the about box).
    if (found >= 0 && fcntl(found, F_SETFD, FD_CLOEXEC) != 0)
      return -1;
    return found;
  }();
  return fd;
}

long long Ns(const timespec& t) {
  return static_cast<long long>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The second number of the thread's schedstat: nanoseconds waited on a run queue. (Its first, the
// time on a CPU, is brought up to date only when the thread is switched out; the CPU clock is.)
long long WaitNs() {
  const int file = open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC);
  if (file < 0)
    return -1;
  char text[96] = {};
  const ssize_t n = read(file, text, sizeof text - 1);
  close(file);
  long long run = 0, wait = -1;
  if (n <= 0 || std::sscanf(text, "%lld %lld", &run, &wait) != 2)
    return -1;
  return wait;
}

} // namespace

bool StartMarksOn() {
  return MarksFd() >= 0;
}

void StartMark(const char* name) {
  const int fd = MarksFd();
  if (fd < 0)
    return;
  timespec mono{}, cpu{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  char line[160];
  const int n = std::snprintf(line, sizeof line, "mark %s %lld %lld %lld\n", name, Ns(mono),
                              Ns(cpu), WaitNs());
  if (n > 0 && n < int(sizeof line))
    (void)!write(fd, line, std::size_t(n));
}
