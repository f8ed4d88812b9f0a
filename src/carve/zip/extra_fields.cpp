/*
 * Walks a header's extra fields with one shared loop that hands each whole field to a callback:
 * the ZIP64 reader stops at the first field with its id, while the copier goes on to the end and
 * keeps the others.
 */
#include "carve/zip/extra_fields.h"

#include "carve/zip/format.h"

namespace rozodo::carve {

namespace {

// Calls `visit(id, at, size)` for every field that lies whole within `extra`, in order, until
// `visit` returns false.
template <typename Visit>
void ForEachField(core::ByteView extra, Visit visit) {
  std::size_t at = 0;
  // `at` never passes the end, because a field that runs over it stops the walk below, so the
  // subtraction cannot wrap. A tail of 1 to 3 bytes is ignored.
  while (extra.size() - at >= 4) {
    const auto id = static_cast<std::uint16_t>(FieldAt(extra, at, 2).value_or(0));
    const auto size = static_cast<std::size_t>(FieldAt(extra, at + 2, 2).value_or(0));
    if (extra.size() - at - 4 < size) return;
    if (!visit(id, at, size)) return;
    at += 4 + size;
  }
}

}  // namespace

Zip64Values ReadZip64Extra(core::ByteView extra, bool wantUncompressed, bool wantCompressed,
                           bool wantOffset) {
  Zip64Values values;
  ForEachField(extra, [&](std::uint16_t id, std::size_t at, std::size_t size) {
    if (id != kZip64ExtraId) return true;
    const core::ByteView body = extra.subspan(at + 4, size);
    std::size_t p = 0;
    // An unwanted value takes no room in the body and leaves `p` alone. With both sizes wanted
    // they are read at 0 and 8; with the offset alone, it is read at 0.
    auto take = [&](bool want, std::optional<std::uint64_t>& into) {
      if (!want) return;
      if (auto v = FieldAt(body, p, 8)) into = *v;
      // Moves on even when the read found too few bytes, so the values after it stay empty too.
      p += 8;
    };
    take(wantUncompressed, values.uncompressed);
    take(wantCompressed, values.compressed);
    take(wantOffset, values.offset);
    return false;
  });
  return values;
}

core::ByteBuffer WithoutZip64Extra(core::ByteView extra) {
  core::ByteBuffer kept;
  ForEachField(extra, [&](std::uint16_t id, std::size_t at, std::size_t size) {
    // Copies the 4 bytes of id and size along with the body. A cut field at the end of the run is
    // never visited, so it is dropped.
    if (id != kZip64ExtraId)
      kept.insert(kept.end(), extra.begin() + static_cast<std::ptrdiff_t>(at),
                  extra.begin() + static_cast<std::ptrdiff_t>(at + 4 + size));
    return true;
  });
  return kept;
}

}  // namespace rozodo::carve
