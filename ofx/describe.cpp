// The description of the effect, its clips per context and its parameters,
// the latter from the engine's one parameter table.
#include <cstring>
#include <iterator>
#include <string>

#include "ofx/effect.h"

namespace quillmarch::ofx {
namespace {

using Kind = PropertyValue::Kind;

// Each helper fills only the field its kind reads and zeroes the rest; index picks the slot of a
// multi-valued property and is 0 unless given.
PropertyValue Int(const char* name, int value, int index = 0) {
  return {Kind::kInt, name, index, value, 0.0, nullptr};
}
PropertyValue Double(const char* name, double value, int index = 0) {
  return {Kind::kDouble, name, index, 0, value, nullptr};
}
PropertyValue String(const char* name, const char* value, int index = 0) {
  return {Kind::kString, name, index, 0, 0.0, value};
}

// Lets a fixed array be passed without its length: N is deduced from the array type, so a list of
// three entries sets exactly three properties.
template <std::size_t N>
bool SetAll(const Properties& properties, const PropertyValue (&list)[N], Failure& failure) {
  return ofx::SetAll(properties, list, N, failure);
}

// Defines one clip and gives it RGBA only, no tiles and its optional flag; a refusal by the host
// fills failure and returns false.
bool DefineClip(const Suites& suites, OfxImageEffectHandle effect, const char* name, bool optional,
                Failure& failure) {
  OfxPropertySetHandle set = nullptr;
  if (suites.effect->clipDefine(effect, name, &set) != kOfxStatOK || set == nullptr) {
    failure = {kOfxStatFailed, std::string("the host could not define the clip ") + name};
    return false;
  }
  const PropertyValue values[] = {
      String(kOfxImageEffectPropSupportedComponents, kOfxImageComponentRGBA),
      Int(kOfxImageEffectPropSupportsTiles, 0),
      Int(kOfxImageClipPropOptional, optional ? 1 : 0),
  };
  // The output clip has no optional flag to set.
  const std::size_t count =
      std::strcmp(name, kOfxImageEffectOutputClipName) == 0 ? 2 : std::size(values);
  // With count 2, the output clip gets only the components and tiles entries; any other clip gets
  // all three.
  return ofx::SetAll(Properties(*suites.property, set), values, count, failure);
}

// The new parameter's property set comes back through set. A status other than OK and a null set
// both count as refusal, so callers never touch a null handle.
bool DefineParam(const Suites& suites, OfxParamSetHandle param_set, const char* type,
                 const char* name, OfxPropertySetHandle& set, Failure& failure) {
  if (suites.param->paramDefine(param_set, type, name, &set) != kOfxStatOK || set == nullptr) {
    failure = {kOfxStatFailed, std::string("the host could not define the parameter ") + name};
    return false;
  }
  return true;
}

// Defines one table parameter under its host name. The kind picks the standard's parameter type,
// every kind gets the same label, script name and hint, and then the kind's own defaults and
// ranges are set. Definition must come first, since the properties go on the set it returns.
bool DefineTableParam(const Suites& suites, OfxParamSetHandle param_set, const OfxParamName& entry,
                      Failure& failure) {
  const ParamSpec& spec = ParamSpecFor(entry.index);
  OfxPropertySetHandle set = nullptr;
  const PropertyValue common[] = {
      String(kOfxPropLabel, spec.name),
      String(kOfxParamPropScriptName, entry.name),
      String(kOfxParamPropHint, spec.hint),
  };
  switch (spec.kind) {
    case ParamKind::kPopup: {
      if (!DefineParam(suites, param_set, kOfxParamTypeChoice, entry.name, set, failure)) {
        return false;
      }
      const Properties properties(*suites.property, set);
      // The table counts choices from 1; the standard from 0.
      const PropertyValue values[] = {Int(kOfxParamPropDefault, DefaultChoice(entry.index) - 1)};
      if (!SetAll(properties, common, failure) || !SetAll(properties, values, failure)) {
        return false;
      }
      const std::string choices = spec.choices;
      std::size_t start = 0;
      // choices holds the labels joined by '|', and each pass takes the text up to the next bar.
      // For "A|B|C" with three choices, option 0 finds the bar at 1 and takes "A", option 1 finds
      // the bar at 3 and takes "B". Option 2 finds none and takes "C" from 4, because substr stops
      // at the string's end.
      for (int option = 0; option < spec.choice_count; ++option) {
        const std::size_t bar = choices.find('|', start);
        const std::string label = choices.substr(start, bar - start);
        // Each label goes to its own index of the one option property, in table order, so the
        // host's choice n is the table's choice n+1.
        if (!properties.SetString(kOfxParamPropChoiceOption, option, label.c_str())) {
          failure = {kOfxStatFailed, "the host refused the choices of " + std::string(entry.name)};
          return false;
        }
        start = bar + 1;
      }
      return true;
    }
    case ParamKind::kFixedSlider:
    case ParamKind::kFloatSlider:
    case ParamKind::kAngle: {
      if (!DefineParam(suites, param_set, kOfxParamTypeDouble, entry.name, set, failure)) {
        return false;
      }
      const Properties properties(*suites.property, set);
      // All three slider kinds become the standard's double; only Angle is marked as an angle, and
      // the other two as plain values.
      const bool angle = spec.kind == ParamKind::kAngle;
      const PropertyValue values[] = {
          String(kOfxParamPropDoubleType,
                 angle ? kOfxParamDoubleTypeAngle : kOfxParamDoubleTypePlain),
          Double(kOfxParamPropDefault, spec.default_value),
          Int(kOfxParamPropDigits, spec.precision),
      };
      if (!SetAll(properties, common, failure) || !SetAll(properties, values, failure)) {
        return false;
      }
      // A range of 0 to 0 is no range: any angle may come.
      if (spec.valid_min == spec.valid_max) return true;
      // Hard limits come from the valid range and the slider's travel from the display range, so a
      // typed value may go past the slider's ends but not past the valid ones.
      const PropertyValue range[] = {
          Double(kOfxParamPropMin, spec.valid_min),
          Double(kOfxParamPropMax, spec.valid_max),
          Double(kOfxParamPropDisplayMin, spec.slider_min),
          Double(kOfxParamPropDisplayMax, spec.slider_max),
      };
      return SetAll(properties, range, failure);
    }
    case ParamKind::kCheckbox: {
      if (!DefineParam(suites, param_set, kOfxParamTypeBoolean, entry.name, set, failure)) {
        return false;
      }
      const Properties properties(*suites.property, set);
      // The checkbox's default is the table's DefaultChoice taken as is, without the shift by one
      // the popup applies.
      const PropertyValue values[] = {Int(kOfxParamPropDefault, DefaultChoice(entry.index))};
      return SetAll(properties, common, failure) && SetAll(properties, values, failure);
    }
  }
  // Reached only for a kind the switch does not list; failure is left as it was.
  return false;
}

// The host drives this one; it stands for the Completion of the other
// contexts, 0 to 1 for 0 to 100 percent.
bool DefineTransitionParam(const Suites& suites, OfxParamSetHandle param_set, Failure& failure) {
  OfxPropertySetHandle set = nullptr;
  if (!DefineParam(suites, param_set, kOfxParamTypeDouble, kOfxImageEffectTransitionParamName, set,
                   failure)) {
    return false;
  }
  // The parameter uses the standard's transition name as both its name and its label and borrows
  // Completion's hint. Its value and its slider both run over 0 to 1.
  const PropertyValue values[] = {
      String(kOfxPropLabel, kOfxImageEffectTransitionParamName),
      String(kOfxParamPropHint, ParamSpecFor(kParamCompletion).hint),
      String(kOfxParamPropDoubleType, kOfxParamDoubleTypePlain),
      Double(kOfxParamPropDefault, 0.0),
      Double(kOfxParamPropMin, 0.0),
      Double(kOfxParamPropMax, 1.0),
      Double(kOfxParamPropDisplayMin, 0.0),
      Double(kOfxParamPropDisplayMax, 1.0),
  };
  return SetAll(Properties(*suites.property, set), values, failure);
}

}  // namespace

// Compares the name against the three standard context strings; on false, context is left
// untouched.
bool ParseContext(std::string_view name, Context& context) {
  if (name == kOfxImageEffectContextFilter) {
    context = Context::kFilter;
  } else if (name == kOfxImageEffectContextGeneral) {
    context = Context::kGeneral;
  } else if (name == kOfxImageEffectContextTransition) {
    context = Context::kTransition;
  } else {
    return false;
  }
  return true;
}

// Filter wipes its one source over nothing and General wipes it over an optional Background clip.
// Transition wipes the From clip over the To clip, which is required.
ContextClips ClipsOf(Context context) {
  switch (context) {
    case Context::kFilter:
      return {kOfxImageEffectSimpleSourceClipName, nullptr, false};
    case Context::kGeneral:
      return {kOfxImageEffectSimpleSourceClipName, kBackgroundClipName, true};
    case Context::kTransition:
      return {kOfxImageEffectTransitionSourceFromClipName,
              kOfxImageEffectTransitionSourceToClipName, false};
  }
  // Only reached for a value outside the enum; it answers as Filter does.
  return {kOfxImageEffectSimpleSourceClipName, nullptr, false};
}

// Describes the effect apart from any context: its labels, the three contexts, the three pixel
// depths and its threading and tiling rules. They are set in one pass that stops at the first
// refusal.
OfxStatus Describe(const Suites& suites, OfxImageEffectHandle effect, Failure& failure) {
  OfxPropertySetHandle set = nullptr;
  if (suites.effect->getPropertySet(effect, &set) != kOfxStatOK || set == nullptr) {
    failure = {kOfxStatFailed, "the host gave no property set for the effect"};
    return kOfxStatFailed;
  }
  const PropertyValue values[] = {
      String(kOfxPropLabel, "Quillmarch"),
      String(kOfxImageEffectPluginPropGrouping, "Dorvak"),
      String(kOfxPropVersionLabel, "1.0"),
      String(kOfxPropPluginDescription,
             "Erases a clip strip by strip; as a transition, the outgoing clip is erased over the "
             "incoming one."),
      String(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextFilter, 0),
      String(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextGeneral, 1),
      String(kOfxImageEffectPropSupportedContexts, kOfxImageEffectContextTransition, 2),
      String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthByte, 0),
      String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthShort, 1),
      String(kOfxImageEffectPropSupportedPixelDepths, kOfxBitDepthFloat, 2),
      Int(kOfxImageEffectPluginPropSingleInstance, 0),
      // Every render has a worker of its own and reads nothing shared.
      String(kOfxImageEffectPluginRenderThreadSafety, kOfxImageEffectRenderFullySafe),
      Int(kOfxImageEffectPluginPropHostFrameThreading, 0),
      // The strips are laid over the whole of the wiped clip, and Displace
      // reads from elsewhere in it: a tile cannot be drawn on its own.
      Int(kOfxImageEffectPropSupportsTiles, 0),
      // Clips of different bounds are handled (the output is their union).
      Int(kOfxImageEffectPropSupportsMultiResolution, 1),
      Int(kOfxImageEffectPropSupportsMultipleClipDepths, 0),
      Int(kOfxImageEffectPropTemporalClipAccess, 0),
  };
  if (!SetAll(Properties(*suites.property, set), values, failure)) return kOfxStatFailed;
  // The unsigned constants are narrowed to int for the suite's int array, major first.
  const int version[] = {static_cast<int>(kVersionMajor), static_cast<int>(kVersionMinor)};
  // The numeric version is informative; a host without the property is fine.
  suites.property->propSetIntN(set, kOfxPropVersion, 2, version);
  return kOfxStatOK;
}

// Reads the context the host names, defines that context's clips, then defines every parameter of
// the table. Each step needs the one before it, and the first failure ends the call.
OfxStatus DescribeInContext(const Suites& suites, OfxImageEffectHandle effect,
                            OfxPropertySetHandle in_args, Failure& failure) {
  std::string_view name;
  Context context;
  if (in_args == nullptr ||
      !Properties(*suites.property, in_args).GetString(kOfxImageEffectPropContext, 0, name)) {
    failure = {kOfxStatFailed, "the host named no context"};
    return kOfxStatFailed;
  }
  // A context this code does not parse gets the unsupported status rather than a failure, without
  // touching failure.
  if (!ParseContext(name, context)) return kOfxStatErrUnsupported;

  const ContextClips clips = ClipsOf(context);
  // The output clip is defined first, then the wiped clip, then the behind clip only where the
  // context has one; in General that clip is marked optional.
  if (!DefineClip(suites, effect, kOfxImageEffectOutputClipName, false, failure) ||
      !DefineClip(suites, effect, clips.wiped, false, failure) ||
      (clips.behind != nullptr &&
       !DefineClip(suites, effect, clips.behind, clips.behind_optional, failure))) {
    return kOfxStatFailed;
  }

  OfxParamSetHandle param_set = nullptr;
  if (suites.effect->getParamSet(effect, &param_set) != kOfxStatOK || param_set == nullptr) {
    failure = {kOfxStatFailed, "the host gave no parameter set"};
    return kOfxStatFailed;
  }
  // Every table entry is defined in table order. In Transition the Completion entry is replaced by
  // the host's transition parameter, which ReadParams reads in its place.
  for (const OfxParamName& entry : kOfxParamNames) {
    if (entry.index == kParamCompletion && context == Context::kTransition) {
      if (!DefineTransitionParam(suites, param_set, failure)) return kOfxStatFailed;
    } else if (!DefineTableParam(suites, param_set, entry, failure)) {
      return kOfxStatFailed;
    }
  }
  return kOfxStatOK;
}

}  // namespace quillmarch::ofx
