/*
 * Reads a data descriptor in two ways: by its signature with the size width given, or by
 * comparison with sums already known, which also recognizes one without a signature.
 */
#include "carve/zip/data_descriptor.h"

#include "carve/zip/format.h"

namespace rozodo::carve {

std::optional<MemberSums> ParseDataDescriptor(core::ByteView bytes, bool zip64) {
  const std::size_t length = zip64 ? kZip64DataDescriptorBytes : kDataDescriptorBytes;
  if (bytes.size() < length || SignatureAt(bytes, 0) != kDataDescriptorSignature)
    return std::nullopt;
  const std::size_t width = zip64 ? 8 : 4;
  return MemberSums{static_cast<std::uint32_t>(*FieldAt(bytes, 4, 4)), *FieldAt(bytes, 8, width),
                    *FieldAt(bytes, 8 + width, width)};
}

std::optional<std::size_t> DataDescriptorLength(core::ByteView bytes, const MemberSums& sums) {
  const bool signature = SignatureAt(bytes, 0) == kDataDescriptorSignature;
  // Later offsets count from the CRC-32, which lies at 4 after a signature and at 0 without one.
  const std::size_t fields = signature ? 4 : 0;
  // A field cut off by the end of `bytes` has no value and so equals no sum; a short view ends in
  // nothing.
  if (FieldAt(bytes, fields, 4) != sums.crc) return std::nullopt;
  // 4-byte sizes hold the low 32 bits when a writer did not switch to ZIP64 in time.
  if (FieldAt(bytes, fields + 4, 4) == (sums.compressedSize & kValueInZip64) &&
      FieldAt(bytes, fields + 8, 4) == (sums.uncompressedSize & kValueInZip64)) {
    // The constant counts the signature: 16 bytes with it, 12 without.
    return fields + kDataDescriptorBytes - 4;
  }
  if (FieldAt(bytes, fields + 4, 8) == sums.compressedSize &&
      FieldAt(bytes, fields + 12, 8) == sums.uncompressedSize) {
    // Likewise 24 bytes with the signature, 20 without.
    return fields + kZip64DataDescriptorBytes - 4;
  }
  return std::nullopt;
}

}  // namespace rozodo::carve
