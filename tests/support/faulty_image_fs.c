/* A disk image served through FUSE that behaves like a failing, slow disk.

   faulty_image_fs MOUNTPOINT --image=PATH [--name=NAME] [--bad=FIRST-LAST]...
                   [--rate=BYTES_PER_SECOND] [--latency=MICROSECONDS]
                   [--error-latency=MICROSECONDS] [--stats=PATH] [FUSE options, e.g. -f -s]

   The mount holds one read-only file, NAME (default disk.img), with the bytes of the image at
   PATH. Sectors are 512 bytes. A read that starts on a sector of a --bad range (FIRST and LAST
   included, any number of ranges) fails with EIO; one that reaches such a sector later delivers
   the bytes before it, a short read, as a disk does. Every file is opened with direct_io, so
   each read of a program reaches this process uncached and unmerged.

   --rate holds every read back to that many bytes per second (30000000 is about USB 2), and
   --latency adds a fixed wait to every read; --error-latency is the wait of a failing read
   instead (a real disk spends seconds on one). --stats names a file that receives, at
   unmount, "reads R\nfailed F\nbytes B\n": the read requests of the image, those answered with
   EIO, and the bytes delivered.

   Run it with -f (foreground) and -s (one thread, so reads are served in order and the rate
   holds); unmount with fusermount3 -u MOUNTPOINT. */
#define FUSE_USE_VERSION 35

#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <inttypes.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#define SECTOR_BYTES 512u
#define MAX_BAD_RANGES 256

struct bad_range {
  uint64_t first;
  uint64_t last;
};

static struct options {
  const char* image;
  const char* name;
  const char* stats;
  unsigned long rate;
  unsigned long latency;
  unsigned long error_latency;
} options;

static struct bad_range bad[MAX_BAD_RANGES];
static size_t bad_count;
static int image_fd = -1;
static uint64_t image_size;
static char image_path[512];
static uint64_t stat_reads, stat_failed, stat_bytes;

enum { KEY_BAD };

#define OPTION(t, p) \
  { t, offsetof(struct options, p), 1 }
static const struct fuse_opt option_spec[] = {
    OPTION("--image=%s", image),      OPTION("--name=%s", name),
    OPTION("--stats=%s", stats),      OPTION("--rate=%lu", rate),
    OPTION("--latency=%lu", latency), OPTION("--error-latency=%lu", error_latency),
    FUSE_OPT_KEY("--bad=", KEY_BAD),  FUSE_OPT_END,
};

static int add_bad_range(const char* text) {
  uint64_t first = 0, last = 0;
  char tail = 0;
  if (bad_count == MAX_BAD_RANGES) return -1;
  if (sscanf(text, "%" SCNu64 "-%" SCNu64 "%c", &first, &last, &tail) != 2 || last < first)
    return -1;
  bad[bad_count].first = first;
  bad[bad_count].last = last;
  ++bad_count;
  return 0;
}

static int option_proc(void* data, const char* arg, int key, struct fuse_args* outargs) {
  (void)data;
  (void)outargs;
  if (key == KEY_BAD) {
    if (add_bad_range(arg + strlen("--bad=")) != 0) {
      fprintf(stderr, "faulty_image_fs: bad range must be FIRST-LAST: %s\n", arg);
      return -1;
    }
    return 0;
  }
  return 1; /* everything else goes to FUSE */
}

static void wait_microseconds(uint64_t microseconds) {
  struct timespec left;
  left.tv_sec = (time_t)(microseconds / 1000000u);
  left.tv_nsec = (long)(microseconds % 1000000u) * 1000;
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

/* The first bad sector among [first, last], or UINT64_MAX when none is. */
static uint64_t first_bad_sector(uint64_t first, uint64_t last) {
  uint64_t found = UINT64_MAX;
  for (size_t i = 0; i < bad_count; ++i) {
    if (bad[i].first <= last && bad[i].last >= first) {
      const uint64_t hit = bad[i].first > first ? bad[i].first : first;
      if (hit < found) found = hit;
    }
  }
  return found;
}

static void* fs_init(struct fuse_conn_info* conn, struct fuse_config* cfg) {
  /* One request after the other, in the program's order, as a disk sees them. */
  conn->want &= ~FUSE_CAP_ASYNC_DIO;
  conn->want &= ~FUSE_CAP_ASYNC_READ;
  cfg->direct_io = 1;
  cfg->kernel_cache = 0;
  return NULL;
}

static void fs_destroy(void* private_data) {
  (void)private_data;
  if (options.stats) {
    FILE* out = fopen(options.stats, "w");
    if (out) {
      fprintf(out, "reads %" PRIu64 "\nfailed %" PRIu64 "\nbytes %" PRIu64 "\n", stat_reads,
              stat_failed, stat_bytes);
      fclose(out);
    }
  }
}

static int fs_getattr(const char* path, struct stat* st, struct fuse_file_info* fi) {
  (void)fi;
  memset(st, 0, sizeof *st);
  if (strcmp(path, "/") == 0) {
    st->st_mode = S_IFDIR | 0555;
    st->st_nlink = 2;
    return 0;
  }
  if (strcmp(path, image_path) == 0) {
    st->st_mode = S_IFREG | 0444;
    st->st_nlink = 1;
    st->st_size = (off_t)image_size;
    return 0;
  }
  return -ENOENT;
}

static int fs_readdir(const char* path, void* buf, fuse_fill_dir_t fill, off_t offset,
                      struct fuse_file_info* fi, enum fuse_readdir_flags flags) {
  (void)offset;
  (void)fi;
  (void)flags;
  if (strcmp(path, "/") != 0) return -ENOENT;
  fill(buf, ".", NULL, 0, 0);
  fill(buf, "..", NULL, 0, 0);
  fill(buf, image_path + 1, NULL, 0, 0);
  return 0;
}

static int fs_open(const char* path, struct fuse_file_info* fi) {
  if (strcmp(path, image_path) != 0) return -ENOENT;
  if ((fi->flags & O_ACCMODE) != O_RDONLY) return -EROFS;
  fi->direct_io = 1;
  fi->keep_cache = 0;
  return 0;
}

static int fs_read(const char* path, char* buf, size_t size, off_t offset,
                   struct fuse_file_info* fi) {
  (void)fi;
  if (strcmp(path, image_path) != 0) return -ENOENT;
  ++stat_reads;
  const uint64_t start = (uint64_t)offset;
  if (start >= image_size || size == 0) return 0;
  if (size > image_size - start) size = (size_t)(image_size - start);

  const uint64_t bad_sector =
      first_bad_sector(start / SECTOR_BYTES, (start + size - 1) / SECTOR_BYTES);
  if (bad_sector != UINT64_MAX) {
    const uint64_t bad_byte = bad_sector * SECTOR_BYTES;
    if (bad_byte <= start) {
      ++stat_failed;
      wait_microseconds(options.error_latency ? options.error_latency : options.latency);
      return -EIO;
    }
    size = (size_t)(bad_byte - start);
  }

  uint64_t wait = options.latency;
  if (options.rate) wait += (uint64_t)size * 1000000u / options.rate;
  if (wait) wait_microseconds(wait);

  size_t done = 0;
  while (done < size) {
    const ssize_t n = pread(image_fd, buf + done, size - done, (off_t)(start + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return done ? (int)done : -errno;
    if (n == 0) break;
    done += (size_t)n;
  }
  stat_bytes += done;
  return (int)done;
}

static const struct fuse_operations operations = {
    .getattr = fs_getattr,
    .open = fs_open,
    .read = fs_read,
    .readdir = fs_readdir,
    .init = fs_init,
    .destroy = fs_destroy,
};

int main(int argc, char* argv[]) {
  struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
  options.name = "disk.img";
  if (fuse_opt_parse(&args, &options, option_spec, option_proc) != 0) return 2;
  if (!options.image) {
    fprintf(stderr, "faulty_image_fs: --image=PATH is required\n");
    return 2;
  }
  if (strchr(options.name, '/') || strlen(options.name) + 2 > sizeof image_path) {
    fprintf(stderr, "faulty_image_fs: --name must be a plain file name\n");
    return 2;
  }
  snprintf(image_path, sizeof image_path, "/%s", options.name);
  image_fd = open(options.image, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (image_fd < 0 || fstat(image_fd, &st) != 0) {
    fprintf(stderr, "faulty_image_fs: cannot open %s: %s\n", options.image, strerror(errno));
    return 2;
  }
  image_size = (uint64_t)st.st_size;
  const int status = fuse_main(args.argc, args.argv, &operations, NULL);
  fuse_opt_free_args(&args);
  close(image_fd);
  return status;
}
