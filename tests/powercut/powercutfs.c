// powercutfs: a FUSE file system over a backing directory that loses what a
// power cut loses.
//
//   powercutfs BACKING MOUNTPOINT [fuse options]
//
// Names and metadata reach the backing directory at once, the way a
// journaling file system commits them: creations, renames, deletions,
// mkdir/rmdir, explicit truncation, chmod/chown, explicit time setting and
// extended attributes. Written data does not: every written byte stays in
// this process's cache, together with the size and last-write time the
// writes produced, until the program flushes that file (fsync/fdatasync).
// Reads and attributes show the cached view; a flush writes data, size and
// last-write time to the backing file.
//
// The control file "/.powercut" (not stored in the backing directory):
// writing "cut" drops every unflushed write at once, so from then on the
// view is the backing directory as it stands; "sync" writes every file's
// cached state to the backing directory, as the system's periodic write-back
// does; reading it gives counters, one "name value" a line (the write and
// rename counts let a test choose its moment of the cut by the program's
// progress).
//
// The data cache is per inode of the backing file, so it follows a file
// through renames: a temporary file renamed over a copy without a flush
// leaves the final name on data that a cut takes away.
#define FUSE_USE_VERSION 31
#define _GNU_SOURCE

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#define CONTROL_PATH "/.powercut"
#define CHUNK ((off_t)65536)
#define BUCKETS 4096

// The unflushed state of one backing inode.
struct entry {
  ino_t ino;
  struct entry *next;  // hash chain
  off_t size;          // the size the writes and truncations made
  struct timespec mtime;
  unsigned char **chunks;  // written chunks (each CHUNK bytes), NULL where unwritten
  size_t nchunks;
  uint64_t pending;  // bytes written since the last flush
  int fd;            // the backing file, read and write, for the write-back
};

// One open file of the mount.
struct handle {
  int fd;  // the backing file, -1 for the control file
  ino_t ino;
  int append;
  struct handle *prev, *next;
};

static char backing[PATH_MAX];
static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static struct entry *table[BUCKETS];
static struct handle *handles;  // every open handle, for the inode look-ups
static uint64_t cuts, flushes, syncs, dropped_bytes, dropped_files, writes, renames;

static int full_path(const char *path, char *out) {
  if (snprintf(out, PATH_MAX, "%s%s", backing, path) >= PATH_MAX) return -ENAMETOOLONG;
  return 0;
}

static int is_control(const char *path) { return path && strcmp(path, CONTROL_PATH) == 0; }

// ---- The cache ---------------------------------------------------------

static struct entry **slot_of(ino_t ino) { return &table[(size_t)ino % BUCKETS]; }

static struct entry *find_entry(ino_t ino) {
  for (struct entry *e = *slot_of(ino); e; e = e->next)
    if (e->ino == ino) return e;
  return NULL;
}

static void free_entry(struct entry *e) {
  for (size_t i = 0; i < e->nchunks; ++i) free(e->chunks[i]);
  free(e->chunks);
  if (e->fd >= 0) close(e->fd);
  free(e);
}

static void drop_entry(ino_t ino) {
  for (struct entry **p = slot_of(ino); *p; p = &(*p)->next) {
    if ((*p)->ino == ino) {
      struct entry *e = *p;
      *p = e->next;
      free_entry(e);
      return;
    }
  }
}

static struct entry *entry_for(int fd, ino_t ino) {
  struct entry *e = find_entry(ino);
  if (e) return e;
  struct stat st;
  if (fstat(fd, &st) != 0) return NULL;
  e = calloc(1, sizeof *e);
  if (!e) return NULL;
  e->fd = dup(fd);
  if (e->fd < 0) {
    free(e);
    return NULL;
  }
  e->ino = ino;
  e->size = st.st_size;
  e->mtime = st.st_mtim;
  e->next = *slot_of(ino);
  *slot_of(ino) = e;
  return e;
}

static int any_handle_on(ino_t ino) {
  for (struct handle *h = handles; h; h = h->next)
    if (h->fd >= 0 && h->ino == ino) return 1;
  return 0;
}

// A chunk as the view shows it, made writable: the backing file's bytes
// under the written ones, zeros past its end.
static unsigned char *chunk_for_write(struct entry *e, int fd, size_t index) {
  if (index >= e->nchunks) {
    size_t n = e->nchunks ? e->nchunks : 16;
    while (n <= index) n *= 2;
    unsigned char **grown = realloc(e->chunks, n * sizeof *grown);
    if (!grown) return NULL;
    memset(grown + e->nchunks, 0, (n - e->nchunks) * sizeof *grown);
    e->chunks = grown;
    e->nchunks = n;
  }
  if (!e->chunks[index]) {
    unsigned char *c = calloc(1, (size_t)CHUNK);
    if (!c) return NULL;
    off_t base = (off_t)index * CHUNK;
    off_t want = e->size - base;
    if (want > CHUNK) want = CHUNK;
    off_t got = 0;
    while (want > 0 && got < want) {
      ssize_t n = pread(fd, c + got, (size_t)(want - got), base + got);
      if (n <= 0) break;
      got += n;
    }
    e->chunks[index] = c;
  }
  return e->chunks[index];
}

// The view's bytes [off, off+size) of a file with unflushed writes.
static ssize_t read_view(struct entry *e, int fd, char *buf, size_t size, off_t off) {
  if (off >= e->size) return 0;
  if ((off_t)size > e->size - off) size = (size_t)(e->size - off);
  size_t done = 0;
  while (done < size) {
    off_t at = off + (off_t)done;
    size_t index = (size_t)(at / CHUNK);
    size_t in = (size_t)(at % CHUNK);
    size_t n = (size_t)CHUNK - in;
    if (n > size - done) n = size - done;
    if (index < e->nchunks && e->chunks[index]) {
      memcpy(buf + done, e->chunks[index] + in, n);
    } else {
      size_t got = 0;
      while (got < n) {
        ssize_t r = pread(fd, buf + done + got, n - got, at + (off_t)got);
        if (r < 0) return -errno;
        if (r == 0) break;
        got += (size_t)r;
      }
      memset(buf + done + got, 0, n - got);  // grown past the backing file: zeros
    }
    done += n;
  }
  return (ssize_t)done;
}

// Writes the view of one file to its backing file and forgets it.
static int flush_entry(struct entry *e, int fd) {
  for (size_t i = 0; i < e->nchunks; ++i) {
    if (!e->chunks[i]) continue;
    off_t base = (off_t)i * CHUNK;
    if (base >= e->size) continue;
    off_t len = e->size - base < CHUNK ? e->size - base : CHUNK;
    off_t put = 0;
    while (put < len) {
      ssize_t n = pwrite(fd, e->chunks[i] + put, (size_t)(len - put), base + put);
      if (n < 0) return -errno;
      put += n;
    }
  }
  if (ftruncate(fd, e->size) != 0) return -errno;
  struct timespec times[2] = {{0, UTIME_OMIT}, e->mtime};
  if (futimens(fd, times) != 0) return -errno;
  drop_entry(e->ino);
  return 0;
}

// The system's write-back: every file's cached state to the disk.
static void write_back(void) {
  for (size_t b = 0; b < BUCKETS; ++b)
    while (table[b]) {
      struct entry *e = table[b];
      if (flush_entry(e, e->fd) != 0) drop_entry(e->ino);
    }
  ++syncs;
}

static void cut_power(void) {
  for (size_t b = 0; b < BUCKETS; ++b) {
    while (table[b]) {
      struct entry *e = table[b];
      table[b] = e->next;
      dropped_bytes += e->pending;
      if (e->pending) ++dropped_files;
      free_entry(e);
    }
  }
  ++cuts;
}

// Applies a new size to the view (the backing file has it already).
static void truncate_view(struct entry *e, off_t size) {
  for (size_t i = 0; i < e->nchunks; ++i) {
    if (!e->chunks[i]) continue;
    off_t base = (off_t)i * CHUNK;
    if (base >= size) {
      free(e->chunks[i]);
      e->chunks[i] = NULL;
    } else if (base + CHUNK > size) {
      memset(e->chunks[i] + (size - base), 0, (size_t)(base + CHUNK - size));
    }
  }
  e->size = size;
}

static void control_text(char *out, size_t size) {
  uint64_t pending = 0, pending_files = 0;
  for (size_t b = 0; b < BUCKETS; ++b)
    for (struct entry *e = table[b]; e; e = e->next) {
      pending += e->pending;
      if (e->pending) ++pending_files;
    }
  snprintf(out, size,
           "cuts %llu\nflushes %llu\nsyncs %llu\ndropped_bytes %llu\ndropped_files %llu\npending_bytes %llu\n"
           "pending_files %llu\nwrites %llu\nrenames %llu\n",
           (unsigned long long)cuts, (unsigned long long)flushes, (unsigned long long)syncs,
           (unsigned long long)dropped_bytes, (unsigned long long)dropped_files, (unsigned long long)pending,
           (unsigned long long)pending_files, (unsigned long long)writes, (unsigned long long)renames);
}

// ---- Operations --------------------------------------------------------

static struct handle *handle_of(struct fuse_file_info *fi) {
  return fi ? (struct handle *)(uintptr_t)fi->fh : NULL;
}

// Puts the view's size and time over the backing file's attributes.
static void overlay(struct stat *st) {
  if (!S_ISREG(st->st_mode)) return;
  pthread_mutex_lock(&lock);
  struct entry *e = find_entry(st->st_ino);
  if (e) {
    st->st_size = e->size;
    st->st_mtim = e->mtime;
    st->st_blocks = (e->size + 511) / 512;
  }
  pthread_mutex_unlock(&lock);
}

static int pc_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  if (is_control(path)) {
    char text[512];
    pthread_mutex_lock(&lock);
    control_text(text, sizeof text);
    pthread_mutex_unlock(&lock);
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    st->st_size = (off_t)strlen(text);
    st->st_ino = 1;
    return 0;
  }
  struct handle *h = handle_of(fi);
  if (h && h->fd >= 0) {
    if (fstat(h->fd, st) != 0) return -errno;
  } else {
    char p[PATH_MAX];
    int r = full_path(path, p);
    if (r) return r;
    if (lstat(p, st) != 0) return -errno;
  }
  overlay(st);
  return 0;
}

static int pc_readlink(const char *path, char *buf, size_t size) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  ssize_t n = readlink(p, buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int pc_mknod(const char *path, mode_t mode, dev_t dev) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return mknod(p, mode, dev) == 0 ? 0 : -errno;
}

static int pc_mkdir(const char *path, mode_t mode) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return mkdir(p, mode) == 0 ? 0 : -errno;
}

// A name is about to go: a regular file with its last link and no open
// handle takes its unflushed state with it (its inode may be reused).
static void forget_if_last(const struct stat *victim) {
  if (!S_ISREG(victim->st_mode) || victim->st_nlink > 1) return;
  pthread_mutex_lock(&lock);
  if (!any_handle_on(victim->st_ino)) drop_entry(victim->st_ino);
  pthread_mutex_unlock(&lock);
}

static int pc_unlink(const char *path) {
  if (is_control(path)) return -EPERM;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  struct stat victim;
  int had = lstat(p, &victim) == 0;
  if (unlink(p) != 0) return -errno;
  if (had) forget_if_last(&victim);
  return 0;
}

static int pc_rmdir(const char *path) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return rmdir(p) == 0 ? 0 : -errno;
}

static int pc_symlink(const char *target, const char *path) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return symlink(target, p) == 0 ? 0 : -errno;
}

static int pc_rename(const char *from, const char *to, unsigned int flags) {
  if (is_control(from) || is_control(to)) return -EPERM;
  char f[PATH_MAX], t[PATH_MAX];
  int r = full_path(from, f);
  if (!r) r = full_path(to, t);
  if (r) return r;
  struct stat victim;
  int had = lstat(t, &victim) == 0;
  if (syscall(SYS_renameat2, AT_FDCWD, f, AT_FDCWD, t, flags) != 0) return -errno;
  pthread_mutex_lock(&lock);
  ++renames;
  pthread_mutex_unlock(&lock);
  if (had && !(flags & RENAME_EXCHANGE)) forget_if_last(&victim);
  return 0;
}

static int pc_link(const char *from, const char *to) {
  char f[PATH_MAX], t[PATH_MAX];
  int r = full_path(from, f);
  if (!r) r = full_path(to, t);
  if (r) return r;
  return link(f, t) == 0 ? 0 : -errno;
}

static int pc_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  struct handle *h = handle_of(fi);
  if (h && h->fd >= 0) return fchmod(h->fd, mode) == 0 ? 0 : -errno;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return chmod(p, mode) == 0 ? 0 : -errno;
}

static int pc_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  struct handle *h = handle_of(fi);
  if (h && h->fd >= 0) return fchown(h->fd, uid, gid) == 0 ? 0 : -errno;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return lchown(p, uid, gid) == 0 ? 0 : -errno;
}

static int truncate_fd(int fd, off_t size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -errno;
  pthread_mutex_lock(&lock);
  int r = ftruncate(fd, size) == 0 ? 0 : -errno;
  if (r == 0) {
    struct entry *e = find_entry(st.st_ino);
    if (e) {
      truncate_view(e, size);
      clock_gettime(CLOCK_REALTIME, &e->mtime);
    }
  }
  pthread_mutex_unlock(&lock);
  return r;
}

static int pc_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  struct handle *h = handle_of(fi);
  if (h && h->fd >= 0) return truncate_fd(h->fd, size);
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  int fd = open(p, O_WRONLY);
  if (fd < 0) return -errno;
  r = truncate_fd(fd, size);
  close(fd);
  return r;
}

static int add_handle(struct fuse_file_info *fi, int fd, int flags) {
  struct handle *h = calloc(1, sizeof *h);
  if (!h) return -ENOMEM;
  h->fd = fd;
  h->append = (flags & O_APPEND) != 0;
  if (fd >= 0) {
    struct stat st;
    if (fstat(fd, &st) != 0) {
      int e = errno;
      free(h);
      return -e;
    }
    h->ino = st.st_ino;
  }
  pthread_mutex_lock(&lock);
  h->next = handles;
  if (handles) handles->prev = h;
  handles = h;
  pthread_mutex_unlock(&lock);
  fi->fh = (uint64_t)(uintptr_t)h;
  // The kernel keeps no data of its own: after a cut every read comes here.
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

// Backing files are opened for reading and writing whatever the caller
// asked, so a flush through any handle can write the cached data.
static int open_backing(const char *p, int flags, mode_t mode) {
  int base = flags & ~(O_ACCMODE | O_APPEND | O_TRUNC);
  int fd = open(p, base | O_RDWR, mode);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EISDIR || errno == ETXTBSY)) fd = open(p, flags & ~O_TRUNC, mode);
  return fd;
}

static int pc_open(const char *path, struct fuse_file_info *fi) {
  if (is_control(path)) return add_handle(fi, -1, 0);
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  int fd = open_backing(p, fi->flags, 0);
  if (fd < 0) return -errno;
  if (fi->flags & O_TRUNC) r = truncate_fd(fd, 0);
  if (!r) r = add_handle(fi, fd, fi->flags);
  if (r) close(fd);
  return r;
}

static int pc_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  if (is_control(path)) return add_handle(fi, -1, 0);
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  struct stat before;
  int existed = lstat(p, &before) == 0;
  int fd = open_backing(p, fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  if (!existed) {
    // A new file: whatever was cached for an earlier holder of its inode
    // number is not its state.
    struct stat st;
    if (fstat(fd, &st) == 0) {
      pthread_mutex_lock(&lock);
      drop_entry(st.st_ino);
      pthread_mutex_unlock(&lock);
    }
  }
  if (existed && (fi->flags & O_TRUNC)) r = truncate_fd(fd, 0);
  if (!r) r = add_handle(fi, fd, fi->flags);
  if (r) close(fd);
  return r;
}

static int control_read(char *buf, size_t size, off_t off) {
  char text[512];
  pthread_mutex_lock(&lock);
  control_text(text, sizeof text);
  pthread_mutex_unlock(&lock);
  size_t len = strlen(text);
  if ((size_t)off >= len) return 0;
  if (size > len - (size_t)off) size = len - (size_t)off;
  memcpy(buf, text + off, size);
  return (int)size;
}

static int control_write(const char *buf, size_t size) {
  char command[64];
  size_t n = size < sizeof command - 1 ? size : sizeof command - 1;
  memcpy(command, buf, n);
  command[n] = '\0';
  while (n > 0 && (command[n - 1] == '\n' || command[n - 1] == '\r' || command[n - 1] == ' ')) command[--n] = '\0';
  if (strcmp(command, "cut") == 0) {
    pthread_mutex_lock(&lock);
    cut_power();
    pthread_mutex_unlock(&lock);
    return (int)size;
  }
  if (strcmp(command, "sync") == 0) {
    pthread_mutex_lock(&lock);
    write_back();
    pthread_mutex_unlock(&lock);
    return (int)size;
  }
  return -EINVAL;
}

static int pc_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)path;
  struct handle *h = handle_of(fi);
  if (!h) return -EBADF;
  if (h->fd < 0) return control_read(buf, size, off);
  pthread_mutex_lock(&lock);
  struct entry *e = find_entry(h->ino);
  ssize_t r;
  if (e) {
    r = read_view(e, h->fd, buf, size, off);
  } else {
    size_t got = 0;
    r = 0;
    while (got < size) {
      ssize_t n = pread(h->fd, buf + got, size - got, off + (off_t)got);
      if (n < 0) {
        r = -errno;
        break;
      }
      if (n == 0) break;
      got += (size_t)n;
    }
    if (r == 0) r = (ssize_t)got;
  }
  pthread_mutex_unlock(&lock);
  return (int)r;
}

static int pc_write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  (void)path;
  struct handle *h = handle_of(fi);
  if (!h) return -EBADF;
  if (h->fd < 0) return control_write(buf, size);
  pthread_mutex_lock(&lock);
  struct entry *e = entry_for(h->fd, h->ino);
  int r = (int)size;
  if (!e) {
    r = -ENOMEM;
  } else {
    if (h->append) off = e->size;
    ++writes;
    size_t done = 0;
    while (done < size) {
      off_t at = off + (off_t)done;
      size_t index = (size_t)(at / CHUNK);
      size_t in = (size_t)(at % CHUNK);
      size_t n = (size_t)CHUNK - in;
      if (n > size - done) n = size - done;
      unsigned char *c = chunk_for_write(e, h->fd, index);
      if (!c) {
        r = -ENOMEM;
        break;
      }
      memcpy(c + in, buf + done, n);
      done += n;
    }
    if (done > 0) {
      if (off + (off_t)done > e->size) e->size = off + (off_t)done;
      clock_gettime(CLOCK_REALTIME, &e->mtime);
      e->pending += done;
    }
  }
  pthread_mutex_unlock(&lock);
  return r;
}

static int pc_statfs(const char *path, struct statvfs *st) {
  (void)path;
  return statvfs(backing, st) == 0 ? 0 : -errno;
}

// close(): nothing reaches the disk by closing a file.
static int pc_flush(const char *path, struct fuse_file_info *fi) {
  (void)path;
  (void)fi;
  return 0;
}

static int pc_release(const char *path, struct fuse_file_info *fi) {
  (void)path;
  struct handle *h = handle_of(fi);
  if (!h) return 0;
  pthread_mutex_lock(&lock);
  if (h->prev) h->prev->next = h->next;
  else handles = h->next;
  if (h->next) h->next->prev = h->prev;
  if (h->fd >= 0) {
    struct stat st;
    // The last handle of a file whose names are all gone: its state goes too.
    if (fstat(h->fd, &st) == 0 && st.st_nlink == 0 && !any_handle_on(h->ino)) drop_entry(h->ino);
    close(h->fd);
  }
  pthread_mutex_unlock(&lock);
  free(h);
  return 0;
}

static int pc_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  (void)datasync;
  struct handle *h = handle_of(fi);
  if (!h) return -EBADF;
  if (h->fd < 0) return 0;
  pthread_mutex_lock(&lock);
  struct entry *e = find_entry(h->ino);
  int r = e ? flush_entry(e, e->fd) : 0;
  ++flushes;
  pthread_mutex_unlock(&lock);
  return r;
}

static int pc_setxattr(const char *path, const char *name, const char *value, size_t size, int flags) {
  if (is_control(path)) return -ENOTSUP;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return lsetxattr(p, name, value, size, flags) == 0 ? 0 : -errno;
}

static int pc_getxattr(const char *path, const char *name, char *value, size_t size) {
  if (is_control(path)) return -ENODATA;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  ssize_t n = lgetxattr(p, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int pc_listxattr(const char *path, char *list, size_t size) {
  if (is_control(path)) return 0;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  ssize_t n = llistxattr(p, list, size);
  return n < 0 ? -errno : (int)n;
}

static int pc_removexattr(const char *path, const char *name) {
  if (is_control(path)) return -ENODATA;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return lremovexattr(p, name) == 0 ? 0 : -errno;
}

static int pc_opendir(const char *path, struct fuse_file_info *fi) {
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  DIR *d = opendir(p);
  if (!d) return -errno;
  fi->fh = (uint64_t)(uintptr_t)d;
  return 0;
}

static int pc_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t off, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags) {
  (void)path;
  (void)flags;
  DIR *d = (DIR *)(uintptr_t)fi->fh;
  if (off == 0) rewinddir(d);
  else seekdir(d, off);
  struct dirent *de;
  while ((de = readdir(d)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    st.st_ino = de->d_ino;
    st.st_mode = (mode_t)de->d_type << 12;
    if (filler(buf, de->d_name, &st, telldir(d), 0)) break;
  }
  return 0;
}

static int pc_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  closedir((DIR *)(uintptr_t)fi->fh);
  return 0;
}

static int pc_fsyncdir(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)path;
  (void)datasync;
  (void)fi;
  return 0;  // names are on the disk already
}

static int pc_access(const char *path, int mask) {
  if (is_control(path)) return 0;
  char p[PATH_MAX];
  int r = full_path(path, p);
  if (r) return r;
  return access(p, mask) == 0 ? 0 : -errno;
}

static int pc_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  struct handle *h = handle_of(fi);
  int fd = h && h->fd >= 0 ? h->fd : -1;
  int own = 0;
  if (fd < 0) {
    char p[PATH_MAX];
    int r = full_path(path, p);
    if (r) return r;
    struct stat st;
    if (lstat(p, &st) != 0) return -errno;
    if (!S_ISREG(st.st_mode)) return utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
    fd = open(p, O_RDONLY);
    if (fd < 0) return -errno;
    own = 1;
  }
  pthread_mutex_lock(&lock);
  int r = futimens(fd, tv) == 0 ? 0 : -errno;
  struct stat st;
  if (r == 0 && tv[1].tv_nsec != UTIME_OMIT && fstat(fd, &st) == 0) {
    struct entry *e = find_entry(st.st_ino);
    if (e) e->mtime = st.st_mtim;
  }
  pthread_mutex_unlock(&lock);
  if (own) close(fd);
  return r;
}

static int pc_fallocate(const char *path, int mode, off_t off, off_t len, struct fuse_file_info *fi) {
  (void)path;
  struct handle *h = handle_of(fi);
  if (!h || h->fd < 0) return -EOPNOTSUPP;
  pthread_mutex_lock(&lock);
  int r = fallocate(h->fd, mode, off, len) == 0 ? 0 : -errno;
  struct entry *e = find_entry(h->ino);
  if (r == 0 && e && !(mode & FALLOC_FL_KEEP_SIZE) && off + len > e->size) e->size = off + len;
  pthread_mutex_unlock(&lock);
  return r;
}

static void *pc_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  conn->want &= ~FUSE_CAP_WRITEBACK_CACHE;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  cfg->attr_timeout = 0;
  cfg->entry_timeout = 0;
  cfg->negative_timeout = 0;
  cfg->ac_attr_timeout_set = 0;
  cfg->hard_remove = 1;  // no ".fuse_hidden" files in the backing directory
  cfg->use_ino = 1;
  cfg->nullpath_ok = 1;
  return NULL;
}

static const struct fuse_operations ops = {
    .getattr = pc_getattr,
    .readlink = pc_readlink,
    .mknod = pc_mknod,
    .mkdir = pc_mkdir,
    .unlink = pc_unlink,
    .rmdir = pc_rmdir,
    .symlink = pc_symlink,
    .rename = pc_rename,
    .link = pc_link,
    .chmod = pc_chmod,
    .chown = pc_chown,
    .truncate = pc_truncate,
    .open = pc_open,
    .read = pc_read,
    .write = pc_write,
    .statfs = pc_statfs,
    .flush = pc_flush,
    .release = pc_release,
    .fsync = pc_fsync,
    .setxattr = pc_setxattr,
    .getxattr = pc_getxattr,
    .listxattr = pc_listxattr,
    .removexattr = pc_removexattr,
    .opendir = pc_opendir,
    .readdir = pc_readdir,
    .releasedir = pc_releasedir,
    .fsyncdir = pc_fsyncdir,
    .init = pc_init,
    .access = pc_access,
    .create = pc_create,
    .utimens = pc_utimens,
    .fallocate = pc_fallocate,
};

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s BACKING MOUNTPOINT [fuse options]\n", argv[0]);
    return 2;
  }
  if (!realpath(argv[1], backing)) {
    perror(argv[1]);
    return 2;
  }
  if (strcmp(backing, "/") == 0) backing[0] = '\0';
  // Every file with unflushed data keeps a descriptor for the write-back.
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // fuse_main sees: program, mountpoint, options.
  argv[1] = argv[0];
  return fuse_main(argc - 1, argv + 1, &ops, NULL);
}
