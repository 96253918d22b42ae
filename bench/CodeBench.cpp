// SPDX-License-Identifier: GPL-3.0-or-later
// The code on its own (Google Benchmark): a tick's arithmetic, the reading of the typed time, the
// version reader on our own executable and on a 100 MB PE file made here by the reader's test
// fixture, with the bytes the reader actually reads (the rchar account of /proc/self/io), and the
// position store's open and close on a registry of the program's own key alone and on registries
// of 4 MB and 50 MB made here. Each beside a baseline: the clock read that every tick makes anyway,
// the C library's number reading, and reading the whole file.
//
// usage: code_bench WORKDIR [--benchmark_... flags]

#include "platform/base/SysUtils.h"
#include "platform/executable/VersionInfo.h"
#include "platform/registry/RegIniFile.h"
#include "tests/support/VersionFixture.h"
#include "timer/Countdown.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Bytes this process has read through read() and its kin so far.
std::uint64_t ReadChars() {
  const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
  std::array<char, 512> text{};
  const ssize_t n = fd >= 0 ? read(fd, text.data(), text.size() - 1) : -1;
  if (fd >= 0)
    close(fd);
  return n > 0 ? std::strtoull(std::strstr(text.data(), "rchar:") + 6, nullptr, 10) : 0;
}

// What one ReadChars itself adds to the account.
std::uint64_t ReadCharsCost() {
  const std::uint64_t a = ReadChars();
  return ReadChars() - a;
}

std::uint64_t FileSize(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? std::uint64_t(st.st_size) : 0;
}

bool WriteFile(const std::string& path, const fixture::TBytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// The program's own key as its close leaves it, last, as a first start appends it.
constexpr char OwnKey[] =
    "\n[HKEY_CURRENT_USER\\Tessiro]\n"
    "\n[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Top\"=\"100\"\n\"Left\"=\"200\"\n";

// A REGEDIT4 file of about `total` bytes, its keys as a user's registry has them by the thousand:
// class registrations side by side under one key, each with a server key, text, a dword and hex
// data (about 270 bytes a key, as in the 4 MB file of 15,590 keys a user had).
bool WriteRegistry(const std::string& path, std::size_t total) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "REGEDIT4\n";
  std::size_t written = 9;
  char entry[1024];
  for (unsigned n = 0; written < total; ++n) {
    const int size = std::snprintf(
        entry, sizeof entry,
        "\n[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{%08X-1234-5678-9ABC-%012X}]\n"
        "@=\"Component %u\"\n\"Flags\"=dword:%08x\n"
        "\n[HKEY_CURRENT_USER\\Software\\Classes\\CLSID\\{%08X-1234-5678-9ABC-%012X}"
        "\\InprocServer32]\n@=\"C:\\\\Program Files\\\\Vendor\\\\component%u.dll\"\n"
        "\"ThreadingModel\"=\"Both\"\n\"Data\"=hex:%02x,00,01,02,03,04,05,06,07,08,09,0a,0b,0c,"
        "0d,0e,0f,10,11,12,13,14\n",
        n, n, n, n, n, n, n, n & 0xFF);
    out.write(entry, size);
    written += std::size_t(size);
  }
  out << OwnKey;
  return bool(out);
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The seconds that body gives, run in a new process: as at a program's start, nothing of the
// registry has been read there before.
double InNewProcess(const std::function<double()>& body) {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const double seconds = body();
    [[maybe_unused]] const ssize_t n = write(fds[1], &seconds, sizeof seconds);
    _exit(0);
  }
  close(fds[1]);
  double seconds = -1;
  if (pid < 0 || read(fds[0], &seconds, sizeof seconds) != ssize_t(sizeof seconds))
    seconds = -1;
  close(fds[0]);
  if (pid > 0)
    waitpid(pid, nullptr, 0);
  return seconds;
}

// The window's show: the store opened, the position read.
void RegistryOpenBench(benchmark::State& state, const std::string& config) {
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (auto _ : state)
    state.SetIterationTime(InNewProcess([] {
      const auto start = std::chrono::steady_clock::now();
      TRegIniFile store("Tessiro");
      benchmark::DoNotOptimize(store.ReadInteger("Config", "Top", 0));
      benchmark::DoNotOptimize(store.ReadInteger("Config", "Left", 0));
      return Seconds(start);
    }));
}

// The window's close after its show, at a place other than the stored one: both values written,
// the store freed.
void RegistryCloseBench(benchmark::State& state, const std::string& config) {
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (auto _ : state)
    state.SetIterationTime(InNewProcess([] {
      auto store = std::make_unique<TRegIniFile>("Tessiro");
      const std::int32_t top = store->ReadInteger("Config", "Top", 0);
      const std::int32_t left = store->ReadInteger("Config", "Left", 0);
      const auto start = std::chrono::steady_clock::now();
      {
        const TRegistryLock pair;
        store->WriteInteger("Config", "Top", top + 1);
        store->WriteInteger("Config", "Left", left + 1);
      }
      store.reset();
      return Seconds(start);
    }));
}

void CountdownTickBench(benchmark::State& state) {
  const TDateTime start = 46000.5, duration = 65.0 / 86400, now = start + 30.5 / 86400;
  for (auto _ : state)
    benchmark::DoNotOptimize(CountdownTick(now, start, duration, 0));
}

void LocalNowBench(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(LocalNow());
}

void ParseDurationBench(benchmark::State& state) {
  const std::string minutes = "1.5", seconds = "30";
  for (auto _ : state)
    benchmark::DoNotOptimize(ParseDuration(minutes, seconds));
}

void CLibraryNumbersBench(benchmark::State& state) {
  const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  const std::string minutes = "1.5", seconds = "30";
  for (auto _ : state) {
    benchmark::DoNotOptimize(strtold_l(minutes.c_str(), nullptr, c));
    benchmark::DoNotOptimize(std::strtol(seconds.c_str(), nullptr, 10));
  }
  freelocale(c);
}

// The reader as its callers use it: the size, then the block.
void VersionBlockBench(benchmark::State& state, const std::string& path) {
  const std::uint64_t cost = ReadCharsCost(), before = ReadChars();
  for (auto _ : state) {
    std::vector<std::uint8_t> block(GetFileVersionInfoSize(path));
    benchmark::DoNotOptimize(GetFileVersionInfo(path, block));
  }
  state.counters["bytes_read"] = double(ReadChars() - before - cost) / double(state.iterations());
  state.counters["file_bytes"] = double(FileSize(path));
}

void WholeFileBench(benchmark::State& state, const std::string& path) {
  const std::uint64_t cost = ReadCharsCost(), before = ReadChars();
  std::vector<char> buffer(FileSize(path));
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t done = 0;
    for (ssize_t n;
         done < buffer.size() && (n = read(fd, buffer.data() + done, buffer.size() - done)) > 0;)
      done += std::size_t(n);
    close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.counters["bytes_read"] = double(ReadChars() - before - cost) / double(state.iterations());
  state.counters["file_bytes"] = double(buffer.size());
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: %s WORKDIR [--benchmark_... flags]\n", argv[0]);
    return 2;
  }
  const std::string own = GetModuleFileName();
  const std::string pe = std::string(argv[1]) + "/version-100MB.exe";
  std::vector<std::uint8_t> block(GetFileVersionInfoSize(own));
  // A PE32+ file of our own block behind a 100 MB code section, as the reader's tests make one.
  const auto writePe = [&] {
    return WriteFile(
        pe, fixture::MakePe({{fixture::RtVersion, 1, 0x409, block}}, true, 100u << 20).Bytes);
  };
  if (block.empty() || !GetFileVersionInfo(own, block) || !writePe() ||
      GetFileVersionInfoSize(pe) != block.size()) {
    std::fprintf(stderr, "could not make the PE file %s\n", pe.c_str());
    return 1;
  }
  const std::string work = argv[1];
  std::vector<std::pair<std::string, std::size_t>> registries = {
      {"own", 0}, {"4MB", 4u << 20}, {"50MB", 50u << 20}};
  for (const auto& [name, size] : registries) {
    const std::string config = work + "/registry-" + name, folder = config + "/Tessiro";
    const std::string file = folder + "/registry.reg";
    mkdir(config.c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    if (!WriteRegistry(file, size)) {
      std::fprintf(stderr, "could not make the registry file %s\n", file.c_str());
      return 1;
    }
    benchmark::RegisterBenchmark(("RegistryOpen/" + name).c_str(), RegistryOpenBench, config)
        ->UseManualTime();
    benchmark::RegisterBenchmark(("RegistryClose/" + name).c_str(), RegistryCloseBench, config)
        ->UseManualTime();
    benchmark::RegisterBenchmark(("WholeFile/registry" + name).c_str(), WholeFileBench, file);
  }
  benchmark::RegisterBenchmark("CountdownTick", CountdownTickBench);
  benchmark::RegisterBenchmark("LocalNow", LocalNowBench);
  benchmark::RegisterBenchmark("ParseDuration", ParseDurationBench);
  benchmark::RegisterBenchmark("CLibraryNumbers", CLibraryNumbersBench);
  benchmark::RegisterBenchmark("VersionBlock/own", VersionBlockBench, own);
  benchmark::RegisterBenchmark("WholeFile/own", WholeFileBench, own);
  benchmark::RegisterBenchmark("VersionBlock/pe100MB", VersionBlockBench, pe);
  benchmark::RegisterBenchmark("WholeFile/pe100MB", WholeFileBench, pe);

  argv[1] = argv[0]; // the flags follow the program's name
  int count = argc - 1;
  benchmark::Initialize(&count, argv + 1);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::remove(pe.c_str());
  for (const auto& [name, size] : registries)
    std::filesystem::remove_all(work + "/registry-" + name);
  return 0;
}
