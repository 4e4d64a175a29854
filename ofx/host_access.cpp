/*
 * Fetches the four suites one action uses and wraps the property suite in typed calls that turn
 * the host's status into a bool. Fetch has to succeed before anything else here is used, because
 * the wrappers and SetAll call through the fetched tables without checking them again. SetAll
 * walks a list of typed values through those wrappers and names the first property the host
 * refuses in a Failure. Report can then show that Failure's text through the message suite.
 */
#include "ofx/host_access.h"

namespace quillmarch::ofx {

// A null host or a null fetch function fails before any suite is asked for. Otherwise the fields
// keep whatever was fetched, even when false is returned.
bool Suites::Fetch(const OfxHost* host) {
  if (host == nullptr || host->fetchSuite == nullptr) return false;
  auto fetch = [&](const char* name, int version) {
    return host->fetchSuite(host->host, name, version);
  };
  property = static_cast<const OfxPropertySuiteV1*>(fetch(kOfxPropertySuite, 1));
  effect = static_cast<const OfxImageEffectSuiteV1*>(fetch(kOfxImageEffectSuite, 1));
  param = static_cast<const OfxParameterSuiteV1*>(fetch(kOfxParameterSuite, 1));
  // Version 2 begins with version 1's one function; either serves.
  message = static_cast<const OfxMessageSuiteV1*>(fetch(kOfxMessageSuite, 2));
  if (message == nullptr)
    message = static_cast<const OfxMessageSuiteV1*>(fetch(kOfxMessageSuite, 1));
  // A message table without its function is treated as absent, so Report's single null check
  // covers both cases.
  if (message != nullptr && message->message == nullptr) message = nullptr;
  // A table with a hole where a function the plug-in calls should be is as
  // good as no table.
  return property != nullptr && property->propSetPointer != nullptr &&
         property->propSetString != nullptr && property->propSetDouble != nullptr &&
         property->propSetInt != nullptr && property->propSetDoubleN != nullptr &&
         property->propGetPointer != nullptr && property->propGetString != nullptr &&
         property->propGetDouble != nullptr && property->propGetInt != nullptr &&
         property->propGetIntN != nullptr && property->propGetDoubleN != nullptr &&
         effect != nullptr && effect->getPropertySet != nullptr && effect->getParamSet != nullptr &&
         effect->clipDefine != nullptr && effect->clipGetHandle != nullptr &&
         effect->clipGetPropertySet != nullptr && effect->clipGetImage != nullptr &&
         effect->clipReleaseImage != nullptr && effect->clipGetRegionOfDefinition != nullptr &&
         param != nullptr && param->paramDefine != nullptr && param->paramGetHandle != nullptr &&
         param->paramGetValueAtTime != nullptr;
}

// Each getter and setter passes name and index straight to the suite and is true only on an OK
// status; for a getter, the out value is whatever the host wrote.
bool Properties::GetInt(const char* name, int index, int& value) const {
  return suite_.propGetInt(set_, name, index, &value) == kOfxStatOK;
}

bool Properties::GetDouble(const char* name, int index, double& value) const {
  return suite_.propGetDouble(set_, name, index, &value) == kOfxStatOK;
}

bool Properties::GetPointer(const char* name, int index, void*& value) const {
  return suite_.propGetPointer(set_, name, index, &value) == kOfxStatOK;
}

// A null text counts as missing. value only views the host's characters, so it stays valid only
// while the host keeps them.
bool Properties::GetString(const char* name, int index, std::string_view& value) const {
  char* text = nullptr;
  if (suite_.propGetString(set_, name, index, &text) != kOfxStatOK || text == nullptr) return false;
  value = text;
  return true;
}

bool Properties::GetIntN(const char* name, int count, int* values) const {
  return suite_.propGetIntN(set_, name, count, values) == kOfxStatOK;
}

bool Properties::GetDoubleN(const char* name, int count, double* values) const {
  return suite_.propGetDoubleN(set_, name, count, values) == kOfxStatOK;
}

bool Properties::SetInt(const char* name, int index, int value) const {
  return suite_.propSetInt(set_, name, index, value) == kOfxStatOK;
}

bool Properties::SetDouble(const char* name, int index, double value) const {
  return suite_.propSetDouble(set_, name, index, value) == kOfxStatOK;
}

bool Properties::SetPointer(const char* name, int index, void* value) const {
  return suite_.propSetPointer(set_, name, index, value) == kOfxStatOK;
}

bool Properties::SetString(const char* name, int index, const char* value) const {
  return suite_.propSetString(set_, name, index, value) == kOfxStatOK;
}

bool Properties::SetDoubleN(const char* name, int count, const double* values) const {
  return suite_.propSetDoubleN(set_, name, count, values) == kOfxStatOK;
}

// Stops at the first refusal, so entries before it stay set on the host and those after it are
// never tried. A kind outside the three leaves set false and so fails as a refusal.
bool SetAll(const Properties& properties, const PropertyValue* list, std::size_t count,
            Failure& failure) {
  for (std::size_t i = 0; i < count; ++i) {
    const PropertyValue& value = list[i];
    bool set = false;
    switch (value.kind) {
      case PropertyValue::Kind::kInt:
        set = properties.SetInt(value.name, value.index, value.int_value);
        break;
      case PropertyValue::Kind::kDouble:
        set = properties.SetDouble(value.name, value.index, value.double_value);
        break;
      case PropertyValue::Kind::kString:
        set = properties.SetString(value.name, value.index, value.string_value);
        break;
    }
    if (!set) {
      failure = {kOfxStatFailed, std::string("the host refused the property ") + value.name};
      return false;
    }
  }
  return true;
}

void Report(const Suites& suites, const void* handle, const Failure& failure) {
  // An empty text means nothing to show, so a failure with only a status reaches the user through
  // that status alone.
  if (suites.message == nullptr || failure.text.empty()) {
    return;
  }
  // The text goes in as an argument, never as the format: it may hold a
  // host's own strings.
  suites.message->message(const_cast<void*>(handle), kOfxMessageError, nullptr, "Quillmarch: %s",
                          failure.text.c_str());
}

}  // namespace quillmarch::ofx
