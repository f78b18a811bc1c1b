// The build stamp: the version of this build, and the revision and date it was built from.
// Commit and Date are written by the build (cmake/WriteBuildStamp.cmake).
#pragma once

namespace zelvik::release {
extern const char* const Version;
extern const char* const Commit;
extern const char* const Date;
}  // namespace zelvik::release
