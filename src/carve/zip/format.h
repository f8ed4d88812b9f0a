#pragma once
// The ZIP format as the carver knows it, in one place: the signature of every record it meets,
// the fixed sizes of those records, and the flags, methods and ZIP64 markers the engine tests.
// The record parsers beside it (local_header.h, central_header.h, end_record.h,
// extra_fields.h) read fields from byte views; reading records from a device or a volume is the
// business of the layers above. Fields are read with the bounds-checked readers of
// convert/little_endian.h.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "convert/little_endian.h"
#include "core/byte_buffer.h"

namespace rozodo::carve {

// Signatures, as the little-endian 32-bit values of the records' first four bytes.
inline constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;      // 50 4B 03 04
inline constexpr std::uint32_t kCentralHeaderSignature = 0x02014B50;    // 50 4B 01 02
inline constexpr std::uint32_t kEndRecordSignature = 0x06054B50;        // 50 4B 05 06
inline constexpr std::uint32_t kZip64EndRecordSignature = 0x06064B50;   // 50 4B 06 06
inline constexpr std::uint32_t kZip64EndLocatorSignature = 0x07064B50;  // 50 4B 06 07
inline constexpr std::uint32_t kDataDescriptorSignature = 0x08074B50;   // 50 4B 07 08
inline constexpr std::uint32_t kDigitalSignature = 0x05054B50;  // 50 4B 05 05, after the headers
// The local header's signature as the bytes the searches compare.
inline constexpr std::uint8_t kLocalHeaderSignatureBytes[4] = {0x50, 0x4B, 0x03, 0x04};

// Fixed sizes: each record's bytes before its variable-length fields.
inline constexpr std::size_t kLocalHeaderFixedBytes = 30;
inline constexpr std::size_t kCentralHeaderFixedBytes = 46;
inline constexpr std::size_t kEndRecordFixedBytes = 22;
inline constexpr std::size_t kZip64EndRecordFixedBytes = 56;
// The ZIP64 end record's signature and its own size field, which the size does not count.
inline constexpr std::size_t kZip64EndRecordLeadBytes = 12;
inline constexpr std::size_t kZip64LocatorBytes = 20;
// A data descriptor with its signature: CRC-32 and two sizes of 4 bytes, or of 8 (ZIP64).
inline constexpr std::size_t kDataDescriptorBytes = 16;
inline constexpr std::size_t kZip64DataDescriptorBytes = 24;

// General purpose flags.
inline constexpr std::uint16_t kFlagEncrypted = 0x0001;       // bit 0
inline constexpr std::uint16_t kFlagDataDescriptor = 0x0008;  // bit 3: sizes follow the data
inline constexpr std::uint16_t kFlagUtf8Name = 0x0800;        // bit 11

// Compression methods the engine checks itself.
inline constexpr std::uint16_t kMethodStored = 0;
inline constexpr std::uint16_t kMethodDeflated = 8;

// ZIP64: the extra field's id, and the values of the 32- and 16-bit fields that say "the real
// value is in the ZIP64 record".
inline constexpr std::uint16_t kZip64ExtraId = 0x0001;
inline constexpr std::uint32_t kValueInZip64 = 0xFFFFFFFFu;
inline constexpr std::uint16_t kCountInZip64 = 0xFFFF;
// The version a reader needs for ZIP64 records.
inline constexpr std::uint16_t kZip64Version = 45;

using convert::FieldAt;
using convert::SignatureAt;

// Where the first `signature` lies in `bytes` at or after `from`; nothing when it is absent.
std::optional<std::size_t> FindSignature(core::ByteView bytes, std::uint32_t signature,
                                         std::size_t from = 0);

}  // namespace rozodo::carve
