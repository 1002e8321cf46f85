#include "runtime/records/ConfigData.h"

#include <utility>

namespace {
std::string RuleOf(const std::map<std::string, std::string>& rules, const char* key) {
  auto it = rules.find(key);
  return it == rules.end() ? std::string() : it->second;
}
}  // namespace

// The receiver reads a block only when its tag is present; the block scalars still start at
// zero so that an untagged block never holds indeterminate values.
ConfigData::ConfigData(int id)
    : ImsData(id),
      mXdmValue0(0),
      mXdmInt1(0),
      mXdmInt2(0),
      mXdmInt3(0),
      mXdmFlag(false),
      mSsFlag1(false),
      mSsFlag2(false),
      mSsFlag3(false),
      mSsFlag4(false),
      mSsInt1(0),
      mSsInt2(0),
      mSsFlag5(false),
      mSsFlag6(false),
      mSsFlag7(false),
      mSsFlag8(false),
      mSsFlag9(false),
      mCallFlag1(false),
      mCallFlag2(false),
      mCallFlag3(false),
      mSrvcc(-1),
      mScreen(0),
      mRcsInt1(0),
      mRcsInt2(0),
      mRcsFlag1(false),
      mRcsFlag2(false),
      mRcsInt3(0) {}

ConfigData::~ConfigData() = default;

void ConfigData::SetRegiConfig(std::string const& imei, std::string const& text2,
                               std::string const& text3) {
  mImei = imei;
  mRegiText2 = text2;
  mRegiText3 = text3;
}

void ConfigData::SetXDMConfig(std::string const& s1, std::string const& s2,
                              std::string const& s3, std::string const& s4, int i1,
                              std::string const& s5, int i2, std::string const& s6, int i3,
                              std::string const& s7, std::string const& s8, bool flag) {
  mXdmStr1 = s1;
  mXdmStr2 = s2;
  mXdmStr3 = s3;
  mXdmStr4 = s4;
  mXdmInt1 = i1;
  mXdmStr5 = s5;
  mXdmInt2 = i2;
  mXdmStr6 = s6;
  mXdmInt3 = i3;
  mXdmStr7 = s7;
  mXdmStr8 = s8;
  mXdmFlag = flag;
  mUpdated.push_back(UPDATED_XDM);
}

void ConfigData::SetSSConfig(bool f1, bool f2, bool f3, bool f4, int i1, int i2, bool f5,
                             bool f6, bool f7, bool f8, bool f9,
                             std::map<std::string, std::string> rules) {
  mSsFlag1 = f1;
  mSsFlag2 = f2;
  mSsFlag3 = f3;
  mSsFlag4 = f4;
  mSsInt1 = i1;
  mSsInt2 = i2;
  mSsFlag5 = f5;
  mSsFlag6 = f6;
  mCFB = RuleOf(rules, "CFB");
  mCFNRy = RuleOf(rules, "CFNRy");
  mCFNoReplyTimer = RuleOf(rules, "CFNoReplyTimer");
  mCFNL = RuleOf(rules, "CFNL");
  mCFNRc = RuleOf(rules, "CFNRc");
  mCFU = RuleOf(rules, "CFU");
  mBAOC = RuleOf(rules, "BAOC");
  mBOIC = RuleOf(rules, "BOIC");
  mBOICexHC = RuleOf(rules, "BOICexHC");
  mBAIC = RuleOf(rules, "BAIC");
  mBICROAM = RuleOf(rules, "BICROAM");
  mACR = RuleOf(rules, "ACR");
  mSsFlag7 = f7;
  mSsFlag8 = f8;
  mSsFlag9 = f9;
  mUpdated.push_back(UPDATED_SS);
}

void ConfigData::SetCallConfig(bool f1, bool f2, bool f3) {
  mCallFlag1 = f1;
  mCallFlag2 = f2;
  mCallFlag3 = f3;
  mUpdated.push_back(UPDATED_CALL);
}

void ConfigData::SetSrvccConfig(int srvcc) {
  mSrvcc = srvcc;
  mUpdated.push_back(UPDATED_SRVCC);
}

void ConfigData::SetScreenConfig(int screen) {
  mScreen = screen;
  mUpdated.push_back(UPDATED_SCREEN);
}

void ConfigData::SetRcsConfig(RcsConfig const& rcs) {
  mRcsInt1 = rcs.mRcsInt1;
  mRcsInt2 = rcs.mRcsInt2;
  mRcsText1 = rcs.mRcsText1;
  mRcsFlag1 = rcs.mRcsFlag1;
  mRcsText2 = rcs.mRcsText2;
  mRcsFlag2 = rcs.mRcsFlag2;
  mRcsText3 = rcs.mRcsText3;
  mRcsInt3 = rcs.mRcsInt3;
  mEndUserConfReqId = rcs.mEndUserConfReqId;
  mRcsText4 = rcs.mRcsText4;
  mUpdated.push_back(UPDATED_RCS);
}

void ConfigData::SetFeatureConfig(std::map<std::string, std::string> features) {
  mFeatures = std::move(features);
  mUpdated.push_back(UPDATED_FEATURE);
}
