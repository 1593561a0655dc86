// The boundary drive end to end: a native program sends SG_IO to a placeholder file with the
// library in LD_PRELOAD, as a Wine process does; each run of it is one process, so what one run
// leaves in the state file is what the next finds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "firmware/bank_layout.h"
#include "firmware/firmware_image.h"

namespace fwu::boundary {
namespace {

#if defined(FWU_BOUNDARY_LIBRARY)

constexpr int kEtimedout = 110, kEinval = 22, kEnotty = 25, kEio = 5;

// What the probe printed for one request.
struct Answer {
  std::map<std::string, std::string> fields;
  int Int(const std::string& key) const { return std::stoi(fields.at(key)); }
  const std::string& operator[](const std::string& key) const { return fields.at(key); }
};

std::string Hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : bytes) {
    text += digits[byte >> 4];
    text += digits[byte & 0xF];
  }
  return text;
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Requests as the probe takes them.
const std::string kInquiry = "120000002c00:in:44";
const std::string kTestUnitReady = "000000000000:none:0";
const std::string kSendIdentification = "1d1000000800:out:8:10000:8800000400400000";
const std::string kReceiveIdentification = "1c0000001000:in:16";

// The SEND DIAGNOSTIC of one vendor page of the update: header and, for a data page, its chunk,
// whose bytes go through a file beside the placeholder (`file`), too long for a command line.
std::string UpdatePage(uint8_t function, uint8_t argument, const uint8_t* chunk = nullptr,
                       const std::string& file = {}) {
  const uint32_t length = 8 + (chunk != nullptr ? kChunkBytes : 0);
  std::vector<uint8_t> page(length, 0);
  page[0] = 0x88;
  page[2] = static_cast<uint8_t>((length - 4) >> 8);
  page[3] = static_cast<uint8_t>((length - 4) & 0xFF);
  page[5] = function;
  page[6] = argument;
  if (chunk != nullptr) std::copy(chunk, chunk + kChunkBytes, page.begin() + 8);
  const std::vector<uint8_t> cdb{
      0x1D, 0x10, 0x00, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF),
      0x00};
  if (file.empty()) return Hex(cdb) + ":out:" + std::to_string(length) + ":10000:" + Hex(page);
  std::ofstream(file) << Hex(page);
  return Hex(cdb) + ":out:" + std::to_string(length) + ":10000:@" + file;
}

class BoundaryDriveTest : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fwu-boundary-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    placeholder_ = dir_ + "/drive-d";
  }
  void TearDown() override {
    for (const char* suffix : {"", ".state", ".log", ".lock", ".received", ".state.new"})
      ::unlink((placeholder_ + suffix).c_str());
    for (int page = 1; page <= 4; ++page) ::unlink((dir_ + "/page" + std::to_string(page)).c_str());
    ::rmdir(dir_.c_str());
  }

  void Describe(const std::string& lines, mode_t mode = 01644) {
    std::ofstream(placeholder_) << "# fwu boundary drive\n" << lines;
    ASSERT_EQ(::chmod(placeholder_.c_str(), mode), 0);
  }

  // One process that sends `requests` in order.
  std::vector<Answer> Run(const std::vector<std::string>& requests) {
    std::string command = "env -u WINEPREFIX LD_PRELOAD=" FWU_BOUNDARY_LIBRARY
                          " " FWU_BOUNDARY_PROBE " " +
                          placeholder_;
    for (const std::string& request : requests) command += " " + request;
    std::vector<Answer> answers;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return answers;
    std::string output;
    char buffer[4096];
    while (size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    EXPECT_EQ(::pclose(pipe), 0) << output;
    for (const std::string& line : Lines(output)) {
      Answer answer;
      std::istringstream fields(line);
      for (std::string field; fields >> field;) {
        const size_t equals = field.find('=');
        answer.fields[field.substr(0, equals)] = field.substr(equals + 1);
      }
      answers.push_back(answer);
    }
    EXPECT_EQ(answers.size(), requests.size()) << output;
    return answers;
  }

  std::string Log() const { return ReadText(placeholder_ + ".log"); }
  std::string State() const { return ReadText(placeholder_ + ".state"); }

  std::string dir_;
  std::string placeholder_;
};

TEST_F(BoundaryDriveTest, AnswersInquiryAndTheIdentificationAsTheDrive) {
  Describe("revision=1016\nhwcode=iq\n");
  const std::vector<Answer> answers =
      Run({kInquiry, kTestUnitReady, kTestUnitReady, kSendIdentification, kReceiveIdentification,
           "120000006000:in:200"});
  ASSERT_EQ(answers.size(), 6u);

  const Answer& inquiry = answers[0];
  EXPECT_EQ(inquiry.Int("ret"), 0);
  EXPECT_EQ(inquiry["status"], "00");
  EXPECT_EQ(inquiry.Int("resid"), 0);
  // Vendor, product and revision at bytes 8 to 35.
  EXPECT_EQ(inquiry["data"].substr(16, 56),
            Hex({'K', 'O', 'R', 'V', 'A', 'T', 'A', ' ', 'D', 'V', 'D', '-', 'R', 'O',
                 'M', ' ', 'Q', 'K', '-', 'M', '4', '8', '0', '6', '1', '0', '1', '6'}));

  // A fresh drive has just powered on: the first command but INQUIRY hears of it, with sense.
  EXPECT_EQ(answers[1]["status"], "02");
  EXPECT_EQ(answers[1]["sense"], "6/29/00");
  EXPECT_EQ(answers[1]["driver"], "08");
  EXPECT_EQ(answers[1]["info"], "1");
  EXPECT_EQ(answers[2]["status"], "00");
  EXPECT_EQ(answers[2]["sense"], "-");

  EXPECT_EQ(answers[3]["status"], "00");
  EXPECT_EQ(answers[4]["status"], "00");
  EXPECT_EQ(answers[4]["data"].substr(12, 4), Hex({'i', 'q'}));
  // A short read: 96 bytes of INQUIRY data into 200, the rest as resid.
  EXPECT_EQ(answers[5].Int("resid"), 104);

  const std::vector<std::string> log = Lines(Log());
  ASSERT_EQ(log.size(), 6u) << Log();
  EXPECT_TRUE(log[0].starts_with("cdb=120000002c00 dir=in len=44 out=- in=44:")) << log[0];
  EXPECT_TRUE(log[0].ends_with(" status=00 sense=-")) << log[0];
  EXPECT_EQ(log[1], "cdb=000000000000 dir=none len=0 out=- in=- status=02 sense=6/29/00");
  EXPECT_TRUE(log[3].starts_with("cdb=1d1000000800 dir=out len=8 out=8:")) << log[3];

  const std::string state = State();
  EXPECT_NE(state.find("revision 1016\n"), std::string::npos) << state;
  EXPECT_NE(state.find("unit-attention none\n"), std::string::npos) << state;
  EXPECT_NE(state.find("count 12 2\n"), std::string::npos) << state;
  EXPECT_NE(state.find("count 00 2\n"), std::string::npos) << state;
}

// The identification's answer waits across processes, as the drive keeps it.
TEST_F(BoundaryDriveTest, ASecondProcessFindsWhatTheFirstLeft) {
  Describe("revision=1016\nhwcode=ir\n");
  Run({kTestUnitReady, kSendIdentification});
  const std::vector<Answer> second = Run({kTestUnitReady, kReceiveIdentification});
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0]["status"], "00");  // the power-on was reported to the first process
  EXPECT_EQ(second[1]["status"], "00");
  EXPECT_EQ(second[1]["data"].substr(12, 4), Hex({'i', 'r'}));
}

TEST_F(BoundaryDriveTest, FaultsCountEachCommandOverEveryProcess) {
  Describe(
      "revision=1016\nhwcode=iq\nfault=INQUIRY:2:check=3/11/05\nfault=TEST_UNIT_READY:1:busy\n"
      "fault=TEST_UNIT_READY:3:unit-attention\n");
  const std::vector<Answer> first = Run({kInquiry, kTestUnitReady});
  const std::vector<Answer> second = Run({kInquiry, kInquiry, kTestUnitReady, kTestUnitReady});
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 4u);
  EXPECT_EQ(first[0]["status"], "00");
  EXPECT_EQ(first[1]["status"], "08");  // BUSY, no sense
  EXPECT_EQ(first[1]["sense"], "-");
  EXPECT_EQ(second[0]["status"], "02");
  EXPECT_EQ(second[0]["sense"], "3/11/05");
  EXPECT_EQ(second[0]["data"], "");
  EXPECT_EQ(second[1]["status"], "00");
  EXPECT_EQ(second[2]["sense"], "6/29/00");  // the pending power-on, now that BUSY is past
  EXPECT_EQ(second[3]["sense"], "6/28/00");  // the third TEST UNIT READY's fault
}

TEST_F(BoundaryDriveTest, SilentCommandEndsAtTheRequestsTimeOut) {
  Describe("revision=1016\nhwcode=iq\nfault=TEST_UNIT_READY:1:silent\nfault=INQUIRY:1:silent\n");
  const std::vector<Answer> answers = Run({"000000000000:none:0:30", "120000002c00:in:44:40"});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Int("ret"), -1);
  EXPECT_EQ(answers[0].Int("errno"), kEtimedout);
  EXPECT_EQ(answers[1].Int("errno"), kEtimedout);
  const std::vector<std::string> log = Lines(Log());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "cdb=000000000000 dir=none len=0 out=- in=- status=-- sense=- timeout");
  EXPECT_EQ(log[1], "cdb=120000002c00 dir=in len=44 out=- in=- status=-- sense=- timeout");
}

// As a Linux kernel reports a time-out: the call succeeds, the host status says it.
TEST_F(BoundaryDriveTest, SilentCommandReportedByTheHostStatus) {
  Describe("revision=1016\nhwcode=iq\ntimeout=host\nfault=INQUIRY:1:silent\n");
  const std::vector<Answer> answers = Run({"120000002c00:in:44:20"});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Int("ret"), 0);
  EXPECT_EQ(answers[0]["host"], "03");
  EXPECT_EQ(answers[0]["status"], "00");
  EXPECT_EQ(answers[0]["driver"], "00");
  EXPECT_EQ(answers[0].Int("resid"), 44);
  EXPECT_EQ(answers[0].Int("duration"), 20);
}

// The program's bank is accepted page by page, across processes; the next process sees the new
// revision. With refuse-page the drive refuses that data page and keeps its firmware.
TEST_F(BoundaryDriveTest, InstallsTheProgramsBankAcrossProcesses) {
  const RebuiltBank bank = RebuildBank(0);  // "iq", 1018
  ASSERT_TRUE(bank.Ok());
  const uint8_t* bytes = bank.Bank().data();
  std::vector<std::string> data;
  for (uint32_t chunk = 0; chunk < kChunksPerBank; ++chunk)
    data.push_back(UpdatePage(0xC0, static_cast<uint8_t>(chunk + 1), bytes + chunk * kChunkBytes,
                              dir_ + "/page" + std::to_string(chunk + 1)));

  Describe("revision=1016\nhwcode=iq\n");
  Run({kTestUnitReady, UpdatePage(0xF0, 0x00), UpdatePage(0xF0, 0xFF), data[0]});
  const std::vector<Answer> rest = Run({data[1], data[2], data[3], UpdatePage(0xC0, 0x00)});
  ASSERT_EQ(rest.size(), 4u);
  for (const Answer& answer : rest) EXPECT_EQ(answer["status"], "00");
  const std::vector<Answer> after = Run({kInquiry});
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["data"].substr(64, 8), Hex({'1', '0', '1', '8'}));
  EXPECT_NE(State().find("revision 1018\n"), std::string::npos) << State();

  // A drive that refuses the second data page, with a fresh state.
  ::unlink((placeholder_ + ".state").c_str());
  Describe("revision=1016\nhwcode=iq\nrefuse-page=2\n");
  const std::vector<Answer> refused =
      Run({kTestUnitReady, UpdatePage(0xF0, 0x00), UpdatePage(0xF0, 0xFF), data[0], data[1]});
  ASSERT_EQ(refused.size(), 5u);
  EXPECT_EQ(refused[3]["status"], "00");
  EXPECT_EQ(refused[4]["status"], "02");
  EXPECT_EQ(refused[4]["sense"], "4/44/00");
  EXPECT_TRUE(Lines(Log()).back().starts_with("cdb=1d1000800800 dir=out len=32776 out=32776:"));
  EXPECT_NE(State().find("revision 1016\n"), std::string::npos) << State();
}

TEST_F(BoundaryDriveTest, RefusesEveryRequestOfABadPlaceholderWithTheReasonLogged) {
  Describe("revision=1016\nhwcode=iq\nspeed=fast\n");
  const std::vector<Answer> answers = Run({kInquiry, kTestUnitReady});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].Int("errno"), kEinval);
  EXPECT_EQ(answers[1].Int("errno"), kEinval);
  const std::vector<std::string> log = Lines(Log());
  ASSERT_EQ(log.size(), 1u) << Log();
  EXPECT_EQ(log[0], "# configuration: " + placeholder_ + " line 4: unknown key 'speed'");
}

TEST_F(BoundaryDriveTest, ADamagedStateStopsTheDriveWithTheReasonLogged) {
  Describe("revision=1016\nhwcode=iq\n");
  std::ofstream(placeholder_ + ".state") << "# fwu boundary drive state\nrevision 1016\nboot x\n";
  const std::vector<Answer> answers = Run({kInquiry});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Int("errno"), kEio);
  EXPECT_NE(Log().find("# state: " + placeholder_ + ".state line 3: bad boot 'x'"),
            std::string::npos)
      << Log();
  EXPECT_NE(State().find("boot x"), std::string::npos);  // left as found
}

// A file without the sticky bit is no placeholder: the C library's ioctl answers (ENOTTY).
TEST_F(BoundaryDriveTest, LeavesOtherFilesToTheSystem) {
  Describe("revision=1016\nhwcode=iq\n", 0644);
  const std::vector<Answer> answers = Run({kInquiry});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].Int("errno"), kEnotty);
  EXPECT_EQ(::access((placeholder_ + ".log").c_str(), F_OK), -1);
}

#else
TEST(BoundaryDriveTest, NotBuilt) {
  GTEST_SKIP() << "the boundary drive's library is not built in sanitized builds";
}
#endif

}  // namespace
}  // namespace fwu::boundary
