/* The bare read of the files getprocessinfo reads for each process: its
   stat, its executable's link, each thread's stat and its maps. Prints the
   number of processes and threads read, so that nothing is optimised away. */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char buffer[1 << 16];

static long read_file(int dir, const char *name) {
  int fd = openat(dir, name, O_RDONLY | O_CLOEXEC);
  long total = 0;
  ssize_t got;
  if (fd < 0) return -1;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) total += got;
  close(fd);
  return total;
}

int main(void) {
  DIR *proc = opendir("/proc");
  struct dirent *e;
  long processes = 0, threads = 0;
  char link[4096], name[64];
  if (proc == NULL) return 1;
  while ((e = readdir(proc)) != NULL) {
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    int dir = openat(dirfd(proc), e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) continue;
    if (read_file(dir, "stat") >= 0) {
      ++processes;
      (void)readlinkat(dir, "exe", link, sizeof link);
      DIR *tasks = fdopendir(openat(dir, "task", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      struct dirent *t;
      while (tasks != NULL && (t = readdir(tasks)) != NULL) {
        if (t->d_name[0] < '0' || t->d_name[0] > '9') continue;
        snprintf(name, sizeof name, "%s/stat", t->d_name);
        if (read_file(dirfd(tasks), name) >= 0) ++threads;
      }
      if (tasks != NULL) closedir(tasks);
      read_file(dir, "maps");
    }
    close(dir);
  }
  closedir(proc);
  printf("%ld %ld\n", processes, threads);
  return 0;
}
