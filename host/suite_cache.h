// Access to the host's named, versioned suites.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host_interface.h"

namespace quillmarch {

/// A suite as the host names it.
struct SuiteName {
  const char* name;
  std::int32_t version;
};

/// Every suite this plug-in family knows, in release order. Only six have
/// a getter in SuiteCache; the other slots stay empty. "PF Path Data Suite" 1 is
/// listed twice on purpose: each entry has a slot of its own.
inline constexpr std::array<SuiteName, 85> kSuiteCatalogue = {{
    {"AEGP Layer Suite", 8},
    {"AEGP Layer Suite", 10},
    {"AEGP Stream Suite", 7},
    {"AEGP Dynamic Stream Suite", 2},
    {"AEGP Dynamic Stream Suite", 3},
    {"AEGP Keyframe Suite", 3},
    {"AEGP Comp Suite", 9},
    {"AEGP Comp Suite", 11},
    {"AEGP Proj Suite", 2},
    {"AEGP Proj Suite", 5},
    {"AEGP Canvas Suite", 10},
    {"AEGP Canvas Suite", 11},
    {"AEGP Camera Suite", 2},
    {"AEGP Register Suite", 2},
    {"AEGP Item Suite", 10},
    {"AEGP Item Suite", 7},
    {"AEGP Item Suite", 3},
    {"AEGP PF Interface Suite", 1},
    {"PF Path Query Suite", 1},
    {"AEGP Memory Suite", 1},
    {"PF Path Data Suite", 1},
    {"PF Path Data Suite", 1},
    {"PF AE App Suite", 2},
    {"PF AE App Suite", 5},
    {"PF AE Adv App Suite", 2},
    {"AEGP Light Suite", 1},
    {"AEGP Light Suite", 2},
    {"AEGP Effect Suite", 1},
    {"AEGP Effect Suite", 2},
    {"AEGP Effect Suite", 3},
    {"AEGP Layer Mask Suite", 5},
    {"AEGP Mask Outline Suite", 3},
    {"AEGP Footage Suite", 7},
    {"AEGP Command Suite", 1},
    {"AEGP Utility Suite", 7},
    {"AEGP Render Suite", 1},
    {"AEGP Render Suite", 2},
    {"PF ANSI Suite", 1},
    {"PF Handle Suite", 1},
    {"PF Fill Matte Suite", 1},
    {"PF World Transform Suite", 1},
    {"AEGP QueryXform Suite", 4},
    {"AEGP Composite Suite", 2},
    {"PF World Suite", 1},
    {"AEGP IO In Suite", 1},
    {"AEGP IO Out Suite", 1},
    {"AEGP Render Queue Suite", 1},
    {"AEGP Render Queue Item Suite", 3},
    {"AEGP Output Module Suite", 1},
    {"AEGP File Import Manager Suite", 2},
    {"PF Sampling8 Suite", 1},
    {"PF Sampling16 Suite", 1},
    {"PF Iterate8 Suite", 1},
    {"PF iterate16 Suite", 1},
    {"PF iterateFloat Suite", 1},
    {"AEGP Collection Suite", 2},
    {"AEGP Text Document Suite", 1},
    {"AEGP Sound Data Suite", 1},
    {"AEGP Text Layer Suite", 1},
    {"AEGP Artisan Util Suite", 1},
    {"AEGP World Suite", 2},
    {"AEGP Render Options Suite", 1},
    {"AEGP Tracker Suite", 1},
    {"AEGP Tracker Utility Suite", 1},
    {"AE Plugin Helper Suite2", 2},
    {"AEGP Layer Suite", 11},
    {"PF AE Adv Item Suite", 1},
    {"AEGP Layer Suite", 5},
    {"AEGP Layer Mask Suite", 2},
    {"AEGP Stream Suite", 4},
    {"AEGP Comp Suite", 4},
    {"AEGP Collection Suite", 1},
    {"AEGP Register Suite", 1},
    {"AEGP Keyframe Suite", 1},
    {"AEGP Mask Outline Suite", 2},
    {"PF AE Adv App Suite", 1},
    {"AEGP Utility Suite", 3},
    {"AEGP Render Options Suite", 2},
    {"AEGP Proj Suite", 7},
    {"AEGP Footage Suite", 10},
    {"AEGP Render Queue Item Suite", 4},
    {"AEGP Utility Suite", 10},
    {"PF Color Settings Suite", 1},
    {"PF ColorParamSuite", 1},
    {"PF SamplingFloat Suite", 1},
}};

/// The catalogue position of a suite; only used at compile time.
constexpr std::size_t SuiteSlot(std::string_view name, std::int32_t version) {
  for (std::size_t slot = 0; slot < kSuiteCatalogue.size(); ++slot) {
    if (kSuiteCatalogue[slot].name == name && kSuiteCatalogue[slot].version == version) return slot;
  }
  throw "suite not in the catalogue";  // a compile error, never a run-time throw
}

/// Whether a suite's table holds every entry this plug-in calls. A host
/// that hands out a table with one of them null has not given the suite,
/// and is answered as if it had refused it.
inline bool HasEntries(const PF_ANSISuite1& suite) { return suite.sprintf != nullptr; }
inline bool HasEntries(const AEGP_UtilitySuite7& suite) {
  return suite.AEGP_RegisterWithAEGP != nullptr;
}
inline bool HasEntries(const PF_HandleSuite1& suite) {
  return suite.host_new_handle != nullptr && suite.host_lock_handle != nullptr &&
         suite.host_unlock_handle != nullptr && suite.host_dispose_handle != nullptr;
}
inline bool HasEntries(const PF_Sampling8Suite1& suite) { return suite.nn_sample != nullptr; }
inline bool HasEntries(const PF_Sampling16Suite1& suite) { return suite.nn_sample16 != nullptr; }
inline bool HasEntries(const PF_SamplingFloatSuite1& suite) {
  return suite.nn_sample_float != nullptr;
}
inline bool HasEntries(const SPBasicSuite& suite) {
  return suite.AcquireSuite != nullptr && suite.ReleaseSuite != nullptr;
}

/// The suites of one handler call. A suite is acquired on the first use of
/// its getter, kept for the rest of the call and released when the cache is
/// destroyed, in the catalogue's order. A suite that cannot be had throws
/// PF_Err_BAD_CALLBACK_PARAM (as a `PF_Err`), which `EntryPointFunc` returns
/// to the host after the unwinding has released what was acquired so far.
class SuiteCache {
 public:
  /// Throws PF_Err_BAD_CALLBACK_PARAM when the host gave no basic suite, or
  /// one without its two functions.
  explicit SuiteCache(const SPBasicSuite* basic);
  ~SuiteCache();
  SuiteCache(const SuiteCache&) = delete;
  SuiteCache& operator=(const SuiteCache&) = delete;

  const PF_ANSISuite1& Ansi() { return Get<PF_ANSISuite1>(kAnsiSlot); }
  const AEGP_UtilitySuite7& Utility() { return Get<AEGP_UtilitySuite7>(kUtilitySlot); }
  const PF_HandleSuite1& Handle() { return Get<PF_HandleSuite1>(kHandleSlot); }
  const PF_Sampling8Suite1& Sampling8() { return Get<PF_Sampling8Suite1>(kSampling8Slot); }
  const PF_Sampling16Suite1& Sampling16() { return Get<PF_Sampling16Suite1>(kSampling16Slot); }
  const PF_SamplingFloatSuite1& SamplingFloat() {
    return Get<PF_SamplingFloatSuite1>(kSamplingFloatSlot);
  }

 private:
  static constexpr std::size_t kAnsiSlot = SuiteSlot("PF ANSI Suite", 1);
  static constexpr std::size_t kUtilitySlot = SuiteSlot("AEGP Utility Suite", 7);
  static constexpr std::size_t kHandleSlot = SuiteSlot("PF Handle Suite", 1);
  static constexpr std::size_t kSampling8Slot = SuiteSlot("PF Sampling8 Suite", 1);
  static constexpr std::size_t kSampling16Slot = SuiteSlot("PF Sampling16 Suite", 1);
  static constexpr std::size_t kSamplingFloatSlot = SuiteSlot("PF SamplingFloat Suite", 1);

  template <typename Suite>
  const Suite& Get(std::size_t slot) {
    return *static_cast<const Suite*>(Acquire(
        slot, [](const void* table) { return HasEntries(*static_cast<const Suite*>(table)); }));
  }
  const void* Acquire(std::size_t slot, bool (*has_entries)(const void* table));

  const SPBasicSuite* basic_;
  std::array<const void*, kSuiteCatalogue.size()> slots_{};
};

/// Acquires one suite into `*suite`. On failure (no basic suite, or no table
/// came back; the host's code is not looked at; a basic suite without its
/// functions counts as none) sets the display-error flag,
/// writes `message` (or a default text) into `return_msg` and returns
/// PF_Err_BAD_CALLBACK_PARAM. Without a basic suite `*suite` is not written.
PF_Err AcquireSuiteOrReport(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                            std::int32_t version, const char* message, const void** suite);

/// Releases one suite; the host's result is ignored. Without a basic suite it
/// reports like AcquireSuiteOrReport and returns PF_Err_BAD_CALLBACK_PARAM.
PF_Err ReleaseSuiteOrReport(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                            std::int32_t version, const char* message);

/// One suite held from AcquireSuiteOrReport to ReleaseSuiteOrReport: the
/// guard releases it on every way out of its scope, a thrown code included,
/// as SuiteCache does for the suites it holds. A caller that needs the
/// release's code calls Release() itself; nothing is then left to release.
class ReportedSuite {
 public:
  ReportedSuite(const PF_InData& in_data, PF_OutData& out_data, const char* name,
                std::int32_t version, const char* acquire_message, const char* release_message)
      : in_data_(&in_data),
        out_data_(&out_data),
        name_(name),
        version_(version),
        release_message_(release_message),
        acquire_error_(
            AcquireSuiteOrReport(in_data_, out_data_, name, version, acquire_message, &table_)) {}
  ~ReportedSuite() { static_cast<void>(Release()); }
  ReportedSuite(const ReportedSuite&) = delete;
  ReportedSuite& operator=(const ReportedSuite&) = delete;

  /// 0 when the suite is held, else what AcquireSuiteOrReport returned.
  PF_Err acquire_error() const { return acquire_error_; }

  /// The suite's table; only while acquire_error() is 0.
  template <typename Suite>
  const Suite& Get() const {
    return *static_cast<const Suite*>(table_);
  }

  /// Releases the suite if it is still held; ReleaseSuiteOrReport's code,
  /// or 0 when there was nothing to release.
  PF_Err Release() {
    if (acquire_error_ != PF_Err_NONE || table_ == nullptr) return PF_Err_NONE;
    table_ = nullptr;
    return ReleaseSuiteOrReport(in_data_, out_data_, name_, version_, release_message_);
  }

 private:
  const PF_InData* in_data_;
  PF_OutData* out_data_;
  const char* name_;
  std::int32_t version_;
  const char* release_message_;
  const void* table_ = nullptr;
  PF_Err acquire_error_;
};

}  // namespace quillmarch
