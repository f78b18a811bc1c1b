// A small command-line flag parser in the classic single-dash style: "-name value",
// "-name=value", with one or two leading dashes; parsing stops at the first argument that
// is not a flag, or after "--". Errors and the flag list are texts the caller prints.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zelvik::app {

class FlagSet {
 public:
  explicit FlagSet(std::string name) : name_(std::move(name)) {}

  // Declares a string flag with its default and the description shown in the flag list.
  void String(const std::string& name, std::string defaultValue, std::string usage);

  enum class Outcome { Ok, Help, Error };

  // Parses `args`. On Error, `ErrorText()` holds the parser's message.
  Outcome Parse(const std::vector<std::string>& args);

  const std::string& Get(const std::string& name) const { return flags_.at(name).value; }
  const std::string& ErrorText() const { return error_; }
  // Arguments left after the flags.
  const std::vector<std::string>& Rest() const { return rest_; }

  // "Usage of <name>:" followed by every flag, sorted by name.
  std::string Usage() const;

 private:
  struct Flag {
    std::string value;
    std::string defaultValue;
    std::string usage;
  };
  std::string name_;
  std::map<std::string, Flag> flags_;
  std::string error_;
  std::vector<std::string> rest_;
};

}  // namespace zelvik::app
