#pragma once
// The contact-document record of the XDM contact list.
#include <string>
#include <vector>

struct ContactName {
  std::string mTitle;
  std::string mGiven;
  std::string mMiddle;
  std::string mFamily;
  std::string mGenerationId;
  std::string mDisplayName;
};

struct ContactAddress {
  std::string mType;
  std::string mLabel;
  std::string mAddress;
  std::string mCountry;
  std::string mRegion;
  std::string mLocality;
  std::string mStreet;
  std::string mPostCode;
};

struct ContactNumber {
  std::string mNumber;
  std::string mType;
  std::string mLabel;
};

struct ContactUri {
  std::string mUri;
  std::string mType;
  std::string mLabel;
};

struct ContactOrg {
  std::string mDisplayName;
  std::string mEntity;
  std::string mUnit;
};

struct Contact {
  std::string mId;
  std::vector<ContactName> mNames;
  std::vector<ContactAddress> mAddresses;
  std::vector<ContactNumber> mNumbers;
  std::vector<ContactUri> mUris;
  std::vector<ContactOrg> mOrgs;
};
