// Reading the battery charge from a power-supply folder laid out like Linux's.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/battery.h"
#include "support/temp_home.h"

namespace zelvik::platform {
namespace {

// Creates the parent folders first, so each supply folder appears on its first write.
void Write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

TEST(Battery, ParsesOneWholePercent) {
  struct Case {
    const char* text;
    std::optional<int> percent;
  } cases[] = {
      {"87\r\n", 87},
      {" 100 ", 100},
      {"0", 0},
      {"", std::nullopt},
      {"\r\n", std::nullopt},
      {"abc", std::nullopt},
      {"87%", std::nullopt},
      {"101", std::nullopt},
      {"-5", std::nullopt},
      {"45\r\n60\r\n", std::nullopt},  // two batteries printed: not one number
  };
  // Whitespace around the number, CRLF included, is trimmed. Only a whole number from 0 to 100
  // passes; a percent sign, a minus sign or a second line gives nullopt.
  for (const auto& c : cases) EXPECT_EQ(ParseBatteryPercent(c.text), c.percent) << c.text;
}

TEST(Battery, ReadsTheFirstBatteryAndSkipsOtherSupplies) {
  testing::TempHome home;
  const auto root = home.root() / "power_supply";
  // A missing power-supply folder gives nullopt, not an error.
  EXPECT_EQ(BatteryPercentFrom(root), std::nullopt) << "no folder";
  Write(root / "AC" / "type", "Mains\n");
  Write(root / "AC" / "online", "1\n");
  // A supply whose type is not Battery is ignored.
  EXPECT_EQ(BatteryPercentFrom(root), std::nullopt) << "mains only";
  Write(root / "BAT1" / "type", "Battery\n");
  Write(root / "BAT1" / "status", "Discharging\n");
  Write(root / "BAT1" / "capacity", "64\n");
  EXPECT_EQ(BatteryPercentFrom(root), 64);
  // An empty slot and an unreadable charge are passed over.
  Write(root / "BAT0" / "type", "Battery\n");
  // With present set to 0 the slot is skipped, even though its charge of 0 would parse.
  Write(root / "BAT0" / "present", "0\n");
  Write(root / "BAT0" / "status", "Unknown\n");
  Write(root / "BAT0" / "capacity", "0\n");
  EXPECT_EQ(BatteryPercentFrom(root), 64);
  Write(root / "BAT0" / "present", "1\n");
  // An unparsable charge is skipped too, so the result falls back to BAT1.
  Write(root / "BAT0" / "capacity", "garbage\n");
  EXPECT_EQ(BatteryPercentFrom(root), 64);
  Write(root / "BAT0" / "capacity", "12\n");
  // Once BAT0 reads cleanly it wins over BAT1: folders are taken in name order, not in the order
  // they were created.
  EXPECT_EQ(BatteryPercentFrom(root), 12) << "first battery by name";
}

}  // namespace
}  // namespace zelvik::platform
