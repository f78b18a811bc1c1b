// What every system's process runner reports the same way.
#include "platform/process.h"

namespace zelvik::platform {

Error RunError(const Context& ctx, bool endedByContext, const ExitStatus& status) {
  if (endedByContext) return ctx.Err();
  if (!status.Success()) return Error::Make(status);
  return {};
}

}  // namespace zelvik::platform
