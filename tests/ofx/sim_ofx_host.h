// A simulated OpenFX host, strict where real hosts differ: every property
// set knows which properties it has, of which type and how many values, and
// refuses anything else; every handle the plug-in passes must be a live one;
// every image it fetches must be released by the end of the action; images
// carry guard bytes around them and between rows, and inputs must come back
// unchanged. Each refusal is recorded as a violation that a test checks
// after each action. Faults can be injected for the hostile-host tests.
//
// The suites are plain C functions without a context argument, so they
// reach the host through one process-wide pointer: one SimOfxHost at a time,
// driven from one thread. It needs only the standard library, so it builds
// for 64-bit Windows too and drives the real DLL under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/wipe_engine.h"
#include "ofx/ofx_api.h"

namespace quillmarch::ofx_sim {

enum class PropType { kInt, kDouble, kString, kPointer };

/// One property: its type, its values, and whether its count is fixed.
struct Property {
  PropType type = PropType::kInt;
  std::size_t fixed_count = 0;  ///< 0: any count, the property grows as it is set
  bool writable = true;
  std::vector<int> ints;
  std::vector<double> doubles;
  std::vector<std::string> strings;
  std::vector<void*> pointers;

  std::size_t Count() const;
  /// Makes room for `count` values of the property's type.
  void Resize(std::size_t count);
};

class PropertySet {
 public:
  /// Declares a property of `count` values (0: any count), zero-filled.
  void Declare(const std::string& name, PropType type, std::size_t count, bool writable = true);
  Property* Find(const std::string& name);
  const Property* Find(const std::string& name) const;
  void Remove(const std::string& name) { properties_.erase(name); }

  void SetInt(const std::string& name, int value, std::size_t index = 0);
  void SetDouble(const std::string& name, double value, std::size_t index = 0);
  void SetString(const std::string& name, const std::string& value, std::size_t index = 0);
  void SetPointer(const std::string& name, void* value, std::size_t index = 0);
  int Int(const std::string& name, std::size_t index = 0) const;
  double Double(const std::string& name, std::size_t index = 0) const;
  std::string String(const std::string& name, std::size_t index = 0) const;
  void* Pointer(const std::string& name, std::size_t index = 0) const;
  bool Has(const std::string& name) const { return Find(name) != nullptr; }

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }

 private:
  std::map<std::string, Property> properties_;
};

/// A clip's picture for one render: RGBA at the clip's depth, bounds in
/// pixels, rows bottom-up (positive row bytes) or top-down (negative), rows
/// padded with guard bytes and guard bytes before and after the whole.
struct ClipPicture {
  OfxRectI bounds{0, 0, 0, 0};
  PixelDepth depth = PixelDepth::Depth8;
  bool top_down = false;  ///< negative row bytes
  int padding = 0;        ///< bytes after each row
  std::string premultiplication = kOfxImageUnPreMultiplied;
  /// Pixels from the top row down, tightly packed, RGBA.
  std::vector<std::byte> pixels;
};

struct Clip {
  std::string name;
  PropertySet descriptor;
  PropertySet properties;
  bool connected = true;
  ClipPicture picture;
  OfxRectD region{0, 0, 0, 0};  ///< what clipGetRegionOfDefinition answers
  bool fail_fetch = false;
};

struct Param {
  std::string type;
  PropertySet properties;
  double double_value = 0.0;
  int int_value = 0;
};

/// An effect: the descriptor of Describe, one per context, or an instance.
struct Effect {
  PropertySet properties;
  std::map<std::string, Clip> clips;
  std::map<std::string, Param> params;
  std::vector<std::string> clip_order;
  std::vector<std::string> param_order;

  OfxImageEffectHandle handle() { return reinterpret_cast<OfxImageEffectHandle>(this); }
};

/// One fetched image: the host's buffer with its guards.
struct FetchedImage {
  PropertySet properties;
  std::vector<std::byte> buffer;
  std::vector<std::byte> original;  ///< for inputs: what must come back
  std::string clip;
  bool output = false;
};

class SimOfxHost {
 public:
  /// Hands `plugin` this host (setHost). Only one host may live at a time.
  explicit SimOfxHost(OfxPlugin* plugin);
  ~SimOfxHost();
  SimOfxHost(const SimOfxHost&) = delete;
  SimOfxHost& operator=(const SimOfxHost&) = delete;

  OfxPlugin* plugin() const { return plugin_; }

  /// Calls the plug-in's main entry and then checks what a strict host
  /// checks: images released, guards and inputs intact.
  OfxStatus Call(const char* action, const void* handle, PropertySet* in_args,
                 PropertySet* out_args);

  OfxStatus Load() { return Call(kOfxActionLoad, nullptr, nullptr, nullptr); }
  OfxStatus Unload() { return Call(kOfxActionUnload, nullptr, nullptr, nullptr); }
  OfxStatus Describe();
  OfxStatus DescribeInContext(const std::string& context);
  /// An instance made from the context's descriptor: its clips connected
  /// with empty pictures and its parameters at their defaults.
  Effect* MakeInstance(const std::string& context);
  OfxStatus CreateInstance(Effect* instance);
  OfxStatus DestroyInstance(Effect* instance);
  OfxStatus RegionOfDefinition(Effect* instance, OfxRectD& region);
  OfxStatus ClipPreferences(Effect* instance, PropertySet& out_args);
  /// Renders at `time` with the given render scale; the window is the
  /// output clip's bounds unless one is given.
  OfxStatus Render(Effect* instance, double render_scale, const OfxRectI* window = nullptr);

  /// The output clip's buffer after the last render, from the top row
  /// down, tightly packed; guard bytes are checked apart.
  const std::vector<std::byte>& LastOutput() const { return last_output_; }

  Effect& descriptor() { return descriptor_; }
  Effect* context_descriptor(const std::string& context);

  // What a test looks at after each action.
  std::vector<std::string> violations;
  std::vector<std::string> messages;
  int images_fetched = 0;
  int images_released = 0;

  // Faults.
  std::set<std::string> missing_suites;   ///< by name, every version
  bool null_fetch_suite = false;          ///< fetchSuite itself is null
  std::set<std::string> omitted_in_args;  ///< properties left out of render's inArgs
  std::set<std::string> omitted_image_properties;
  bool null_image_data = false;
  std::string image_depth_override;       ///< a depth name for every image
  std::string image_components_override;  ///< a components name for every image
  int row_bytes_shortfall = 0;            ///< bytes taken off every image's row bytes
  bool null_in_args = false;

  /// For benchmarks: each clip's image is laid out once and served from
  /// there again, without copies or checks, as a host hands out frames it
  /// already holds.
  bool reuse_images = false;

  // Suite entry points need the host; they find it here.
  static SimOfxHost* current;
  bool IsLive(const PropertySet* set) const;
  bool IsLiveEffect(const void* effect) const;
  void Violation(const std::string& text) { violations.push_back(text); }
  const void* FetchSuite(const char* name, int version);
  OfxStatus GetImage(Clip& clip, OfxPropertySetHandle* image);
  OfxStatus ReleaseImage(OfxPropertySetHandle image);
  Clip* ClipOf(const void* handle);

 private:
  void CheckImagesAfterAction();
  void DeclareEffectProperties(PropertySet& set, bool instance);

  OfxPlugin* plugin_;
  OfxHost host_record_{};
  PropertySet host_properties_;
  Effect descriptor_;
  std::map<std::string, std::unique_ptr<Effect>> context_descriptors_;
  std::vector<std::unique_ptr<Effect>> instances_;
  std::vector<std::unique_ptr<FetchedImage>> images_;
  std::set<const PropertySet*> live_sets_;
  std::vector<std::byte> last_output_;
  std::map<std::string, std::vector<std::byte>> image_cache_;

 public:
  /// Registers a property set as a handle the plug-in may use.
  void Register(PropertySet* set) { live_sets_.insert(set); }
  void Unregister(PropertySet* set) { live_sets_.erase(set); }
  Effect* defining_ = nullptr;  ///< the descriptor clips and params are defined on
};

}  // namespace quillmarch::ofx_sim
