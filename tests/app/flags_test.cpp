/*
 * Drives the command-line flag parser with two string flags: one- or two-dash names, the value
 * after `=` or as the next argument, a stop at the first non-flag or at `--` with the remainder
 * kept in Rest, and the error texts and Help outcome for bad input.
 */
#include "app/flags.h"

#include <gtest/gtest.h>

namespace zelvik::app {
namespace {

TEST(Flags, FormsAndStopAtFirstNonFlag) {
  struct Case {
    std::vector<std::string> args;
    std::string provider, model;
    std::vector<std::string> rest;
  } cases[] = {
      {{"--provider", "kiro", "--model", "a/b"}, "kiro", "a/b", {}},
      {{"-provider=groq", "-model=x=y"}, "groq", "x=y", {}},
      {{"--provider=devin", "extra", "--model", "m"}, "devin", "", {"extra", "--model", "m"}},
      {{"-model", "x"}, "", "x", {}},
      {{"--", "-provider", "p"}, "", "", {"-provider", "p"}},
      {{}, "", "", {}},
  };
  for (const auto& c : cases) {
    // Each case gets a new FlagSet so values parsed in one case cannot leak into the next.
    FlagSet f("chat");
    f.String("provider", "", "p");
    f.String("model", "", "m");
    ASSERT_EQ(f.Parse(c.args), FlagSet::Outcome::Ok) << f.ErrorText();
    EXPECT_EQ(f.Get("provider"), c.provider);
    // Only the first `=` splits, so "-model=x=y" gives the model value "x=y".
    EXPECT_EQ(f.Get("model"), c.model);
    EXPECT_EQ(f.Rest(), c.rest);
  }
}

TEST(Flags, Errors) {
  struct Case {
    std::vector<std::string> args;
    FlagSet::Outcome outcome;
    std::string error;
  } cases[] = {
      {{"-x"}, FlagSet::Outcome::Error, "flag provided but not defined: -x"},
      {{"--provider"}, FlagSet::Outcome::Error, "flag needs an argument: -provider"},
      {{"---provider"}, FlagSet::Outcome::Error, "bad flag syntax: ---provider"},
      {{"-h"}, FlagSet::Outcome::Help, ""},
      {{"-help"}, FlagSet::Outcome::Help, ""},
  };
  for (const auto& c : cases) {
    FlagSet f("chat");
    f.String("provider", "", "p");
    EXPECT_EQ(f.Parse(c.args), c.outcome) << c.args[0];
    // The two Help cases expect an empty error text; only real errors fill it.
    EXPECT_EQ(f.ErrorText(), c.error);
  }
}

}  // namespace
}  // namespace zelvik::app
