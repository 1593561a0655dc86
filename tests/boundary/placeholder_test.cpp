// The boundary drive's plain pieces: the placeholder's text, the state file, the search for
// Wine's capabilities answer and which wineboot processes boot the prefix.
#include <gtest/gtest.h>

#include "tests/boundary/drive/capability_patch.h"
#include "tests/boundary/drive/drive_state.h"
#include "tests/boundary/drive/placeholder_config.h"
#include "tests/boundary/drive/prefix_boot.h"

namespace fwu::boundary {
namespace {

TEST(Placeholder, ReadsEveryKey) {
  const PlaceholderParse parsed = ParsePlaceholder(
      "# fwu boundary drive\r\nrevision=1018\nhwcode=ir\nvendor=OTHER\nproduct=DVD-ROM X\n"
      "devicetype=0\n\n# a comment\ntimes=prepare=3000,transfer=4000,1b=1500,all=5\n"
      "fault=SEND_DIAGNOSTIC:4:busy\nfault=0x1b:1\nrefuse-page=3\nmax-transfer=131072\n"
      "timeout=host\nneeds-rawio=SEND_DIAGNOSTIC,0x3b\n");
  ASSERT_TRUE(parsed.config) << parsed.error;
  const PlaceholderConfig& config = *parsed.config;
  EXPECT_EQ(config.identity.revision, "1018");
  EXPECT_EQ(config.identity.hardwareCode, "ir");
  EXPECT_EQ(config.identity.vendor, "OTHER");
  EXPECT_EQ(config.identity.product, "DVD-ROM X");
  EXPECT_EQ(config.identity.deviceType, 0);
  EXPECT_EQ(config.times.preparePageMs, 3000u);
  EXPECT_EQ(config.times.transferPageMs, 4000u);
  EXPECT_EQ(config.times.opcodeMs.at(0x1B), 1500u);
  EXPECT_EQ(config.times.everyMs, 5u);
  ASSERT_EQ(config.faults.size(), 2u);
  EXPECT_EQ(config.faults[0].opcode, 0x1D);
  EXPECT_EQ(config.faults[1].asc, 0x44);  // no kind: the front-end's hardware error
  EXPECT_EQ(config.refusePage, 3);
  EXPECT_EQ(config.maxTransfer, 131072u);
  EXPECT_EQ(config.timeout, TimeoutReport::kHost);
  EXPECT_EQ(config.needsRawio, (std::vector<uint8_t>{0x1D, 0x3B}));
}

TEST(Placeholder, DefaultsAndTheRealDrivesTimes) {
  const PlaceholderParse parsed =
      ParsePlaceholder("# fwu boundary drive\nrevision=1016\nhwcode=iq\ntimes=real\n");
  ASSERT_TRUE(parsed.config) << parsed.error;
  EXPECT_EQ(parsed.config->identity.product, "DVD-ROM QK-M4806");
  EXPECT_EQ(parsed.config->maxTransfer, kDefaultMaxTransfer);
  EXPECT_EQ(parsed.config->timeout, TimeoutReport::kErrno);
  EXPECT_EQ(parsed.config->times.preparePageMs, 3000u);
  EXPECT_EQ(parsed.config->times.transferPageMs, 4000u);
  EXPECT_EQ(parsed.config->times.opcodeMs.at(0x1B), 1500u);
  EXPECT_FALSE(parsed.config->times.everyMs);
}

TEST(Placeholder, RefusesBadTextWithTheLine) {
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "line 1: the first line is not \"# fwu boundary drive\""},
      {"# fwu boundary drive\nhwcode=iq\n", "no revision= line"},
      {"# fwu boundary drive\nrevision=1016\n", "no hwcode= line"},
      {"# fwu boundary drive\nrevision=101\nhwcode=iq\n",
       "line 2: revision '101' is not 4 characters"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\ncolour=red\n",
       "line 4: unknown key 'colour'"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\nrefuse-page=5\n",
       "line 4: refuse-page '5' is not 1 to 4"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\nmax-transfer=64k\n",
       "line 4: max-transfer '64k' is not 512 to 16777216"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\ntimeout=never\n",
       "line 4: timeout 'never' is not errno or host"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\ntimes=slow\n",
       "line 4: times: 'slow' is not fast, real or KIND=MILLISECONDS"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\ntimes=1b=x\n",
       "line 4: times: the duration in '1b=x' is not 0 to 3600000 milliseconds"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\nfault=INQUIRY\n",
       "line 4: fault: 'INQUIRY': expected COMMAND:N[:KIND]"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\nneeds-rawio=SEND_DIAG\n",
       "line 4: needs-rawio: 'SEND_DIAG' is no command"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=iq\njust text\n",
       "line 4: 'just text' is not key=value"},
      {"# fwu boundary drive\nrevision=1016\nhwcode=i\x01\n",
       "line 3: hwcode 'i\x01' is not 2 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PlaceholderParse parsed = ParsePlaceholder(c.text);
    EXPECT_FALSE(parsed.config);
    EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
  }
}

TEST(DriveStateFile, RoundTripsEveryField) {
  DriveState state;
  state.revision = "1718";
  state.boot = 12;
  state.condition.hasMedium = false;
  state.condition.preventRemoval = true;
  state.condition.pendingUnitAttention = std::make_pair(uint8_t{0x29}, uint8_t{0x00});
  state.condition.diagnosticResult = {0x88, 0x00, 0x00, 0x0C, 0x00, 0x40, 'i', 'q'};
  state.stage = sim::SimFirmwareUpdate::Stage::kReceiving;
  state.chunks = 3;
  state.counts = {{0x12, 4}, {0x1D, 9}};
  const DriveStateParse parsed = ParseDriveState(FormatDriveState(state));
  ASSERT_TRUE(parsed.state) << parsed.error;
  EXPECT_EQ(*parsed.state, state);

  DriveState fresh;
  fresh.revision = "1016";
  const DriveStateParse plain = ParseDriveState(FormatDriveState(fresh));
  ASSERT_TRUE(plain.state) << plain.error;
  EXPECT_FALSE(plain.state->condition.pendingUnitAttention);
}

TEST(DriveStateFile, RefusesADamagedFileWithTheLine) {
  const std::string head = "# fwu boundary drive state\nrevision 1016\n";
  const struct {
    std::string text;
    const char* error;
  } cases[] = {
      {"", "line 1: the first line"},
      {"# fwu boundary drive state\n", "no revision line"},
      {head + "boot 12", "line 3: cut off"},  // a write cut short
      {head + "unit-attention 29\n", "line 3: bad unit-attention '29'"},
      {head + "medium 2\n", "line 3: bad medium '2'"},
      {head + "diagnostic-result 88a\n", "line 3: bad diagnostic-result '88a'"},
      {head + "update-stage done\n", "line 3: bad update-stage 'done'"},
      {head + "update-chunks 5\n", "line 3: bad update-chunks '5'"},
      {head + "count 1d\n", "line 3: bad count '1d'"},
      {head + "count 1d 99999999999\n", "line 3: bad count '1d 99999999999'"},
      {head + "boot 99999999999999999999999\n", "line 3: bad boot"},
      {head + "colour red\n", "line 3: unknown key 'colour'"},
      {head + "revision\n", "line 3: 'revision' is not \"key value\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DriveStateParse parsed = ParseDriveState(c.text);
    EXPECT_FALSE(parsed.state);
    EXPECT_TRUE(parsed.error.starts_with(c.error)) << parsed.error;
  }
}

TEST(CapabilityPatch, FindsTheStoreOnlyAfterTheLengthOfTheSameRegister) {
  // Wine 8.0's i386 ntdll.so: movl $0x18,(%eax); movl $0x8000,0x4(%eax); movl $0x8,0x8(%eax)
  const std::vector<uint8_t> wine{0x90, 0xC7, 0x00, 0x18, 0x00, 0x00, 0x00, 0xC7, 0x40, 0x04,
                                  0x00, 0x80, 0x00, 0x00, 0xC7, 0x40, 0x08, 0x08, 0x00, 0x00};
  EXPECT_EQ(FindCapabilityStores(wine.data(), wine.size()), std::vector<size_t>{10});
  // The same with %esi.
  std::vector<uint8_t> esi = wine;
  esi[2] = 0x06;
  esi[8] = 0x46;
  EXPECT_EQ(FindCapabilityStores(esi.data(), esi.size()), std::vector<size_t>{10});
  // Another register in the second store, another immediate, or the pair cut off: nothing.
  std::vector<uint8_t> other = wine;
  other[8] = 0x41;
  EXPECT_TRUE(FindCapabilityStores(other.data(), other.size()).empty());
  std::vector<uint8_t> value = wine;
  value[11] = 0x40;
  EXPECT_TRUE(FindCapabilityStores(value.data(), value.size()).empty());
  EXPECT_TRUE(FindCapabilityStores(wine.data(), 13).empty());
  // Twice found, twice named: the patch then leaves both.
  std::vector<uint8_t> twice = wine;
  twice.insert(twice.end(), wine.begin(), wine.end());
  EXPECT_EQ(FindCapabilityStores(twice.data(), twice.size()).size(), 2u);
}

TEST(PrefixBoot, CountsTheWinebootsThatBoot) {
  const struct {
    std::vector<std::string> arguments;
    bool boots;
  } cases[] = {
      {{"/usr/lib/wine/wine", "C:\\windows\\system32\\wineboot.exe", "--init"}, true},
      {{"/usr/lib/wine/wine", "C:\\windows\\system32\\WINEBOOT.EXE", "--end-session"}, true},
      {{"wine", "wineboot", "-i"}, true},
      {{"wine", "C:\\windows\\system32\\wineboot.exe", "--end-session", "--shutdown"}, false},
      {{"wine", "wineboot.exe", "-s"}, false},
      {{"wine", "wineboot.exe", "--restart"}, false},
      {{"wine", "C:\\Program Files\\Korvata\\QKM4806UP.exe"}, false},
      {{"/usr/lib/wine/wineserver64"}, false},
      {{"C:\\windows\\system32\\wineboot.exe", "--end-session"}, true},
      {{"/usr/lib/wine/wine", "/usr/lib/wine/wine-preloader", "wineboot.exe"}, true},
      // Programs that only name wineboot: the UI driver waiting for it, a shell's grep.
      {{"wine", "Z:\\tools\\uidriver.exe", "exitcode", "wineboot.exe", "60000"}, false},
      {{"timeout", "90", "wine", "wineboot.exe"}, false},
      {{"grep", "-i", "wineboot"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsBootingWineboot(c.arguments), c.boots) << c.arguments.back();
}

}  // namespace
}  // namespace fwu::boundary
