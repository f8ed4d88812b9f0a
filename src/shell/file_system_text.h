#pragma once
// How the window tells what the volume's file system says of its entries (the tools menu's
// file-system items): the menu texts, the line beside an entry that names the file it starts in,
// and the status line when the file system gives no names.
#include <string>

#include "fs/file_map.h"
#include "fs/file_system.h"

namespace rozodo::shell {

// The tools menu's items: names from the file system, and the listing kept to free space.
inline constexpr char kFileSystemMenuText[] = "使用文件系统信息（原文件名、只扫描空闲空间）";
inline constexpr char kFreeSpaceOnlyMenuText[] = "只列出空闲空间中的压缩包";
// The status line while the file system is read, after the scan.
inline constexpr char kReadingFileSystemText[] = "正在读取文件系统……";

// "原文件：/文档/报告.zip（已删除，修改于 2026-11-02 10:14 UTC）"; control characters escaped.
std::string FileOfEntryText(const fs::FsFile& file);

// The status line when the volume's file system gives no names; "" when it does.
std::string FileSystemProblemText(const fs::FsReading& reading);

}  // namespace rozodo::shell
