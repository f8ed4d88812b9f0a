// The file system read through The Sleuth Kit. libtsk reads the volume through an image of our
// own (tsk_img_open_external) whose reads go through the device port, so it sees exactly the
// sectors the scan sees, whatever lies behind the volume.
#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/constants.h"
#include "disk/sector_reader.h"
#include "fs/file_system.h"

// libtsk's own allocation for an image record, which tsk_img_close's free pairs with; exported,
// but declared only in its internal headers.
extern "C" {
void* tsk_img_malloc(size_t len);
void tsk_img_free(void* img);
}

namespace rozodo::fs {

namespace {

// The image record libtsk is handed: its own part first, as tsk_img_open_external requires.
struct PortImage {
  TSK_IMG_INFO info;
  disk::DevicePort* port;
  char letter[2];
};

ssize_t ReadThroughPort(TSK_IMG_INFO* img, TSK_OFF_T offset, char* buf, size_t len) {
  auto* image = reinterpret_cast<PortImage*>(img);
  if (offset < 0 || offset >= img->size) return 0;
  len = static_cast<size_t>(std::min<TSK_OFF_T>(static_cast<TSK_OFF_T>(len), img->size - offset));
  // Whole sectors around the asked bytes, read in pieces a 32-bit count can hold.
  const std::int64_t first = offset / core::kSectorBytes;
  const std::int64_t skip = offset - first * core::kSectorBytes;
  const auto sectors = core::SectorExtent::OfBytes(offset, static_cast<std::int64_t>(len));
  if (sectors.count > (1 << 20)) return -1;  // libtsk asks for far less; refuse, do not truncate
  const disk::SectorRead read =
      disk::ReadVolumeSectorsReported(*image->port, std::string_view(image->letter, 1), first,
                                      static_cast<std::uint32_t>(sectors.byteCount()));
  if (read.outcome == disk::ReadOutcome::kNotOpened) return -1;
  std::memcpy(buf, read.bytes.data() + skip, len);
  return static_cast<ssize_t>(len);
}

void ClosePortImage(TSK_IMG_INFO* img) { tsk_img_free(img); }

void DescribePortImage(TSK_IMG_INFO* /*img*/, FILE* /*out*/) {}

std::string LastTskError() {
  const char* text = tsk_error_get();
  return text ? text : "";
}

// The walk's state: the map being filled and the file system's geometry for turning blocks
// into sectors.
struct Walk {
  TSK_FS_INFO* fs;
  FileMap map;
};

std::vector<core::SectorExtent> DataRuns(const TSK_FS_INFO& fs, const TSK_FS_ATTR& attr) {
  std::vector<core::SectorExtent> runs;
  if ((attr.flags & TSK_FS_ATTR_NONRES) == 0) return runs;  // held in the record itself
  for (const TSK_FS_ATTR_RUN* run = attr.nrd.run; run != nullptr; run = run->next) {
    if (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) continue;
    const auto byte =
        static_cast<std::int64_t>(fs.offset) + static_cast<std::int64_t>(run->addr) * fs.block_size;
    const auto bytes = static_cast<std::int64_t>(run->len) * fs.block_size;
    runs.push_back(core::SectorExtent::OfBytes(byte, bytes));
  }
  return runs;
}

TSK_WALK_RET_ENUM VisitFile(TSK_FS_FILE* file, const char* parent, void* state) {
  auto& walk = *static_cast<Walk*>(state);
  if (file->name == nullptr || file->meta == nullptr) return TSK_WALK_CONT;
  if (file->meta->type != TSK_FS_META_TYPE_REG) return TSK_WALK_CONT;
  const TSK_FS_ATTR* attr = tsk_fs_file_attr_get(file);
  if (attr == nullptr) {
    tsk_error_reset();  // a deleted file whose data cannot be placed: no runs, not a failure
    return TSK_WALK_CONT;
  }
  FsFile entry;
  entry.path = "/" + std::string(parent ? parent : "") + file->name->name;
  entry.deleted = (file->name->flags & TSK_FS_NAME_FLAG_UNALLOC) != 0 ||
                  (file->meta->flags & TSK_FS_META_FLAG_UNALLOC) != 0;
  if (file->meta->mtime > 0) entry.modified = static_cast<std::int64_t>(file->meta->mtime);
  walk.map.Add(std::move(entry), DataRuns(*walk.fs, *attr));
  return TSK_WALK_CONT;
}

}  // namespace

FsReading ReadFileSystem(disk::DevicePort& port, std::string_view driveLetter,
                         std::int64_t totalSectors) {
  FsReading reading;
  tsk_error_reset();
  auto* image = static_cast<PortImage*>(tsk_img_malloc(sizeof(PortImage)));
  if (image == nullptr) throw std::bad_alloc();
  image->port = &port;
  image->letter[0] = driveLetter.empty() ? '\0' : driveLetter.front();
  image->letter[1] = '\0';
  image->info.tag = TSK_IMG_INFO_TAG;
  TSK_IMG_INFO* img =
      tsk_img_open_external(image, static_cast<TSK_OFF_T>(totalSectors) * core::kSectorBytes,
                            static_cast<unsigned>(core::kSectorBytes), ReadThroughPort,
                            ClosePortImage, DescribePortImage);
  if (img == nullptr) {
    tsk_img_free(image);
    reading.problem = FsProblem::kNotRecognised;
    reading.detail = LastTskError();
    return reading;
  }
  TSK_FS_INFO* fs = tsk_fs_open_img(img, 0, TSK_FS_TYPE_DETECT);
  if (fs == nullptr) {
    reading.problem = FsProblem::kNotRecognised;
    reading.detail = LastTskError();
    tsk_img_close(img);
    return reading;
  }
  reading.type = tsk_fs_type_toname(fs->ftype);
  Walk walk{fs, {}};
  const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
      TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_RECURSE);
  if (tsk_fs_dir_walk(fs, fs->root_inum, flags, VisitFile, &walk) != 0) {
    reading.problem = FsProblem::kUnreadable;
    reading.detail = LastTskError();
  } else {
    walk.map.Finish();
    reading.map = std::move(walk.map);
  }
  tsk_fs_close(fs);
  tsk_img_close(img);
  return reading;
}

}  // namespace rozodo::fs
