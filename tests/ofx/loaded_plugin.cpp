/*
 * Loads the plug-in binary named by QUILLMARCH_OFX_BINARY once per process and looks up
 * OfxGetNumberOfPlugins and OfxGetPlugin by name, with LoadLibraryExA and GetProcAddress on
 * Windows and dlopen and dlsym elsewhere. A failed load leaves both function pointers null and the
 * reason in error; a missing export leaves only that pointer null. On Windows it can also list the
 * DLL's exported names by walking the export directory of the mapped image.
 */
#include "tests/ofx/loaded_plugin.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quillmarch::ofx_test {
namespace {

#ifdef _WIN32
// Under Wine, drive Z: is the Unix root.
std::string WindowsPath(const std::string& path) {
  // "/opt/x" becomes "Z:\opt\x"; a relative path keeps its form and only has its slashes turned.
  std::string result = path.front() == '/' ? "Z:" + path : path;
  for (char& character : result) {
    if (character == '/') character = '\\';
  }
  return result;
}

template <typename Function>
Function Lookup(void* library, const char* name) {
  FARPROC proc = GetProcAddress(static_cast<HMODULE>(library), name);
  return reinterpret_cast<Function>(reinterpret_cast<void*>(proc));
}

LoadedPlugin Load(const std::string& path) {
  LoadedPlugin plugin;
  // With an absolute path, this flag makes the DLL's own dependencies resolve from its directory
  // first.
  plugin.library =
      LoadLibraryExA(WindowsPath(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (plugin.library == nullptr) {
    // The numeric system error code stands in for a message.
    plugin.error = "LoadLibrary(" + path + ") failed, error " + std::to_string(GetLastError());
    return plugin;
  }
  plugin.get_count = Lookup<int (*)()>(plugin.library, "OfxGetNumberOfPlugins");
  plugin.get_plugin = Lookup<OfxPlugin* (*)(int)>(plugin.library, "OfxGetPlugin");
  return plugin;
}
#else
template <typename Function>
Function Lookup(void* library, const char* name) {
  return reinterpret_cast<Function>(dlsym(library, name));
}

LoadedPlugin Load(const std::string& path) {
  LoadedPlugin plugin;
  // As hosts do: local symbols, everything resolved at once.
  plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (plugin.library == nullptr) {
    plugin.error = std::string("dlopen failed: ") + dlerror();
    return plugin;
  }
  plugin.get_count = Lookup<int (*)()>(plugin.library, "OfxGetNumberOfPlugins");
  plugin.get_plugin = Lookup<OfxPlugin* (*)(int)>(plugin.library, "OfxGetPlugin");
  return plugin;
}
#endif

}  // namespace

const LoadedPlugin& ThePlugin() {
  // A function-local static: loaded at the first call, once even when many tests ask, and never
  // unloaded.
  static const LoadedPlugin plugin = Load(QUILLMARCH_OFX_BINARY);
  return plugin;
}

#ifdef _WIN32
std::string ExportedNames(const LoadedPlugin& plugin) {
  // A module handle is the base address of the mapped image, so the headers are read straight from
  // memory.
  const auto* base = static_cast<const std::uint8_t*>(plugin.library);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  std::string names;
  // A DLL without an export directory gives an empty string.
  if (directory.VirtualAddress == 0) return names;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  // AddressOfNames holds relative addresses of the name strings, each added to the base.
  const auto* offsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    names +=
        std::string(names.empty() ? "" : " ") + reinterpret_cast<const char*>(base + offsets[i]);
  }
  return names;
}
#endif

}  // namespace quillmarch::ofx_test
