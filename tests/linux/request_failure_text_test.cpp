// A failed request in the words the Linux tool tells it: the sense data's two formats, a pair of
// additional sense codes the table does not know, a refusal, a time-out and another errno.
#include <gtest/gtest.h>

#include <cerrno>

#include "hosts/linux/request_failure_text.h"

namespace fwu::linux_tool {
namespace {

using linux_platform::RequestFailure;

RequestFailure Answered(std::initializer_list<uint8_t> sense) {
  RequestFailure failure;
  failure.device = "/dev/sg0";
  failure.opcode = 0x1D;
  failure.scsiStatus = 0x02;
  failure.elapsedMs = 1250;
  size_t i = 0;
  for (const uint8_t byte : sense) failure.sense[i++] = byte;
  failure.senseLength = static_cast<uint8_t>(i);
  return failure;
}

TEST(RequestFailureText, NamesTheCommandTheStatusAndTheSense) {
  const ToolText text(0);
  const struct {
    RequestFailure failure;
    const char* said;
  } cases[] = {
      {Answered({0x70, 0, 0x04, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x44, 0x00}),
       "/dev/sg0: SEND DIAGNOSTIC ended with CHECK CONDITION after 1.2 s.\n"
       "Sense key 4h (Hardware Error), ASC 44h, ASCQ 00h: Internal target failure."},
      {Answered({0x72, 0x05, 0x24, 0x00, 0, 0, 0, 0}),  // descriptor format
       "/dev/sg0: SEND DIAGNOSTIC ended with CHECK CONDITION after 1.2 s.\n"
       "Sense key 5h (Illegal Request), ASC 24h, ASCQ 00h: Invalid field in cdb."},
      {Answered({0x70, 0, 0x0B, 0, 0, 0, 0, 10, 0, 0, 0, 0, 0x99, 0x42}),
       "/dev/sg0: SEND DIAGNOSTIC ended with CHECK CONDITION after 1.2 s.\n"
       "Sense key Bh (Aborted Command), ASC 99h, ASCQ 42h: ASC 0x99, ASCQ 0x42."},
      {Answered({0x70, 0, 0x04, 0, 0, 0, 0, 10}),  // too short to hold ASC and ASCQ
       "/dev/sg0: SEND DIAGNOSTIC ended with CHECK CONDITION after 1.2 s."},
  };
  for (const auto& c : cases) EXPECT_EQ(DescribeFailure(text, c.failure), c.said);

  RequestFailure busy = Answered({});
  busy.scsiStatus = 0x08;
  EXPECT_EQ(DescribeFailure(text, busy), "/dev/sg0: SEND DIAGNOSTIC ended with BUSY after 1.2 s.");
}

TEST(RequestFailureText, RefusalsTimeOutsAndOtherErrors) {
  const ToolText text(0);
  RequestFailure failure;
  failure.device = "/dev/sr0";
  failure.opcode = 0x12;
  failure.error = ETIMEDOUT;
  failure.timeoutMs = 200000;
  EXPECT_EQ(DescribeFailure(text, failure), "/dev/sr0: INQUIRY got no answer within 200.0 s.");
  failure.error = EPERM;
  failure.opcode = 0x1D;
  EXPECT_EQ(
      DescribeFailure(text, failure)
          .find("/dev/sr0: SEND DIAGNOSTIC was refused by the kernel (Operation not permitted)"),
      0u);
  failure.open = true;
  failure.error = EACCES;
  EXPECT_EQ(DescribeFailure(text, failure).find("/dev/sr0 cannot be opened (Permission denied)"),
            0u);
  failure.open = false;
  failure.error = EIO;
  failure.opcode = 0x42;
  failure.elapsedMs = 30;
  EXPECT_EQ(DescribeFailure(text, failure),
            "/dev/sr0: 0x42 failed after 0.0 s: Input/output error.");
}

}  // namespace
}  // namespace fwu::linux_tool
