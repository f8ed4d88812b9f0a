// The window's Chinese words for failures.
#include "shell/error_words.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace rozodo::shell {
namespace {

using disk::DiskErrorKind;

TEST(ErrorWords, DiskErrorsInChinese) {
  // For a raw device, refused access becomes advice to get administrator or root rights. Once the
  // process has them that advice is useless, so the privileged flag switches to a text saying the
  // system refused anyway.
  disk::DiskError raw = disk::MakeDiskError(DiskErrorKind::kAccessDenied, "/dev/sdb1", EACCES);
  raw.rawDevice = true;
  EXPECT_EQ(DiskErrorText(raw), "直接读取 /dev/sdb1 需要管理员或 root 权限");
  raw.privileged = true;
  EXPECT_EQ(DiskErrorText(raw), "系统拒绝直接读取 /dev/sdb1（即使以管理员或 root 身份）");
  EXPECT_EQ(DiskErrorText(disk::MakeDiskError(DiskErrorKind::kNoSuchVolume, "Q:")),
            "没有这个卷：Q:");
  disk::DiskError read = disk::MakeDiskError(DiskErrorKind::kReadFailed, "d.img", EIO);
  // The position is set separately because MakeDiskError is not given one here; the text reports
  // it in bytes, not sectors.
  read.position = 512;
  EXPECT_EQ(DiskErrorText(read), "d.img 在字节 512 处读取失败（输入/输出错误）");
  // No English system text is glued in: an unusual code is given by number.
  EXPECT_EQ(DiskErrorText(disk::MakeDiskError(DiskErrorKind::kOther, "x", EPROTO)),
            "无法打开 x（系统错误 " + std::to_string(EPROTO) + "）");
}

TEST(ErrorWords, ImageFormatErrorsInChinese) {
  disk::DiskError corrupt = disk::MakeDiskError(DiskErrorKind::kCorruptImage, "d.E01");
  // The detail goes into the brackets untranslated, so English can appear there.
  corrupt.detail = "missing file";
  EXPECT_EQ(DiskErrorText(corrupt), "映像已损坏：d.E01（missing file）");
  disk::DiskError checksum = disk::MakeDiskError(DiskErrorKind::kChecksumMismatch, "d.E01");
  checksum.position = 32768;
  EXPECT_EQ(DiskErrorText(checksum), "映像已损坏：d.E01 在字节 32768 处的数据与其存储的校验和不符");
  EXPECT_EQ(DiskErrorText(disk::MakeDiskError(DiskErrorKind::kMissingSegment, "d.002")),
            "映像缺少分段文件：d.002");
  disk::DiskError notBuiltIn = disk::MakeDiskError(DiskErrorKind::kFormatNotBuiltIn, "d.E01");
  // Here the detail is the format's short name, which the text places after the format's Chinese
  // description.
  notBuiltIn.detail = "E01";
  EXPECT_EQ(DiskErrorText(notBuiltIn),
            "d.E01 是 EnCase 证据文件（E01）映像，本版本未包含读取它所需的库");
}

TEST(ErrorWords, SaveProblemsInChinese) {
  using carve::SaveProblemKind;
  // The system code supplies the reason in brackets; with code 0, as in the next case, there are
  // no brackets.
  EXPECT_EQ(SaveProblemText({SaveProblemKind::kCannotWrite, ENOSPC, {}}),
            "写入失败（磁盘空间不足）");
  EXPECT_EQ(SaveProblemText({SaveProblemKind::kNameIsDirectory, 0, {}}), "已有同名目录");
  // The save problem has no code of its own; the reason comes from the disk error inside it,
  // appended after the colon.
  EXPECT_EQ(SaveProblemText({SaveProblemKind::kVolumeNotOpened, 0,
                             disk::MakeDiskError(DiskErrorKind::kNotFound, "d.img", ENOENT)}),
            "无法打开卷：找不到文件或设备：d.img");
}

}  // namespace
}  // namespace rozodo::shell
