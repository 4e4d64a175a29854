/*
 * Provides a simulated host that hands its record to the plug-in, serves property, image effect,
 * parameter and message suites through free functions that reach it via the static current
 * pointer, and drives the actions: describe, describe in context, instance creation, then region
 * of definition, clip preferences and render. Property sets are passed as raw handles and each use
 * is checked against a registry of live sets; misuse is logged in violations with an error status
 * rather than aborting. Fetched images sit in guard-filled copies that are checked on release, and
 * any image still held when an action returns is logged and dropped.
 */
#include "tests/ofx/sim_ofx_host.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace quillmarch::ofx_sim {

// Set by the newest host's constructor; the suite functions dereference it unchecked, so they only
// work while a host is alive.
SimOfxHost* SimOfxHost::current = nullptr;

namespace {

// Guard zones of this many bytes before and after each image buffer, filled like row padding with
// kGuard, so stray writes show on release.
constexpr std::size_t kGuardBytes = 64;
constexpr std::byte kGuard{0xA5};

SimOfxHost& Host() { return *SimOfxHost::current; }

// --- Property sets --------------------------------------------------------------

PropertySet* SetOf(OfxPropertySetHandle handle) { return reinterpret_cast<PropertySet*>(handle); }

// The property `name` of a live set, ready for `count` values from `index`
// of `type`, or a status; a set of a value also checks that the property
// may be written, and grows a property of any count.
OfxStatus Reach(OfxPropertySetHandle handle, const char* name, PropType type, int index, int count,
                bool set, Property*& property) {
  SimOfxHost& host = Host();
  PropertySet* properties = SetOf(handle);
  // Liveness is checked first, so a stale handle reports a bad handle whatever else is wrong with
  // the call.
  if (!host.IsLive(properties)) {
    host.Violation(std::string("property call on a dead or unknown set: ") +
                   (name != nullptr ? name : "(null)"));
    return kOfxStatErrBadHandle;
  }
  if (name == nullptr) {
    host.Violation("property call without a name");
    return kOfxStatErrValue;
  }
  property = properties->Find(name);
  if (property == nullptr) {
    // Asking is how a plug-in learns what a host has; setting is not.
    if (set) host.Violation(std::string("set of an unknown property ") + name);
    return kOfxStatErrUnknown;
  }
  // Types must match exactly: setting a double on an int property is a violation, with no
  // conversion.
  if (property->type != type) {
    host.Violation(std::string("wrong type for ") + name);
    return kOfxStatErrValue;
  }
  if (set && !property->writable) {
    host.Violation(std::string("set of a read-only property ") + name);
    return kOfxStatErrValue;
  }
  if (index < 0 || count < 0) {
    host.Violation(std::string("negative index or count for ") + name);
    return kOfxStatErrBadIndex;
  }
  // Summed as size_t so a large index plus count cannot overflow int: index 2 with count 3 gives
  // end 5.
  const std::size_t end = static_cast<std::size_t>(index) + static_cast<std::size_t>(count);
  // A non-zero fixed count is the declared dimension: for four bounds, index 3 with count 1 ends
  // at 4 and passes, index 4 fails.
  if (property->fixed_count != 0 && end > property->fixed_count) {
    host.Violation(std::string("index beyond the dimension of ") + name);
    return kOfxStatErrBadIndex;
  }
  // Gets never read past the values present, even on variable-length properties.
  if (!set && end > property->Count()) {
    host.Violation(std::string("get beyond the values of ") + name);
    return kOfxStatErrBadIndex;
  }
  // A variable-length property may be overwritten or extended at its end but not past it: with 2
  // values, index 2 grows it to 3, index 3 leaves a hole.
  if (set && property->fixed_count == 0 && end > property->Count()) {
    if (static_cast<std::size_t>(index) > property->Count()) {
      host.Violation(std::string("set leaves a hole in ") + name);
      return kOfxStatErrBadIndex;
    }
    property->Resize(end);
  }
  return kOfxStatOK;
}

// Picks the value vector for a C++ value type; strings are handled apart because they are stored
// as std::string.
template <typename T>
std::vector<T>& ValuesOf(Property& property);
template <>
std::vector<int>& ValuesOf<int>(Property& property) {
  return property.ints;
}
template <>
std::vector<double>& ValuesOf<double>(Property& property) {
  return property.doubles;
}
template <>
std::vector<void*>& ValuesOf<void*>(Property& property) {
  return property.pointers;
}

// Anything not int or double is treated as a pointer; only void* is used.
template <typename T>
constexpr PropType TypeOf() {
  if constexpr (std::is_same_v<T, int>) return PropType::kInt;
  if constexpr (std::is_same_v<T, double>) return PropType::kDouble;
  return PropType::kPointer;
}

template <typename T>
OfxStatus SetN(OfxPropertySetHandle handle, const char* name, int index, int count,
               const T* values) {
  Property* property = nullptr;
  const OfxStatus status = Reach(handle, name, TypeOf<T>(), index, count, true, property);
  if (status != kOfxStatOK) return status;
  // Reach has already grown the vector, so the writes below stay in range; a null array is
  // accepted only when nothing is written.
  if (values == nullptr && count > 0) {
    Host().Violation(std::string("null values for ") + name);
    return kOfxStatErrValue;
  }
  for (int i = 0; i < count; ++i)
    ValuesOf<T>(*property)[static_cast<std::size_t>(index + i)] = values[i];
  return kOfxStatOK;
}

template <typename T>
OfxStatus GetN(OfxPropertySetHandle handle, const char* name, int index, int count, T* values) {
  Property* property = nullptr;
  const OfxStatus status = Reach(handle, name, TypeOf<T>(), index, count, false, property);
  if (status != kOfxStatOK) return status;
  // Unlike SetN, a null destination is rejected even for a count of 0.
  if (values == nullptr) {
    Host().Violation(std::string("null destination for ") + name);
    return kOfxStatErrValue;
  }
  for (int i = 0; i < count; ++i)
    values[i] = ValuesOf<T>(*property)[static_cast<std::size_t>(index + i)];
  return kOfxStatOK;
}

OfxStatus SetStrings(OfxPropertySetHandle handle, const char* name, int index, int count,
                     const char* const* values) {
  Property* property = nullptr;
  const OfxStatus status = Reach(handle, name, PropType::kString, index, count, true, property);
  if (status != kOfxStatOK) return status;
  for (int i = 0; i < count; ++i) {
    // Checked per element, so a null array passes for count 0, and a null met midway leaves the
    // earlier strings written.
    if (values == nullptr || values[i] == nullptr) {
      Host().Violation(std::string("null string for ") + name);
      return kOfxStatErrValue;
    }
    property->strings[static_cast<std::size_t>(index + i)] = values[i];
  }
  return kOfxStatOK;
}

OfxStatus GetStrings(OfxPropertySetHandle handle, const char* name, int index, int count,
                     char** values) {
  Property* property = nullptr;
  const OfxStatus status = Reach(handle, name, PropType::kString, index, count, false, property);
  if (status != kOfxStatOK) return status;
  if (values == nullptr) {
    Host().Violation(std::string("null destination for ") + name);
    return kOfxStatErrValue;
  }
  for (int i = 0; i < count; ++i) {
    // Points into the stored std::string, valid until that value is changed or its set destroyed.
    values[i] = property->strings[static_cast<std::size_t>(index + i)].data();
  }
  return kOfxStatOK;
}

// Entries follow the suite's field order: single setters (pointer, string, double, int), multi
// setters, single getters, multi getters, reset, dimension; single calls pass count 1 at their
// index, multi calls start at index 0.
const OfxPropertySuiteV1 kPropertySuite = {
    [](OfxPropertySetHandle h, const char* n, int i, void* v) {
      return SetN<void*>(h, n, i, 1, &v);
    },
    [](OfxPropertySetHandle h, const char* n, int i, const char* v) {
      return SetStrings(h, n, i, 1, &v);
    },
    [](OfxPropertySetHandle h, const char* n, int i, double v) { return SetN(h, n, i, 1, &v); },
    [](OfxPropertySetHandle h, const char* n, int i, int v) { return SetN(h, n, i, 1, &v); },
    [](OfxPropertySetHandle h, const char* n, int c, void* const* v) {
      return SetN<void*>(h, n, 0, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const char* const* v) {
      return SetStrings(h, n, 0, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const double* v) {
      return SetN(h, n, 0, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, const int* v) { return SetN(h, n, 0, c, v); },
    [](OfxPropertySetHandle h, const char* n, int i, void** v) { return GetN(h, n, i, 1, v); },
    [](OfxPropertySetHandle h, const char* n, int i, char** v) {
      return GetStrings(h, n, i, 1, v);
    },
    [](OfxPropertySetHandle h, const char* n, int i, double* v) { return GetN(h, n, i, 1, v); },
    [](OfxPropertySetHandle h, const char* n, int i, int* v) { return GetN(h, n, i, 1, v); },
    [](OfxPropertySetHandle h, const char* n, int c, void** v) { return GetN(h, n, 0, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, char** v) {
      return GetStrings(h, n, 0, c, v);
    },
    [](OfxPropertySetHandle h, const char* n, int c, double* v) { return GetN(h, n, 0, c, v); },
    [](OfxPropertySetHandle h, const char* n, int c, int* v) { return GetN(h, n, 0, c, v); },
    [](OfxPropertySetHandle, const char*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxPropertySetHandle h, const char* n, int* count) -> OfxStatus {
      Property* property = nullptr;
      PropertySet* set = SetOf(h);
      if (!Host().IsLive(set) || n == nullptr || count == nullptr) {
        Host().Violation("dimension of an unknown set or property");
        return kOfxStatErrBadHandle;
      }
      property = set->Find(n);
      if (property == nullptr) return kOfxStatErrUnknown;
      *count = static_cast<int>(property->Count());
      return kOfxStatOK;
    },
};

// --- Declarations of what each set holds ----------------------------------------

void DeclareParam(Param& param) {
  PropertySet& set = param.properties;
  set.Declare(kOfxPropLabel, PropType::kString, 1);
  set.Declare(kOfxParamPropScriptName, PropType::kString, 1);
  set.Declare(kOfxParamPropHint, PropType::kString, 1);
  // Animates starts at 1, so a plug-in that leaves it alone gets animating parameters.
  set.Declare(kOfxParamPropAnimates, PropType::kInt, 1);
  set.SetInt(kOfxParamPropAnimates, 1);
  // Doubles get an unbounded range and display range and an increment of 1, which the describe
  // test reads back where the plug-in sets no limit; their default stays 0 until set.
  if (param.type == kOfxParamTypeDouble) {
    set.Declare(kOfxParamPropDoubleType, PropType::kString, 1);
    set.SetString(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain);
    for (const char* name :
         {kOfxParamPropDefault, kOfxParamPropMin, kOfxParamPropMax, kOfxParamPropDisplayMin,
          kOfxParamPropDisplayMax, kOfxParamPropIncrement}) {
      set.Declare(name, PropType::kDouble, 1);
    }
    set.SetDouble(kOfxParamPropMin, -DBL_MAX);
    set.SetDouble(kOfxParamPropMax, DBL_MAX);
    set.SetDouble(kOfxParamPropDisplayMin, -DBL_MAX);
    set.SetDouble(kOfxParamPropDisplayMax, DBL_MAX);
    set.SetDouble(kOfxParamPropIncrement, 1.0);
    set.Declare(kOfxParamPropDigits, PropType::kInt, 1);
  } else {
    set.Declare(kOfxParamPropDefault, PropType::kInt, 1);
    if (param.type == kOfxParamTypeChoice) {
      set.Declare(kOfxParamPropChoiceOption, PropType::kString, 0);
    }
  }
}

void DeclareImage(PropertySet& set) {
  // All image properties are read-only, so a plug-in setting one is a violation.
  set.Declare(kOfxImagePropData, PropType::kPointer, 1, false);
  set.Declare(kOfxImagePropBounds, PropType::kInt, 4, false);
  set.Declare(kOfxImagePropRowBytes, PropType::kInt, 1, false);
  set.Declare(kOfxImageEffectPropPixelDepth, PropType::kString, 1, false);
  set.Declare(kOfxImageEffectPropComponents, PropType::kString, 1, false);
  set.Declare(kOfxImageEffectPropPreMultiplication, PropType::kString, 1, false);
  set.Declare(kOfxImageEffectPropRenderScale, PropType::kDouble, 2, false);
  set.Declare("OfxImagePropPixelAspectRatio", PropType::kDouble, 1, false);
  set.Declare("OfxImagePropField", PropType::kString, 1, false);
}

const char* DepthName(PixelDepth depth) {
  switch (depth) {
    case PixelDepth::Depth8:
      return kOfxBitDepthByte;
    case PixelDepth::Depth16:
      return kOfxBitDepthShort;
    case PixelDepth::DepthFloat:
      return kOfxBitDepthFloat;
  }
  // Fallback for a depth outside the three handled.
  return "";
}

// --- The image effect suite ---------------------------------------------------------

Effect* EffectOf(OfxImageEffectHandle handle) { return reinterpret_cast<Effect*>(handle); }

OfxStatus GetPropertySet(OfxImageEffectHandle effect, OfxPropertySetHandle* properties) {
  // Accepts the main descriptor, any context descriptor and any instance.
  if (!Host().IsLiveEffect(effect) || properties == nullptr) {
    Host().Violation("getPropertySet on an unknown effect");
    return kOfxStatErrBadHandle;
  }
  *properties = EffectOf(effect)->properties.handle();
  return kOfxStatOK;
}

OfxStatus GetParamSet(OfxImageEffectHandle effect, OfxParamSetHandle* params) {
  if (!Host().IsLiveEffect(effect) || params == nullptr) {
    Host().Violation("getParamSet on an unknown effect");
    return kOfxStatErrBadHandle;
  }
  *params = reinterpret_cast<OfxParamSetHandle>(effect);
  return kOfxStatOK;
}

OfxStatus ClipDefine(OfxImageEffectHandle effect, const char* name,
                     OfxPropertySetHandle* properties) {
  SimOfxHost& host = Host();
  // defining_ is only set while describe-in-context runs, so clips can be defined on that
  // descriptor and at no other time.
  if (EffectOf(effect) != host.defining_ || name == nullptr || properties == nullptr) {
    host.Violation("clipDefine outside describe-in-context");
    return kOfxStatErrBadHandle;
  }
  Effect& descriptor = *EffectOf(effect);
  if (descriptor.clips.count(name) != 0) {
    host.Violation(std::string("clip defined twice: ") + name);
    return kOfxStatErrExists;
  }
  Clip& clip = descriptor.clips[name];
  clip.name = name;
  // Definition order is kept for the tests and is what MakeInstance copies to instances.
  descriptor.clip_order.push_back(name);
  clip.descriptor.Declare(kOfxImageEffectPropSupportedComponents, PropType::kString, 0);
  clip.descriptor.Declare(kOfxImageEffectPropSupportsTiles, PropType::kInt, 1);
  // Clips start out claiming tile support; the plug-in must set 0 itself to refuse it.
  clip.descriptor.SetInt(kOfxImageEffectPropSupportsTiles, 1);
  clip.descriptor.Declare(kOfxImageClipPropOptional, PropType::kInt, 1);
  clip.descriptor.Declare(kOfxPropLabel, PropType::kString, 1);
  // Registered so the plug-in can set the clip's components, label and optional flag.
  host.Register(&clip.descriptor);
  *properties = clip.descriptor.handle();
  return kOfxStatOK;
}

OfxStatus ClipGetHandle(OfxImageEffectHandle effect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* properties) {
  SimOfxHost& host = Host();
  if (!host.IsLiveEffect(effect) || name == nullptr || clip == nullptr) {
    host.Violation("clipGetHandle on an unknown effect");
    return kOfxStatErrBadHandle;
  }
  auto found = EffectOf(effect)->clips.find(name);
  // An unknown name is an ordinary failure, not a violation.
  if (found == EffectOf(effect)->clips.end()) return kOfxStatErrUnknown;
  *clip = reinterpret_cast<OfxImageClipHandle>(&found->second);
  if (properties != nullptr) *properties = found->second.properties.handle();
  return kOfxStatOK;
}

OfxStatus ClipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* properties) {
  Clip* found = Host().ClipOf(clip);
  if (found == nullptr || properties == nullptr) {
    Host().Violation("clipGetPropertySet on an unknown clip");
    return kOfxStatErrBadHandle;
  }
  *properties = found->properties.handle();
  return kOfxStatOK;
}

OfxStatus ClipGetImage(OfxImageClipHandle clip, OfxTime, const OfxRectD*,
                       OfxPropertySetHandle* image) {
  Clip* found = Host().ClipOf(clip);
  if (found == nullptr || image == nullptr) {
    Host().Violation("clipGetImage on an unknown clip");
    return kOfxStatErrBadHandle;
  }
  // Time and requested region are ignored: the whole picture is always handed out.
  return Host().GetImage(*found, image);
}

OfxStatus ClipReleaseImage(OfxPropertySetHandle image) { return Host().ReleaseImage(image); }

OfxStatus ClipGetRegionOfDefinition(OfxImageClipHandle clip, OfxTime, OfxRectD* bounds) {
  Clip* found = Host().ClipOf(clip);
  if (found == nullptr || bounds == nullptr) {
    Host().Violation("clipGetRegionOfDefinition on an unknown clip");
    return kOfxStatErrBadHandle;
  }
  *bounds = found->region;
  return kOfxStatOK;
}

// Fields in suite order; the abort check always answers 0, and the four image memory calls are
// unsupported.
const OfxImageEffectSuiteV1 kEffectSuite = {
    GetPropertySet,
    GetParamSet,
    ClipDefine,
    ClipGetHandle,
    ClipGetPropertySet,
    ClipGetImage,
    ClipReleaseImage,
    ClipGetRegionOfDefinition,
    [](OfxImageEffectHandle) { return 0; },
    [](OfxImageEffectHandle, size_t, OfxImageMemoryHandle*) -> OfxStatus {
      return kOfxStatErrUnsupported;
    },
    [](OfxImageMemoryHandle) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxImageMemoryHandle, void**) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxImageMemoryHandle) -> OfxStatus { return kOfxStatErrUnsupported; },
};

// --- The parameter suite ----------------------------------------------------------------

OfxStatus ParamDefine(OfxParamSetHandle params, const char* type, const char* name,
                      OfxPropertySetHandle* properties) {
  SimOfxHost& host = Host();
  Effect* effect = reinterpret_cast<Effect*>(params);
  if (effect != host.defining_ || type == nullptr || name == nullptr) {
    host.Violation("paramDefine outside describe-in-context");
    return kOfxStatErrBadHandle;
  }
  const std::string kind = type;
  // Only double, choice and boolean parameters are known; any other type is a violation.
  if (kind != kOfxParamTypeDouble && kind != kOfxParamTypeChoice && kind != kOfxParamTypeBoolean) {
    host.Violation("parameter of a type this host does not know: " + kind);
    return kOfxStatErrUnknown;
  }
  if (effect->params.count(name) != 0) {
    host.Violation(std::string("parameter defined twice: ") + name);
    return kOfxStatErrExists;
  }
  Param& param = effect->params[name];
  param.type = kind;
  effect->param_order.push_back(name);
  DeclareParam(param);
  // Registered so the plug-in can set the label, default, range and options.
  host.Register(&param.properties);
  if (properties != nullptr) *properties = param.properties.handle();
  return kOfxStatOK;
}

OfxStatus ParamGetHandle(OfxParamSetHandle params, const char* name, OfxParamHandle* param,
                         OfxPropertySetHandle* properties) {
  SimOfxHost& host = Host();
  Effect* effect = reinterpret_cast<Effect*>(params);
  if (!host.IsLiveEffect(effect) || name == nullptr || param == nullptr) {
    host.Violation("paramGetHandle on an unknown parameter set");
    return kOfxStatErrBadHandle;
  }
  auto found = effect->params.find(name);
  if (found == effect->params.end()) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(&found->second);
  if (properties != nullptr) *properties = found->second.properties.handle();
  return kOfxStatOK;
}

// Time is ignored: one value per parameter. Liveness is judged by its property set's registration,
// and a null destination is skipped without error.
OfxStatus ParamGetValueAtTime(OfxParamHandle handle, OfxTime time, ...) {
  Param* param = reinterpret_cast<Param*>(handle);
  if (param == nullptr || !Host().IsLive(&param->properties)) {
    Host().Violation("paramGetValueAtTime on an unknown parameter");
    return kOfxStatErrBadHandle;
  }
  va_list values;
  va_start(values, time);
  if (param->type == kOfxParamTypeDouble) {
    // Doubles fill a double; choices and booleans fill an int, each through a single variadic
    // pointer.
    double* value = va_arg(values, double*);
    if (value != nullptr) *value = param->double_value;
  } else {
    int* value = va_arg(values, int*);
    if (value != nullptr) *value = param->int_value;
  }
  va_end(values);
  return kOfxStatOK;
}

// Variadic stubs for the get and set calls this host does not answer; of the value calls only
// getValueAtTime gives a value.
OfxStatus NotHere(OfxParamHandle, ...) { return kOfxStatErrUnsupported; }
OfxStatus NotHereAt(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus NotHereBetween(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

const OfxParameterSuiteV1 kParamSuite = {
    ParamDefine,
    ParamGetHandle,
    [](OfxParamSetHandle, OfxPropertySetHandle*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxPropertySetHandle*) -> OfxStatus { return kOfxStatErrUnsupported; },
    NotHere,
    ParamGetValueAtTime,
    NotHereAt,
    NotHereBetween,
    NotHere,
    NotHereAt,
    [](OfxParamHandle, unsigned int*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, unsigned int, OfxTime*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxTime, int, int*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxTime) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) -> OfxStatus {
      return kOfxStatErrUnsupported;
    },
    [](OfxParamSetHandle, const char*) -> OfxStatus { return kOfxStatErrUnsupported; },
    [](OfxParamSetHandle) -> OfxStatus { return kOfxStatErrUnsupported; },
};

// --- The message suite, version 2: version 1's function and two more -----------------

OfxStatus Message(void*, const char* type, const char*, const char* format, ...) {
  if (format == nullptr) {
    Host().Violation("message without a format");
    return kOfxStatErrValue;
  }
  char text[1024];
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf truncates text beyond the buffer and always terminates it.
  std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  // Stored as "type: text"; a null type gives an empty prefix.
  Host().messages.push_back(std::string(type != nullptr ? type : "") + ": " + text);
  return kOfxStatOK;
}

// Laid out like version 2 of the message suite; as its first field is the version 1 function, the
// same table serves both versions.
struct MessageSuiteV2 {
  OfxStatus (*message)(void*, const char*, const char*, const char*, ...);
  OfxStatus (*setPersistentMessage)(void*, const char*, const char*, const char*, ...);
  OfxStatus (*clearPersistentMessage)(void*);
};
// Persistent messages are logged like ordinary ones, and clearing them does nothing.
const MessageSuiteV2 kMessageSuite = {Message, Message,
                                      [](void*) -> OfxStatus { return kOfxStatOK; }};

const void* FetchSuiteEntry(OfxPropertySetHandle, const char* name, int version) {
  // The host handle the plug-in passes is ignored; the current host answers.
  return Host().FetchSuite(name, version);
}

// Time is declared read-only and left at 0; the render scale is the same in x and y.
void DeclareInArgsTime(PropertySet& set, double render_scale) {
  set.Declare(kOfxPropTime, PropType::kDouble, 1, false);
  set.Declare(kOfxImageEffectPropRenderScale, PropType::kDouble, 2, false);
  set.SetDouble(kOfxImageEffectPropRenderScale, render_scale, 0);
  set.SetDouble(kOfxImageEffectPropRenderScale, render_scale, 1);
}

}  // namespace

// --- Property sets ------------------------------------------------------------------------

std::size_t Property::Count() const {
  switch (type) {
    case PropType::kInt:
      return ints.size();
    case PropType::kDouble:
      return doubles.size();
    case PropType::kString:
      return strings.size();
    case PropType::kPointer:
      return pointers.size();
  }
  return 0;
}

void Property::Resize(std::size_t count) {
  switch (type) {
    case PropType::kInt:
      ints.resize(count);
      break;
    case PropType::kDouble:
      doubles.resize(count);
      break;
    case PropType::kString:
      strings.resize(count);
      break;
    case PropType::kPointer:
      pointers.resize(count);
      break;
  }
}

// Replaces any property of the same name with its values; a count of 0 makes it variable length,
// otherwise values start value-initialised at the fixed count.
void PropertySet::Declare(const std::string& name, PropType type, std::size_t count,
                          bool writable) {
  Property property;
  property.type = type;
  property.fixed_count = count;
  property.writable = writable;
  property.Resize(count);
  properties_[name] = property;
}

Property* PropertySet::Find(const std::string& name) {
  auto found = properties_.find(name);
  return found == properties_.end() ? nullptr : &found->second;
}

const Property* PropertySet::Find(const std::string& name) const {
  auto found = properties_.find(name);
  return found == properties_.end() ? nullptr : &found->second;
}

namespace {
template <typename T>
void Put(std::vector<T>& values, std::size_t index, T value) {
  // These test-side setters grow the vector and skip the type, writability and dimension checks
  // the suite makes; the name must be declared, since Find's null result is dereferenced.
  if (values.size() <= index) values.resize(index + 1);
  values[index] = value;
}
}  // namespace

void PropertySet::SetInt(const std::string& name, int value, std::size_t index) {
  Put(Find(name)->ints, index, value);
}
void PropertySet::SetDouble(const std::string& name, double value, std::size_t index) {
  Put(Find(name)->doubles, index, value);
}
void PropertySet::SetString(const std::string& name, const std::string& value, std::size_t index) {
  Put(Find(name)->strings, index, value);
}
void PropertySet::SetPointer(const std::string& name, void* value, std::size_t index) {
  Put(Find(name)->pointers, index, value);
}
int PropertySet::Int(const std::string& name, std::size_t index) const {
  // at throws std::out_of_range when the index is past the values.
  return Find(name)->ints.at(index);
}
double PropertySet::Double(const std::string& name, std::size_t index) const {
  return Find(name)->doubles.at(index);
}
std::string PropertySet::String(const std::string& name, std::size_t index) const {
  return Find(name)->strings.at(index);
}
void* PropertySet::Pointer(const std::string& name, std::size_t index) const {
  return Find(name)->pointers.at(index);
}

// --- The host -----------------------------------------------------------------------------

SimOfxHost::SimOfxHost(OfxPlugin* plugin) : plugin_(plugin) {
  // The newest host becomes current before setHost, so the plug-in's setHost already sees this
  // host's suites.
  current = this;
  host_properties_.Declare(kOfxPropLabel, PropType::kString, 1, false);
  host_properties_.SetString(kOfxPropLabel, "Quillmarch test host");
  Register(&host_properties_);
  host_record_.host = host_properties_.handle();
  host_record_.fetchSuite = FetchSuiteEntry;
  plugin_->setHost(&host_record_);
}

SimOfxHost::~SimOfxHost() {
  // Only clears the pointer if this host is still current, so destroying an older host leaves a
  // newer one usable.
  if (current == this) current = nullptr;
}

const void* SimOfxHost::FetchSuite(const char* name, int version) {
  if (name == nullptr) {
    Violation("fetchSuite without a name");
    return nullptr;
  }
  const std::string suite = name;
  // missing_suites lets a test withhold a suite; a wrong version also returns null.
  if (missing_suites.count(suite) != 0) return nullptr;
  if (suite == kOfxPropertySuite && version == 1) return &kPropertySuite;
  if (suite == kOfxImageEffectSuite && version == 1) return &kEffectSuite;
  if (suite == kOfxParameterSuite && version == 1) return &kParamSuite;
  if (suite == kOfxMessageSuite && (version == 1 || version == 2)) return &kMessageSuite;
  return nullptr;
}

bool SimOfxHost::IsLive(const PropertySet* set) const { return live_sets_.count(set) != 0; }

bool SimOfxHost::IsLiveEffect(const void* effect) const {
  // A linear search over the main descriptor, the context descriptors and the instances.
  if (effect == &descriptor_) return true;
  for (const auto& [name, descriptor] : context_descriptors_) {
    if (effect == descriptor.get()) return true;
  }
  for (const auto& instance : instances_) {
    if (effect == instance.get()) return true;
  }
  return false;
}

Clip* SimOfxHost::ClipOf(const void* handle) {
  // Only instance clips are searched, so descriptor clip handles fail every clip call.
  for (const auto& instance : instances_) {
    for (auto& [name, clip] : instance->clips) {
      if (handle == &clip) return &clip;
    }
  }
  return nullptr;
}

OfxStatus SimOfxHost::Call(const char* action, const void* handle, PropertySet* in_args,
                           PropertySet* out_args) {
  // The argument sets are live only for the call, so a plug-in keeping their handles afterwards
  // hits dead-set violations.
  if (in_args != nullptr) Register(in_args);
  if (out_args != nullptr) Register(out_args);
  auto* entry = plugin_->mainEntry;
  // null_fetch_suite blanks fetchSuite for this call only; it is restored right after.
  if (null_fetch_suite) host_record_.fetchSuite = nullptr;
  const OfxStatus status = entry(action, handle, in_args != nullptr ? in_args->handle() : nullptr,
                                 out_args != nullptr ? out_args->handle() : nullptr);
  host_record_.fetchSuite = FetchSuiteEntry;
  if (in_args != nullptr) Unregister(in_args);
  if (out_args != nullptr) Unregister(out_args);
  CheckImagesAfterAction();
  return status;
}

void SimOfxHost::DeclareEffectProperties(PropertySet& set, bool instance) {
  for (const char* name : {kOfxPropLabel, kOfxImageEffectPluginPropGrouping, kOfxPropVersionLabel,
                           kOfxPropPluginDescription, kOfxImageEffectPluginRenderThreadSafety}) {
    set.Declare(name, PropType::kString, 1);
  }
  set.Declare(kOfxImageEffectPropSupportedContexts, PropType::kString, 0);
  set.Declare(kOfxImageEffectPropSupportedPixelDepths, PropType::kString, 0);
  set.Declare(kOfxPropVersion, PropType::kInt, 0);
  for (const char* name :
       {kOfxImageEffectPluginPropSingleInstance, kOfxImageEffectPluginPropHostFrameThreading,
        kOfxImageEffectPropSupportsTiles, kOfxImageEffectPropSupportsMultiResolution,
        kOfxImageEffectPropSupportsMultipleClipDepths, kOfxImageEffectPropTemporalClipAccess}) {
    set.Declare(name, PropType::kInt, 1);
  }
  set.Declare(kOfxImageEffectPropContext, PropType::kString, 1, false);
  // Instance data exists only on instances, never on descriptors.
  if (instance) set.Declare(kOfxPropInstanceData, PropType::kPointer, 1);
}

OfxStatus SimOfxHost::Describe() {
  DeclareEffectProperties(descriptor_.properties, false);
  Register(&descriptor_.properties);
  return Call(kOfxActionDescribe, descriptor_.handle(), nullptr, nullptr);
}

Effect* SimOfxHost::context_descriptor(const std::string& context) {
  auto found = context_descriptors_.find(context);
  return found == context_descriptors_.end() ? nullptr : found->second.get();
}

OfxStatus SimOfxHost::DescribeInContext(const std::string& context) {
  auto descriptor = std::make_unique<Effect>();
  DeclareEffectProperties(descriptor->properties, false);
  descriptor->properties.SetString(kOfxImageEffectPropContext, context);
  Register(&descriptor->properties);
  Effect* effect = descriptor.get();
  // A second description of the same context replaces the first descriptor.
  context_descriptors_[context] = std::move(descriptor);
  PropertySet in_args;
  in_args.Declare(kOfxImageEffectPropContext, PropType::kString, 1, false);
  in_args.SetString(kOfxImageEffectPropContext, context);
  // Open only around this call, allowing clip and parameter definitions on this descriptor alone.
  defining_ = effect;
  const OfxStatus status =
      Call(kOfxImageEffectActionDescribeInContext, effect->handle(), &in_args, nullptr);
  defining_ = nullptr;
  return status;
}

Effect* SimOfxHost::MakeInstance(const std::string& context) {
  Effect* descriptor = context_descriptor(context);
  // A context must have been described first; otherwise there is no instance.
  if (descriptor == nullptr) return nullptr;
  auto instance = std::make_unique<Effect>();
  DeclareEffectProperties(instance->properties, true);
  instance->properties.SetString(kOfxImageEffectPropContext, context);
  Register(&instance->properties);
  for (const std::string& name : descriptor->clip_order) {
    Clip& clip = instance->clips[name];
    clip.name = name;
    // Clips start connected, straight and with the descriptor's optional flag, all read-only to
    // the plug-in.
    clip.properties.Declare(kOfxImageClipPropConnected, PropType::kInt, 1, false);
    clip.properties.SetInt(kOfxImageClipPropConnected, 1);
    clip.properties.Declare(kOfxImageEffectPropPreMultiplication, PropType::kString, 1, false);
    clip.properties.SetString(kOfxImageEffectPropPreMultiplication, kOfxImageUnPreMultiplied);
    clip.properties.Declare(kOfxImageClipPropOptional, PropType::kInt, 1, false);
    clip.properties.SetInt(kOfxImageClipPropOptional,
                           descriptor->clips[name].descriptor.Int(kOfxImageClipPropOptional));
    Register(&clip.properties);
  }
  instance->clip_order = descriptor->clip_order;
  for (const std::string& name : descriptor->param_order) {
    const Param& defined = descriptor->params[name];
    Param& param = instance->params[name];
    param.type = defined.type;
    param.properties = defined.properties;
    // Each parameter takes its described default as its current value.
    if (param.type == kOfxParamTypeDouble) {
      param.double_value = defined.properties.Double(kOfxParamPropDefault);
    } else {
      param.int_value = defined.properties.Int(kOfxParamPropDefault);
    }
    Register(&param.properties);
  }
  instance->param_order = descriptor->param_order;
  // The create-instance action is not called here; CreateInstance does that separately.
  instances_.push_back(std::move(instance));
  return instances_.back().get();
}

OfxStatus SimOfxHost::CreateInstance(Effect* instance) {
  return Call(kOfxActionCreateInstance, instance->handle(), nullptr, nullptr);
}

OfxStatus SimOfxHost::DestroyInstance(Effect* instance) {
  return Call(kOfxActionDestroyInstance, instance->handle(), nullptr, nullptr);
}

OfxStatus SimOfxHost::RegionOfDefinition(Effect* instance, OfxRectD& region) {
  PropertySet in_args, out_args;
  DeclareInArgsTime(in_args, 1.0);
  out_args.Declare(kOfxImageEffectPropRegionOfDefinition, PropType::kDouble, 4);
  const OfxStatus status =
      Call(kOfxImageEffectActionGetRegionOfDefinition, instance->handle(), &in_args, &out_args);
  // Read back even on failure, giving zeros where the plug-in set nothing.
  region = {out_args.Double(kOfxImageEffectPropRegionOfDefinition, 0),
            out_args.Double(kOfxImageEffectPropRegionOfDefinition, 1),
            out_args.Double(kOfxImageEffectPropRegionOfDefinition, 2),
            out_args.Double(kOfxImageEffectPropRegionOfDefinition, 3)};
  return status;
}

OfxStatus SimOfxHost::ClipPreferences(Effect* instance, PropertySet& out_args) {
  for (const std::string& name : instance->clip_order) {
    // Preferences are declared for each input clip, never for the output.
    if (name == kOfxImageEffectOutputClipName) continue;
    out_args.Declare(std::string(kOfxImageClipPropComponentsPrefix) + name, PropType::kString, 1);
    out_args.Declare("OfxImageClipPropDepth_" + name, PropType::kString, 1);
    out_args.Declare("OfxImageClipPropPAR_" + name, PropType::kDouble, 1);
  }
  out_args.Declare(kOfxImageEffectPropPreMultiplication, PropType::kString, 1);
  out_args.Declare("OfxImageClipPropFieldOrder", PropType::kString, 1);
  out_args.Declare("OfxImageEffectPropFrameRate", PropType::kDouble, 1);
  out_args.Declare("OfxImageClipPropContinuousSamples", PropType::kInt, 1);
  out_args.Declare("OfxImageEffectFrameVarying", PropType::kInt, 1);
  // Each clip's premultiplication property is refreshed from its current picture before the call.
  for (auto& [name, clip] : instance->clips) {
    clip.properties.SetString(kOfxImageEffectPropPreMultiplication, clip.picture.premultiplication);
  }
  const OfxStatus status =
      Call(kOfxImageEffectActionGetClipPreferences, instance->handle(), nullptr, &out_args);
  // Spelled out here, not taken from the plug-in's declarations: a host
  // knows only the standard's strings.
  const std::string state = out_args.String(kOfxImageEffectPropPreMultiplication);
  // An empty value, left by a plug-in that set nothing, is accepted.
  if (status == kOfxStatOK && !state.empty() && state != "OfxImageOpaque" &&
      state != "OfxImageAlphaPremultiplied" && state != "OfxImageAlphaUnPremultiplied") {
    Violation("an output premultiplication the standard does not name: " + state);
  }
  return status;
}

OfxStatus SimOfxHost::Render(Effect* instance, double render_scale, const OfxRectI* window) {
  PropertySet in_args;
  DeclareInArgsTime(in_args, render_scale);
  in_args.Declare(kOfxImageEffectPropRenderWindow, PropType::kInt, 4, false);
  in_args.Declare("OfxImageEffectPropFieldToRender", PropType::kString, 1, false);
  in_args.SetString("OfxImageEffectPropFieldToRender", "OfxImageFieldNone");
  // Without a window the render covers the output picture's whole bounds.
  const OfxRectI render_window =
      window != nullptr ? *window : instance->clips[kOfxImageEffectOutputClipName].picture.bounds;
  in_args.SetInt(kOfxImageEffectPropRenderWindow, render_window.x1, 0);
  in_args.SetInt(kOfxImageEffectPropRenderWindow, render_window.y1, 1);
  in_args.SetInt(kOfxImageEffectPropRenderWindow, render_window.x2, 2);
  in_args.SetInt(kOfxImageEffectPropRenderWindow, render_window.y2, 3);
  // omitted_in_args and null_in_args let tests withhold render arguments.
  for (const std::string& name : omitted_in_args) in_args.Remove(name);
  for (auto& [name, clip] : instance->clips) {
    clip.properties.SetString(kOfxImageEffectPropPreMultiplication, clip.picture.premultiplication);
  }
  // Cleared so that a render which never releases its output leaves nothing to compare.
  last_output_.clear();
  return Call(kOfxImageEffectActionRender, instance->handle(), null_in_args ? nullptr : &in_args,
              nullptr);
}

OfxStatus SimOfxHost::GetImage(Clip& clip, OfxPropertySetHandle* image) {
  // Unconnected clips and clips set to fail return a plain failure, not a violation.
  if (clip.fail_fetch || !clip.connected) return kOfxStatFailed;
  const ClipPicture& picture = clip.picture;
  auto fetched = std::make_unique<FetchedImage>();
  fetched->clip = clip.name;
  fetched->output = clip.name == kOfxImageEffectOutputClipName;
  const std::size_t pixel_bytes = PixelBytes(picture.depth);
  const std::size_t width =
      static_cast<std::size_t>(std::max(0, picture.bounds.x2 - picture.bounds.x1));
  const std::size_t height =
      static_cast<std::size_t>(std::max(0, picture.bounds.y2 - picture.bounds.y1));
  // Width 37 with padding 12: each memory row is 37 pixels plus 12 bytes.
  const std::size_t stride = width * pixel_bytes + static_cast<std::size_t>(picture.padding);
  // With reuse_images the buffer is kept per clip name and laid out only on the first fetch, so
  // later fetches see what earlier ones left.
  std::vector<std::byte>& buffer = reuse_images ? image_cache_[clip.name] : fetched->buffer;
  const bool laid_out = !buffer.empty();
  // The whole buffer starts as guard bytes, so output pixels the plug-in never writes stay at
  // kGuard.
  if (!laid_out) buffer.assign(2 * kGuardBytes + height * stride, kGuard);
  std::byte* first = buffer.data() + kGuardBytes;
  // Memory row m holds picture row (top-down) height-1-m when rows run
  // upwards, row m when they run downwards.
  for (std::size_t m = 0; m < height && width > 0 && !fetched->output && !laid_out; ++m) {
    const std::size_t top_row = picture.top_down ? m : height - 1 - m;
    std::memcpy(first + m * stride, picture.pixels.data() + top_row * width * pixel_bytes,
                width * pixel_bytes);
  }
  if (!reuse_images) fetched->original = fetched->buffer;
  // kOfxImagePropData is the pixel at (x1, y1), the bottom row.
  std::byte* data = picture.top_down && height > 0 ? first + (height - 1) * stride : first;
  // For top-down pictures data points at the last memory row and the stride is negative: height 23
  // gives first plus 22 strides. row_bytes_shortfall shrinks the reported stride without moving
  // any bytes.
  const int row_bytes =
      (picture.top_down ? -1 : 1) * (static_cast<int>(stride) - row_bytes_shortfall);
  PropertySet& set = fetched->properties;
  DeclareImage(set);
  set.SetPointer(kOfxImagePropData, null_image_data ? nullptr : data);
  set.SetInt(kOfxImagePropBounds, picture.bounds.x1, 0);
  set.SetInt(kOfxImagePropBounds, picture.bounds.y1, 1);
  set.SetInt(kOfxImagePropBounds, picture.bounds.x2, 2);
  set.SetInt(kOfxImagePropBounds, picture.bounds.y2, 3);
  set.SetInt(kOfxImagePropRowBytes, row_bytes);
  // The overrides let a test report a depth or components other than the picture's.
  set.SetString(kOfxImageEffectPropPixelDepth,
                image_depth_override.empty() ? DepthName(picture.depth) : image_depth_override);
  set.SetString(kOfxImageEffectPropComponents, image_components_override.empty()
                                                   ? kOfxImageComponentRGBA
                                                   : image_components_override);
  set.SetString(kOfxImageEffectPropPreMultiplication, picture.premultiplication);
  set.SetDouble("OfxImagePropPixelAspectRatio", 1.0);
  // Removed after being set, so tests can hand out images lacking a property.
  for (const std::string& name : omitted_image_properties) set.Remove(name);
  Register(&set);
  *image = set.handle();
  images_.push_back(std::move(fetched));
  ++images_fetched;
  return kOfxStatOK;
}

OfxStatus SimOfxHost::ReleaseImage(OfxPropertySetHandle image) {
  auto found = std::find_if(images_.begin(), images_.end(), [&](const auto& fetched) {
    return fetched->properties.handle() == image;
  });
  if (found == images_.end()) {
    Violation("release of an image that is not held");
    return kOfxStatErrBadHandle;
  }
  FetchedImage& fetched = **found;
  // Reused buffers are released unchecked, and no output is copied back then, so the last output
  // stays empty.
  if (reuse_images) {
    Unregister(&fetched.properties);
    images_.erase(found);
    ++images_released;
    return kOfxStatOK;
  }
  Clip* clip = nullptr;
  // Found by name; if several instances have the clip, the last one wins.
  for (const auto& instance : instances_) {
    auto named = instance->clips.find(fetched.clip);
    if (named != instance->clips.end()) clip = &named->second;
  }
  if (fetched.output && clip != nullptr) {
    const ClipPicture& picture = clip->picture;
    const std::size_t pixel_bytes = PixelBytes(picture.depth);
    const std::size_t width =
        static_cast<std::size_t>(std::max(0, picture.bounds.x2 - picture.bounds.x1));
    const std::size_t height =
        static_cast<std::size_t>(std::max(0, picture.bounds.y2 - picture.bounds.y1));
    const std::size_t stride = width * pixel_bytes + static_cast<std::size_t>(picture.padding);
    const std::byte* first = fetched.buffer.data() + kGuardBytes;
    last_output_.assign(width * height * pixel_bytes, std::byte{0});
    for (std::size_t m = 0; m < height && width > 0; ++m) {
      const std::size_t top_row = picture.top_down ? m : height - 1 - m;
      // Copied back tight and top row first, undoing the memory row order.
      std::memcpy(last_output_.data() + top_row * width * pixel_bytes, first + m * stride,
                  width * pixel_bytes);
      // Stops at the first bad byte in a row but goes on to check the others.
      for (std::size_t pad = width * pixel_bytes; pad < stride; ++pad) {
        if (first[m * stride + pad] != kGuard) {
          Violation("write into the padding after a row of the output");
          break;
        }
      }
    }
    // Both guard zones are checked together, giving at most one violation.
    for (std::size_t i = 0; i < kGuardBytes; ++i) {
      if (fetched.buffer[i] != kGuard || fetched.buffer[fetched.buffer.size() - 1 - i] != kGuard) {
        Violation("write outside the output's buffer");
        break;
      }
    }
  } else if (fetched.buffer != fetched.original) {
    // Inputs must come back byte for byte as copied.
    Violation("the input image of " + fetched.clip + " was changed");
  }
  Unregister(&fetched.properties);
  images_.erase(found);
  ++images_released;
  return kOfxStatOK;
}

void SimOfxHost::CheckImagesAfterAction() {
  // Leftover images are logged and dropped so the next action starts clean; images_released is not
  // raised, so the counters stay unequal.
  if (!images_.empty()) {
    Violation(std::to_string(images_.size()) + " image(s) still held after the action");
    for (const auto& image : images_) Unregister(&image->properties);
    images_.clear();
  }
}

}  // namespace quillmarch::ofx_sim
