#pragma once
// The sample disk image of the README's main job (scripts/make_sample_image.py), where the
// test run made it beforehand: the tests under Wine cannot run Python themselves.
#include <string>

namespace rozodo::testing {

// The made image's path, or "" where the tests make it themselves.
inline std::string PremadeSampleImage() {
#ifdef ROZODO_SAMPLE_IMAGE
  return ROZODO_SAMPLE_IMAGE;
#else
  return "";
#endif
}

}  // namespace rozodo::testing
