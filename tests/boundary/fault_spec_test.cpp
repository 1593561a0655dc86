// The fault text shared by ./run's --drive-fault and the boundary drive's placeholder files.
#include <gtest/gtest.h>

#include "platform/sim/drive_fault_spec.h"

namespace fwu::sim {
namespace {

struct GoodSpec {
  const char* text;
  FaultSpecForm form;
  std::optional<size_t> drive;
  uint8_t opcode;
  int occurrence;
  DriveFault::Kind kind;
  uint8_t status, key, asc, ascq;
};

TEST(DriveFaultSpec, ReadsEveryKindInBothForms) {
  using K = DriveFault::Kind;
  const FaultSpecForm with = FaultSpecForm::kWithDrive, without = FaultSpecForm::kWithoutDrive;
  const GoodSpec cases[] = {
      // The front-end's form keeps its meaning: hardware error, internal target failure.
      {"0:SEND_DIAGNOSTIC:4", with, 0, 0x1D, 4, K::kCheckCondition, 0x02, 0x4, 0x44, 0x00},
      {"1:inquiry:7", with, 1, 0x12, 7, K::kCheckCondition, 0x02, 0x4, 0x44, 0x00},
      {"0:0x1d:2:busy", with, 0, 0x1D, 2, K::kStatus, 0x08, 0x4, 0x44, 0x00},
      {"READ_10:1:check", without, std::nullopt, 0x28, 1, K::kCheckCondition, 0x02, 0x4, 0, 0},
      {"TEST_UNIT_READY:3:check=3/11/05", without, std::nullopt, 0x00, 3, K::kCheckCondition, 0x02,
       0x3, 0x11, 0x05},
      {"START_STOP_UNIT:1:busy", without, std::nullopt, 0x1B, 1, K::kStatus, 0x08, 0x4, 0x44, 0},
      {"RECEIVE_DIAGNOSTIC_RESULTS:2:silent", without, std::nullopt, 0x1C, 2, K::kSilent, 0x02, 0x4,
       0x44, 0},
      {"PREVENT_ALLOW_MEDIUM_REMOVAL:1:unit-attention", without, std::nullopt, 0x1E, 1,
       K::kCheckCondition, 0x02, 0x6, 0x28, 0x00},
      {"0x12:1:unit-attention=29/0", without, std::nullopt, 0x12, 1, K::kCheckCondition, 0x02, 0x6,
       0x29, 0x00},
      {"0xFF:12:check=b/4e/00", without, std::nullopt, 0xFF, 12, K::kCheckCondition, 0x02, 0xB,
       0x4E, 0x00},
  };
  for (const GoodSpec& c : cases) {
    SCOPED_TRACE(c.text);
    const DriveFaultSpecParse parsed = ParseDriveFaultSpec(c.text, c.form);
    ASSERT_TRUE(parsed.spec) << parsed.error;
    EXPECT_TRUE(parsed.error.empty());
    EXPECT_EQ(parsed.spec->drive, c.drive);
    EXPECT_EQ(parsed.spec->opcode, c.opcode);
    EXPECT_EQ(parsed.spec->occurrence, c.occurrence);
    EXPECT_EQ(parsed.spec->kind, c.kind);
    EXPECT_EQ(parsed.spec->scsiStatus, c.status);
    if (c.kind == K::kCheckCondition) {
      EXPECT_EQ(parsed.spec->senseKey, c.key);
      EXPECT_EQ(parsed.spec->asc, c.asc);
      EXPECT_EQ(parsed.spec->ascq, c.ascq);
    }
  }
}

TEST(DriveFaultSpec, RefusesMalformedSpecsWithTheText) {
  const struct {
    const char* text;
    FaultSpecForm form;
  } cases[] = {
      {"", FaultSpecForm::kWithoutDrive},
      {"INQUIRY", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:0", FaultSpecForm::kWithoutDrive},  // N from 1
      {"INQUIRY:-1", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1x", FaultSpecForm::kWithoutDrive},
      {"READ_12:1", FaultSpecForm::kWithoutDrive},  // not a command the drive knows by name
      {"0x100:1", FaultSpecForm::kWithoutDrive},
      {"0x:1", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:loud", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:check=4/44", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:check=10/44/00", FaultSpecForm::kWithoutDrive},  // a sense key is one digit
      {"INQUIRY:1:check=4/144/00", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:busy=2", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:unit-attention=29", FaultSpecForm::kWithoutDrive},
      {"INQUIRY:1:busy:extra", FaultSpecForm::kWithoutDrive},
      {"0:INQUIRY:1", FaultSpecForm::kWithoutDrive},  // a drive index where none belongs
      {"INQUIRY:1", FaultSpecForm::kWithDrive},       // the front-end's form needs one
      {"x:INQUIRY:1", FaultSpecForm::kWithDrive},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const DriveFaultSpecParse parsed = ParseDriveFaultSpec(c.text, c.form);
    EXPECT_FALSE(parsed.spec);
    EXPECT_NE(parsed.error.find(std::string("'") + c.text + "'"), std::string::npos)
        << parsed.error;
  }
}

// The fault counts the commands of its operation code over earlier runs: the Nth fails once,
// whichever run receives it.
TEST(DriveFaultSpec, FailsTheNthCommandCountedOverRuns) {
  const DriveFaultSpec spec =
      *ParseDriveFaultSpec("INQUIRY:3:busy", FaultSpecForm::kWithoutDrive).spec;
  const uint8_t inquiry[6] = {0x12, 0, 0, 0, 44, 0};
  for (int seen = 0; seen <= 4; ++seen) {
    SCOPED_TRACE(seen);
    const std::optional<DriveFault> fault = MakeDriveFault(spec, seen);
    if (seen >= 3) {
      EXPECT_FALSE(fault);
      continue;
    }
    ASSERT_TRUE(fault);
    SimDrive drive;
    drive.AddFault(*fault);
    uint8_t data[44];
    std::vector<uint8_t> statuses;
    for (int i = seen; i < 4; ++i)
      statuses.push_back(drive.Execute(inquiry, 6, data, 44, DataDirection::kIn, 0).status);
    for (size_t i = 0; i < statuses.size(); ++i)
      EXPECT_EQ(statuses[i], seen + static_cast<int>(i) == 2 ? kScsiBusy : kScsiGood) << i;
  }
}

TEST(DriveFaultSpec, NamesCommands) {
  EXPECT_EQ(DriveCommandName(0x1D), "SEND_DIAGNOSTIC");
  EXPECT_EQ(DriveCommandName(0xA8), "0xA8");
  EXPECT_EQ(DriveCommandOpcode("read_10"), 0x28);
  EXPECT_EQ(DriveCommandOpcode(DriveCommandName(0x5A)), 0x5A);
}

}  // namespace
}  // namespace fwu::sim
