// Suite access: the cache's lazy acquisition and ordered release, and the
// two free functions that report instead of throwing.
#include "host/suite_cache.h"

#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "tests/host/host_test_support.h"

namespace quillmarch::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

using SuiteCacheTest = HostTest;

// Returns the index of the first catalogue entry that matches both name and version, or the
// catalogue's size if none matches. A missing pair therefore ranks after every real position in
// the EXPECT_LT checks.
std::size_t CataloguePosition(std::string_view name, std::int32_t version) {
  for (std::size_t i = 0; i < kSuiteCatalogue.size(); ++i) {
    if (kSuiteCatalogue[i].name == name && kSuiteCatalogue[i].version == version) return i;
  }
  return kSuiteCatalogue.size();
}

// The set holds (name, version) pairs, so 85 entries giving 84 distinct pairs means exactly one
// pair repeats. The checks on indices 20 and 21 pin that repeat to adjacent slots.
TEST(SuiteCatalogueTest, HoldsEightyFiveEntriesWithOneDuplicate) {
  std::set<std::pair<std::string, std::int32_t>> distinct;
  for (const SuiteName& suite : kSuiteCatalogue) distinct.insert({suite.name, suite.version});
  ASSERT_EQ(kSuiteCatalogue.size(), 85u);
  EXPECT_EQ(distinct.size(), 84u);  // "PF Path Data Suite" 1 twice
  EXPECT_EQ(kSuiteCatalogue[20].name, std::string_view("PF Path Data Suite"));
  EXPECT_EQ(kSuiteCatalogue[21].name, std::string_view("PF Path Data Suite"));
  EXPECT_EQ(kSuiteCatalogue.front().name, std::string_view("AEGP Layer Suite"));
  EXPECT_EQ(kSuiteCatalogue.back().name, std::string_view("PF SamplingFloat Suite"));
}

// The getters run in reverse catalogue order, yet the release log comes out in catalogue order. So
// the order of release follows the catalogue, not the order of first use.
TEST_F(SuiteCacheTest, ReleasesInCatalogueOrderWhateverTheOrderOfUse) {
  {
    SuiteCache suites(host.in_data().pica_basicP);
    // The cast discards the returned reference; the call is made only so that the suite gets
    // acquired.
    static_cast<void>(suites.SamplingFloat());
    static_cast<void>(suites.Sampling16());
    static_cast<void>(suites.Sampling8());
    static_cast<void>(suites.Handle());
    static_cast<void>(suites.Ansi());
    static_cast<void>(suites.Utility());
  }
  EXPECT_THAT(host.release_log(),
              ElementsAre(Pair("AEGP Utility Suite", 7), Pair("PF ANSI Suite", 1),
                          Pair("PF Handle Suite", 1), Pair("PF Sampling8 Suite", 1),
                          Pair("PF Sampling16 Suite", 1), Pair("PF SamplingFloat Suite", 1)));
  // The same order as the catalogue's, which is where it comes from.
  EXPECT_LT(CataloguePosition("AEGP Utility Suite", 7), CataloguePosition("PF ANSI Suite", 1));
  EXPECT_LT(CataloguePosition("PF Sampling16 Suite", 1),
            CataloguePosition("PF SamplingFloat Suite", 1));
}

// Two calls give the same address, and the host counts one acquire and one release. So the first
// call's table is kept and reused rather than fetched again.
TEST_F(SuiteCacheTest, AcquiresOnceAndReleasesOnce) {
  {
    SuiteCache suites(host.in_data().pica_basicP);
    const PF_HandleSuite1* first = &suites.Handle();
    EXPECT_EQ(&suites.Handle(), first);
  }
  EXPECT_EQ(host.Acquisitions("PF Handle Suite", 1), 1);
  EXPECT_EQ(host.Releases("PF Handle Suite", 1), 1);
}

// A cache that never had a getter called makes no acquire call and no release call at all, even on
// destruction.
TEST_F(SuiteCacheTest, UnusedCacheReleasesNothing) {
  { SuiteCache suites(host.in_data().pica_basicP); }
  EXPECT_EQ(host.Calls(sim::Op::kAcquireSuite), 0);
  EXPECT_EQ(host.Calls(sim::Op::kReleaseSuite), 0);
}

// The inner handler checks that the code is 516 and rethrows, so EXPECT_THROW still sees a PF_Err
// leave the block. A null basic-suite pointer is refused while the cache is being constructed.
TEST_F(SuiteCacheTest, NoBasicSuiteThrows516) {
  EXPECT_THROW(
      {
        try {
          SuiteCache suites(nullptr);
        } catch (PF_Err code) {
          EXPECT_EQ(code, 516);
          throw;
        }
      },
      PF_Err);
}

// The handle suite is acquired before the ANSI lookup fails. The thrown 516 unwinds the cache,
// whose destructor releases only what it holds. No message is written, so out_flags stays 0.
TEST_F(SuiteCacheTest, FailedAcquisitionThrowsAndUnwindingReleasesTheRest) {
  host.RemoveSuite("PF ANSI Suite", 1);
  try {
    SuiteCache suites(host.in_data().pica_basicP);
    static_cast<void>(suites.Handle());
    static_cast<void>(suites.Ansi());
    ADD_FAILURE() << "no throw";
  } catch (PF_Err code) {
    EXPECT_EQ(code, 516);
  }
  EXPECT_THAT(host.release_log(), ElementsAre(Pair("PF Handle Suite", 1)));
  // No message: the thrown code is the only report.
  EXPECT_EQ(host.out_data().out_flags, 0);
}

TEST_F(SuiteCacheTest, CodeWithATableIsRefusedByTheGetterButNotByAcquireSuiteOrReport) {
  // The getter looks at the code, the free function only at the table.
  host.FailOn(sim::Op::kAcquireSuite, 1, 5, /*deliver=*/true);
  {
    SuiteCache suites(host.in_data().pica_basicP);
    // The host's acquire returns code 5 but still hands over a table. The getter throws on the
    // code, and the equal acquire and release counts below show that the delivered table was
    // released.
    EXPECT_THROW(static_cast<void>(suites.Handle()), PF_Err);
  }
  // The table that came with the error was given back.
  EXPECT_EQ(host.Acquisitions("PF Handle Suite", 1), host.Releases("PF Handle Suite", 1));

  host.FailOn(sim::Op::kAcquireSuite, 1, 5, /*deliver=*/true);
  const void* table = nullptr;
  // The same failing acquire seen through AcquireSuiteOrReport yields PF_Err_NONE and a non-null
  // table. That function judges only the table, and the release that follows succeeds.
  EXPECT_EQ(
      AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2, nullptr, &table),
      PF_Err_NONE);
  EXPECT_NE(table, nullptr);
  EXPECT_EQ(ReleaseSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2, nullptr),
            PF_Err_NONE);
}

// A table without an entry the plug-in calls is no suite: refused like a
// missing one, and given back.
TEST_F(SuiteCacheTest, TableWithoutTheEntriesWeCallIsRefused) {
  // Clearing sprintf makes ABOUT fail with PF_Err_BAD_CALLBACK_PARAM. The one acquisition is still
  // matched by one release.
  host.ansi_suite().sprintf = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.Acquisitions("PF ANSI Suite", 1), 1);
  EXPECT_EQ(host.Releases("PF ANSI Suite", 1), 1);
}

// A basic suite without its two functions is no basic suite.
TEST_F(SuiteCacheTest, BasicSuiteWithoutFunctionsIsNone) {
  // With ReleaseSuite null, GLOBAL_SETUP fails and leaves my_version at 0. AcquireSuiteOrReport
  // reports the given text and leaves the table null without making a single acquire call.
  host.basic_suite().ReleaseSuite = nullptr;
  EXPECT_EQ(host.Send(PF_Cmd_GLOBAL_SETUP), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.out_data().my_version, 0u);
  const void* table = nullptr;
  EXPECT_EQ(AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2,
                                 "Couldn't load suite.", &table),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(table, nullptr);
  EXPECT_STREQ(host.out_data().return_msg, "Couldn't load suite.");
  EXPECT_EQ(host.Calls(sim::Op::kAcquireSuite), 0);
}

TEST_F(SuiteCacheTest, ReleaseErrorsDoNotStopTheOtherReleases) {
  // The first release returns code 9, yet both suites are still released, in catalogue order.
  host.FailOn(sim::Op::kReleaseSuite, 1, 9, /*deliver=*/true);
  {
    SuiteCache suites(host.in_data().pica_basicP);
    static_cast<void>(suites.Ansi());
    static_cast<void>(suites.Handle());
  }
  EXPECT_THAT(host.release_log(),
              ElementsAre(Pair("PF ANSI Suite", 1), Pair("PF Handle Suite", 1)));
}

// A parameter row: name labels the case through PrintTo and the instantiation's name generator.
// message is the text passed in, where nullptr asks for the default. expected_text is what
// return_msg must then hold.
struct ReportCase {
  const char* name;
  const char* message;
  const char* expected_text;

  friend void PrintTo(const ReportCase& row, std::ostream* out) { *out << row.name; }
};

class AcquireSuiteOrReportTest : public HostTest,
                                 public ::testing::WithParamInterface<ReportCase> {};

TEST_P(AcquireSuiteOrReportTest, MissingSuiteSetsTheFlagAndTheText) {
  host.RemoveSuite("PF World Suite", 2);
  // Starting at 0x40 and expecting 0x140 shows that the report ORs in 0x100 and keeps the bit that
  // was already set.
  host.out_data().out_flags = 0x40;
  const void* table = nullptr;
  EXPECT_EQ(AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2,
                                 GetParam().message, &table),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(table, nullptr);
  EXPECT_EQ(host.out_data().out_flags, 0x140);
  EXPECT_STREQ(host.out_data().return_msg, GetParam().expected_text);
}

TEST_P(AcquireSuiteOrReportTest, NoBasicSuiteLeavesTheTablePointerAlone) {
  // Without a basic suite the out pointer keeps its sentinel address instead of being reset, while
  // the text is still reported.
  host.in_data().pica_basicP = nullptr;
  int sentinel = 0;
  const void* table = &sentinel;
  EXPECT_EQ(AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2,
                                 GetParam().message, &table),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(table, &sentinel);
  EXPECT_STREQ(host.out_data().return_msg, GetParam().expected_text);
}

// The Percent row carries printf conversions, so an exact echo shows the message is copied as text
// and not used as a format.
INSTANTIATE_TEST_SUITE_P(
    Texts, AcquireSuiteOrReportTest,
    ::testing::Values(ReportCase{"Default", nullptr, "Not able to acquire AEFX Suite."},
                      ReportCase{"Given", "Couldn't load suite.", "Couldn't load suite."},
                      // Used as text, never as a format.
                      ReportCase{"Percent", "100% %s %d", "100% %s %d"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(SuiteCacheTest, AcquireSuiteOrReportRefusesASuccessWithoutATable) {
  // The host reports success but delivers no table. This is refused like a missing suite, and the
  // given message is reported.
  host.FailOn(sim::Op::kAcquireSuite, 1, PF_Err_NONE);
  const void* table = nullptr;
  EXPECT_EQ(AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2,
                                 "Couldn't load suite.", &table),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(host.out_data().return_msg, "Couldn't load suite.");
}

TEST_F(SuiteCacheTest, ReleaseSuiteOrReportIgnoresTheHostsCode) {
  const void* table = nullptr;
  ASSERT_EQ(
      AcquireSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2, nullptr, &table),
      PF_Err_NONE);
  // The release returns 77, but ReleaseSuiteOrReport still answers PF_Err_NONE and sets no flag.
  // The host's release code is not examined.
  host.FailOn(sim::Op::kReleaseSuite, 1, 77, /*deliver=*/true);
  EXPECT_EQ(ReleaseSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2, nullptr),
            PF_Err_NONE);
  EXPECT_EQ(host.out_data().out_flags, 0);
}

TEST_F(SuiteCacheTest, ReleaseSuiteOrReportWithoutBasicSuiteReports) {
  // Without a basic suite, the release reports the default "Not able to release AEFX Suite." or
  // the given text, sets the display-error flag, and logs no release.
  host.in_data().pica_basicP = nullptr;
  EXPECT_EQ(ReleaseSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2, nullptr),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.out_data().out_flags, PF_OutFlag_DISPLAY_ERROR_MESSAGE);
  EXPECT_STREQ(host.out_data().return_msg, "Not able to release AEFX Suite.");
  EXPECT_EQ(ReleaseSuiteOrReport(&host.in_data(), &host.out_data(), "PF World Suite", 2,
                                 "Couldn't release suite."),
            PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(host.out_data().return_msg, "Couldn't release suite.");
  EXPECT_THAT(host.release_log(), IsEmpty());
}

}  // namespace
}  // namespace quillmarch::test
