// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's beep where the sound system cannot play it: standard error is left for what the
// user can mend, said once, and never for a machine that has no sound device.

#include "platform/gui/Sound.h"
#include "tests/support/MountNamespace.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Where the sound theme's "bell" is looked for, with the data folders below.
const std::string SoundFolder = "/usr/share/sounds";
const std::string Bell = SoundFolder + "/freedesktop/stereo/bell.oga";

// ALSA's configuration: none at all, so that "default" names no device (as on a machine with no
// sound card), or a default device that plays into nothing.
const char* const NoDevice = "";
const char* const NullDevice = "pcm.!default { type null }\n";

struct TSoundCase {
  const char* Name;
  const char* AlsaConfig;
  bool HideTheme;
  // All that standard error shows after three beeps.
  const char* Said;
};

void PrintTo(const TSoundCase& c, std::ostream* out) {
  *out << c.Name;
}

const char* const NoThemeLine =
    "^tessiro: the sound theme has no \"bell\" sound \\(the package sound-theme-freedesktop "
    "has it\\); beeping with the X bell\n$";

const TSoundCase Cases[] = {
    {"NoSoundDevice", NoDevice, false, "^$"},
    {"DeviceThatPlays", NullDevice, false, "^$"},
    {"NoSoundTheme", NullDevice, true, NoThemeLine},
    {"NoSoundThemeNorDevice", NoDevice, true, NoThemeLine},
};

// Puts an empty folder over the sound folder for this process alone: a private user and mount
// namespace. The reason when it cannot be done.
std::string HideSoundFolder(const std::string& empty) {
  if (const std::string reason = EnterPrivateMounts(); !reason.empty())
    return reason;
  if (mount(empty.c_str(), SoundFolder.c_str(), nullptr, MS_BIND, nullptr) != 0)
    return std::string("no bind mount: ") + std::strerror(errno);
  return "";
}

// Whether a child can hide the sound folder here.
bool CanHideSoundFolder(const std::string& empty) {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(HideSoundFolder(empty).empty() ? 0 : 1);
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

class SoundTest : public ::testing::TestWithParam<TSoundCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(Scratch.isValid());
    ASSERT_TRUE(std::filesystem::exists(Bell))
        << Bell << " is missing: install sound-theme-freedesktop (tools/install-deps)";
    std::filesystem::create_directory(Empty);
    std::ofstream(AlsaConfigFile) << GetParam().AlsaConfig;
  }

  // Runs in the death test's child: canberra through ALSA alone, whatever this machine has, and
  // the sound theme only where the case has it.
  void BeepThrice() {
    setenv("CANBERRA_DRIVER", "alsa", 1);
    setenv("ALSA_CONFIG_PATH", AlsaConfigFile.c_str(), 1);
    setenv("XDG_DATA_HOME", Empty.c_str(), 1);
    setenv("XDG_DATA_DIRS", "/usr/share", 1);
    // Canberra keeps what it looked up, a sound not found too, in a cache file of the user's.
    setenv("XDG_CACHE_HOME", Cache.c_str(), 1);
    if (GetParam().HideTheme) {
      const std::string why = HideSoundFolder(Empty);
      if (!why.empty()) {
        std::fprintf(stderr, "cannot hide %s: %s\n", SoundFolder.c_str(), why.c_str());
        std::exit(3);
      }
    }
    PrepareBeep();
    while (!BeepLoaded())
      usleep(10000);
    for (int i = 0; i < 3; ++i)
      MessageBeep(0);
    // The beeps play on the sound's own thread: what they say comes before the end.
    while (!BeepsDone())
      usleep(10000);
    std::exit(0);
  }

  QTemporaryDir Scratch;
  const std::string Empty = Scratch.filePath("empty").toStdString();
  const std::string AlsaConfigFile = Scratch.filePath("alsa.conf").toStdString();
  const std::string Cache = Scratch.filePath("cache").toStdString();
};

TEST_P(SoundTest, StandardErrorSaysOnlyWhatTheUserCanMend) {
  if (GetParam().HideTheme && !CanHideSoundFolder(Empty))
    GTEST_SKIP() << "no private mount namespace here to hide " << SoundFolder;
  EXPECT_EXIT(BeepThrice(), ::testing::ExitedWithCode(0), GetParam().Said);
}

INSTANTIATE_TEST_SUITE_P(Beeps, SoundTest, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.Name); });

} // namespace
