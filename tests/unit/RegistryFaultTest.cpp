// SPDX-License-Identifier: GPL-3.0-or-later
// Faults that the registry file meets in use: a writer killed at any moment, instances writing
// at once, a full disk, and a file or a file system that cannot be written.

#include "platform/registry/RegIniFile.h"
#include "platform/registry/Registry.h"
#include "platform/registry/RegistryHive.h"
#include "tests/support/MountNamespace.h"
#include "tests/unit/RegistryFixture.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/capability.h>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

using RegistryFaultTest = RegistryTest;

// Every key (with an empty name) and every value of a file, by key path and value name.
using TContents = std::map<std::pair<std::string, std::string>, std::optional<TStoredValue>>;

void Collect(const THiveKey& key, const std::string& path, TContents& out) {
  out[{path, ""}].reset();
  for (const THiveValue& value : key.Values())
    out[{path, "\"" + value.Name}] = TStoredValue{value.Type, value.Data};
  for (const THiveKey& sub : key.SubKeys())
    Collect(sub, path + "\\" + sub.Name(), out);
}

// What the file holds; nullopt when it is missing or cannot be parsed.
std::optional<TContents> FileContents(const std::optional<std::string>& text) {
  if (!text)
    return std::nullopt;
  std::string error;
  const std::optional<THiveKey> root = ParseHive(*text, error);
  if (!root)
    return std::nullopt;
  TContents contents;
  Collect(*root, "", contents);
  return contents;
}

std::string ReadWhole(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : "<nothing>";
}

const std::pair<std::string, std::string> TopValue{"\\Tessiro\\Config", "\"Top"};

// A child process that ends only when it is killed, and reports through a pipe.
struct TChild {
  pid_t Pid;
  int Reports; // read end
};

TChild Spawn(const std::function<void(int reports)>& body) {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe");
  const pid_t pid = fork();
  if (pid < 0)
    throw std::runtime_error("fork");
  if (pid == 0) {
    close(fds[0]);
    body(fds[1]);
    _exit(0);
  }
  close(fds[1]);
  return {pid, fds[0]};
}

// Everything the child wrote before it ended.
std::string Drain(int fd) {
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      break;
    out.append(buffer, std::size_t(n));
  }
  close(fd);
  return out;
}

// Runs body in a child of its own and gives back what it reports; the child's faults (limits,
// dropped powers, namespaces) end with it.
std::string InChild(const std::function<std::string()>& body) {
  const TChild child = Spawn([&](int reports) {
    const std::string said = body();
    [[maybe_unused]] const ssize_t n = write(reports, said.data(), said.size());
  });
  const std::string said = Drain(child.Reports);
  int status = 0;
  waitpid(child.Pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child failed";
  return said;
}

// Takes away the powers that let root write any file, so that the permission bits hold for this
// process as they do for an ordinary user.
bool DropFileOverrides() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
  if (syscall(SYS_capget, &header, data) != 0)
    return false;
  for (const unsigned cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << cap % 32);
    data[cap / 32].permitted &= ~(1u << cap % 32);
  }
  return syscall(SYS_capset, &header, data) == 0;
}

// Makes folder read-only for this process alone: a private user and mount namespace, in which
// it is bound read-only onto itself. Needs no privilege where user namespaces are allowed; the
// reason when it cannot be done.
std::string MountReadOnly(const std::string& folder) {
  if (const std::string reason = EnterPrivateMounts(); !reason.empty())
    return reason;
  if (mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
      mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
    return "no read-only mount: "s + std::strerror(errno);
  return "";
}

TEST_F(RegistryFaultTest, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewValue) {
  // Values of every kind around the one that changes, and enough data that a write takes a while.
  SetValue("Tessiro\\Config", "Left", REG_SZ, "-8\0"s);
  SetValue("Tessiro\\Config", "Top", REG_SZ, "0\0"s);
  SetValue("Software\\Other", "Blob", REG_BINARY, std::string(32768, '\x5a'));
  SetValue("Software\\Other", "Count", REG_DWORD, "\x07\0\0\0"s);
  HKEY empty = nullptr;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\Other\\Empty", &empty), ERROR_SUCCESS);
  RegCloseKey(empty);
  TContents others = *FileContents(FileText());
  others.erase(TopValue);

  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  // How long one write takes here, from the last ones; the kills are spread over about two
  // writes from the child's start, so that every moment of a write is hit now and then.
  auto writeTime = std::chrono::microseconds(5000);

  constexpr int Writes = 500;
  std::int32_t held = 0; // the value in the file
  int writes = 0, rounds = 0, inFlightLost = 0, inFlightKept = 0;
  while (writes < Writes) {
    ++rounds;
    // The child says when it starts, then writes the next values one by one and reports each
    // once it is written.
    const TChild child = Spawn([&](int reports) {
      try {
        TRegIniFile store("Tessiro");
        const std::int32_t start = 0;
        [[maybe_unused]] const ssize_t n = write(reports, &start, sizeof start);
        for (std::int32_t value = held + 1;; ++value) {
          store.WriteInteger("Config", "Top", value);
          [[maybe_unused]] const ssize_t m = write(reports, &value, sizeof value);
        }
      } catch (const ERegistryException&) {
        _exit(1);
      }
    });
    std::int32_t started = -1;
    ASSERT_EQ(read(child.Reports, &started, sizeof started), ssize_t(sizeof started));
    std::this_thread::sleep_for(std::chrono::microseconds(
        std::uniform_int_distribution<long>(0, 2 * writeTime.count())(random)));
    kill(child.Pid, SIGKILL);
    const std::string reports = Drain(child.Reports);
    int status = 0;
    ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed before it was killed";

    const int reported = int(reports.size() / sizeof(std::int32_t));
    const std::int32_t last = held + reported;
    const std::optional<TContents> now = FileContents(FileText());
    ASSERT_TRUE(now) << "after round " << rounds << " the file cannot be parsed:\n"
                     << FileText().value_or("<no file>");
    const auto top = now->find(TopValue);
    ASSERT_NE(top, now->end());
    const std::string lastText = IntToStr(last) + '\0', nextText = IntToStr(last + 1) + '\0';
    ASSERT_TRUE(top->second == (TStoredValue{REG_SZ, lastText}) ||
                top->second == (TStoredValue{REG_SZ, nextText}))
        << "round " << rounds << ": Top is neither " << last << " nor " << last + 1;
    TContents rest = *now;
    rest.erase(TopValue);
    ASSERT_EQ(rest, others) << "round " << rounds;

    const bool nextWritten = top->second->Data == nextText;
    (nextWritten ? inFlightKept : inFlightLost) += 1;
    held = nextWritten ? last + 1 : last;
    writes += reported + nextWritten;

    // What the kill left behind never stops the next instance from writing.
    const auto before = std::chrono::steady_clock::now();
    TRegIniFile store("Tessiro");
    ASSERT_EQ(RaisedMessage([&] { store.WriteInteger("Config", "Top", ++held); }), "")
        << "after round " << rounds << "; left in the folder: "
        << QDir(FolderName()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString()
        << "; the lock holds '" << ReadWhole(FileName() + ".lock") << "'";
    ++writes;
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - before);
    writeTime = (3 * writeTime + std::min(took, 4 * writeTime)) / 4;
  }
  RecordProperty("rounds", rounds);
  RecordProperty("killed_with_the_next_value_written", inFlightKept);
  RecordProperty("killed_before_the_next_value_was_written", inFlightLost);
  RecordProperty("files_left_beside",
                 int(QDir(FolderName()).entryList(QDir::Files | QDir::Hidden).size()) - 1);
}

TEST_F(RegistryFaultTest, InstancesWritingAtOnceLoseNothing) {
  SetValue("Tessiro\\Config", "Left", REG_SZ, "-8\0"s);
  SetValue("Software\\Other", "Blob", REG_BINARY, std::string(4096, '\x5a'));
  const TContents before = *FileContents(FileText());

  constexpr int Writers = 4, Writes = 150;
  const auto section = [](int writer, int write) {
    // Mostly one shared key; now and then a key of its own, so that keys are made at once too.
    return write % 3 == 0
               ? "Writer" + std::to_string(writer) + "\\Group" + std::to_string(write / 30)
               : "Config"s;
  };
  // Appended rather than put before a temporary string: for "W" + std::string, g++ 12 warns of
  // an overlap that cannot happen (-Wrestrict).
  const auto name = [](int writer, int write) {
    return std::string("W")
        .append(std::to_string(writer))
        .append("-")
        .append(std::to_string(write));
  };
  int start[2];
  ASSERT_EQ(pipe(start), 0);
  std::vector<TChild> writers;
  for (int writer = 0; writer < Writers; ++writer) {
    writers.push_back(Spawn([&, writer](int reports) {
      close(start[1]);
      char go;
      [[maybe_unused]] const ssize_t n = read(start[0], &go, 1); // all start together
      try {
        TRegIniFile store("Tessiro");
        for (int write = 0; write < Writes; ++write)
          store.WriteInteger(section(writer, write), name(writer, write), writer * 1000 + write);
      } catch (const ERegistryException& e) {
        [[maybe_unused]] const ssize_t m = ::write(reports, e.Message().data(), e.Message().size());
      }
    }));
  }
  close(start[0]);
  close(start[1]); // the end of the pipe starts them
  for (const TChild& child : writers) {
    EXPECT_EQ(Drain(child.Reports), "") << "a writer failed";
    int status = 0;
    ASSERT_EQ(waitpid(child.Pid, &status, 0), child.Pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  const std::optional<TContents> after = FileContents(FileText());
  ASSERT_TRUE(after) << "the file cannot be parsed";
  for (const auto& [where, value] : before) {
    const auto found = after->find(where);
    ASSERT_NE(found, after->end()) << where.first << " " << where.second << " is lost";
    EXPECT_EQ(found->second, value) << where.first << " " << where.second;
  }
  TRegIniFile store("Tessiro");
  for (int writer = 0; writer < Writers; ++writer)
    for (int write = 0; write < Writes; ++write) {
      const auto found =
          after->find({"\\Tessiro\\" + section(writer, write), '"' + name(writer, write)});
      ASSERT_NE(found, after->end()) << name(writer, write) << " is lost";
      EXPECT_EQ(found->second, (TStoredValue{REG_SZ, IntToStr(writer * 1000 + write) + '\0'}));
      EXPECT_EQ(store.ReadInteger(section(writer, write), name(writer, write), -1),
                writer * 1000 + write)
          << name(writer, write);
    }
}

// A timer window in a process of its own (ClosingInstance.cpp), told through pipes when to show
// and when to close.
class TInstance {
public:
  TInstance(int instance, const std::string& runtimeFolder) {
    int commands[2], answers[2];
    // Not inherited by the instances started later: each must see its own input end.
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    FPid = fork();
    if (FPid < 0)
      throw std::runtime_error("fork");
    if (FPid == 0) {
      dup2(commands[0], STDIN_FILENO);
      dup2(answers[1], STDOUT_FILENO);
      for (int fd : {commands[0], commands[1], answers[0], answers[1]})
        close(fd);
      setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
      execl(TESSIRO_CLOSING_INSTANCE, TESSIRO_CLOSING_INSTANCE, std::to_string(instance).c_str(),
            nullptr);
      _exit(127);
    }
    close(commands[0]);
    close(answers[1]);
    FCommands = commands[1];
    FAnswers = answers[0];
  }
  ~TInstance() {
    close(FCommands); // its end of input ends it
    close(FAnswers);
    waitpid(FPid, nullptr, 0);
  }
  TInstance(const TInstance&) = delete;
  TInstance& operator=(const TInstance&) = delete;

  // Shows a new window; its place, Top and Left, or nullopt when it does not answer.
  std::optional<std::pair<std::int32_t, std::int32_t>> Show() {
    std::int32_t place[2];
    if (!Send('s') || !Receive(place, sizeof place))
      return std::nullopt;
    return std::pair{place[0], place[1]};
  }

  void StartClose() { Send('c'); }

  // "" when the close ended well, else what it said.
  std::string CloseAnswer() {
    char answer = 0;
    if (!Receive(&answer, 1))
      return "no answer";
    if (answer == 'C')
      return "";
    std::string text(1, answer);
    for (char c = 0; c != '\n' && Receive(&c, 1);)
      text += c;
    return text;
  }

private:
  bool Send(char command) { return write(FCommands, &command, 1) == 1; }
  bool Receive(void* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = read(FAnswers, static_cast<char*>(data) + done, size - done);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return false;
      done += std::size_t(n);
    }
    return true;
  }

  pid_t FPid = -1;
  int FCommands = -1, FAnswers = -1;
};

TEST_F(RegistryFaultTest, WindowsClosedTogetherStoreThePlaceOfOne) {
  const QString runtime = Config.filePath("runtime");
  ASSERT_TRUE(QDir().mkpath(runtime));
  ASSERT_TRUE(
      QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const auto savedPipeHandler = std::signal(SIGPIPE, SIG_IGN); // an instance that ended
  constexpr int Instances = 4, Rounds = 300;
  std::vector<std::unique_ptr<TInstance>> instances;
  for (int i = 0; i < Instances; ++i)
    instances.push_back(std::make_unique<TInstance>(i, runtime.toStdString()));

  int mixed = 0;
  std::string first;
  for (int round = 0; round < Rounds; ++round) {
    std::vector<std::pair<std::int32_t, std::int32_t>> places;
    for (auto& instance : instances) {
      const auto place = instance->Show();
      ASSERT_TRUE(place) << "an instance did not show its window, round " << round;
      places.push_back(*place);
    }
    for (auto& instance : instances)
      instance->StartClose();
    for (auto& instance : instances)
      ASSERT_EQ(instance->CloseAnswer(), "") << "round " << round;

    const std::optional<TStoredValue> top = GetValue("Tessiro\\Config", "Top"),
                                      left = GetValue("Tessiro\\Config", "Left");
    ASSERT_TRUE(top && left);
    const std::pair stored{std::stoi(top->Data), std::stoi(left->Data)};
    if (std::find(places.begin(), places.end(), stored) == places.end() && mixed++ == 0) {
      first = "round " + std::to_string(round) + ": Top " + std::to_string(stored.first) +
              ", Left " + std::to_string(stored.second) + "; the windows were at";
      for (const auto& [t, l] : places)
        first += " (" + std::to_string(t) + ", " + std::to_string(l) + ")";
    }
  }
  instances.clear();
  std::signal(SIGPIPE, savedPipeHandler);
  EXPECT_EQ(mixed, 0) << "rounds of " << Rounds << " that stored a place no window had; the first, "
                      << first;
}

TEST_F(RegistryFaultTest, AWriteThatCannotBeMadeRaisesAndLeavesTheFileAsItWas) {
  struct TFault {
    const char* what;
    std::function<std::string()> apply; // in the writing child; the reason when it cannot be made
  };
  const TFault faults[] = {
      // Room for the lock file, not for the registry.
      {"a full disk",
       [] {
         static const TDiskFull full(1024); // as long as the child lives
         return ""s;
       }},
      // Root writes any file; without those powers the owner's bits hold, as for any user.
      {"a read-only file",
       [] {
         return chmod(QFile::encodeName(FileName()).constData(), 0400) == 0 && DropFileOverrides()
                    ? ""s
                    : "cannot drop the powers to write any file"s;
       }},
      // Read-only even for root: a file system mounted read-only.
      {"a read-only file system",
       [] { return MountReadOnly(QFile::encodeName(FolderName()).toStdString()); }},
  };
  const struct {
    const char* what;
    const char* file;
    const char* message;
  } writes[] = {
      {"the section is missing", "", "Failed to create key Config"},
      {"the section is there", "[HKEY_CURRENT_USER\\Tessiro\\Config]\n\"Left\"=\"5\"\n",
       "Failed to set data for 'Top'"},
  };
  std::string padding = "\"Padding\"=hex:00";
  for (int i = 0; i < 1000; ++i)
    padding += ",00";
  padding += '\n';
  for (const TFault& fault : faults)
    for (const auto& write : writes) {
      SCOPED_TRACE(fault.what + ", "s + write.what);
      QTemporaryDir folder;
      UseConfigFolder(folder.path());
      const std::string text = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Tessiro]\n" + padding + write.file;
      WriteFileText(text);

      const std::string said = InChild([&] {
        const std::string unavailable = fault.apply();
        if (!unavailable.empty())
          return "unavailable: " + unavailable;
        TRegIniFile store("Tessiro");
        return RaisedMessage([&] { store.WriteInteger("Config", "Top", 120); });
      });
      if (said.starts_with("unavailable: ")) {
        // Said, not failed: the machine does not allow this fault; the others still run.
        RecordProperty(fault.what, said);
        std::printf("%s: %s\n", fault.what, said.c_str());
        continue;
      }
      EXPECT_EQ(said, write.message);
      EXPECT_EQ(FileText(), text);
      EXPECT_EQ(QDir(FolderName()).entryList(QDir::Files | QDir::Hidden),
                QStringList{"registry.reg"});

      // Once the fault is gone, the next close writes.
      ASSERT_EQ(chmod(QFile::encodeName(FileName()).constData(), 0600), 0);
      TRegIniFile store("Tessiro");
      EXPECT_EQ(RaisedMessage([&] { store.WriteInteger("Config", "Top", 120); }), "");
      EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, "120\0"s}));
    }
}

TEST_F(RegistryFaultTest, ALockLeftByAWriterThatDiedDoesNotStopTheNextWrite) {
  const pid_t ended = fork();
  if (ended == 0)
    _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const struct {
    const char* what;
    std::string lock;
  } leftovers[] = {
      // A writer killed between making the lock file and writing its name into it.
      {"an empty lock", ""},
      {"the lock of a process that has ended", std::to_string(ended) + "\ntessiro\n\n"},
  };
  SetValue("Tessiro\\Config", "Top", REG_SZ, "1\0"s);
  std::int32_t value = 1;
  for (const auto& c : leftovers) {
    SCOPED_TRACE(c.what);
    QFile lock(FileName() + ".lock");
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(lock.write(c.lock.data(), qint64(c.lock.size())), qint64(c.lock.size()));
    lock.close();

    TRegIniFile store("Tessiro");
    EXPECT_EQ(RaisedMessage([&] { store.WriteInteger("Config", "Top", ++value); }), "");
    EXPECT_EQ(GetValue("Tessiro\\Config", "Top"), (TStoredValue{REG_SZ, IntToStr(value) + '\0'}));
    EXPECT_FALSE(lock.exists());
  }
}

} // namespace
