#include <gtest/gtest.h>

#include <memory>

#include "resip/stack/SipMessage.h"
#include "resip/stack/TuSelector.h"
#include "ua/TransactionUserHandler.h"

namespace {

class PlainUser : public TransactionUserHandler {
 public:
  bool HandleEvent(EventMessage&) override { return true; }
  const char* GetName() override { return "PLAIN"; }
};

// Managers and sessions claim no new request unless they override isForMe, so a new request
// reaches the out-of-transaction manager even when they register first.
TEST(TransactionUserHandlerTest, StartsWithNoNoticesAndClaimsNoNewRequest) {
  PlainUser user;
  EXPECT_FALSE(user.isRegisteredForTransactionTermination());
  EXPECT_FALSE(user.isRegisteredForConnectionTermination());
  EXPECT_FALSE(user.isRegisteredForKeepAlivePongs());
  EXPECT_FALSE(user.isRegisteredForAlarm());
  EXPECT_TRUE(user.getMessageFilterRuleList().empty());

  std::unique_ptr<resip::SipMessage> invite(resip::SipMessage::make(
      "INVITE sip:ue@example.net SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 192.0.2.1:5060;branch=z9hG4bK-h1\r\n"
      "To: <sip:ue@example.net>\r\nFrom: <sip:p@example.org>;tag=1\r\n"
      "Call-ID: h1\r\nCSeq: 1 INVITE\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_NE(invite, nullptr);
  EXPECT_FALSE(user.isForMe(*invite));

  resip::TimeLimitFifo<resip::Message> fallback(0, 0);
  resip::TuSelector selector(fallback);
  selector.registerTransactionUser(user);
  EXPECT_EQ(selector.selectTransactionUser(*invite), nullptr);
  selector.unregisterTransactionUser(user);
}

}  // namespace
