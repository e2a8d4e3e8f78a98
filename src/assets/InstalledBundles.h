#pragma once
// The folder of the installed bundles, ending with "/". The update bookkeeping sets it when it
// lays out the data folder (it is UpdateManager.BundlePath, the same string); the loading facade
// reads the platform manifest and the asset list there.
#include <string>

namespace halvorn {

inline std::string InstalledBundleFolder;

}  // namespace halvorn
