// Installing a skill: a shallow git clone of its repository into the skills folder, or a
// fast-forward pull when it is already there. The repository address comes from the
// marketplace, so git is held on a short leash: only the allowed transports (https by
// default), no prompts, no standard input, a time limit, and the address passed after
// "--" so it can never be read as an option.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/error.h"
#include "skills/skill.h"

namespace zelvik::skills {

struct InstallOptions {
  // The git transports the repository address may use; "http" only to this machine (a
  // repository served locally). Only tests widen this (to "file").
  std::vector<std::string> allowedProtocols = {"https", "http"};
  // The limit of the whole clone or pull.
  std::chrono::seconds timeout{180};
};

// Whether `url` is an address of an allowed transport ("<protocol>://..." with no white
// space or control character, and a host unless the protocol is "file").
Error ValidateRepoURL(std::string_view url, const std::vector<std::string>& allowedProtocols);

// Installs or updates `skill`. Returns the slug to show: the slug alone after a fresh
// install, the slug followed by " (обновлён)" after an update. Installing does not switch
// the skill on.
Result<std::string> Install(const Context& ctx, const Skill& skill, const InstallOptions& options = {});

}  // namespace zelvik::skills
