// The battery charge on POSIX systems: the kernel's power-supply folder (Linux). Other
// systems have no such folder and report no battery.
#include "platform/battery.h"

namespace zelvik::platform {

std::optional<int> BatteryPercent() { return BatteryPercentFrom("/sys/class/power_supply"); }

}  // namespace zelvik::platform
