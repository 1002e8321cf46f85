#pragma once
// The configuration that belongs to no single registration. Every profile keeps the address
// of the one record; the configuration update rewrites its blocks in place.
#include <map>
#include <set>
#include <string>
#include <vector>

// Supplementary-service defaults; the twelve rule texts come from the host's keys.
struct SsConfig {
  bool mCallWaiting = true;  // a second incoming call may be offered during a call
  bool mSsFlag2 = false;
  bool mSsFlag3 = false;
  bool mSsFlag4 = false;
  int mSsInt1 = 0;
  int mSsInt2 = 0;
  bool mSsFlag5 = false;
  bool mSsFlag6 = false;
  std::string mCFB;
  std::string mCFNRy;
  std::string mCFNoReplyTimer;
  std::string mCFNL;
  std::string mCFNRc;
  std::string mCFU;
  std::string mBAOC;
  std::string mBOIC;
  std::string mBOICexHC;
  std::string mBAIC;
  std::string mBICROAM;
  std::string mACR;
  bool mSsFlag7 = false;
  bool mSsFlag8 = false;
  bool mSsFlag9 = false;
};

struct GlobalConfig {
  // The XCAP client's block; copied by value wherever it is used.
  struct XDM_Config {
    int mXdmValue0 = 0;  // not written by the update
    std::string mXdmStr1;
    std::string mXdmStr2;
    std::string mXdmStr3;
    std::string mXdmStr4;
    std::string mXdmStr5;
    int mXdmInt2 = 0;
    int mXdmInt1 = 0;
    std::string mXdmStr6;
    std::string mXdmStr7;
    std::string mXdmStr8;
    int mMno = 0;  // operator code (ImsUserProfile::MNO)
    bool mXdmFlag = false;
  };

  struct RCS_Config {
    int mRcsInt1 = 0;
    int mRcsInt2 = 0;
    std::string mRcsText1;
    bool mRcsFlag1 = false;
    std::string mRcsText2;
    bool mRcsFlag2 = false;
    std::string mRcsText3;
    int mRcsInt3 = 0;
    std::string mEndUserConfReqId;
    std::string mRcsText4;
  };

  struct CALL_Config {
    bool mCallFlag1 = false;
    bool mCallFlag2 = false;
    bool mCallFlag3 = false;
  };

  // Filled by the configuration manager when it is built.
  std::vector<std::string> mAllowList;
  std::string mText1;  // not written by the update
  std::string mText2;  // not written by the update
  std::string mImei;
  // Media ports handed out by the profiles.
  std::set<int> mUsedLocalPorts;
  // Written by each profile with its User-Agent text.
  std::string mUserAgent;
  XDM_Config mXdmConfig;
  RCS_Config mRcsConfig;
  SsConfig mSsConfig;
  CALL_Config mCallConfig;
  int mSrvccConfig = 0;
  int mScreenOn = 0;
  // "soft" or "hard": the de-REGISTER of an RCS user agent of one carrier says so.
  std::string mSuspendUserMode;
  // The group-list service of group chat management.
  std::string mGroupListUri;
  std::multimap<std::string, std::string> mFeatureConfig;
};
