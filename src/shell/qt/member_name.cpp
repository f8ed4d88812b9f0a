#include "shell/qt/member_name.h"

#include <iconv.h>

#include <QStringDecoder>
#include <algorithm>
#include <cerrno>

namespace rozodo::shell {

namespace {

core::ByteView UpToZero(core::ByteView bytes) {
  const auto zero = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return bytes.first(static_cast<std::size_t>(zero - bytes.begin()));
}

QByteArrayView AsByteArray(core::ByteView bytes) {
  return QByteArrayView(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<qsizetype>(bytes.size()));
}

}  // namespace

QString DecodeGbkWithIconv(core::ByteView bytes) {
  iconv_t converter = iconv_open("UTF-8", "GBK");
  // NOLINTNEXTLINE(performance-no-int-to-ptr): (iconv_t)-1 is iconv_open's failure value
  if (converter == reinterpret_cast<iconv_t>(-1)) return QString::fromLatin1(AsByteArray(bytes));
  QByteArray out;
  char chunk[256];
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes.data()));
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t done = iconv(converter, &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, static_cast<qsizetype>(outPtr - chunk));
    if (done != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
    // A byte that starts no valid character (EILSEQ) or a character cut off at the end
    // (EINVAL): show a replacement character and go on after that byte.
    out.append("\xEF\xBF\xBD");
    ++in;
    --inLeft;
  }
  iconv_close(converter);
  return QString::fromUtf8(out);
}

QString DecodeMemberName(core::ByteView name, bool utf8) {
  const core::ByteView shown = UpToZero(name);
  if (utf8) return QString::fromUtf8(AsByteArray(shown));
  QStringDecoder gbk("GBK", QStringConverter::Flag::Stateless);
  if (!gbk.isValid()) return DecodeGbkWithIconv(shown);
  // The decoder keeps a lead byte at the very end back, waiting for its second byte, and
  // never shows it. A closing zero byte (none is left inside the name) ends such a cut-off
  // character as a replacement character; the zero itself is dropped again.
  QByteArray bytes = AsByteArray(shown).toByteArray();
  bytes.append('\0');
  QString text = gbk.decode(bytes);
  if (text.endsWith(QChar(u'\0'))) text.chop(1);
  return text;
}

}  // namespace rozodo::shell
