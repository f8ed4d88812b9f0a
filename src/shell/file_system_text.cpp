/*
 * Words what the file system reading knows: the original file behind an entry, with its state in
 * brackets, or why no names are available. Times are shown in UTC, so the text does not depend on
 * the machine's time zone.
 */
#include "shell/file_system_text.h"

#include <chrono>
#include <cstdio>

#include "convert/untrusted_name.h"

namespace rozodo::shell {

namespace {

// "2026-11-02 10:14 UTC"
std::string MinuteText(std::int64_t secondsSince1970) {
  using namespace std::chrono;
  const sys_seconds when{seconds(secondsSince1970)};
  // floor rounds towards the past, which keeps the time of day non-negative before 1970: -60
  // seconds gives 1969-12-31 23:59, where truncation would pick 1970-01-01.
  const auto day = floor<days>(when);
  const year_month_day date{day};
  const hh_mm_ss clock{when - day};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld UTC", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(clock.hours().count()),
                static_cast<long>(clock.minutes().count()));
  return text;
}

}  // namespace

std::string FileOfEntryText(const fs::FsFile& file) {
  std::string text = "原文件：" + convert::PrintableName(file.path);
  std::string notes;
  if (file.deleted) notes = "已删除";
  // modified is optional; when it is unset and the file is not deleted, notes stays empty and no
  // brackets are written.
  if (file.modified)
    notes += (notes.empty() ? "" : "，") + ("修改于 " + MinuteText(*file.modified));
  if (!notes.empty()) text += "（" + notes + "）";
  return text;
}

std::string FileSystemProblemText(const fs::FsReading& reading) {
  switch (reading.problem) {
    case fs::FsProblem::kNone:
      return {};
    case fs::FsProblem::kNotInThisBuild:
      return "此版本不含文件系统信息：条目没有原文件名";
    case fs::FsProblem::kNotRecognised:
      return "未能识别卷上的文件系统：条目没有原文件名";
    case fs::FsProblem::kUnreadable:
      return "文件系统" + (reading.type.empty() ? std::string() : " " + reading.type) +
             " 无法读取（可能已损坏）：条目没有原文件名";
  }
  return {};
}

}  // namespace rozodo::shell
