#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "resip/stack/AlarmMessage.h"
#include "resip/stack/TransactionUser.h"

namespace
{

using resip::Data;
using resip::TransactionUser;

class NamedTu : public TransactionUser
{
public:
   NamedTu(TransactionTermination t, ConnectionTermination c, KeepAlivePongs k)
      : TransactionUser(t, c, k)
   {
   }
   const Data& name() const override { return mName; }

private:
   Data mName{"TEST-TU"};
};

TEST(AlarmMessage, CarriesTheMirroredTimerAndClonesWhole)
{
   const resip::AlarmMessage alarm(32000, "z9hG4bK-1");
   EXPECT_EQ(alarm.getDuration(), 32000u);
   EXPECT_EQ(alarm.getTransactionId(), Data("z9hG4bK-1"));
   EXPECT_FALSE(alarm.isClientTransaction());
   EXPECT_EQ(Data::from(resip::Message::Brief(alarm)), Data("AlarmMessage 32000"));
   EXPECT_EQ(Data::from(alarm), Data("AlarmMessage 32000"));

   std::unique_ptr<resip::Message> copy(alarm.clone());
   auto* cloned = dynamic_cast<resip::AlarmMessage*>(copy.get());
   ASSERT_NE(cloned, nullptr);
   EXPECT_EQ(cloned->getDuration(), 32000u);
   EXPECT_EQ(cloned->getTransactionId(), Data("z9hG4bK-1"));
}

TEST(TransactionUser, RegistrationChoicesAndAlarmFlag)
{
   NamedTu none(TransactionUser::DoNotRegisterForTransactionTermination,
                TransactionUser::DoNotRegisterForConnectionTermination,
                TransactionUser::DoNotRegisterForKeepAlivePongs);
   EXPECT_FALSE(none.isRegisteredForTransactionTermination());
   EXPECT_FALSE(none.isRegisteredForConnectionTermination());
   EXPECT_FALSE(none.isRegisteredForKeepAlivePongs());
   EXPECT_FALSE(none.isRegisteredForAlarm());
   none.setRegisteredForAlarm(true);
   EXPECT_TRUE(none.isRegisteredForAlarm());

   NamedTu all(TransactionUser::RegisterForTransactionTermination,
               TransactionUser::RegisterForConnectionTermination,
               TransactionUser::RegisterForKeepAlivePongs);
   EXPECT_TRUE(all.isRegisteredForTransactionTermination());
   EXPECT_TRUE(all.isRegisteredForConnectionTermination());
   EXPECT_TRUE(all.isRegisteredForKeepAlivePongs());
   all.setRegisteredForConnectionTermination(false);
   all.setRegisteredForKeepAlivePongs(false);
   EXPECT_FALSE(all.isRegisteredForConnectionTermination());
   EXPECT_FALSE(all.isRegisteredForKeepAlivePongs());
}

TEST(TransactionUser, BasePostQueuesAndTheQueueIsFreedWithTheUser)
{
   NamedTu tu(TransactionUser::DoNotRegisterForTransactionTermination,
              TransactionUser::DoNotRegisterForConnectionTermination,
              TransactionUser::DoNotRegisterForKeepAlivePongs);
   tu.post(new resip::AlarmMessage(0, "z9hG4bK-2"));
   tu.post(new resip::AlarmMessage(500, "z9hG4bK-3"));
   EXPECT_EQ(tu.queued(), 2u);
   std::ostringstream os;
   os << tu;
   EXPECT_EQ(os.str(), "TU: TEST-TU size=2");
}

}  // namespace
