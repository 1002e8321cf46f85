#pragma once
// Records of XML document management (presence rules, contact lists, GBA keys) and the size
// check of the contact-download notification.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"
#include "runtime/records/Contact.h"
#include "runtime/records/RegiRecords.h"

// REQUEST_XDM_UPDATE_AKA_RESPONSE: an AKA answer of the XDM client.
class ZEL_EXPORT XdmAuth : public RegiAuth {
 public:
  XdmAuth(int id, int xdmHandle, RegiAuth::AKA_RESP_RECV_MANAGER receiver);
  ~XdmAuth() override;

  int mXdmHandle;
};

// Base of the XDM request records.
class ZEL_EXPORT XdmData : public ImsData {
 public:
  XdmData(int id, int handle, std::string const& text);
  ~XdmData() override;

  int mHandle;
  int mNumber;
  std::string mText;
};

class ZEL_EXPORT XdmReqGbaData : public XdmData {
 public:
  XdmReqGbaData(int id, int handle, std::string const& gbaText1, std::string const& gbaText2);
  ~XdmReqGbaData() override;

  std::string mGbaText1;
  std::string mGbaText2;
};

class ZEL_EXPORT XdmGbaData : public XdmData {
 public:
  XdmGbaData(int id, int handle, std::string const& gbaText, bool gbaFlag);
  ~XdmGbaData() override;

  std::string mGbaText;
  bool mGbaFlag;
};

class ZEL_EXPORT XdmStoreGbaData : public XdmData {
 public:
  XdmStoreGbaData(int id, int handle, std::string const& storeText1,
                  std::string const& storeText2, std::string const& storeText3,
                  std::string const& storeText4, std::string const& storeText5,
                  std::string const& storeText6);
  ~XdmStoreGbaData() override;

  std::string mStoreText1;
  std::string mStoreText2;
  std::string mStoreText3;
  std::string mStoreText4;
  std::string mStoreText5;
  std::string mStoreText6;
};

class ZEL_EXPORT XdmKeyData : public XdmData {
 public:
  XdmKeyData(int id, int handle, std::string const& keyText1, std::string const& keyText2);
  ~XdmKeyData() override;

  std::string mKeyText1;
  std::string mKeyText2;
};

// Input of the pres-rules document creator; the rule itself is fixed.
class ZEL_EXPORT XdmPresRuleData : public XdmData {
 public:
  XdmPresRuleData(int id, int handle, std::string const& text, std::string const& ruleText1,
                  std::string const& ruleText2);
  ~XdmPresRuleData() override;

  std::string mRuleText1;
  std::string mRuleText2;
  std::string mRuleId;
  int mIdentityType;
  std::string mSubHandling;
  bool mProvideAllServices;
  bool mProvideAllAttributes;
};

class ZEL_EXPORT XdmContactData : public XdmData {
 public:
  // Takes every contact over; the caller's vector keeps its length and holds nulls.
  XdmContactData(int id, int handle, std::string const& text,
                 std::vector<std::unique_ptr<Contact>>& contacts, std::string const& contactText1,
                 std::string const& contactText2, int contactNumber);
  ~XdmContactData() override;

  // Moves other's contacts, in order, to the end of this list, then copies its number.
  void merge(XdmContactData* other);

  std::vector<std::unique_ptr<Contact>> mContacts;
  std::string mContactText1;
  std::string mContactText2;
  int mContactNumber;
};

class ZEL_EXPORT XdmModifyContactData : public XdmData {
 public:
  XdmModifyContactData(int id, int handle, std::string const& text,
                       std::string const& modifyText1, std::string const& modifyText2,
                       std::string const& modifyText3, Contact* contact);
  XdmModifyContactData(const XdmModifyContactData&) = delete;
  XdmModifyContactData& operator=(const XdmModifyContactData&) = delete;
  ~XdmModifyContactData() override;

  std::string mModifyText1;
  std::string mModifyText2;
  std::string mModifyText3;
  Contact* mContact;  // owned
};

class ZEL_EXPORT XdmGeneralResponse : public ImsData {
 public:
  XdmGeneralResponse(int id, int handle, bool success,
                     std::multimap<std::string, std::string>& pairs, int number,
                     std::string const& text2, std::string const& text3);
  XdmGeneralResponse(int id, int handle, bool success, std::string const& text, int number,
                     std::string const& text2, std::string const& text3);
  ~XdmGeneralResponse() override;

  int mHandle;
  bool mSuccess;
  std::string mText;
  std::multimap<std::string, std::string> mPairs;
  int mNumber;
  std::string mText2;
  std::string mText3;
};

// Encoded sizes in bytes of protocol-buffer fields; the one-argument forms use field 15.
namespace protoutils {
unsigned int GetNumOfBits(unsigned int value);
unsigned int GetLenDelSize(unsigned int length);
unsigned int GetLenDelSize(unsigned int length, unsigned int field);
unsigned int GetVarintSize(int value);
unsigned int GetVarintSize(int value, unsigned int field);
}  // namespace protoutils

class ContactDownloadNotify {
 public:
  // Whether a contact-download notification for request rid still fits with size more bytes.
  static bool HasRoom(int rid, int size);
};
