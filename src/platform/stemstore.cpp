// Stem-list store primitives on POSIX shared memory; see stemstore.h.
#include "platform/stemstore.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/shm.h"

namespace platform {
namespace {

constexpr mode_t kObjectMode = 0600;

bool Ours(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 07777) == kObjectMode;
}

int Lock(int fd, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int rc = 0;
  do {
    rc = fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

APIRET MapWhole(int fd, std::size_t size, void** base) {
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  *base = mapped;
  return NO_ERROR;
}

}  // namespace

APIRET HoldStore(const char* name, void (*start_afresh)()) {
  const std::string object = SharedObjectName(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          kObjectMode);
  if (fd < 0) return ERROR_ACCESS_DENIED;
  if (!Ours(fd)) {
    close(fd);
    return ERROR_ACCESS_DENIED;
  }
  // The descriptor stays open for the life of the process: closing it would
  // drop the hold.
  if (Lock(fd, F_WRLCK, false) == 0) {
    if (start_afresh != nullptr) start_afresh();
    // Turning the exclusive lock into a shared one is atomic: no other
    // process can take it alone in between.
    if (Lock(fd, F_RDLCK, false) == 0) return NO_ERROR;
  }
  return Lock(fd, F_RDLCK, true) == 0 ? NO_ERROR : ERROR_ACCESS_DENIED;
}

APIRET CreateStoreBlock(const char* name, std::size_t size, void** base) {
  const std::string object = SharedObjectName(name);
  int fd = -1;
  for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
    fd = shm_open(object.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kObjectMode);
    // A block left by a process that died while making it; names are the
    // user's own, so nobody else's object is removed.
    if (fd < 0 && errno == EEXIST) shm_unlink(object.c_str());
  }
  if (fd < 0) return ERROR_ACCESS_DENIED;
  int error = fchmod(fd, kObjectMode) == 0 ? 0 : EACCES;
  if (error == 0) {
    do {
      error = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (error == EINTR);
  }
  APIRET rc = error == 0 ? MapWhole(fd, size, base) : ERROR_NOT_ENOUGH_MEMORY;
  close(fd);
  if (rc != NO_ERROR) shm_unlink(object.c_str());
  return rc;
}

APIRET OpenStoreBlock(const char* name, void** base, std::size_t* size) {
  const std::string object = SharedObjectName(name);
  const int fd = shm_open(object.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0);
  if (fd < 0) return ERROR_FILE_NOT_FOUND;
  struct stat st {};
  APIRET rc = ERROR_ACCESS_DENIED;
  if (Ours(fd) && fstat(fd, &st) == 0 && st.st_size > 0) {
    *size = static_cast<std::size_t>(st.st_size);
    rc = MapWhole(fd, *size, base);
  }
  close(fd);
  return rc;
}

void CloseStoreBlock(void* base, std::size_t size) {
  if (base != nullptr) munmap(base, size);
}

void RemoveStoreBlock(const char* name) { shm_unlink(SharedObjectName(name).c_str()); }

}  // namespace platform
