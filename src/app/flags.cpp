/*
 * Parses single- or double-dash string flags declared with String into a name-sorted map. Parse
 * clears the previous error and leftover arguments but keeps values set by earlier parses.
 */
#include "app/flags.h"

namespace zelvik::app {

void FlagSet::String(const std::string& name, std::string defaultValue, std::string usage) {
  // A braced list runs left to right: the value copies the default before it is moved.
  flags_[name] = Flag{defaultValue, std::move(defaultValue), std::move(usage)};
}

FlagSet::Outcome FlagSet::Parse(const std::vector<std::string>& args) {
  error_.clear();
  rest_.clear();
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // not a flag ("-" alone included)
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      dashes = 2;
      if (arg.size() == 2) {  // "--" ends the flags
        ++i;
        break;
      }
    }
    std::string body = arg.substr(dashes);
    // "---x", "-=v" and "--=v" are syntax errors.
    if (body.empty() || body[0] == '-' || body[0] == '=') {
      error_ = "bad flag syntax: " + arg;
      return Outcome::Error;
    }
    std::string name = body;
    std::string value;
    bool hasValue = false;
    // Split at the first '=', so "-a=b=c" sets a to "b=c" and "-a=" sets it empty.
    if (auto eq = body.find('='); eq != std::string::npos) {
      name = body.substr(0, eq);
      value = body.substr(eq + 1);
      hasValue = true;
    }
    auto it = flags_.find(name);
    if (it == flags_.end()) {
      // -h and -help give Help only when no flag of that name is declared.
      if (name == "h" || name == "help") return Outcome::Help;
      error_ = "flag provided but not defined: -" + name;
      return Outcome::Error;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) {
        error_ = "flag needs an argument: -" + name;
        return Outcome::Error;
      }
      // The next argument is the value even if it starts with a dash: ["-n", "-x"] sets n to "-x".
      value = args[++i];
    }
    it->second.value = value;
  }
  // With ["-n", "5", "run", "-x"], i stops at 2 and Rest is ["run", "-x"].
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
  return Outcome::Ok;
}

std::string FlagSet::Usage() const {
  std::string out = "Usage of " + name_ + ":\n";
  for (const auto& [name, flag] : flags_) {
    out += "  -" + name + " string\n    \t" + flag.usage;
    // An empty default is left out of the line.
    if (!flag.defaultValue.empty()) out += " (default \"" + flag.defaultValue + "\")";
    out += "\n";
  }
  return out;
}

}  // namespace zelvik::app
