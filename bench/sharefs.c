// sharefs: a FUSE file system over a backing directory that answers like a
// file server across a network, for the bench.
//
//   sharefs BACKING MOUNTPOINT [-o delay_us=N,flush_delay_us=N,casefold] [fuse options]
//
// delay_us        every request that reaches the file system waits N
//                 microseconds first: one round trip to the server.
// flush_delay_us  a flush (fsync/fdatasync) waits N microseconds in place of
//                 the backing disk's own flush: the round trip and the
//                 server's disk. Without it a flush is the backing file's
//                 fdatasync.
// casefold        names are found whatever their case, as on a Windows
//                 volume: they are kept in lower case in the backing
//                 directory. The drive then tells Wine so (the casefold
//                 attribute of its directories), and answers Wine's FAT
//                 short-name query with "no such entry", so that Wine does not
//                 read a whole directory to look a new name up.
//
// The kernel keeps names, names not found and attributes for 1 s, and is
// given the attributes with every directory listing, as a Windows share's
// client keeps what the server answered (its file information, directory
// and file-not-found caches last 10, 10 and 5 s by default; a listing
// carries each entry's times and size). Not longer: the kernel keeps each
// spelling of a name apart, so with casefold a change made under one
// spelling leaves another spelling's cached view stale until it expires
// (with 10 s, a check read the previous copy's time under the source's
// spelling after the engine had replaced it under its own).
// A listing is charged one round trip per 512 entries (a 64 KiB answer), not
// per kernel request of 4 KiB. The DOS attributes that Wine keeps in an
// extended attribute come with every answer of a share: reading them is not
// charged. The close is charged once, on the flush the kernel sends when a
// descriptor closes; the release after it is not.
//
// The control file "/.sharefs" (not stored, not listed): reading it gives one
// "name value" a line, the requests of each kind since the last "reset";
// writing "reset", "delay_us=N" or "flush_delay_us=N" sets them (the bench
// turns the delay off for its own housekeeping).
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <fuse.h>

#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <linux/fs.h>
#include <linux/msdos_fs.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#define CONTROL_PATH "/.sharefs"
#define LISTING_ENTRIES 512

enum op {
  OP_GETATTR, OP_READLINK, OP_MKNOD, OP_MKDIR, OP_UNLINK, OP_RMDIR, OP_SYMLINK, OP_RENAME, OP_LINK, OP_CHMOD,
  OP_CHOWN, OP_TRUNCATE, OP_OPEN, OP_CREATE, OP_READ, OP_WRITE, OP_STATFS, OP_CLOSE, OP_RELEASE, OP_FSYNC,
  OP_SETXATTR, OP_GETXATTR, OP_LISTXATTR, OP_REMOVEXATTR, OP_OPENDIR, OP_READDIR, OP_RELEASEDIR, OP_ACCESS,
  OP_UTIMENS, OP_FALLOCATE, OP_IOCTL, OP_COUNT
};
static const char *const op_names[OP_COUNT] = {
    "getattr", "readlink", "mknod", "mkdir", "unlink", "rmdir", "symlink", "rename", "link", "chmod",
    "chown", "truncate", "open", "create", "read", "write", "statfs", "close", "release", "fsync",
    "setxattr", "getxattr", "listxattr", "removexattr", "opendir", "readdir", "releasedir", "access",
    "utimens", "fallocate", "ioctl"};

static char backing[PATH_MAX];
static size_t backing_len;
static _Atomic uint64_t counts[OP_COUNT];
static _Atomic uint64_t written_bytes, listed_entries;
static _Atomic long delay_us, flush_delay_us = -1;
static int casefold;

struct options {
  long delay_us;
  long flush_delay_us;
  int casefold;
};
static struct options opts = {0, -1, 0};
#define OPT(t, p) {t, offsetof(struct options, p), 1}
static const struct fuse_opt option_spec[] = {OPT("delay_us=%ld", delay_us), OPT("flush_delay_us=%ld", flush_delay_us),
                                              OPT("casefold", casefold), FUSE_OPT_END};

static void wait_us(long us) {
  if (us <= 0) return;
  struct timespec t = {us / 1000000, (us % 1000000) * 1000};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

// One request of kind op: counted, and charged its round trip.
static void request(enum op op) {
  atomic_fetch_add(&counts[op], 1);
  wait_us(atomic_load(&delay_us));
}

// Counted only: what a share's answers carry anyway.
static void free_request(enum op op) { atomic_fetch_add(&counts[op], 1); }

static int is_control(const char *path) { return path && strcmp(path, CONTROL_PATH) == 0; }

static int full_path(const char *path, char *out) {
  if (snprintf(out, PATH_MAX, "%s%s", backing, path) >= PATH_MAX) return -ENAMETOOLONG;
  if (casefold)
    for (char *p = out + backing_len; *p; ++p)
      if ((unsigned char)*p < 0x80) *p = (char)tolower((unsigned char)*p);
  return 0;
}

#define PATH_OR_FAIL(path, p) \
  char p[PATH_MAX];           \
  do {                        \
    int r_ = full_path(path, p); \
    if (r_) return r_;        \
  } while (0)

static int control_text(char *out, size_t size) {
  size_t n = 0;
  for (int i = 0; i < OP_COUNT && n < size; ++i)
    n += (size_t)snprintf(out + n, size - n, "%s %llu\n", op_names[i], (unsigned long long)atomic_load(&counts[i]));
  if (n < size)
    n += (size_t)snprintf(out + n, size - n, "written_bytes %llu\nlisted_entries %llu\ndelay_us %ld\nflush_delay_us %ld\n",
                          (unsigned long long)atomic_load(&written_bytes),
                          (unsigned long long)atomic_load(&listed_entries), atomic_load(&delay_us),
                          atomic_load(&flush_delay_us));
  return n < size ? (int)n : (int)size;
}

static int control_write(const char *buf, size_t size) {
  char command[64];
  size_t n = size < sizeof command - 1 ? size : sizeof command - 1;
  memcpy(command, buf, n);
  command[n] = '\0';
  while (n > 0 && isspace((unsigned char)command[n - 1])) command[--n] = '\0';
  long v;
  if (strcmp(command, "reset") == 0) {
    for (int i = 0; i < OP_COUNT; ++i) atomic_store(&counts[i], 0);
    atomic_store(&written_bytes, 0);
    atomic_store(&listed_entries, 0);
  } else if (sscanf(command, "delay_us=%ld", &v) == 1) {
    atomic_store(&delay_us, v);
  } else if (sscanf(command, "flush_delay_us=%ld", &v) == 1) {
    atomic_store(&flush_delay_us, v);
  } else {
    return -EINVAL;
  }
  return (int)size;
}

// ---- Operations --------------------------------------------------------

static int sf_getattr(const char *path, struct stat *st, struct fuse_file_info *fi) {
  if (is_control(path)) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0666;
    st->st_nlink = 1;
    st->st_size = 4096;
    st->st_ino = 1;
    return 0;
  }
  request(OP_GETATTR);
  if (fi && fi->fh) return fstat((int)fi->fh, st) == 0 ? 0 : -errno;
  PATH_OR_FAIL(path, p);
  return lstat(p, st) == 0 ? 0 : -errno;
}

static int sf_readlink(const char *path, char *buf, size_t size) {
  request(OP_READLINK);
  PATH_OR_FAIL(path, p);
  ssize_t n = readlink(p, buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

static int sf_mknod(const char *path, mode_t mode, dev_t dev) {
  request(OP_MKNOD);
  PATH_OR_FAIL(path, p);
  return mknod(p, mode, dev) == 0 ? 0 : -errno;
}

static int sf_mkdir(const char *path, mode_t mode) {
  request(OP_MKDIR);
  PATH_OR_FAIL(path, p);
  return mkdir(p, mode) == 0 ? 0 : -errno;
}

static int sf_unlink(const char *path) {
  if (is_control(path)) return -EPERM;
  request(OP_UNLINK);
  PATH_OR_FAIL(path, p);
  return unlink(p) == 0 ? 0 : -errno;
}

static int sf_rmdir(const char *path) {
  request(OP_RMDIR);
  PATH_OR_FAIL(path, p);
  return rmdir(p) == 0 ? 0 : -errno;
}

static int sf_symlink(const char *target, const char *path) {
  request(OP_SYMLINK);
  PATH_OR_FAIL(path, p);
  return symlink(target, p) == 0 ? 0 : -errno;
}

static int sf_rename(const char *from, const char *to, unsigned int flags) {
  if (is_control(from) || is_control(to)) return -EPERM;
  request(OP_RENAME);
  PATH_OR_FAIL(from, f);
  PATH_OR_FAIL(to, t);
  return syscall(SYS_renameat2, AT_FDCWD, f, AT_FDCWD, t, flags) == 0 ? 0 : -errno;
}

static int sf_link(const char *from, const char *to) {
  request(OP_LINK);
  PATH_OR_FAIL(from, f);
  PATH_OR_FAIL(to, t);
  return link(f, t) == 0 ? 0 : -errno;
}

static int sf_chmod(const char *path, mode_t mode, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  request(OP_CHMOD);
  if (fi && fi->fh) return fchmod((int)fi->fh, mode) == 0 ? 0 : -errno;
  PATH_OR_FAIL(path, p);
  return chmod(p, mode) == 0 ? 0 : -errno;
}

static int sf_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  request(OP_CHOWN);
  if (fi && fi->fh) return fchown((int)fi->fh, uid, gid) == 0 ? 0 : -errno;
  PATH_OR_FAIL(path, p);
  return lchown(p, uid, gid) == 0 ? 0 : -errno;
}

static int sf_truncate(const char *path, off_t size, struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  request(OP_TRUNCATE);
  if (fi && fi->fh) return ftruncate((int)fi->fh, size) == 0 ? 0 : -errno;
  PATH_OR_FAIL(path, p);
  return truncate(p, size) == 0 ? 0 : -errno;
}

static int sf_open(const char *path, struct fuse_file_info *fi) {
  if (is_control(path)) {
    fi->fh = 0;
    fi->direct_io = 1;
    return 0;
  }
  request(OP_OPEN);
  PATH_OR_FAIL(path, p);
  int fd = open(p, fi->flags);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int sf_create(const char *path, mode_t mode, struct fuse_file_info *fi) {
  if (is_control(path)) return -EEXIST;
  request(OP_CREATE);
  PATH_OR_FAIL(path, p);
  int fd = open(p, fi->flags | O_CREAT, mode);
  if (fd < 0) return -errno;
  fi->fh = (uint64_t)fd;
  return 0;
}

static int sf_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  if (is_control(path)) {
    char text[2048];
    int len = control_text(text, sizeof text);
    if (off >= len) return 0;
    if (size > (size_t)(len - off)) size = (size_t)(len - off);
    memcpy(buf, text + off, size);
    return (int)size;
  }
  request(OP_READ);
  ssize_t n = pread((int)fi->fh, buf, size, off);
  return n < 0 ? -errno : (int)n;
}

static int sf_write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *fi) {
  if (is_control(path)) return control_write(buf, size);
  request(OP_WRITE);
  ssize_t n = pwrite((int)fi->fh, buf, size, off);
  if (n < 0) return -errno;
  atomic_fetch_add(&written_bytes, (uint64_t)n);
  return (int)n;
}

static int sf_statfs(const char *path, struct statvfs *st) {
  (void)path;
  request(OP_STATFS);
  return statvfs(backing, st) == 0 ? 0 : -errno;
}

static int sf_flush(const char *path, struct fuse_file_info *fi) {
  if (is_control(path) || !fi->fh) return 0;
  request(OP_CLOSE);
  return 0;
}

static int sf_release(const char *path, struct fuse_file_info *fi) {
  if (is_control(path) || !fi->fh) return 0;
  free_request(OP_RELEASE);
  close((int)fi->fh);
  return 0;
}

static int sf_fsync(const char *path, int datasync, struct fuse_file_info *fi) {
  (void)datasync;
  if (is_control(path) || !fi->fh) return 0;
  atomic_fetch_add(&counts[OP_FSYNC], 1);
  long server = atomic_load(&flush_delay_us);
  if (server >= 0) {
    wait_us(server);
    return 0;
  }
  wait_us(atomic_load(&delay_us));
  return fdatasync((int)fi->fh) == 0 ? 0 : -errno;
}

static int sf_setxattr(const char *path, const char *name, const char *value, size_t size, int flags) {
  if (is_control(path)) return -ENOTSUP;
  request(OP_SETXATTR);
  PATH_OR_FAIL(path, p);
  return lsetxattr(p, name, value, size, flags) == 0 ? 0 : -errno;
}

static int sf_getxattr(const char *path, const char *name, char *value, size_t size) {
  if (is_control(path)) return -ENODATA;
  free_request(OP_GETXATTR);
  PATH_OR_FAIL(path, p);
  ssize_t n = lgetxattr(p, name, value, size);
  return n < 0 ? -errno : (int)n;
}

static int sf_listxattr(const char *path, char *list, size_t size) {
  if (is_control(path)) return 0;
  free_request(OP_LISTXATTR);
  PATH_OR_FAIL(path, p);
  ssize_t n = llistxattr(p, list, size);
  return n < 0 ? -errno : (int)n;
}

static int sf_removexattr(const char *path, const char *name) {
  if (is_control(path)) return -ENODATA;
  request(OP_REMOVEXATTR);
  PATH_OR_FAIL(path, p);
  return lremovexattr(p, name) == 0 ? 0 : -errno;
}

// One open directory: its stream, the entries given so far (a listing is
// charged per answer of LISTING_ENTRIES) and the short-name queries asked.
struct dir_handle {
  DIR *dir;
  uint64_t given;
  int short_name_queries;
  pid_t opener;
  int flags;
};

static int sf_opendir(const char *path, struct fuse_file_info *fi) {
  request(OP_OPENDIR);
  PATH_OR_FAIL(path, p);
  struct dir_handle *h = calloc(1, sizeof *h);
  if (!h) return -ENOMEM;
  h->dir = opendir(p);
  if (!h->dir) {
    int e = errno;
    free(h);
    return -e;
  }
  h->opener = fuse_get_context()->pid;
  h->flags = fi->flags;
  fi->fh = (uint64_t)(uintptr_t)h;
  return 0;
}

static int sf_readdir(const char *path, void *buf, fuse_fill_dir_t filler, off_t off, struct fuse_file_info *fi,
                      enum fuse_readdir_flags flags) {
  (void)path;
  struct dir_handle *h = (struct dir_handle *)(uintptr_t)fi->fh;
  if (off == 0 || h->given % LISTING_ENTRIES == 0) request(OP_READDIR);
  else free_request(OP_READDIR);
  if (off == 0) rewinddir(h->dir);
  else seekdir(h->dir, off);
  int plus = (flags & FUSE_READDIR_PLUS) != 0;
  struct dirent *de;
  while ((de = readdir(h->dir)) != NULL) {
    struct stat st;
    memset(&st, 0, sizeof st);
    enum fuse_fill_dir_flags fill = 0;
    if (plus && fstatat(dirfd(h->dir), de->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      fill = FUSE_FILL_DIR_PLUS;
    } else {
      st.st_ino = de->d_ino;
      st.st_mode = (mode_t)de->d_type << 12;
    }
    if (filler(buf, de->d_name, &st, telldir(h->dir), fill)) break;
    ++h->given;
    atomic_fetch_add(&listed_entries, 1);
  }
  return 0;
}

static int sf_releasedir(const char *path, struct fuse_file_info *fi) {
  (void)path;
  free_request(OP_RELEASEDIR);
  struct dir_handle *h = (struct dir_handle *)(uintptr_t)fi->fh;
  closedir(h->dir);
  free(h);
  return 0;
}

static int sf_access(const char *path, int mask) {
  if (is_control(path)) return 0;
  request(OP_ACCESS);
  PATH_OR_FAIL(path, p);
  return access(p, mask) == 0 ? 0 : -errno;
}

static int sf_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi) {
  if (is_control(path)) return 0;
  request(OP_UTIMENS);
  if (fi && fi->fh) return futimens((int)fi->fh, tv) == 0 ? 0 : -errno;
  PATH_OR_FAIL(path, p);
  return utimensat(AT_FDCWD, p, tv, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -errno;
}

static int sf_fallocate(const char *path, int mode, off_t off, off_t len, struct fuse_file_info *fi) {
  (void)path;
  request(OP_FALLOCATE);
  if (!fi || !fi->fh) return -EOPNOTSUPP;
  return fallocate((int)fi->fh, mode, off, len) == 0 ? 0 : -errno;
}

// Wine's questions about a directory's names. With casefold, the casefold
// attribute tells it that the file system finds a name in any case. Its
// short-name query (the FAT driver's READDIR_BOTH) comes in two kinds:
// - a look-up of a name not found as given: the thread that asks opened the
//   directory itself, with O_DIRECTORY, just before. It gets the directory's
//   first entry and then a refusal, which Wine reads as "no entry has that
//   short name": true here, where names have no short aliases and the name
//   was already looked up in any case;
// - a listing, on a directory the Wine server opened: refused as a file
//   system without FAT short names refuses it, so Wine lists the directory.
// Both are answered here, not by the server: a Windows client never asks.
static int sf_ioctl(const char *path, unsigned int cmd, void *arg, struct fuse_file_info *fi, unsigned int flags,
                    void *data) {
  (void)path;
  (void)arg;
  free_request(OP_IOCTL);
  if (!casefold) return -ENOTTY;
  if (cmd == FS_IOC_GETFLAGS) {
    unsigned int f = FS_CASEFOLD_FL;
    memcpy(data, &f, sizeof f);
    return 0;
  }
  if (cmd == VFAT_IOCTL_READDIR_BOTH && (flags & FUSE_IOCTL_DIR)) {
    struct dir_handle *h = (struct dir_handle *)(uintptr_t)fi->fh;
    if (!(h->flags & O_DIRECTORY) || h->opener != fuse_get_context()->pid) return -ENOTTY;
    if (h->short_name_queries++ > 0) return -ENOENT;
    struct __fat_dirent answer[2];
    memset(answer, 0, sizeof answer);
    answer[0].d_reclen = 1;
    answer[0].d_name[0] = '.';
    memcpy(data, answer, sizeof answer);
    return 1;
  }
  return -ENOTTY;
}

static void *sf_init(struct fuse_conn_info *conn, struct fuse_config *cfg) {
  // Every listing carries its entries' attributes, whatever the kernel
  // guessed from the last ones.
  conn->want &= ~FUSE_CAP_READDIRPLUS_AUTO;
  cfg->entry_timeout = 1.0;
  cfg->attr_timeout = 1.0;
  cfg->negative_timeout = 1.0;
  cfg->use_ino = 1;
  cfg->nullpath_ok = 0;
  cfg->hard_remove = 1;
  return NULL;
}

static const struct fuse_operations ops = {
    .getattr = sf_getattr,
    .readlink = sf_readlink,
    .mknod = sf_mknod,
    .mkdir = sf_mkdir,
    .unlink = sf_unlink,
    .rmdir = sf_rmdir,
    .symlink = sf_symlink,
    .rename = sf_rename,
    .link = sf_link,
    .chmod = sf_chmod,
    .chown = sf_chown,
    .truncate = sf_truncate,
    .open = sf_open,
    .create = sf_create,
    .read = sf_read,
    .write = sf_write,
    .statfs = sf_statfs,
    .flush = sf_flush,
    .release = sf_release,
    .fsync = sf_fsync,
    .setxattr = sf_setxattr,
    .getxattr = sf_getxattr,
    .listxattr = sf_listxattr,
    .removexattr = sf_removexattr,
    .opendir = sf_opendir,
    .readdir = sf_readdir,
    .releasedir = sf_releasedir,
    .access = sf_access,
    .utimens = sf_utimens,
    .fallocate = sf_fallocate,
    .ioctl = sf_ioctl,
    .init = sf_init,
};

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s BACKING MOUNTPOINT [-o delay_us=N,flush_delay_us=N,casefold] [fuse options]\n",
            argv[0]);
    return 2;
  }
  if (!realpath(argv[1], backing)) {
    perror(argv[1]);
    return 2;
  }
  if (strcmp(backing, "/") == 0) backing[0] = '\0';
  backing_len = strlen(backing);
  struct rlimit files;
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  // A round trip of a millisecond must not become one of 1.05 ms.
  prctl(PR_SET_TIMERSLACK, 1UL);
  argv[1] = argv[0];
  struct fuse_args args = FUSE_ARGS_INIT(argc - 1, argv + 1);
  if (fuse_opt_parse(&args, &opts, option_spec, NULL) != 0) return 2;
  atomic_store(&delay_us, opts.delay_us);
  atomic_store(&flush_delay_us, opts.flush_delay_us);
  casefold = opts.casefold;
  int r = fuse_main(args.argc, args.argv, &ops, NULL);
  fuse_opt_free_args(&args);
  return r;
}
