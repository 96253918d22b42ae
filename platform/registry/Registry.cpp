// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/registry/Registry.h"

#include "platform/registry/RegistryHive.h"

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
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

struct TOpenKey {
  std::vector<std::string> Path; // sub-key names from the root
};

namespace {

TOpenKey CurrentUserRoot;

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

using TReader = std::function<LONG(const THiveKey& root)>;
using TChanger = std::function<LONG(THiveKey& root, bool& changed)>;

// Runs change on a fresh read of the file under the lock that every instance shares, and saves
// what it changed before the lock is let go. A change must report whatever it changed.
LONG Change(const TChanger& change) {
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

// Runs read on the keys as the file has them now. That needs no lock, since the file is only
// ever replaced whole; setting a corrupt file aside does.
LONG Read(const TReader& read) {
  std::string error;
  switch (ReadFile(FileName(), error)) {
  case TFileState::Read:
    return read(Known->Root);
  case TFileState::Unreadable:
    return ERROR_READ_FAULT;
  case TFileState::Corrupt:
    break;
  }
  return Change([&](THiveKey& fresh, bool&) { return read(fresh); });
}

const THiveKey* FindKey(const THiveKey& root, const std::vector<std::string>& path) {
  const THiveKey* key = &root;
  for (const std::string& name : path)
    if (!(key = key->FindSubKey(name)))
      return nullptr;
  return key;
}

THiveKey* FindKey(THiveKey& root, const std::vector<std::string>& path) {
  return const_cast<THiveKey*>(FindKey(std::as_const(root), path));
}

// key\subKey as names from the root; false when subKey is not a path of key names or the key
// would lie deeper than the file may hold.
bool SubKeyPath(HKEY key, const std::string& subKey, std::vector<std::string>& path) {
  path = key->Path;
  if (subKey.empty())
    return true;
  std::string_view rest = subKey;
  for (;;) {
    const std::size_t separator = rest.find('\\');
    const std::string_view name = rest.substr(0, separator);
    if (!IsKeyName(name) || path.size() == MaxKeyDepth)
      return false;
    path.emplace_back(name);
    if (separator == std::string_view::npos)
      return true;
    rest.remove_prefix(separator + 1);
  }
}

LONG KeyState(const THiveKey& root, HKEY key, const std::vector<std::string>& path) {
  if (!FindKey(root, key->Path))
    return ERROR_KEY_DELETED;
  return FindKey(root, path) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
}

} // namespace

const HKEY HKEY_CURRENT_USER = &CurrentUserRoot;

TRegistryLock::TRegistryLock() {
  if (LockHolders++ == 0)
    HeldLock = TakeLock(FileName());
}

TRegistryLock::~TRegistryLock() {
  if (--LockHolders == 0)
    HeldLock.reset();
}

LONG RegCreateKeyEx(HKEY key, const std::string& subKey, HKEY* result) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  std::vector<std::string> path;
  if (!result || !SubKeyPath(key, subKey, path))
    return ERROR_INVALID_PARAMETER;
  // An existing key opens with neither lock nor write, so a store that cannot be written opens.
  LONG status = Read([&](const THiveKey& root) { return KeyState(root, key, path); });
  if (status == ERROR_FILE_NOT_FOUND) {
    status = Change([&](THiveKey& root, bool& changed) {
      THiveKey* parent = FindKey(root, key->Path);
      if (!parent)
        return ERROR_KEY_DELETED;
      for (std::size_t i = key->Path.size(); i < path.size(); ++i) {
        THiveKey* sub = parent->FindSubKey(path[i]);
        if (!sub) {
          sub = &parent->AddSubKey(path[i]);
          changed = true;
        }
        parent = sub;
      }
      return ERROR_SUCCESS;
    });
  }
  if (status == ERROR_SUCCESS)
    *result = new TOpenKey{std::move(path)};
  return status;
}

LONG RegOpenKeyEx(HKEY key, const std::string& subKey, HKEY* result) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  std::vector<std::string> path;
  if (!result || !SubKeyPath(key, subKey, path))
    return ERROR_INVALID_PARAMETER;
  const LONG status = Read([&](const THiveKey& root) { return KeyState(root, key, path); });
  if (status == ERROR_SUCCESS)
    *result = new TOpenKey{std::move(path)};
  return status;
}

LONG RegQueryValueEx(HKEY key, const std::string& valueName, DWORD* type, BYTE* data,
                     DWORD* dataSize) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (data && !dataSize)
    return ERROR_INVALID_PARAMETER;
  return Read([&](const THiveKey& root) {
    const THiveKey* k = FindKey(root, key->Path);
    if (!k)
      return ERROR_KEY_DELETED;
    const THiveValue* value = k->FindValue(valueName);
    if (!value)
      return ERROR_FILE_NOT_FOUND;
    if (type)
      *type = value->Type;
    const DWORD size = DWORD(value->Data.size());
    if (data && *dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (data)
      std::memcpy(data, value->Data.data(), size);
    if (dataSize)
      *dataSize = size;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, const std::string& valueName, DWORD type, const BYTE* data,
                   DWORD dataSize) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (!IsValueName(valueName) || (!data && dataSize != 0))
    return ERROR_INVALID_PARAMETER;
  const std::string bytes = data ? std::string(reinterpret_cast<const char*>(data), dataSize) : "";
  return Change([&](THiveKey& root, bool& changed) {
    THiveKey* k = FindKey(root, key->Path);
    if (!k)
      return ERROR_KEY_DELETED;
    const THiveValue* value = k->FindValue(valueName);
    if (value && value->Type == type && value->Data == bytes)
      return ERROR_SUCCESS;
    // An existing value keeps its name as the file spells it.
    k->SetValue({value ? value->Name : valueName, type, bytes});
    changed = true;
    return ERROR_SUCCESS;
  });
}

LONG RegCloseKey(HKEY key) {
  if (!key)
    return ERROR_INVALID_HANDLE;
  if (key != HKEY_CURRENT_USER)
    delete key;
  return ERROR_SUCCESS;
}
