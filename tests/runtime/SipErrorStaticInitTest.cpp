// Static initialisers and destructors of other files use the named errors; this file's run
// before the library's (it comes first on the link line).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/SipError.h"

namespace {

struct Captured {
  int code;
  std::string reason;
  bool matchesOk;
  SipError copy;
};

Captured CaptureAtStartup() {
  return {SipErrorBase::BUSY_HERE.GetCode(), SipErrorBase::BUSY_HERE.GetReason(),
          SipError(200, "ok") == SipErrorBase::OK, SipErrorBase::IMS_OUTAGE};
}

const Captured gCaptured = CaptureAtStartup();

struct UsesConstantsAtExit {
  ~UsesConstantsAtExit() {
    if (SipErrorBase::OK.GetCode() != 200 || SipErrorBase::OK.GetReason() != "OK" ||
        SipError(503, "service unavailable") != SipErrorBase::SERVICE_UNAVAILABLE)
      std::abort();
  }
} gUsesConstantsAtExit;

TEST(SipErrorStaticInitTest, ConstantsAreReadyForOtherFilesStaticInitialisers) {
  EXPECT_EQ(gCaptured.code, 486);
  EXPECT_EQ(gCaptured.reason, "Busy Here");
  EXPECT_TRUE(gCaptured.matchesOk);
  EXPECT_EQ(gCaptured.copy.GetReason(), "Service Unavailable: IMS Outage");
  EXPECT_EQ(gCaptured.copy, SipErrorBase::IMS_OUTAGE);
}

}  // namespace
