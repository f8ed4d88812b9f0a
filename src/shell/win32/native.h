#pragma once
// Window handles without <windows.h> in every header that passes one on: HWND is a pointer
// to this structure (STRICT, the default of the Windows headers).
struct HWND__;

namespace rozodo::shell::win32 {

using Hwnd = HWND__*;

}  // namespace rozodo::shell::win32
