// The command line's words on Windows: the system's own message text for its error codes and
// the advice that raw access needs administrator rights.
#include <gtest/gtest.h>
#include <windows.h>

#include "cli/error_words.h"

namespace rozodo::cli {
namespace {

using disk::DiskError;
using disk::DiskErrorKind;

TEST(ErrorWordsWindows, RawAccessNeedsAdministratorRights) {
  DiskError denied =
      disk::MakeDiskError(DiskErrorKind::kAccessDenied, "\\\\.\\C:", ERROR_ACCESS_DENIED);
  denied.rawDevice = true;
  EXPECT_EQ(DiskErrorText(denied),
            "permission denied: raw access to \\\\.\\C: needs administrator rights");
  denied.privileged = true;
  EXPECT_EQ(DiskErrorText(denied),
            "permission denied: raw access to \\\\.\\C: is refused even to an administrator here");
}

TEST(ErrorWordsWindows, SystemCodesReadAsTheSystemWordsThem) {
  // The system's own text, without its closing line break and full stop.
  const std::string text = SystemErrorText(ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find("system error"), std::string::npos) << text;
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.');

  DiskError read = disk::MakeDiskError(DiskErrorKind::kReadFailed, "\\\\.\\D:", ERROR_CRC);
  read.position = 4096;
  EXPECT_EQ(DiskErrorText(read),
            "read error on \\\\.\\D: at byte 4096: " + SystemErrorText(ERROR_CRC));
  // A code the system has no text for is still told, by its number.
  EXPECT_EQ(SystemErrorText(0x7FFF0001), "system error 2147418113");
}

}  // namespace
}  // namespace rozodo::cli
