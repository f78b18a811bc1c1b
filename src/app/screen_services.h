// What the screens get from the program's services: each screen declares what it needs
// from outside (a table of functions or a small value of its own) and never sees a
// concrete service; these build those tables over the real services. Tests of the
// screens give doubles instead.
#pragma once

#include "contract/provider.h"
#include "screens/cliproxysetup/cliproxysetup.h"
#include "screens/doctor/doctor.h"
#include "screens/dustauth/dustauth.h"
#include "screens/serviceform/serviceform.h"
#include "screens/settings/settings.h"

namespace zelvik::app {

// The device-code sign-in of `provider` (the registered Dust provider's, or a new one over
// the secrets store when it is not a Dust provider), its task on the program's task pool.
screens::dustauth::Services SignInServices(const providers::ProviderPtr& provider);

// The local proxy's manager of `provider` (its address and credentials; the defaults when
// it is not the local proxy provider), links opened in the system browser.
screens::cliproxysetup::Services ProxySetupServices(const providers::ProviderPtr& provider);

// True when the proxy's management API refused a sign-in link because it knows other
// credentials (401) or no such route for them (404).
bool ProxyRefusedLogin(const Error& err);

// The Dust command-line tool; signing out also ends the program's own Dust session.
screens::settings::DustCLI DustCLIServices();

// services.json, the secrets store, the registry (built-in identifiers are not free) and
// the provider factory, as the service form uses them.
screens::serviceform::Services FormServices();

// The doctor screen's checks: the console doctor's probe over the registry in force.
screens::doctor::Probe DoctorProbe();

}  // namespace zelvik::app
