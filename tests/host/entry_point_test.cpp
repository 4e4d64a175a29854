// Dispatch, the small commands and the exception barrier of EntryPointFunc.
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "host/handlers.h"
#include "host/plugin_info.h"
#include "tests/host/host_test_support.h"

namespace quillmarch::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

using EntryPointTest = HostTest;

TEST_F(EntryPointTest, CommandsWithoutHandlerReturnZeroAndTouchNothing) {
  // Global setdown, sequence flatten and the frame commands among them: the
  // module keeps nothing, so it has nothing to do for them.
  for (const PF_Cmd cmd : {2, 3, 7, 9, 10, 11, 12, 13, 18, 22, 25, 26, 1000, -1}) {
    // Each command, including unknown values 1000 and -1, must return no error and leave both
    // records untouched byte for byte.
    SCOPED_TRACE(cmd);
    // Filling out_data with 0x5A beforehand means a write of any field, even one storing zero,
    // shows up as a changed byte.
    std::memset(&host.out_data(), 0x5A, sizeof(PF_OutData));
    const std::vector<std::uint8_t> out_before = BytesOf(host.out_data());
    const std::vector<std::uint8_t> in_before = BytesOf(host.in_data());
    // A writable extra buffer is passed so a handler could reach it; only the records are compared
    // afterwards.
    char extra[16] = "extra";
    EXPECT_EQ(host.Send(cmd, extra), PF_Err_NONE);
    EXPECT_EQ(BytesOf(host.out_data()), out_before);
    EXPECT_EQ(BytesOf(host.in_data()), in_before);
  }
  // Not even the basic suite is used: no command in the list acquires a suite or makes a handle.
  EXPECT_EQ(host.Calls(sim::Op::kAcquireSuite), 0);
  EXPECT_EQ(host.HandlesMade(), 0);
}

TEST_F(EntryPointTest, AboutWritesNameVersionAndDescription) {
  // Filling the buffer with 'x' first makes the comparison below prove that the terminator was
  // written, because sizeof(expected) includes the trailing NUL.
  std::memset(host.out_data().return_msg, 'x', sizeof(host.out_data().return_msg));
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_NONE);
  // The version shown is the one global setup reports.
  ASSERT_EQ(kPluginVersion >> 19 & 7, 1u);
  // With my_version 0x80601 from global setup: 0x80601 >> 19 is 1, and & 7 keeps 1; 0x80601 >> 15
  // is 16, and & 15 gives 0. These match the "v1.0" in the message.
  ASSERT_EQ(kPluginVersion >> 15 & 15, 0u);
  const char expected[] = "Quillmarch, v1.0\rZezuzoreduz!";
  EXPECT_EQ(std::memcmp(host.out_data().return_msg, expected, sizeof(expected)), 0)
      << host.out_data().return_msg;
  // The ANSI suite, version 1, is acquired exactly once and released exactly once for one ABOUT.
  EXPECT_EQ(host.Acquisitions("PF ANSI Suite", 1), 1);
  EXPECT_EQ(host.Releases("PF ANSI Suite", 1), 1);
}

TEST_F(EntryPointTest, TextCommandsWithoutTheAnsiSuiteReturn516) {
  // Both text commands need the ANSI suite; without it they return 516 and write nothing into
  // return_msg.
  host.RemoveSuite("PF ANSI Suite", 1);
  std::strcpy(host.out_data().return_msg, "untouched");
  char text[] = "echo";
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.Send(PF_Cmd_COMPLETELY_GENERAL, text), PF_Err_BAD_CALLBACK_PARAM);
  // With no basic suite pointer at all, no suite can be acquired, and the result is the same 516.
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(host.out_data().return_msg, "untouched");
}

TEST_F(EntryPointTest, GlobalSetupReportsVersionFlagsAndGlobalData) {
  // Flags the host set beforehand must survive: the words are ORed into.
  host.out_data().out_flags = 0x1;
  host.out_data().out_flags2 = 0x2;
  EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_EQ(host.out_data().my_version, 0x80601u);
  // The preset 0x1 survives in 0x2000041, and the preset 0x2 survives in 0x1402. The rows below
  // start from zero and expect 0x2000040 and 0x1400.
  EXPECT_EQ(host.out_data().out_flags, 0x2000041);
  EXPECT_EQ(host.out_data().out_flags2, 0x1402);

  // The global handle is left unlocked (lock_count 0), sized to GlobalData, and marked initialized
  // with the plugin id the host supplied.
  const PF_Handle global = host.out_data().global_data;
  ASSERT_NE(global, nullptr);
  const sim::HandleInfo* info = host.Info(global);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->size, sizeof(GlobalData));
  EXPECT_EQ(info->lock_count, 0);
  const auto* data = static_cast<const GlobalData*>(info->data());
  EXPECT_EQ(data->initialized, 1);
  EXPECT_EQ(data->plugin_id, host.plugin_id_given());
  // Global setup makes exactly one registration, pairing a null first value with the text
  // "Error!".
  EXPECT_THAT(host.registrations(), ElementsAre(Pair(::testing::IsNull(), "Error!")));
  // The global handle is the only live handle after a successful setup.
  EXPECT_THAT(host.LiveHandles(), ElementsAre(global));
}

// One row per way global setup can fail.
struct GlobalSetupFailure {
  // The row name is used both as the test name and for printing.
  const char* name;
  // Runs against the simulated host before the command is sent, to set up one failure.
  std::function<void(sim::SimHost&)> arrange;
  PF_Err expected;
  // Whether my_version and the flag words are written before the failure occurs.
  bool version_written;

  // Without this, gtest would print a failing row as raw bytes instead of its name.
  friend void PrintTo(const GlobalSetupFailure& row, std::ostream* out) { *out << row.name; }
};

class GlobalSetupFailureTest : public HostTest,
                               public ::testing::WithParamInterface<GlobalSetupFailure> {};

TEST_P(GlobalSetupFailureTest, ReturnsTheCodeAndLeavesNoHandle) {
  GetParam().arrange(host);
  EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), GetParam().expected);
  EXPECT_EQ(host.out_data().global_data, nullptr);
  // Whatever was made on the way is disposed of, unlocked first.
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
  // Only the missing basic suite fails before the version and flags are written. Every other row
  // fails after them, so these fields are still filled in even though the call fails.
  EXPECT_EQ(host.out_data().my_version, GetParam().version_written ? 0x80601u : 0u);
  EXPECT_EQ(host.out_data().out_flags, GetParam().version_written ? 0x2000040 : 0);
  EXPECT_EQ(host.out_data().out_flags2, GetParam().version_written ? 0x1400 : 0);
}

// The third FailOn argument is the error the simulated call returns, which is why
// RegistrationFails expects 33. A failed lock returns 0, yet no handle survives.
INSTANTIATE_TEST_SUITE_P(
    Rows, GlobalSetupFailureTest,
    ::testing::Values(
        GlobalSetupFailure{"NoBasicSuite",
                           [](sim::SimHost& host) { host.in_data().pica_basicP = nullptr; }, 516,
                           false},
        GlobalSetupFailure{"NoHandleSuite",
                           [](sim::SimHost& host) { host.RemoveSuite("PF Handle Suite", 1); }, 516,
                           true},
        GlobalSetupFailure{
            "NoHandle", [](sim::SimHost& host) { host.FailOn(sim::Op::kNewHandle, 1); }, 512, true},
        // A lock without a pointer is no error, but the handle is not kept.
        GlobalSetupFailure{
            "NoLock", [](sim::SimHost& host) { host.FailOn(sim::Op::kLockHandle, 1); }, 0, true},
        GlobalSetupFailure{"RegistrationFails",
                           [](sim::SimHost& host) { host.FailOn(sim::Op::kRegister, 1, 33); }, 33,
                           true},
        // Missing after the handle is made and locked.
        GlobalSetupFailure{"NoUtilitySuite",
                           [](sim::SimHost& host) { host.RemoveSuite("AEGP Utility Suite", 7); },
                           516, true}),
    [](const auto& row) { return std::string(row.param.name); });

// Setup and resetup are both run through the same cases, because each must build a fresh sequence
// handle the same way.
class SequenceSetupTest : public HostTest, public ::testing::WithParamInterface<PF_Cmd> {};

TEST_P(SequenceSetupTest, MakesOneFreshHandle) {
  EXPECT_EQ(host.Send(GetParam()), PF_Err_NONE);
  const PF_Handle sequence = host.out_data().sequence_data;
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(host.Info(sequence)->size, sizeof(SequenceData));
  EXPECT_EQ(host.Info(sequence)->lock_count, 0);
  // The new SequenceData starts with value zero, and nothing is disposed of when no incoming
  // handle exists.
  EXPECT_EQ(static_cast<const SequenceData*>(host.Info(sequence)->data())->value, 0);
  EXPECT_EQ(host.Calls(sim::Op::kDisposeHandle), 0);
  EXPECT_THAT(host.LiveHandles(), ElementsAre(sequence));
}

// An incoming handle is disposed of before the replacement is made, so exactly one sequence handle
// stays live.
TEST_P(SequenceSetupTest, DisposesOfTheIncomingHandleFirst) {
  const PF_Handle old = host.MakeHandle(1);
  host.in_data().sequence_data = old;
  host.out_data().sequence_data = old;
  EXPECT_EQ(host.Send(GetParam()), PF_Err_NONE);
  EXPECT_TRUE(host.Info(old)->disposed);
  EXPECT_NE(host.out_data().sequence_data, old);
  EXPECT_THAT(host.LiveHandles(), ElementsAre(host.out_data().sequence_data));
}

// The old handle is disposed of before NewHandle is tried. When that fails, out_data must be
// cleared to null so that it does not name the dead handle.
TEST_P(SequenceSetupTest, FailingNewHandleLeavesNoDisposedHandleNamed) {
  const PF_Handle old = host.MakeHandle(1);
  host.in_data().sequence_data = old;
  host.out_data().sequence_data = old;
  host.FailOn(sim::Op::kNewHandle, 1);
  EXPECT_EQ(host.Send(GetParam()), PF_Err_OUT_OF_MEMORY);
  EXPECT_TRUE(host.Info(old)->disposed);
  EXPECT_EQ(host.out_data().sequence_data, nullptr);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

// A lock that yields no pointer counts as no error, but the new handle is disposed of and none is
// reported.
TEST_P(SequenceSetupTest, FailingLockIsNoErrorAndKeepsNoHandle) {
  host.FailOn(sim::Op::kLockHandle, 1);
  EXPECT_EQ(host.Send(GetParam()), PF_Err_NONE);
  EXPECT_EQ(host.out_data().sequence_data, nullptr);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

TEST_P(SequenceSetupTest, MissingSuitesGive516) {
  // The handle suite is restored before the next step, so the second send tests the null basic
  // pointer on its own.
  host.RemoveSuite("PF Handle Suite", 1);
  EXPECT_EQ(host.Send(GetParam()), PF_Err_BAD_CALLBACK_PARAM);
  host.RestoreSuite("PF Handle Suite", 1);
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(host.Send(GetParam()), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(SetupAndResetup, SequenceSetupTest,
                         ::testing::Values(PF_Cmd_SEQUENCE_SETUP, PF_Cmd_SEQUENCE_RESETUP));

// With no sequence_data, setdown has nothing to dispose of, so it acquires no suites and even
// tolerates a null basic suite pointer.
TEST_F(EntryPointTest, SequenceSetdownWithoutDataAcquiresNothing) {
  EXPECT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(host.Calls(sim::Op::kAcquireSuite), 0);
  // Not even a basic suite is needed.
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
}

TEST_F(EntryPointTest, SequenceSetdownDisposesAndNamesTheHandleNoMore) {
  const PF_Handle sequence = host.MakeHandle(1);
  host.in_data().sequence_data = sequence;
  host.out_data().sequence_data = sequence;
  EXPECT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_TRUE(host.Info(sequence)->disposed);
  // After disposing of the handle, setdown clears out_data's sequence_data so the host stops
  // carrying it.
  EXPECT_EQ(host.out_data().sequence_data, nullptr);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

// A setdown, then a setup that fails on the way: the failed setup must not
// leave the handle disposed of at setdown named in out_data, or the host
// carries it on and the next setdown disposes of it a second time (which
// the simulated host reports).
struct FailedResetup {
  const char* name;
  std::function<void(sim::SimHost&)> arrange;
  PF_Err expected;

  friend void PrintTo(const FailedResetup& row, std::ostream* out) { *out << row.name; }
};

class FailedResetupTest : public HostTest, public ::testing::WithParamInterface<FailedResetup> {};

TEST_P(FailedResetupTest, LeavesNoDisposedHandleNamed) {
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  const PF_Handle first = host.out_data().sequence_data;
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  ASSERT_TRUE(host.Info(first)->disposed);

  GetParam().arrange(host);
  EXPECT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), GetParam().expected);
  // This is the key check: out_data must not still name the handle disposed of by the first
  // setdown.
  EXPECT_EQ(host.out_data().sequence_data, nullptr);
  // If that handle were still named, this second setdown would dispose of it twice.
  EXPECT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_THAT(host.LiveHandles(), IsEmpty());
}

// An acquisition failing with 7 is reported as 516 (PF_Err_BAD_CALLBACK_PARAM), not as 7. A failed
// lock again returns no error.
INSTANTIATE_TEST_SUITE_P(
    Rows, FailedResetupTest,
    ::testing::Values(
        FailedResetup{"NoHandle", [](sim::SimHost& host) { host.FailOn(sim::Op::kNewHandle, 1); },
                      PF_Err_OUT_OF_MEMORY},
        FailedResetup{"NoLock", [](sim::SimHost& host) { host.FailOn(sim::Op::kLockHandle, 1); },
                      PF_Err_NONE},
        FailedResetup{"NoHandleSuite",
                      [](sim::SimHost& host) { host.RemoveSuite("PF Handle Suite", 1); },
                      PF_Err_BAD_CALLBACK_PARAM},
        FailedResetup{"AcquisitionFails",
                      [](sim::SimHost& host) { host.FailOn(sim::Op::kAcquireSuite, 1, 7); },
                      PF_Err_BAD_CALLBACK_PARAM}),
    [](const auto& row) { return std::string(row.param.name); });

// Each resetup disposes of the previous sequence handle, so after two resetups only the global and
// the latest sequence handle are live. Setdown then leaves only the global handle.
TEST_F(EntryPointTest, AnEffectsLifeLeavesOnlyTheGlobalData) {
  ASSERT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(host.Send(PF_Cmd_PARAMS_SETUP), PF_Err_NONE);
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETUP), PF_Err_NONE);
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_RESETUP), PF_Err_NONE);
  EXPECT_THAT(host.LiveHandles(),
              UnorderedElementsAre(host.in_data().global_data, host.in_data().sequence_data));
  ASSERT_EQ(host.Send(PF_Cmd_SEQUENCE_SETDOWN), PF_Err_NONE);
  EXPECT_THAT(host.LiveHandles(), ElementsAre(host.in_data().global_data));
}

TEST_F(EntryPointTest, GeneralCommandEchoesTheText) {
  char text[] = "hello, host";
  EXPECT_EQ(host.Send(PF_Cmd_COMPLETELY_GENERAL, text), PF_Err_NONE);
  EXPECT_STREQ(host.out_data().return_msg, "hello, host");
}

// A null text still produces a message: return_msg is reset to empty instead of keeping "old".
TEST_F(EntryPointTest, GeneralCommandWithoutTextLeavesAnEmptyMessage) {
  std::strcpy(host.out_data().return_msg, "old");
  EXPECT_EQ(host.Send(PF_Cmd_COMPLETELY_GENERAL, nullptr), PF_Err_NONE);
  EXPECT_STREQ(host.out_data().return_msg, "");
}

TEST_F(EntryPointTest, GeneralCommandCutsLongTextsToTheMessageSize) {
  // 255 characters fit with the terminator; from 256 on the rest is cut. A
  // percent sign in the text is echoed, not taken as a format.
  for (const std::size_t length : {255u, 256u, 257u, 1000u}) {
    SCOPED_TRACE(length);
    std::string text(length, 'q');
    // Putting "%s" inside the text checks that it is copied as data; used as a format, it would
    // read an argument that was never passed.
    text[3] = '%';
    text[4] = 's';
    EXPECT_EQ(host.Send(PF_Cmd_COMPLETELY_GENERAL, text.data()), PF_Err_NONE);
    EXPECT_EQ(std::string(host.out_data().return_msg), text.substr(0, 255));
  }
}

// Host callbacks that throw stand for any failure inside a handler: nothing
// may unwind into the host, and the suites are still released.
void ThrowBadAlloc() { throw std::bad_alloc(); }
void ThrowRuntimeError() { throw std::runtime_error("boom"); }
// Holds whichever throw the current case needs. ThrowingSprintf has the sprintf signature and
// calls it, so the exception starts inside the handler's call into the host.
std::function<void()> g_thrower;
std::int32_t ThrowingSprintf(char*, const char*, ...) {
  g_thrower();
  return 0;
}

TEST_F(EntryPointTest, NoExceptionLeavesTheEntryPoint) {
  // Both routes to sprintf are replaced, so the throw happens whichever one the handler uses.
  host.utils().ansi.sprintf = &ThrowingSprintf;
  host.ansi_suite().sprintf = &ThrowingSprintf;

  g_thrower = ThrowBadAlloc;
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_OUT_OF_MEMORY);
  g_thrower = ThrowRuntimeError;
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_INTERNAL_STRUCT_DAMAGED);
  // A thrown PF_Err is returned as the code itself. The general command reaches sprintf even with
  // no text, so 1234 comes back.
  g_thrower = [] { throw PF_Err{1234}; };
  EXPECT_EQ(host.Send(PF_Cmd_COMPLETELY_GENERAL), 1234);
  // After all three throws, every ANSI suite acquisition has been matched by a release.
  EXPECT_EQ(host.Acquisitions("PF ANSI Suite", 1), host.Releases("PF ANSI Suite", 1));
}

TEST(CatchAllTest, MapsEveryExceptionToACode) {
  // CatchAll passes a returned code through unchanged and returns a thrown PF_Err as is. bad_alloc
  // becomes out of memory, while any other exception, even a double, becomes
  // PF_Err_INTERNAL_STRUCT_DAMAGED.
  EXPECT_EQ(CatchAll([]() -> PF_Err { return 7; }), 7);
  EXPECT_EQ(CatchAll([]() -> PF_Err { throw PF_Err{516}; }), 516);
  EXPECT_EQ(CatchAll([]() -> PF_Err { throw std::bad_alloc(); }), PF_Err_OUT_OF_MEMORY);
  EXPECT_EQ(CatchAll([]() -> PF_Err { throw std::logic_error("x"); }),
            PF_Err_INTERNAL_STRUCT_DAMAGED);
  EXPECT_EQ(CatchAll([]() -> PF_Err { throw 2.5; }), PF_Err_INTERNAL_STRUCT_DAMAGED);
}

TEST(EntryPointRecordsTest, MissingRecordsAreRefusedNotFollowed) {
  PF_InData in_data{};
  PF_OutData out_data{};
  for (const PF_Cmd cmd : {PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_PARAMS_SETUP,
                           PF_Cmd_SEQUENCE_SETUP, PF_Cmd_COMPLETELY_GENERAL, PF_Cmd_SMART_RENDER}) {
    SCOPED_TRACE(cmd);
    // A null in_data or out_data is refused with 516 before any field is read, for every listed
    // command.
    EXPECT_EQ(EntryPointFunc(cmd, nullptr, &out_data, nullptr, nullptr, nullptr), 516);
    EXPECT_EQ(EntryPointFunc(cmd, &in_data, nullptr, nullptr, nullptr, nullptr), 516);
  }
  // Setdown is refused with 516 when both records are null, even though it needs no suites.
  EXPECT_EQ(EntryPointFunc(PF_Cmd_SEQUENCE_SETDOWN, nullptr, nullptr, nullptr, nullptr, nullptr),
            516);
  // The smart render commands also refuse a null extra pointer with 516.
  EXPECT_EQ(EntryPointFunc(PF_Cmd_SMART_PRE_RENDER, &in_data, &out_data, nullptr, nullptr, nullptr),
            516);
  EXPECT_EQ(EntryPointFunc(PF_Cmd_SMART_RENDER, &in_data, &out_data, nullptr, nullptr, nullptr),
            516);
}

}  // namespace
}  // namespace quillmarch::test
