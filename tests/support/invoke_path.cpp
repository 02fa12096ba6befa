/*
 * Returns the driver path compiled into each test program through TARNWELL_INVOKE_PATH.
 */
#include "support/invoke_path.hpp"

namespace tw::test {

const char* invoke_path() { return TARNWELL_INVOKE_PATH; }

}  // namespace tw::test
