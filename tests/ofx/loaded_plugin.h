// The built Quillmarch.ofx, loaded as a host loads it: dlopen on Linux,
// LoadLibrary on Windows (under Wine), then the two exports by name.
#pragma once

#include <string>

#include "ofx/ofx_api.h"

namespace quillmarch::ofx_test {

struct LoadedPlugin {
  void* library = nullptr;
  int (*get_count)() = nullptr;
  OfxPlugin* (*get_plugin)(int) = nullptr;
  std::string error;  ///< why it did not load, if it did not
};

/// The binary this test program was built against, loaded once.
const LoadedPlugin& ThePlugin();

#ifdef _WIN32
/// The names in the loaded DLL's export directory, separated by spaces.
std::string ExportedNames(const LoadedPlugin& plugin);
#endif

}  // namespace quillmarch::ofx_test
