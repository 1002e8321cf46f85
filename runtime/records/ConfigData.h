#pragma once
// The host's common-configuration request: any subset of eight blocks, each setter (but the
// registration one) appending its tag so the receiver applies the blocks in that order.
#include <map>
#include <string>
#include <vector>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

class ZEL_EXPORT ConfigData : public ImsData {
 public:
  enum UPDATED_CONFIG {
    UPDATED_XDM = 1,
    UPDATED_SS = 3,
    UPDATED_CALL = 4,
    UPDATED_SRVCC = 5,
    UPDATED_SCREEN = 6,
    UPDATED_RCS = 7,
    UPDATED_FEATURE = 8,
  };

  struct RcsConfig {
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

  explicit ConfigData(int id);
  ~ConfigData() override;

  void SetRegiConfig(std::string const& imei, std::string const& text2, std::string const& text3);
  void SetXDMConfig(std::string const& s1, std::string const& s2, std::string const& s3,
                    std::string const& s4, int i1, std::string const& s5, int i2,
                    std::string const& s6, int i3, std::string const& s7, std::string const& s8,
                    bool flag);
  void SetSSConfig(bool f1, bool f2, bool f3, bool f4, int i1, int i2, bool f5, bool f6, bool f7,
                   bool f8, bool f9, std::map<std::string, std::string> rules);
  void SetCallConfig(bool f1, bool f2, bool f3);
  void SetSrvccConfig(int srvcc);
  void SetScreenConfig(int screen);
  void SetRcsConfig(RcsConfig const& rcs);
  void SetFeatureConfig(std::map<std::string, std::string> features);

  // Registration block.
  std::string mImei;
  std::string mRegiText2;
  std::string mRegiText3;
  // XDM block.
  int mXdmValue0;
  std::string mXdmStr1;
  std::string mXdmStr2;
  std::string mXdmStr3;
  std::string mXdmStr4;
  int mXdmInt1;
  std::string mXdmStr5;
  int mXdmInt2;
  std::string mXdmStr6;
  int mXdmInt3;
  std::string mXdmStr7;
  std::string mXdmStr8;
  bool mXdmFlag;
  // Supplementary-service block.
  bool mSsFlag1;
  bool mSsFlag2;
  bool mSsFlag3;
  bool mSsFlag4;
  int mSsInt1;
  int mSsInt2;
  bool mSsFlag5;
  bool mSsFlag6;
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
  bool mSsFlag7;
  bool mSsFlag8;
  bool mSsFlag9;
  // Call, SRVCC and screen blocks.
  bool mCallFlag1;
  bool mCallFlag2;
  bool mCallFlag3;
  int mSrvcc;
  int mScreen;
  // RCS block.
  int mRcsInt1;
  int mRcsInt2;
  std::string mRcsText1;
  bool mRcsFlag1;
  std::string mRcsText2;
  bool mRcsFlag2;
  std::string mRcsText3;
  int mRcsInt3;
  std::string mEndUserConfReqId;
  std::string mRcsText4;
  // Feature block.
  std::map<std::string, std::string> mFeatures;
  // Tags of the updated blocks, in the order the setters ran.
  std::vector<int> mUpdated;
};
