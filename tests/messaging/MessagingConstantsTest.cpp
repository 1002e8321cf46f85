// The service identifiers the messaging sessions compare with what a network sends, and the
// anonymous URI they write in its place.
#include <gtest/gtest.h>

#include <string>

#include "messaging/ImHelper.h"
#include "msgcreator/IMMsgCreator.h"
#include "resip/stack/Uri.h"
#include "rutil/Data.h"

TEST(MessagingConstantsTest, ServiceIdentifiersShareTheNetworksForm) {
  struct Case {
    const char* name;
    const std::string& value;
    const char* prefix;
  } cases[] = {
      {"chat", IMMsgCreator::CPM_CHAT_ICSI, "urn:urn-7:3gpp-service.ims.icsi.oma.cpm."},
      {"group chat", IMMsgCreator::CPM_CHAT_GROUP_ICSI, "urn:urn-7:3gpp-service.ims.icsi.oma.cpm."},
      // A deferred delivery is told apart by this value alone.
      {"deferred", IMMsgCreator::CPM_CHAT_DEFERRED_ICSI,
       "urn:urn-7:3gpp-service.ims.icsi.oma.cpm."},
      {"deferred, escaped", IMMsgCreator::CPM_CHAT_DEFERRED_PCENT_ICSI,
       "urn%3Aurn-7%3A3gpp-service.ims.icsi.oma.cpm."},
      {"file transfer", IMMsgCreator::CPM_FT_ICSI, "urn:urn-7:3gpp-service.ims.icsi.oma.cpm."},
      {"pager", IMMsgCreator::SLM_PAGER_ICSI, "urn:urn-7:3gpp-service.ims.icsi.oma.cpm."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.value.rfind(c.prefix, 0), 0u) << c.name << ": " << c.value;
  }
  EXPECT_EQ(IMMsgCreator::CPM_CHAT_DEFERRED_ICSI,
            "urn:urn-7:3gpp-service.ims.icsi.oma.cpm.deferred");
}

TEST(MessagingConstantsTest, AnonymousUriIsTheReservedInvalidHost) {
  resip::Uri uri{resip::Data(ImHelper::ANONYMOUS_URI)};
  EXPECT_EQ(uri.scheme(), "sip");
  EXPECT_EQ(uri.user(), "anonymous");
  EXPECT_EQ(uri.host(), "anonymous.invalid");
}
