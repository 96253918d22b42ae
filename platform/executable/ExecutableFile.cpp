// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/executable/ExecutableFile.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TExecutableFile::TExecutableFile(const std::string& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; it is then refused as not regular.
  FFd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat st;
  if (FFd >= 0 && fstat(FFd, &st) == 0 && S_ISREG(st.st_mode)) {
    FSize = std::uint64_t(st.st_size);
  } else if (FFd >= 0) {
    close(FFd);
    FFd = -1;
  }
}

TExecutableFile::~TExecutableFile() {
  if (FFd >= 0)
    close(FFd);
}

std::optional<TBytes> TExecutableFile::Read(std::uint64_t offset, std::uint64_t length) const {
  if (offset > FSize || length > FSize - offset)
    return std::nullopt;
  TBytes out(length);
  for (std::size_t done = 0; done < length;) {
    const ssize_t n = pread(FFd, out.data() + done, length - done, off_t(offset + done));
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0) // the file shrank under us, or an I/O error
      return std::nullopt;
    done += std::size_t(n);
  }
  return out;
}
