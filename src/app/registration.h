// Registration of the built-in providers (and, later, the user's own services) into a
// registry, in the order every provider list of the program shows.
#pragma once

#include <string>

#include "contract/registry.h"

namespace zelvik::app {

void registerAll(providers::Registry& registry);

// registerAll on a fresh registry that becomes the default one (start-up).
void RegisterProviders();

// Builds a new registry with the keys as stored now and swaps it in.
void ReloadProviders();

}  // namespace zelvik::app
