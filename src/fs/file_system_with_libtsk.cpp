// The file system read through The Sleuth Kit. libtsk reads the volume through an image of our
// own (tsk_img_open_external) whose reads go through the device port, so it sees exactly the
// sectors the scan sees, whatever lies behind the volume.
#include <tsk/libtsk.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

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

// The walk's state across every file system of the volume: the map being filled, the file
// system being walked (its geometry turns blocks into sectors), the entries visited so far, and
// whether files were left out (a bound met, a walk that failed part way).
struct Walk {
  TSK_FS_INFO* fs = nullptr;
  std::int64_t volumeBytes = 0;
  FileMap map;
  std::int64_t visited = 0;
  bool leftOut = false;

  // Past the entries' bound, or the map holds no more runs (it says so itself): nothing more
  // would be kept, so no more is walked.
  bool exhausted() const { return visited >= kMaxWalkEntries || !map.complete(); }
};

// The data runs of a non-resident attribute as volume sectors: fs->offset is where the file
// system starts on the volume (a partition's offset), so the sectors are the volume's own. Runs
// that would lie past the volume's end (a damaged or crafted run list) are dropped: no entry
// starts there, and their arithmetic could overflow.
std::vector<core::SectorExtent> DataRuns(Walk& walk, const TSK_FS_ATTR& attr) {
  std::vector<core::SectorExtent> runs;
  if ((attr.flags & TSK_FS_ATTR_NONRES) == 0) return runs;  // held in the record itself
  const TSK_FS_INFO& fs = *walk.fs;
  const auto blockSize = static_cast<std::int64_t>(fs.block_size);
  if (blockSize <= 0) return runs;
  const std::int64_t blocksOnVolume = (walk.volumeBytes - fs.offset) / blockSize;
  if (blocksOnVolume <= 0) return runs;
  for (const TSK_FS_ATTR_RUN* run = attr.nrd.run; run != nullptr; run = run->next) {
    if (run->flags & (TSK_FS_ATTR_RUN_FLAG_FILLER | TSK_FS_ATTR_RUN_FLAG_SPARSE)) continue;
    if (run->addr >= static_cast<TSK_DADDR_T>(blocksOnVolume) ||
        run->len > static_cast<TSK_DADDR_T>(blocksOnVolume) - run->addr)
      continue;
    if (runs.size() >= kMaxFileRuns) {
      walk.leftOut = true;
      break;
    }
    const std::int64_t byte = fs.offset + static_cast<std::int64_t>(run->addr) * blockSize;
    const std::int64_t bytes = static_cast<std::int64_t>(run->len) * blockSize;
    runs.push_back(core::SectorExtent::OfBytes(byte, bytes));
  }
  return runs;
}

TSK_WALK_RET_ENUM VisitFile(TSK_FS_FILE* file, const char* parent, void* state) {
  auto& walk = *static_cast<Walk*>(state);
  // libtsk's walk has no bound of its own: a crafted folder tree could keep it going for hours.
  if (++walk.visited > kMaxWalkEntries) {
    walk.leftOut = true;
    return TSK_WALK_STOP;
  }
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
  if (file->meta->size > 0) entry.size = static_cast<std::uint64_t>(file->meta->size);
  walk.map.Add(std::move(entry), DataRuns(walk, *attr));
  if (!walk.exhausted()) return TSK_WALK_CONT;
  walk.leftOut = true;
  return TSK_WALK_STOP;
}

// What opening and walking the file systems found, for the reading's type and problem.
struct Found {
  std::vector<std::string> types;  // of each file system recognised, in order
  int walked = 0;                  // of those, how many were walked to the end or the bound
  std::string detail;              // libtsk's words on the last failure
};

// Opens the file system starting `offset` bytes into the volume and walks it into `walk`;
// nothing when none is recognised there.
void ReadFileSystemAt(TSK_IMG_INFO* img, TSK_OFF_T offset, Walk& walk, Found& found) {
  tsk_error_reset();
  TSK_FS_INFO* fs = tsk_fs_open_img(img, offset, TSK_FS_TYPE_DETECT);
  if (fs == nullptr) {
    found.detail = LastTskError();
    tsk_error_reset();
    return;
  }
  found.types.emplace_back(tsk_fs_type_toname(fs->ftype));
  walk.fs = fs;
  const auto flags = static_cast<TSK_FS_DIR_WALK_FLAG_ENUM>(
      TSK_FS_DIR_WALK_FLAG_ALLOC | TSK_FS_DIR_WALK_FLAG_UNALLOC | TSK_FS_DIR_WALK_FLAG_RECURSE);
  if (tsk_fs_dir_walk(fs, fs->root_inum, flags, VisitFile, &walk) != 0) {
    found.detail = LastTskError();
    tsk_error_reset();
    walk.leftOut = true;  // what was walked before the failure stays
  } else {
    ++found.walked;
  }
  walk.fs = nullptr;
  tsk_fs_close(fs);
}

// The partition table's name as users know it: libtsk calls the MBR "dos".
std::string TableName(TSK_VS_TYPE_ENUM type) {
  if (type == TSK_VS_TYPE_DOS) return "mbr";
  const char* name = tsk_vs_type_toname(type);
  return name ? name : "partitions";
}

// Reads the file system of each allocated partition of the table on the volume, when there is
// one; the table's name, or nothing when the volume has no table libtsk knows.
std::optional<std::string> ReadPartitions(TSK_IMG_INFO* img, Walk& walk, Found& found) {
  tsk_error_reset();
  // GPT first: a GPT disk also carries a protective MBR, and libtsk's detection, finding both,
  // drops the MBR reading without freeing all of it (libtsk 4.11).
  TSK_VS_INFO* vs = tsk_vs_open(img, 0, TSK_VS_TYPE_GPT);
  if (vs == nullptr) {
    tsk_error_reset();
    vs = tsk_vs_open(img, 0, TSK_VS_TYPE_DETECT);
  }
  if (vs == nullptr || vs->block_size == 0) {
    if (vs != nullptr) tsk_vs_close(vs);
    tsk_error_reset();
    return std::nullopt;
  }
  const std::string table = TableName(vs->vstype);
  std::vector<TSK_OFF_T> opened;
  int tried = 0;
  for (const TSK_VS_PART_INFO* part = vs->part_list; part != nullptr && !walk.exhausted();
       part = part->next) {
    if ((part->flags & TSK_VS_PART_FLAG_ALLOC) == 0) continue;
    if (++tried > kMaxPartitions) {
      walk.leftOut = true;
      break;
    }
    // Sectors of the table's own size; a start past the volume's end is a damaged entry.
    // (The table was looked for at the volume's first byte, so its own offset is 0.)
    if (part->start >= static_cast<TSK_DADDR_T>(walk.volumeBytes / vs->block_size)) continue;
    const TSK_OFF_T offset =
        static_cast<TSK_OFF_T>(part->start) * static_cast<TSK_OFF_T>(vs->block_size);
    // Entries naming the same start (crafted, or an extended partition's own) would only walk
    // the same file system again.
    if (std::find(opened.begin(), opened.end(), offset) != opened.end()) continue;
    opened.push_back(offset);
    ReadFileSystemAt(img, offset, walk, found);
  }
  tsk_vs_close(vs);
  return table;
}

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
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
  const auto volumeBytes = static_cast<TSK_OFF_T>(totalSectors) * core::kSectorBytes;
  TSK_IMG_INFO* img =
      tsk_img_open_external(image, volumeBytes, static_cast<unsigned>(core::kSectorBytes),
                            ReadThroughPort, ClosePortImage, DescribePortImage);
  if (img == nullptr) {
    tsk_img_free(image);
    reading.problem = FsProblem::kNotRecognised;
    reading.detail = LastTskError();
    return reading;
  }
  Walk walk;
  walk.volumeBytes = volumeBytes;
  Found found;
  std::optional<std::string> table = ReadPartitions(img, walk, found);
  // No table, or none of its partitions holds a file system libtsk knows: the volume itself
  // may be one (a partition's own device, or a file-system image).
  if (found.types.empty()) {
    table.reset();
    ReadFileSystemAt(img, 0, walk, found);
  }
  tsk_img_close(img);
  if (found.types.empty()) {
    reading.problem = FsProblem::kNotRecognised;
    reading.detail = found.detail;
    return reading;
  }
  reading.type = table ? *table + ": " + Joined(found.types) : found.types.front();
  // One file system walked is names to show; an incomplete map says what is missing.
  if (found.walked == 0) {
    reading.problem = FsProblem::kUnreadable;
    reading.detail = found.detail;
    return reading;
  }
  if (walk.leftOut) walk.map.MarkIncomplete();
  walk.map.Finish();
  reading.map = std::move(walk.map);
  return reading;
}

std::optional<std::string> FileSystemLibraryVersion() { return std::string(tsk_version_get_str()); }

}  // namespace rozodo::fs
