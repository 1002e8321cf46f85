#include "runtime/records/XdmRecords.h"

#include <cstdint>
#include <utility>

#include "runtime/Log.h"

XdmAuth::XdmAuth(int id, int xdmHandle, RegiAuth::AKA_RESP_RECV_MANAGER receiver)
    : RegiAuth(id, receiver), mXdmHandle(xdmHandle) {}

XdmAuth::~XdmAuth() = default;

XdmData::XdmData(int id, int handle, std::string const& text)
    : ImsData(id), mHandle(handle), mNumber(-1), mText(text) {}

XdmData::~XdmData() = default;

XdmReqGbaData::XdmReqGbaData(int id, int handle, std::string const& gbaText1,
                             std::string const& gbaText2)
    : XdmData(id, handle, std::string()), mGbaText1(gbaText1), mGbaText2(gbaText2) {}

XdmReqGbaData::~XdmReqGbaData() = default;

XdmGbaData::XdmGbaData(int id, int handle, std::string const& gbaText, bool gbaFlag)
    : XdmData(id, handle, std::string()), mGbaText(gbaText), mGbaFlag(gbaFlag) {}

XdmGbaData::~XdmGbaData() = default;

XdmStoreGbaData::XdmStoreGbaData(int id, int handle, std::string const& storeText1,
                                 std::string const& storeText2, std::string const& storeText3,
                                 std::string const& storeText4, std::string const& storeText5,
                                 std::string const& storeText6)
    : XdmData(id, handle, std::string()),
      mStoreText1(storeText1),
      mStoreText2(storeText2),
      mStoreText3(storeText3),
      mStoreText4(storeText4),
      mStoreText5(storeText5),
      mStoreText6(storeText6) {}

XdmStoreGbaData::~XdmStoreGbaData() = default;

XdmKeyData::XdmKeyData(int id, int handle, std::string const& keyText1,
                       std::string const& keyText2)
    : XdmData(id, handle, std::string()), mKeyText1(keyText1), mKeyText2(keyText2) {}

XdmKeyData::~XdmKeyData() = default;

XdmPresRuleData::XdmPresRuleData(int id, int handle, std::string const& text,
                                 std::string const& ruleText1, std::string const& ruleText2)
    : XdmData(id, handle, text),
      mRuleText1(ruleText1),
      mRuleText2(ruleText2),
      mRuleId("rcs_allow_services_anonymous"),
      mIdentityType(3),
      mSubHandling("allow"),
      mProvideAllServices(true),
      mProvideAllAttributes(true) {}

XdmPresRuleData::~XdmPresRuleData() = default;

XdmContactData::XdmContactData(int id, int handle, std::string const& text,
                               std::vector<std::unique_ptr<Contact>>& contacts,
                               std::string const& contactText1, std::string const& contactText2,
                               int contactNumber)
    : XdmData(id, handle, text),
      mContactText1(contactText1),
      mContactText2(contactText2),
      mContactNumber(contactNumber) {
  mContacts.reserve(contacts.size());
  for (auto& contact : contacts) mContacts.push_back(std::move(contact));
}

XdmContactData::~XdmContactData() = default;

void XdmContactData::merge(XdmContactData* other) {
  // Merging into itself would leave every entry null; there is nothing to move then.
  if (other == nullptr || other == this) return;
  mContacts.reserve(mContacts.size() + other->mContacts.size());
  for (auto& contact : other->mContacts) mContacts.push_back(std::move(contact));
  mContactNumber = other->mContactNumber;
}

XdmModifyContactData::XdmModifyContactData(int id, int handle, std::string const& text,
                                           std::string const& modifyText1,
                                           std::string const& modifyText2,
                                           std::string const& modifyText3, Contact* contact)
    : XdmData(id, handle, text),
      mModifyText1(modifyText1),
      mModifyText2(modifyText2),
      mModifyText3(modifyText3),
      mContact(contact) {}

XdmModifyContactData::~XdmModifyContactData() { delete mContact; }

XdmGeneralResponse::XdmGeneralResponse(int id, int handle, bool success,
                                       std::multimap<std::string, std::string>& pairs,
                                       int number, std::string const& text2,
                                       std::string const& text3)
    : ImsData(id),
      mHandle(handle),
      mSuccess(success),
      mPairs(pairs),
      mNumber(number),
      mText2(text2),
      mText3(text3) {}

XdmGeneralResponse::XdmGeneralResponse(int id, int handle, bool success,
                                       std::string const& text, int number,
                                       std::string const& text2, std::string const& text3)
    : ImsData(id),
      mHandle(handle),
      mSuccess(success),
      mText(text),
      mNumber(number),
      mText2(text2),
      mText3(text3) {}

XdmGeneralResponse::~XdmGeneralResponse() = default;

namespace protoutils {
namespace {
constexpr unsigned int kDefaultField = 15;

// Seven payload bits per varint byte.
unsigned int VarintBytes(unsigned int bits) { return (bits + 6) / 7; }

unsigned int TagSize(unsigned int field) {
  if (field == 0) return 1;
  return VarintBytes(3 + GetNumOfBits(field));
}
}  // namespace

unsigned int GetNumOfBits(unsigned int value) {
  if (value == 0) return 1;
  unsigned int bits = 0;
  while (value != 0) {
    ++bits;
    value >>= 1;
  }
  return bits;
}

unsigned int GetLenDelSize(unsigned int length) { return GetLenDelSize(length, kDefaultField); }

unsigned int GetLenDelSize(unsigned int length, unsigned int field) {
  if (length == 0) return 0;  // an empty length-delimited field is left out
  return length + TagSize(field) + VarintBytes(GetNumOfBits(length));
}

unsigned int GetVarintSize(int value) { return GetVarintSize(value, kDefaultField); }

unsigned int GetVarintSize(int value, unsigned int field) {
  unsigned int tag = TagSize(field);
  if (value < 0) return tag + 10;  // negative int32 is sign-extended to ten bytes
  if (value == 0) return tag + 1;
  return tag + VarintBytes(GetNumOfBits(static_cast<unsigned int>(value)));
}
}  // namespace protoutils

namespace {
constexpr int kContactDownloadNotifyId = 14005;
constexpr int kPayloadField = 113;
constexpr int kNotifyOverhead = 12;
constexpr int kMaxNotifySize = 32768;
}  // namespace

bool ContactDownloadNotify::HasRoom(int rid, int size) {
  IMS_LOG(2, "%s: rid: %d, size: %d", METHOD_NAME, rid, size);
  // A negative or oversized count would wrap the unsigned size arithmetic into a small value.
  if (size < 0 || size > kMaxNotifySize) return false;
  // The request number as field 15 and the contact bytes, inside field 113, plus the
  // notification identifier as field 15.
  unsigned int payload = protoutils::GetVarintSize(rid, 15) + static_cast<unsigned int>(size);
  int64_t messageSize = static_cast<int64_t>(protoutils::GetLenDelSize(payload, kPayloadField)) +
                        protoutils::GetVarintSize(kContactDownloadNotifyId, 15);
  IMS_LOG(2, "%s: messageSize: %d", METHOD_NAME, static_cast<int>(messageSize));
  return messageSize + kNotifyOverhead <= kMaxNotifySize;
}
