#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/XdmRecords.h"

namespace {

std::vector<std::unique_ptr<Contact>> MakeContacts(std::initializer_list<const char*> ids) {
  std::vector<std::unique_ptr<Contact>> contacts;
  for (const char* id : ids) {
    auto contact = std::make_unique<Contact>();
    contact->mId = id;
    contacts.push_back(std::move(contact));
  }
  return contacts;
}

TEST(ProtoUtilsTest, EncodedSizes) {
  using namespace protoutils;
  struct {
    unsigned int value;
    unsigned int bits;
  } bitCases[] = {{0, 1}, {1, 1}, {2, 2}, {127, 7}, {128, 8}, {0xFFFFFFFFu, 32}};
  for (const auto& c : bitCases) EXPECT_EQ(GetNumOfBits(c.value), c.bits) << c.value;

  struct {
    int value;
    unsigned int field;
    unsigned int size;
  } varintCases[] = {{-1, 15, 11}, {0, 15, 2},     {127, 15, 2},    {128, 15, 3},
                     {14005, 15, 3}, {1, 16, 3},   {1, 0, 2},       {0x7FFFFFFF, 15, 6},
                     {-2147483647 - 1, 1, 11}, {1, 113, 3}};
  for (const auto& c : varintCases)
    EXPECT_EQ(GetVarintSize(c.value, c.field), c.size) << c.value << " field " << c.field;
  EXPECT_EQ(GetVarintSize(-1), 11u);
  EXPECT_EQ(GetVarintSize(0), 2u);
  EXPECT_EQ(GetVarintSize(127), 2u);
  EXPECT_EQ(GetVarintSize(128), 3u);

  struct {
    unsigned int length;
    unsigned int field;
    unsigned int size;
  } lenCases[] = {{0, 15, 0}, {1, 15, 3}, {1, 113, 4}, {127, 15, 129}, {128, 15, 131},
                  {0, 113, 0}, {102, 113, 105}};
  for (const auto& c : lenCases)
    EXPECT_EQ(GetLenDelSize(c.length, c.field), c.size) << c.length << " field " << c.field;
  EXPECT_EQ(GetLenDelSize(0), 0u);
  EXPECT_EQ(GetLenDelSize(1), 3u);
}

TEST(ContactDownloadNotifyTest, SizeLimit) {
  struct {
    int rid;
    int size;
    bool fits;
  } cases[] = {{1, 100, true},      {1, 32746, true},  {1, 32747, false}, {1, 0, true},
               {-1, 32737, true},   {-1, 32738, false}, {1, -5, false},   {1, 0x7FFFFFFF, false},
               {1, -2147483647 - 1, false}};
  for (const auto& c : cases)
    EXPECT_EQ(ContactDownloadNotify::HasRoom(c.rid, c.size), c.fits)
        << "rid " << c.rid << " size " << c.size;
}

TEST(XdmRecordsTest, ContactOwnershipMovesAndMergeKeepsOrder) {
  auto contacts = MakeContacts({"a", "b", "c"});
  XdmContactData data(806, 1, "list", contacts, "t1", "t2", 3);
  ASSERT_EQ(contacts.size(), 3u);
  for (const auto& c : contacts) EXPECT_EQ(c, nullptr);
  ASSERT_EQ(data.mContacts.size(), 3u);
  EXPECT_EQ(data.mContacts[1]->mId, "b");
  EXPECT_EQ(data.mNumber, -1);
  EXPECT_EQ(data.mText, "list");
  EXPECT_EQ(data.mContactNumber, 3);

  auto more = MakeContacts({"d", "e"});
  XdmContactData other(806, 1, "", more, "", "", 9);
  data.merge(&other);
  ASSERT_EQ(data.mContacts.size(), 5u);
  EXPECT_EQ(data.mContacts[3]->mId, "d");
  EXPECT_EQ(data.mContacts[4]->mId, "e");
  EXPECT_EQ(data.mContactNumber, 9);
  ASSERT_EQ(other.mContacts.size(), 2u);
  EXPECT_EQ(other.mContacts[0], nullptr);

  std::vector<std::unique_ptr<Contact>> none;
  XdmContactData empty(806, 1, "", none, "", "", 42);
  data.merge(&empty);
  EXPECT_EQ(data.mContacts.size(), 5u);
  EXPECT_EQ(data.mContactNumber, 42);

  // Merging with itself or with nothing changes nothing.
  data.merge(&data);
  data.merge(nullptr);
  ASSERT_EQ(data.mContacts.size(), 5u);
  for (const auto& c : data.mContacts) EXPECT_NE(c, nullptr);
}

TEST(XdmRecordsTest, ConstructorsAndFixedRule) {
  XdmAuth auth(802, 7, RegiAuth::RECV_SS);
  EXPECT_EQ(auth.GetId(), 802);
  EXPECT_EQ(auth.GetRefCount(), -1);
  EXPECT_EQ(auth.mRecvManager, RegiAuth::RECV_SS);
  EXPECT_EQ(auth.mHandle, -1);
  EXPECT_EQ(auth.mXdmHandle, 7);

  XdmPresRuleData rule(805, 2, "base", "r1", "r2");
  EXPECT_EQ(rule.mHandle, 2);
  EXPECT_EQ(rule.mNumber, -1);
  EXPECT_EQ(rule.mText, "base");
  EXPECT_EQ(rule.mRuleText2, "r2");
  EXPECT_EQ(rule.mRuleId, "rcs_allow_services_anonymous");
  EXPECT_EQ(rule.mIdentityType, 3);
  EXPECT_EQ(rule.mSubHandling, "allow");
  EXPECT_TRUE(rule.mProvideAllServices);
  EXPECT_TRUE(rule.mProvideAllAttributes);

  XdmStoreGbaData store(801, 3, "1", "2", "3", "4", "5", "6");
  EXPECT_TRUE(store.mText.empty());
  EXPECT_EQ(store.mStoreText1, "1");
  EXPECT_EQ(store.mStoreText6, "6");
  XdmGbaData gba(801, 3, "g", true);
  EXPECT_TRUE(gba.mText.empty());
  EXPECT_TRUE(gba.mGbaFlag);
  XdmKeyData key(803, 3, "k1", "k2");
  EXPECT_EQ(key.mKeyText2, "k2");
  XdmReqGbaData req(801, 3, "a", "b");
  EXPECT_EQ(req.mGbaText1, "a");

  std::multimap<std::string, std::string> pairs{{"etag", "1"}, {"etag", "2"}};
  XdmGeneralResponse withPairs(804, 1, true, pairs, 5, "x", "y");
  EXPECT_EQ(withPairs.mPairs.size(), 2u);
  EXPECT_TRUE(withPairs.mText.empty());
  EXPECT_EQ(withPairs.mNumber, 5);
  EXPECT_EQ(withPairs.mText3, "y");
  XdmGeneralResponse withText(804, 1, false, "body", 6, "x", "y");
  EXPECT_EQ(withText.mText, "body");
  EXPECT_TRUE(withText.mPairs.empty());
  EXPECT_FALSE(withText.mSuccess);

  auto* contact = new Contact;
  contact->mNames.push_back(ContactName{"", "Given", "", "Family", "", "Given Family"});
  ImsData* modify = new XdmModifyContactData(807, 1, "t", "m1", "m2", "m3", contact);
  EXPECT_EQ(static_cast<XdmModifyContactData*>(modify)->mContact, contact);
  delete modify;  // owns the contact (checked by the sanitizer build)
}

}  // namespace
