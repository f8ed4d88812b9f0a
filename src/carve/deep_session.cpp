/*
 * Creates and destroys the session where DeepSession is a complete type, as unique_ptr needs.
 */
#include "carve/deep_session.h"

#include "carve/context.h"

namespace rozodo::carve {

DeepState::DeepState() : session_(std::make_unique<DeepSession>()) {}
DeepState::~DeepState() = default;

}  // namespace rozodo::carve
