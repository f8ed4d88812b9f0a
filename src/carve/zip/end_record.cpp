/*
 * Decodes the fixed fields of both end records from a view that starts at the signature, passing
 * on ZIP64 markers such as FF FF FF FF as they stand for the caller to resolve.
 */
#include "carve/zip/end_record.h"

namespace rozodo::carve {

std::optional<EndRecord> ParseEndRecord(core::ByteView bytes) {
  if (bytes.size() < kEndRecordFixedBytes || SignatureAt(bytes, 0) != kEndRecordSignature)
    return std::nullopt;
  EndRecord r;
  r.entries = *FieldAt(bytes, 10, 2);
  r.directorySize = *FieldAt(bytes, 12, 4);
  r.directoryOffset = *FieldAt(bytes, 16, 4);
  // Not compared with the view's size: the comment may reach past `bytes`.
  r.commentLength = static_cast<std::size_t>(*FieldAt(bytes, 20, 2));
  return r;
}

std::optional<Zip64EndRecord> ParseZip64EndRecord(core::ByteView bytes) {
  if (bytes.size() < kZip64EndRecordFixedBytes || SignatureAt(bytes, 0) != kZip64EndRecordSignature)
    return std::nullopt;
  Zip64EndRecord r;
  // Leaves out the record's first 12 bytes, so a record of 56 bytes holds 44 here.
  r.recordSize = *FieldAt(bytes, 4, 8);
  r.entries = *FieldAt(bytes, 32, 8);
  r.directorySize = *FieldAt(bytes, 40, 8);
  r.directoryOffset = *FieldAt(bytes, 48, 8);
  return r;
}

}  // namespace rozodo::carve
