// The battery charge on Windows: WMI's estimate, printed by PowerShell.
#include <chrono>

#include "core/context.h"
#include "platform/battery.h"
#include "platform/process.h"

namespace zelvik::platform {

std::optional<int> BatteryPercent() {
  // A stuck WMI query must not keep the answer (and the task reading it) forever.
  auto [ctx, cancel] = Context::WithTimeout(Context::Background(), std::chrono::seconds(15));
  ProcessOptions options;
  options.argv = {"powershell", "-NoProfile", "-Command", "(Get-WmiObject Win32_Battery).EstimatedChargeRemaining"};
  options.outputLimit = 4096;
  auto result = Run(ctx, options);
  cancel();
  if (result.err) return std::nullopt;
  return ParseBatteryPercent(result.output.out);
}

}  // namespace zelvik::platform
