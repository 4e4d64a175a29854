// The plug-in's side of each action it answers, one function per action.
// Each takes the suites fetched for that action and returns the standard's
// status; a failure worth telling the user about comes back in `failure`,
// which the entry point shows through the message suite.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "engine/parameters.h"
#include "engine/two_clip.h"
#include "ofx/host_access.h"
#include "ofx/ofx_api.h"

namespace quillmarch::ofx {

/// Saved projects know the effect by this forever.
inline constexpr const char* kPluginIdentifier = "com.teslobrin.quillmarch";
inline constexpr unsigned kVersionMajor = 1;
inline constexpr unsigned kVersionMinor = 0;

enum class Context { kFilter, kGeneral, kTransition };

/// The context named by the standard's string, or false.
bool ParseContext(std::string_view name, Context& context);

/// The clips of a context: the one that is wiped, and the one shown behind
/// it (null in Filter; optional in General).
struct ContextClips {
  const char* wiped;
  const char* behind;
  bool behind_optional;
};
ContextClips ClipsOf(Context context);

/// The General context's second clip.
inline constexpr const char* kBackgroundClipName = "Background";

/// The parameters' names as hosts and saved projects know them: identifiers
/// without spaces, which every host accepts; the labels are the table's.
struct OfxParamName {
  ParamIndex index;
  const char* name;
};
inline constexpr OfxParamName kOfxParamNames[] = {
    {kParamMode, "mode"},           {kParamCompletion, "completion"},
    {kParamWidth, "width"},         {kParamDirectionMode, "directionMode"},
    {kParamDirection, "direction"}, {kParamDisplace, "displace"},
};

/// One render's private tools: the two-clip unit with its buffers, and a
/// frame for renders whose output does not cover the wiped clip.
struct Worker {
  TwoClipWipe wipe;
  std::vector<std::byte> frame;          ///< the wipe, where the output takes only part of it
  std::vector<std::byte> premultiplied;  ///< a straight clip beside a premultiplied one
};

/// The data of one instance. Renders may run at once on several threads:
/// each takes a worker of its own from the pool and gives it back, so after
/// the first frames of a given size no render allocates.
class Instance {
 public:
  explicit Instance(Context context) : context_(context) {}
  Context context() const { return context_; }

  std::unique_ptr<Worker> TakeWorker();
  void GiveBack(std::unique_ptr<Worker> worker);
  void DropIdleWorkers();

 private:
  const Context context_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Worker>> idle_;
};

OfxStatus Describe(const Suites& suites, OfxImageEffectHandle effect, Failure& failure);
OfxStatus DescribeInContext(const Suites& suites, OfxImageEffectHandle effect,
                            OfxPropertySetHandle in_args, Failure& failure);
OfxStatus CreateInstance(const Suites& suites, OfxImageEffectHandle effect, Failure& failure);
OfxStatus DestroyInstance(const Suites& suites, OfxImageEffectHandle effect, Failure& failure);
OfxStatus PurgeCaches(const Suites& suites, OfxImageEffectHandle effect, Failure& failure);
OfxStatus GetRegionOfDefinition(const Suites& suites, OfxImageEffectHandle effect,
                                OfxPropertySetHandle in_args, OfxPropertySetHandle out_args,
                                Failure& failure);
OfxStatus GetClipPreferences(const Suites& suites, OfxImageEffectHandle effect,
                             OfxPropertySetHandle out_args, Failure& failure);
OfxStatus Render(const Suites& suites, OfxImageEffectHandle effect, OfxPropertySetHandle in_args,
                 Failure& failure);

/// Whether the host says the clip of these properties is connected; an
/// optional clip counts only then.
bool IsConnected(const Suites& suites, OfxPropertySetHandle clip_properties);

/// The instance data of `effect`, or null with `failure` filled.
Instance* InstanceOf(const Suites& suites, OfxImageEffectHandle effect, Failure& failure);

/// The parameters at `time` as the engine takes them, the Width scaled by
/// `render_scale` (the host's horizontal proxy scale) as the module scales
/// it by the host's downsampling.
bool ReadParams(const Suites& suites, OfxImageEffectHandle effect, Context context, OfxTime time,
                double render_scale, RawParams& params, Failure& failure);

/// `scale` as the fraction the engine takes (numerator over denominator
/// equal to it as doubles, so the engine scales by exactly `scale`), or
/// false for a scale that is not finite and positive.
bool ScaleAsFraction(double scale, std::int32_t& numerator, std::uint32_t& denominator);

}  // namespace quillmarch::ofx
