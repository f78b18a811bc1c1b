// The battery charge, for the chat's side panel. Reading it may take a while (an outside
// program on Windows), so callers read it in the background.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace zelvik::platform {

// The charge of the machine's battery in percent, or nothing when the machine has no
// battery or its charge cannot be read. Windows asks PowerShell (WMI's Win32_Battery);
// POSIX systems read the kernel's power-supply folder.
std::optional<int> BatteryPercent();

// The same read from a power-supply folder laid out as Linux's /sys/class/power_supply:
// one folder per supply, a battery's holding `capacity` (a whole percent) and `status`
// ("Charging", "Discharging", ...); supplies whose `type` says they are not a battery
// (mains adapters, USB ports) are passed over. The first battery in name order counts.
std::optional<int> BatteryPercentFrom(const std::filesystem::path& powerSupplyRoot);

// A charge printed as one whole number 0..100 (spaces and line breaks around it allowed).
std::optional<int> ParseBatteryPercent(std::string_view text);

}  // namespace zelvik::platform
