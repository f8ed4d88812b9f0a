#pragma once
// The one division of counts (sectors, bytes, chunks) that the system keeps as an integer.
#include <cstdint>

namespace rozodo::core {

// `dividend` ÷ `divisor` formed in double precision and truncated toward zero. The system does
// its arithmetic on counts this way on purpose, so that every count it derives (the chunks
// covering an archive, a size text, a volume's sectors) comes out the same wherever it is
// made; for non-negative values below 2^53 the result is the floor of the exact quotient,
// which is what plain integer division gives there too.
constexpr std::int64_t TruncatedQuotient(std::int64_t dividend, std::int64_t divisor) {
  return static_cast<std::int64_t>(static_cast<double>(dividend) / static_cast<double>(divisor));
}

}  // namespace rozodo::core
