// What one action needs of the host: the suites, fetched afresh for every
// action from the host record the host handed over at start-up, and small
// typed helpers over the property suite that turn every failure into a
// status. Nothing here is kept between actions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ofx/ofx_api.h"

namespace quillmarch::ofx {

/// The suites of one action. `message` may be null: hosts need not have it,
/// and a failure is then reported by its status alone.
struct Suites {
  const OfxPropertySuiteV1* property = nullptr;
  const OfxImageEffectSuiteV1* effect = nullptr;
  const OfxParameterSuiteV1* param = nullptr;
  const OfxMessageSuiteV1* message = nullptr;

  /// Fetches every suite from `host`; false when a required one is missing.
  bool Fetch(const OfxHost* host);
};

/// A failure on the way through an action: the status for the host and,
/// where it helps the user, a text for the message suite.
struct Failure {
  OfxStatus status = kOfxStatFailed;
  std::string text;
};

/// Property access that checks the host's status and the value's presence.
class Properties {
 public:
  Properties(const OfxPropertySuiteV1& suite, OfxPropertySetHandle set)
      : suite_(suite), set_(set) {}

  OfxPropertySetHandle handle() const { return set_; }

  bool GetInt(const char* name, int index, int& value) const;
  bool GetDouble(const char* name, int index, double& value) const;
  bool GetPointer(const char* name, int index, void*& value) const;
  /// False for a missing property or a null string.
  bool GetString(const char* name, int index, std::string_view& value) const;
  bool GetIntN(const char* name, int count, int* values) const;
  bool GetDoubleN(const char* name, int count, double* values) const;

  bool SetInt(const char* name, int index, int value) const;
  bool SetDouble(const char* name, int index, double value) const;
  bool SetPointer(const char* name, int index, void* value) const;
  bool SetString(const char* name, int index, const char* value) const;
  bool SetDoubleN(const char* name, int count, const double* values) const;

 private:
  const OfxPropertySuiteV1& suite_;
  OfxPropertySetHandle set_;
};

/// Sets every property of `list` and stops at the first the host refuses,
/// naming it in `failure`.
struct PropertyValue {
  enum class Kind { kInt, kDouble, kString } kind;
  const char* name;
  int index;
  int int_value = 0;
  double double_value = 0.0;
  const char* string_value = nullptr;
};
bool SetAll(const Properties& properties, const PropertyValue* list, std::size_t count,
            Failure& failure);

/// Shows `failure`'s text through the message suite, if there is one and
/// a text; the host's answer does not change the action's status.
void Report(const Suites& suites, const void* handle, const Failure& failure);

}  // namespace quillmarch::ofx
