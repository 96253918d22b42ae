// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up and weight of the program as a process, beside a bare Qt Widgets window of the same
// size (bench/BareWindow.cpp): the time from exec to the window mapped by the window manager at
// its final place, launched in turns with the bare window (and with the bare window that sizes
// its label before it maps, which tells what loading fonts first costs), each launch's start in
// its phases: the marks the program writes where it is asked to (platform/base/StartMarks.h),
// and the X server's events of its window; then, for a few of each
// running side by side, the resident memory 2 s and 60 s after that, and the CPU time over 60 s
// idle and over 60 s of counting. With --exit, the close instead: from the close request to the
// window gone and from then to the process's end, in whatever setup the caller made (a sound
// server, an accessibility bus). Needs an X server with a window manager, and xdotool
// (bench/run.py).
// INSTANCES 0 measures the start-up alone.
//
// usage: startup_bench PROGRAM BARE WORKDIR LAUNCHES INSTANCES
//        startup_bench --exit PROGRAM BARE WORKDIR LAUNCHES LABEL

#include "bench/BenchSupport.h"
#include "bench/MapWatch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// Where the timer window's clock sits in its client area (the bare window has one there too).
constexpr int ClockX = 140, ClockY = 73, ClockWidth = 99, ClockHeight = 45;
constexpr double QuietMs = 500; // a frame that stays put this long is at its final place
constexpr double IdleFromMs = 2000, IdleMs = 60000, CountMs = 60000;

void Sleep(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The descriptor on which a launch writes its start's marks.
constexpr int MarksFd = 3;

bool Named(const char* entry, const std::string& name) {
  return std::strncmp(entry, name.c_str(), name.size()) == 0 && entry[name.size()] == '=';
}

// Starts argv with XDG_CONFIG_HOME set to configHome (when given), its output thrown away, and its
// start's marks written to marksFile (when given); 0 when it cannot.
pid_t Spawn(const std::vector<std::string>& argv, const std::string& configHome,
            const std::string& marksFile = {}) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (!(!configHome.empty() && Named(*e, "XDG_CONFIG_HOME")) && !Named(*e, StartMarksVariable))
      env.emplace_back(*e);
  if (!configHome.empty())
    env.push_back("XDG_CONFIG_HOME=" + configHome);
  if (!marksFile.empty())
    env.push_back(std::string(StartMarksVariable) + '=' + std::to_string(MarksFd));
  std::vector<char*> args, envp;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : env)
    envp.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  envp.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  if (!marksFile.empty())
    posix_spawn_file_actions_addopen(&quiet, MarksFd, marksFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
  pid_t pid = 0;
  const bool started = posix_spawnp(&pid, args[0], &quiet, nullptr, args.data(), envp.data()) == 0;
  posix_spawn_file_actions_destroy(&quiet);
  return started ? pid : 0;
}

void Stop(pid_t pid) {
  kill(pid, SIGTERM);
  for (int i = 0; i < 300; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid)
      return;
    Sleep(10);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// Runs a helper (xdotool) to its end.
void RunTool(const std::vector<std::string>& argv) {
  if (const pid_t pid = Spawn(argv, {}))
    waitpid(pid, nullptr, 0);
}

// CPU time of every thread, from the scheduler's nanosecond account (ticks would be 10 ms).
double CpuMs(pid_t pid) {
  return SchedStat(pid).RunMs;
}

double RssMb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0)
      return std::atof(line.c_str() + 6) / 1024;
  return 0;
}

// A private configuration folder; for the timer window, with a registry that places its frame.
std::string ConfigHome(const fs::path& dir, int left, int top) {
  fs::create_directories(dir / "Tessiro");
  fs::permissions(dir / "Tessiro", fs::perms::owner_all);
  if (left >= 0) {
    std::ofstream(dir / "Tessiro" / "registry.reg")
        << "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n"
        << "\"Top\"=\"" << top << "\"\n\"Left\"=\"" << left << "\"\n";
    fs::permissions(dir / "Tessiro" / "registry.reg",
                    fs::perms::owner_read | fs::perms::owner_write);
  }
  return dir.string();
}

struct TProcess {
  bool Timer = true; // the timer window, or the bare one
  pid_t Pid = 0;
  TMappedWindow Window;
  double Rss2 = 0, Rss60 = 0, IdleCpu = 0, CountCpu = 0;
  bool Counting = false;
};

class TBench {
public:
  TBench(std::string program, std::string bare, fs::path work)
      : FProgram(std::move(program)), FBare(std::move(bare)), FWork(std::move(work)) {}

  // Starts one and waits for its window; the time from exec to the frame at its final place.
  // Also the process's CPU time and run-queue wait up to then, read as each X event comes in,
  // and the time from exec to its window being made (the start's own work, before the show).
  // With marks, the start's phases: the program's own marks, then what the X server tells of its
  // window (made, framed and mapped, at its final place), each from exec, with the main thread's
  // CPU time and run-queue wait up to it.
  std::optional<double> Launch(TProcess& p, const std::vector<std::string>& argv,
                               const std::string& configHome, TSchedStat* untilMapped = nullptr,
                               double* created = nullptr,
                               std::vector<TStartMark>* marks = nullptr) {
    FWatch.Drain();
    const std::string marksFile = marks ? (FWork / "marks").string() : std::string();
    const double execAt = MonoMs();
    p.Pid = Spawn(argv, configHome, marksFile);
    if (!p.Pid)
      return std::nullopt;
    std::map<double, std::pair<TSchedStat, TSchedStat>> stats; // all threads, the main thread
    const auto window = FWatch.WaitMapped(p.Pid, QuietMs, 20000, [&](double at) {
      if (untilMapped || marks)
        stats[at] = {SchedStat(p.Pid), MainThreadSchedStat(p.Pid)};
    });
    if (!window)
      return std::nullopt;
    p.Window = *window;
    if (created)
      *created = window->CreatedAt - execAt;
    if (untilMapped && stats.count(window->SettledAt))
      *untilMapped = stats[window->SettledAt].first;
    if (marks) {
      *marks = ReadStartMarks(marksFile);
      for (TStartMark& m : *marks)
        m.AtMs -= execAt;
      for (const auto& [name, at] : {std::pair<const char*, double>{"x-window", window->CreatedAt},
                                     {"x-framed", window->FramedAt},
                                     {"x-final", window->SettledAt}})
        if (const auto s = stats.find(at); s != stats.end())
          marks->push_back({name, at - execAt, s->second.second.RunMs, s->second.second.WaitMs});
    }
    return window->SettledAt - execAt;
  }

  std::vector<std::string> TimerArgs() const { return {FProgram}; }
  std::vector<std::string> BareArgs(int left, int top) const {
    return {FBare, std::to_string(left), std::to_string(top)};
  }

  // Launches in turns, after one unmeasured launch of each (a cold cache is not a start-up): the
  // timer window, the bare window, and the bare window that sizes its label before it maps.
  void StartUp(int launches) {
    const std::string config = ConfigHome(FWork / "startup", -1, -1);
    const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
        {"tessiro", TimerArgs()}, {"bare", BareArgs(-1, -1)}, {"measured", {FBare, "--measured"}}};
    std::map<std::string, std::vector<double>> wall, made, cpu, wait;
    // Of each kind, each mark's launches: a launch that missed a mark has NaN there.
    std::map<std::string, std::map<std::string, std::vector<TStartMark>>> phases;
    for (int i = -1; i < launches; ++i) {
      for (const auto& [name, argv] : kinds) {
        TProcess p;
        TSchedStat stat;
        double created = 0;
        std::vector<TStartMark> marks;
        const auto ms = Launch(p, argv, config, &stat, &created, &marks);
        if (p.Pid)
          Stop(p.Pid);
        if (!ms) {
          std::fprintf(stderr, "launch %d of the %s window failed\n", i, name.c_str());
        } else if (i >= 0) {
          wall[name].push_back(*ms);
          made[name].push_back(created);
          cpu[name].push_back(stat.RunMs);
          wait[name].push_back(stat.WaitMs);
          auto& kind = phases[name];
          const std::size_t before = wall[name].size() - 1;
          for (const TStartMark& m : marks) {
            auto& seen = kind[m.Name];
            // The first of a name counts (a mark in the code of every form, say).
            if (seen.size() > before)
              continue;
            seen.resize(before, {m.Name, NAN, NAN, NAN});
            seen.push_back(m);
          }
        }
      }
    }
    for (const auto& [name, argv] : kinds) {
      PrintSamples("startup." + name, wall[name]);
      PrintSamples("startup_created." + name, made[name]);
      PrintSamples("startup_cpu." + name, cpu[name]);
      PrintSamples("startup_runqueue." + name, wait[name]);
      for (auto& [mark, seen] : phases[name]) {
        seen.resize(wall[name].size(), {mark, NAN, NAN, NAN});
        std::vector<double> at, run, queued;
        for (const TStartMark& m : seen)
          at.push_back(m.AtMs), run.push_back(m.CpuMs), queued.push_back(m.WaitMs);
        const std::string key = "startup_mark." + name + "." + mark;
        PrintSamples(key + ".at", at);
        PrintSamples(key + ".cpu", run);
        PrintSamples(key + ".wait", queued);
      }
    }
  }

  // Drives the timer window into a count-down (65 s unless told): Reset, a click in the other
  // window (the reload), then the time left typed in and Start, as a user does it with mouse and
  // keys.
  void StartCounting(const TProcess& timer, const TProcess& other, const std::string& minutes = "1",
                     const std::string& seconds = "5") {
    const std::string w = std::to_string(timer.Window.Client);
    const std::string o = std::to_string(other.Window.Client);
    RunTool({"xdotool", "windowactivate", "--sync", w, "mousemove", "--window", w, "25", "41",
             "click", "1"});
    Sleep(300);
    // A click, as the user's: a switch without a press is no reload until the next press.
    RunTool({"xdotool", "windowactivate", "--sync", o, "mousemove", "--window", o, "20", "20",
             "click", "1"});
    Sleep(300);
    RunTool({"xdotool", "windowactivate", "--sync", w, "mousemove", "--window", w, "91", "41",
             "click", "1", "key", "ctrl+a", "type", minutes});
    RunTool({"xdotool", "key", "Return", "type", seconds});
    RunTool({"xdotool", "key", "Return", "Return"});
  }

  void StartBareCounting(const TProcess& bare) {
    const std::string w = std::to_string(bare.Window.Client);
    RunTool({"xdotool", "mousemove", "--window", w, "60", "40", "click", "1"});
  }

  // Whether the clock moves: its pixels change within 1.2 s.
  bool ClockMoves(const TProcess& p) {
    const auto before = FWatch.Pixels(p.Window.Client, ClockX, ClockY, ClockWidth, ClockHeight);
    Sleep(1200);
    const auto after = FWatch.Pixels(p.Window.Client, ClockX, ClockY, ClockWidth, ClockHeight);
    return !before.empty() && before != after;
  }

  void Weight(int instances) {
    std::vector<TProcess> all;
    for (int i = 0; i < instances; ++i) {
      // Side by side, none covering another, so that each clock can be read from the screen.
      const int left = 40 + 300 * i;
      for (const bool isTimer : {true, false}) {
        TProcess p;
        p.Timer = isTimer;
        const auto ms = isTimer
                            ? Launch(p, TimerArgs(),
                                     ConfigHome(FWork / ("weight" + std::to_string(i)), left, 60))
                            : Launch(p, BareArgs(left, 420), ConfigHome(FWork / "bare", -1, -1));
        if (!ms) {
          std::fprintf(stderr, "the %s window did not appear\n", isTimer ? "timer" : "bare");
          if (p.Pid)
            Stop(p.Pid);
          continue;
        }
        all.push_back(p);
      }
    }

    // Idle: each from 2 s after its window was in place, for 60 s.
    struct TStep {
      double At;
      TProcess* P;
      int What;
    };
    std::vector<TStep> steps;
    for (auto& p : all) {
      const double mapped = p.Window.SettledAt;
      steps.push_back({mapped + IdleFromMs, &p, 0});
      steps.push_back({mapped + 60000, &p, 1});
      steps.push_back({mapped + IdleFromMs + IdleMs, &p, 2});
    }
    RunSteps(steps, [](const TStep& s) {
      TProcess& p = *s.P;
      if (s.What == 0)
        p.Rss2 = RssMb(p.Pid), p.IdleCpu = -CpuMs(p.Pid);
      else if (s.What == 1)
        p.Rss60 = RssMb(p.Pid);
      else
        p.IdleCpu += CpuMs(p.Pid);
    });

    // Counting: each for 60 s from the moment its clock is seen moving.
    steps.clear();
    for (std::size_t i = 0; i < all.size(); ++i) {
      TProcess& p = all[i];
      if (p.Timer && i + 1 < all.size())
        StartCounting(p, all[i + 1]);
      else if (!p.Timer)
        StartBareCounting(p);
      p.Counting = ClockMoves(p);
      p.CountCpu = -CpuMs(p.Pid);
      steps.push_back({MonoMs() + CountMs, &p, 0});
    }
    RunSteps(steps, [](const TStep& s) { s.P->CountCpu += CpuMs(s.P->Pid); });
    for (auto& p : all)
      Stop(p.Pid);

    for (const bool isTimer : {true, false}) {
      const std::string who = isTimer ? ".tessiro" : ".bare";
      std::vector<double> rss2, rss60, idle, count, counting;
      for (const auto& p : all) {
        if (p.Timer != isTimer)
          continue;
        rss2.push_back(p.Rss2);
        rss60.push_back(p.Rss60);
        idle.push_back(100 * p.IdleCpu / IdleMs);
        count.push_back(100 * p.CountCpu / CountMs);
        counting.push_back(p.Counting);
      }
      PrintSamples("rss2" + who, rss2);
      PrintSamples("rss60" + who, rss60);
      PrintSamples("cpu_idle" + who, idle);
      PrintSamples("cpu_count" + who, count);
      PrintSamples("counting" + who, counting);
    }
  }

  // Closes the timer window as its close button does, launch after launch, every other time after
  // a count-down of 3 s that beeped: the time from the request to the window gone, and from then
  // to the end of the process. Printed under the label, for the setup the caller made.
  void Exits(int launches, const std::string& label) {
    TProcess other;
    if (!Launch(other, BareArgs(700, 60), ConfigHome(FWork / "exit-other", -1, -1))) {
      std::fprintf(stderr, "the other window did not appear\n");
      return;
    }
    const std::string config = ConfigHome(FWork / ("exit-" + label), 40, 60);
    std::map<std::string, std::vector<double>> gone, ended;
    for (int i = 0; i < launches; ++i) {
      const std::string kind = i % 2 ? label + ".beeped" : label;
      TProcess p;
      if (!Launch(p, TimerArgs(), config)) {
        std::fprintf(stderr, "launch %d of the timer window failed\n", i);
        if (p.Pid)
          Stop(p.Pid);
        continue;
      }
      if (i % 2) {
        StartCounting(p, other, "0", "3");
        Sleep(4000);
      }
      const int exited = int(syscall(SYS_pidfd_open, p.Pid, 0));
      const double asked = FWatch.Close(p.Window.Client);
      const std::optional<double> away = FWatch.WaitGone(p.Window.Frame, 20000);
      pollfd end{exited, POLLIN, 0};
      const bool done = exited >= 0 && poll(&end, 1, 30000) == 1;
      const double endedAt = MonoMs();
      if (exited >= 0)
        close(exited);
      if (!away || !done) {
        std::fprintf(stderr, "launch %d: the window %s, the process %s\n", i,
                     away ? "went" : "did not go", done ? "ended" : "did not end");
        Stop(p.Pid);
        continue;
      }
      waitpid(p.Pid, nullptr, 0);
      gone[kind].push_back(*away - asked);
      ended[kind].push_back(endedAt - *away);
    }
    Stop(other.Pid);
    for (const auto& [kind, values] : gone) {
      PrintSamples("exit_gone." + kind, values);
      PrintSamples("exit_after." + kind, ended[kind]);
    }
  }

  bool Connected() const { return FWatch.Connected(); }

private:
  template <class TStepT, class F> void RunSteps(std::vector<TStepT>& steps, F run) {
    std::sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.At < b.At; });
    for (const auto& s : steps) {
      Sleep(s.At - MonoMs());
      run(s);
    }
  }

  std::string FProgram, FBare;
  fs::path FWork;
  TMapWatch FWatch;
};

} // namespace

int main(int argc, char** argv) {
  const bool exits = argc == 7 && std::strcmp(argv[1], "--exit") == 0;
  if (argc != 6 && !exits) {
    std::fprintf(stderr,
                 "usage: %s PROGRAM BARE WORKDIR LAUNCHES INSTANCES\n"
                 "       %s --exit PROGRAM BARE WORKDIR LAUNCHES LABEL\n",
                 argv[0], argv[0]);
    return 2;
  }
  argv += exits;
  TBench bench(argv[1], argv[2], argv[3]);
  if (!bench.Connected()) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  if (exits) {
    bench.Exits(std::atoi(argv[4]), argv[5]);
    return 0;
  }
  bench.StartUp(std::atoi(argv[4]));
  bench.Weight(std::atoi(argv[5]));
  return 0;
}
