// `zelvik dust login|logout|status`: the program's own Dust sign-in on the console. Login
// runs the device-code sign-in (the link and the code printed, polled until confirmed) and
// stores the tokens through the same token store as the sign-in screen; status reports that
// sign-in; logout deletes its tokens after asking. No outside Dust tool is involved.
#pragma once

#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "providers/dust/auth.h"

namespace zelvik::app {

// Where the commands get their sign-in and their answers from.
struct DustConsole {
  std::shared_ptr<providers::dust::Auth> auth;
  std::istream* in = nullptr;  // the workspace number and the logout answer are read here
  bool interactive = false;    // `in` is a terminal, so a question may be asked there
};

// The console of this process: the registered provider's sign-in and standard input.
DustConsole StandardDustConsole();

int RunDustCommand(const std::vector<std::string>& args, const DustConsole& console, std::ostream& out,
                   std::ostream& err);

}  // namespace zelvik::app
