// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/RegistryStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace {

// Another instance holds the lock for a few milliseconds per change. QLockFile's own wait
// doubles its pauses from 100 ms, so it is polled instead.
constexpr auto LockWait = std::chrono::seconds(5);
constexpr auto LockPoll = std::chrono::milliseconds(2);

// A lock file whose owner has ended is taken over at once, but one that names no owner only
// after QLockFile's 30 s: a writer killed between making the file and writing its name leaves
// that, and every change would fail until then. A live owner keeps its lock whatever its age
// (QLockFile holds it with flock too), so a short time is safe.
constexpr auto StaleLock = std::chrono::seconds(1);

QString FolderName() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Tessiro";
}

QString FileName() {
  return FolderName() + "/registry.reg";
}

std::string Local(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

enum class TFileState { Read, Corrupt, Unreadable };

// The keys of the file as it was last read or written, and its text then. Every call reads the
// file afresh, but a text read before is not parsed again: for a large file that is most of a
// call's time, and a show or a close makes several calls.
struct TSnapshot {
  std::optional<std::string> Text; // none: there is no file
  THiveKey Root;
};
std::optional<TSnapshot> Known;

class TFileHandle {
public:
  explicit TFileHandle(int fd) : Fd(fd) {}
  ~TFileHandle() { ::close(Fd); }
  TFileHandle(const TFileHandle&) = delete;
  TFileHandle& operator=(const TFileHandle&) = delete;
  const int Fd;
};

// Reads what is left of the file into text; false when it cannot be read.
bool ReadRest(int fd, std::size_t sizeHint, std::string& text) {
  text.resize(sizeHint + 1); // one byte more, so that the end is seen at once
  std::size_t done = 0;
  for (;;) {
    if (done == text.size())
      text.resize(2 * text.size());
    const ssize_t n = ::read(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return false;
    if (n == 0)
      break;
    done += std::size_t(n);
  }
  text.resize(done);
  return true;
}

// Whether what is left of the file is text; nullopt when it cannot be read. Read piece by
// piece into one buffer: a large file is compared without a copy of it.
std::optional<bool> Holds(int fd, std::string_view text) {
  char piece[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return std::nullopt;
    if (n == 0)
      return text.empty();
    if (std::size_t(n) > text.size() || std::memcmp(piece, text.data(), std::size_t(n)) != 0)
      return false;
    text.remove_prefix(std::size_t(n));
  }
}

// A file that cannot be read is said once, on standard error, whatever the number of reads.
TFileState Unreadable(const QString& fileName, const std::string& why) {
  static bool told = false;
  if (!told) {
    told = true;
    const std::string line = "Tessiro: " + Local(fileName) + " cannot be read (" + why +
                             "); the registry is left as it is\n";
    std::fputs(line.c_str(), stderr);
  }
  return TFileState::Unreadable;
}

// A missing file is an empty registry. Only the open's own error tells that apart from one that
// cannot be read: another instance may make the file a moment after a failed open. Only a
// regular file is read: a device never ends (/dev/zero), a FIFO waits for a writer. Once read,
// Known holds the file's keys.
TFileState ReadFile(const QString& fileName, std::string& error) {
  const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno != ENOENT && errno != ENOTDIR)
      return Unreadable(fileName, std::strerror(errno));
    if (!Known || Known->Text)
      Known.emplace();
    return TFileState::Read;
  }
  const TFileHandle file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    return Unreadable(fileName, std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    return Unreadable(fileName,
                      S_ISDIR(info.st_mode) ? "a folder, not a file" : "not a regular file");
  const std::size_t size = std::size_t(info.st_size);
  if (Known && Known->Text && Known->Text->size() == size) {
    const std::optional<bool> same = Holds(fd, *Known->Text);
    if (!same || (!*same && ::lseek(fd, 0, SEEK_SET) != 0))
      return Unreadable(fileName, std::strerror(errno));
    if (*same)
      return TFileState::Read;
  }
  std::string text;
  if (!ReadRest(fd, size, text))
    return Unreadable(fileName, std::strerror(errno));
  Known.reset(); // before the new keys are made, not beside them
  std::optional<THiveKey> parsed = ParseHive(text, error);
  if (!parsed)
    return TFileState::Corrupt;
  Known = TSnapshot{std::move(text), std::move(*parsed)};
  return TFileState::Read;
}

// A file that cannot be parsed holds the user's data all the same: it is kept beside under a
// name that says why, never overwritten.
bool SetAside(const QString& fileName, const std::string& error) {
  const QString stamp = QDateTime::currentDateTimeUtc().toString("yyyyMMdd'T'HHmmss'Z'");
  QString aside = fileName + ".corrupt-" + stamp;
  for (int n = 2; QFileInfo::exists(aside); ++n)
    aside = fileName + ".corrupt-" + stamp + '-' + QString::number(n);
  const bool kept = QFile::rename(fileName, aside);
  const std::string line =
      "Tessiro: " + Local(fileName) + " cannot be parsed (" + error + "); " +
      (kept ? "kept it as " + Local(aside) + " and started an empty registry"
            : "could not move it to " + Local(aside) + ", so left it as it is") +
      '\n';
  std::fputs(line.c_str(), stderr);
  return kept;
}

// The folder is the user's alone; the folders above it are made as usual.
bool MakeFolder(const QString& folder) {
  const QFileInfo info(folder);
  if (info.isDir())
    return true;
  if (!QDir().mkpath(info.absolutePath()))
    return false;
  return info.dir().mkdir(info.fileName(),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) ||
         QFileInfo(folder).isDir();
}

bool Lock(QLockFile& lock) {
  lock.setStaleLockTime(StaleLock);
  const auto deadline = std::chrono::steady_clock::now() + LockWait;
  while (!lock.tryLock(0)) {
    if (lock.error() != QLockFile::LockFailedError || std::chrono::steady_clock::now() >= deadline)
      return false;
    std::this_thread::sleep_for(LockPoll);
  }
  return true;
}

// The lock of the registry file, taken; nullptr when it cannot be had.
std::unique_ptr<QLockFile> TakeLock(const QString& fileName) {
  if (!MakeFolder(FolderName()))
    return nullptr;
  auto lock = std::make_unique<QLockFile>(fileName + ".lock");
  if (!Lock(*lock))
    return nullptr;
  return lock;
}

// The lock that the TRegistryLocks hold, and how many of them there are.
std::unique_ptr<QLockFile> HeldLock;
int LockHolders = 0;

// A rename is durable only once its folder is.
bool SyncFolder(const QString& folder) {
  const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

bool Save(const QString& fileName, const std::string& text) {
  const qint64 size = qint64(text.size());
  QSaveFile file(fileName);
  // Unbuffered, and every count checked: QSaveFile commits a buffered write that failed, or a
  // short one, as if it were whole. An uncommitted QSaveFile leaves the old file as it was.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
      !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
      file.write(text.data(), size) != size)
    return false;
  // QSaveFile ignores a failed sync, which is where a full disk may show.
  if (::fsync(file.handle()) != 0 || !file.commit())
    return false;
  return SyncFolder(QFileInfo(fileName).absolutePath());
}

} // namespace

LONG ChangeStore(const TStoreChanger& change) {
  const QString fileName = FileName();
  std::unique_ptr<QLockFile> lock;
  if (!HeldLock || HeldLock->fileName() != fileName + ".lock") {
    lock = TakeLock(fileName);
    if (!lock)
      return ERROR_ACCESS_DENIED;
  }

  std::string error;
  switch (ReadFile(fileName, error)) {
  case TFileState::Read:
    break;
  case TFileState::Unreadable:
    return ERROR_READ_FAULT;
  case TFileState::Corrupt:
    if (!SetAside(fileName, error))
      return ERROR_WRITE_FAULT;
    Known.emplace();
    break;
  }
  bool changed = false;
  const LONG status = change(Known->Root, changed);
  if (changed && status == ERROR_SUCCESS) {
    std::string text = FormatHive(Known->Root);
    if (Save(fileName, text)) {
      Known->Text = std::move(text);
      return status;
    }
  }
  if (changed)
    Known.reset(); // the keys in memory are not the file's
  return changed && status == ERROR_SUCCESS ? ERROR_WRITE_FAULT : status;
}

LONG ReadStore(const TStoreReader& read) {
  std::string error;
  switch (ReadFile(FileName(), error)) {
  case TFileState::Read:
    return read(Known->Root);
  case TFileState::Unreadable:
    return ERROR_READ_FAULT;
  case TFileState::Corrupt:
    break;
  }
  return ChangeStore([&](THiveKey& fresh, bool&) { return read(fresh); });
}

void HoldStoreLock() {
  if (LockHolders++ == 0)
    HeldLock = TakeLock(FileName());
}

void LetGoStoreLock() {
  if (--LockHolders == 0)
    HeldLock.reset();
}
