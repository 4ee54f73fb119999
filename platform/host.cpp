#include "platform/host.h"

namespace platform {

bool RunPause = false;

} // namespace platform
