#include "shell/error_words.h"

namespace rozodo::shell {

namespace {

// Three cases: an ordinary file names just the path; a raw device refused to a privileged process
// says that the role did not help; otherwise the sentence names the role that is needed.
std::string AccessDeniedText(const disk::DiskError& error) {
  if (!error.rawDevice) return "没有读取权限：" + error.subject;
  std::string words =
      error.privileged
          ? "系统拒绝直接读取 " + error.subject + "（即使以" + PrivilegedRoleText() + "身份）"
          : "直接读取 " + error.subject + " 需要" + PrivilegedRoleText() + "权限";
  // Appended for raw devices only, and it adds nothing for code 0.
  return words + SystemReasonText(error.systemCode);
}

std::string FormatName(const std::string& format) {
  return format == "E01" ? "EnCase 证据文件（E01）" : format;
}

}  // namespace

std::string DiskErrorText(const disk::DiskError& error) {
  using disk::DiskErrorKind;
  const std::string& what = error.subject;
  // There is no default label, so a compiler that checks enum switches can point out a kind added
  // without a sentence.
  switch (error.kind) {
    case DiskErrorKind::kNone:
      return "没有错误";
    case DiskErrorKind::kNotADevicePath:
      return "不是设备路径：" + what;
    case DiskErrorKind::kNoSuchVolume:
      return "没有这个卷：" + what;
    case DiskErrorKind::kNoSuchDrive:
      return "没有这个物理磁盘：" + what;
    case DiskErrorKind::kNotFound:
      return "找不到文件或设备：" + what;
    case DiskErrorKind::kAccessDenied:
      return AccessDeniedText(error);
    case DiskErrorKind::kNoMedium:
      return "设备中没有介质：" + what;
    case DiskErrorKind::kBusy:
      return "设备正被占用：" + what;
    case DiskErrorKind::kNotAnImage:
      return "不是普通文件或块设备：" + what;
    case DiskErrorKind::kSizeUnknown:
      return "无法确定大小：" + what;
    case DiskErrorKind::kNoFreeLetter:
      return "没有空闲的盘符可分配给 " + what;
    case DiskErrorKind::kMisaligned:
      return what + " 的读取位置 " + std::to_string(error.position) + " 不在扇区边界上";
    case DiskErrorKind::kBadPosition:
      return "无法定位到该位置：" + what;
    case DiskErrorKind::kReadFailed:
      // position is a byte offset here, not a sector number.
      return what + " 在字节 " + std::to_string(error.position) + " 处读取失败（" +
             SystemErrorText(error.systemCode) + "）";
    case DiskErrorKind::kInvalidHandle:
      return "无效的句柄";
    case DiskErrorKind::kUnsupported:
      return "不支持的设备请求：" + what;
    case DiskErrorKind::kNoDriveNumber:
      return "不知道 " + what + " 位于哪个物理磁盘";
    case DiskErrorKind::kFormatNotBuiltIn:
      // For this kind detail holds the format's name, whereas for a corrupt image it holds the
      // library's reason.
      return what + " 是 " + FormatName(error.detail) + "映像，本版本未包含读取它所需的库";
    case DiskErrorKind::kMissingSegment:
      return "映像缺少分段文件：" + what;
    case DiskErrorKind::kSegmentTruncated:
      return "分段文件 " + what + " 不完整：它在映像的字节 " + std::to_string(error.position) +
             " 处就结束了，后面的分段因此无法对齐";
    case DiskErrorKind::kSetIncomplete:
      return "映像的分段文件到 " + what +
             " 就结束了，缺少最后的分段：其后有分段丢失，或有分段不完整";
    case DiskErrorKind::kCorruptImage:
      // The library's own reason is English text and is shown as it is.
      return "映像已损坏：" + what + (error.detail.empty() ? "" : "（" + error.detail + "）");
    case DiskErrorKind::kChecksumMismatch:
      return "映像已损坏：" + what + " 在字节 " + std::to_string(error.position) +
             " 处的数据与其存储的校验和不符";
    // Leaves the switch to share the general sentence below with values that match no case.
    case DiskErrorKind::kOther:
      break;
  }
  return "无法打开 " + what + "（" + SystemErrorText(error.systemCode) + "）";
}

std::string SaveProblemText(const carve::SaveProblem& problem) {
  using carve::SaveProblemKind;
  switch (problem.kind) {
    case SaveProblemKind::kNone:
      return "已保存";
    case SaveProblemKind::kNoDestination:
      return "未选择保存目录";
    case SaveProblemKind::kInvalidName:
      return "文件名无效";
    case SaveProblemKind::kDestinationUnusable:
      return "保存目录无法使用（" + SystemErrorText(problem.systemCode) + "）";
    case SaveProblemKind::kDestinationNotDirectory:
      return "保存目录不是目录";
    case SaveProblemKind::kNameIsDirectory:
      return "已有同名目录";
    case SaveProblemKind::kCannotCreate:
      return "无法创建文件（" + SystemErrorText(problem.systemCode) + "）";
    case SaveProblemKind::kCannotWrite:
      return "写入失败（" + SystemErrorText(problem.systemCode) + "）";
    case SaveProblemKind::kCannotReplace:
      return "无法替换文件（" + SystemErrorText(problem.systemCode) + "）";
    case SaveProblemKind::kVolumeNotOpened:
      return "无法打开卷：" + DiskErrorText(problem.disk);
    case SaveProblemKind::kVolumeLost:
      return "读取中途无法再打开卷：" + DiskErrorText(problem.disk);
    case SaveProblemKind::kFindingsUnreadable:
      return "深度恢复的临时文件无法读回";
  }
  return "未能保存";
}

}  // namespace rozodo::shell
