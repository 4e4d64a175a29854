// The binary's two exports and the one entry point behind them. Hosts call
// these as plain C: every action's work runs inside a try block, so no C++
// exception reaches the host, and each failure comes back as a status.
#include <atomic>
#include <cstring>
#include <new>

#include "ofx/effect.h"

namespace quillmarch::ofx {
namespace {

// The host record, handed over once through setHost before any action. The
// standard gives a plug-in no other way to reach its suites, so this one
// pointer is all the plug-in keeps outside its instances; it is atomic
// because nothing says on which thread the host hands it over.
std::atomic<OfxHost*> host_record{nullptr};

void SetHost(OfxHost* host) { host_record.store(host); }

bool Is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

OfxStatus Dispatch(const Suites& suites, const char* action, OfxImageEffectHandle effect,
                   OfxPropertySetHandle in_args, OfxPropertySetHandle out_args, Failure& failure) {
  // Load only asks whether the host has what the plug-in needs; unloading
  // has nothing to undo.
  if (Is(action, kOfxActionLoad) || Is(action, kOfxActionUnload)) return kOfxStatOK;
  if (effect == nullptr) {
    failure = {kOfxStatFailed, ""};
    return kOfxStatFailed;
  }
  if (Is(action, kOfxActionDescribe)) return Describe(suites, effect, failure);
  if (Is(action, kOfxImageEffectActionDescribeInContext)) {
    return DescribeInContext(suites, effect, in_args, failure);
  }
  if (Is(action, kOfxActionCreateInstance)) return CreateInstance(suites, effect, failure);
  if (Is(action, kOfxActionDestroyInstance)) return DestroyInstance(suites, effect, failure);
  if (Is(action, kOfxActionPurgeCaches)) return PurgeCaches(suites, effect, failure);
  if (Is(action, kOfxImageEffectActionGetRegionOfDefinition)) {
    return GetRegionOfDefinition(suites, effect, in_args, out_args, failure);
  }
  if (Is(action, kOfxImageEffectActionGetClipPreferences)) {
    return GetClipPreferences(suites, effect, out_args, failure);
  }
  if (Is(action, kOfxImageEffectActionRender)) return Render(suites, effect, in_args, failure);
  return kOfxStatReplyDefault;
}

OfxStatus MainEntry(const char* action, const void* handle, OfxPropertySetHandle in_args,
                    OfxPropertySetHandle out_args) {
  if (action == nullptr) return kOfxStatFailed;
  Suites suites;
  if (!suites.Fetch(host_record.load())) return kOfxStatFailed;
  // The handle of every action this plug-in answers is the effect's.
  auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  Failure failure;
  OfxStatus status = kOfxStatFailed;
  try {
    status = Dispatch(suites, action, effect, in_args, out_args, failure);
  } catch (const std::bad_alloc&) {
    failure = {kOfxStatErrMemory, "out of memory"};
    status = kOfxStatErrMemory;
  } catch (...) {
    failure = {kOfxStatFailed, "an unexpected error"};
    status = kOfxStatFailed;
  }
  if (status != kOfxStatOK && status != kOfxStatReplyDefault && effect != nullptr) {
    try {
      Report(suites, effect, failure);
    } catch (...) {
      // The status says it already.
    }
  }
  return status;
}

// Never written after start-up; the standard's signature wants it mutable.
OfxPlugin plugin_record = {
    kOfxImageEffectPluginApi,
    kOfxImageEffectPluginApiVersion,
    kPluginIdentifier,
    kVersionMajor,
    kVersionMinor,
    SetHost,
    MainEntry,
};

}  // namespace
}  // namespace quillmarch::ofx

extern "C" {

OFX_EXPORT int OfxGetNumberOfPlugins(void) { return 1; }

OFX_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &quillmarch::ofx::plugin_record : nullptr;
}

}  // extern "C"
