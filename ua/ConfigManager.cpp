#include "ua/ConfigManager.h"

#include <exception>

#include "runtime/EventMessage.h"
#include "runtime/GeneralRespData.h"
#include "runtime/Log.h"
#include "runtime/Request.h"
#include "runtime/ZelIms.h"
#include "runtime/records/ConfigData.h"

ConfigManager::ConfigManager(ZelIms* root) : BaseManager(root) {
  try {
    mConfig.mAllowList = {"INVITE", "ACK",   "OPTIONS", "CANCEL",  "BYE",  "UPDATE",
                          "INFO",   "REFER", "NOTIFY",  "MESSAGE", "PRACK"};
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: Allow List Initialize Fail", METHOD_NAME);
  }
}

ConfigManager::~ConfigManager() = default;

bool ConfigManager::HandleEvent(EventMessage& message) {
  if (message.GetWhat() == EVENT_UPDATE_CONFIG) {
    DoUpdateCommonConfig(dynamic_cast<Request*>(message.GetPayload()));
    return true;
  }
  return BaseManager::HandleEvent(message);
}

int ConfigManager::DoUpdateCommonConfig(Request* request) {
  if (!request) return 1;
  auto* data = dynamic_cast<ConfigData*>(request->GetData());
  if (data) {
    for (int tag : data->mUpdated) {
      switch (tag) {
        case ConfigData::UPDATED_XDM: {
          GlobalConfig::XDM_Config& xdm = mConfig.mXdmConfig;
          xdm.mXdmStr1 = data->mXdmStr1;
          xdm.mXdmStr2 = data->mXdmStr2;
          xdm.mXdmStr3 = data->mXdmStr3;
          xdm.mXdmStr4 = data->mXdmStr4;
          xdm.mXdmStr5 = data->mXdmStr5;
          xdm.mXdmInt2 = data->mXdmInt2;
          xdm.mXdmInt1 = data->mXdmInt1;
          xdm.mXdmStr6 = data->mXdmStr6;
          xdm.mXdmStr7 = data->mXdmStr7;
          xdm.mXdmStr8 = data->mXdmStr8;
          xdm.mMno = data->mXdmInt3;
          mXdmOperator.store(xdm.mMno);
          xdm.mXdmFlag = data->mXdmFlag;
          break;
        }
        case ConfigData::UPDATED_SS: {
          SsConfig& ss = mConfig.mSsConfig;
          ss.mCallWaiting = data->mSsFlag1;
          ss.mSsFlag2 = data->mSsFlag2;
          ss.mSsFlag3 = data->mSsFlag3;
          ss.mSsFlag4 = data->mSsFlag4;
          ss.mSsInt1 = data->mSsInt1;
          ss.mSsInt2 = data->mSsInt2;
          ss.mSsFlag5 = data->mSsFlag5;
          ss.mSsFlag6 = data->mSsFlag6;
          ss.mCFB = data->mCFB;
          ss.mCFNRy = data->mCFNRy;
          ss.mCFNoReplyTimer = data->mCFNoReplyTimer;
          ss.mCFNL = data->mCFNL;
          ss.mCFNRc = data->mCFNRc;
          ss.mCFU = data->mCFU;
          ss.mBAOC = data->mBAOC;
          ss.mBOIC = data->mBOIC;
          ss.mBOICexHC = data->mBOICexHC;
          ss.mBAIC = data->mBAIC;
          ss.mBICROAM = data->mBICROAM;
          ss.mACR = data->mACR;
          ss.mSsFlag7 = data->mSsFlag7;
          ss.mSsFlag8 = data->mSsFlag8;
          ss.mSsFlag9 = data->mSsFlag9;
          break;
        }
        case ConfigData::UPDATED_CALL:
          mConfig.mCallConfig.mCallFlag1 = data->mCallFlag1;
          mConfig.mCallConfig.mCallFlag2 = data->mCallFlag2;
          mConfig.mCallConfig.mCallFlag3 = data->mCallFlag3;
          break;
        case ConfigData::UPDATED_SRVCC:
          mConfig.mSrvccConfig = data->mSrvcc;
          break;
        case ConfigData::UPDATED_SCREEN:
          mConfig.mScreenOn = data->mScreen;
          IMS_LOG(4, "ConfigManager:%s() SCREEN_CONFIG on:%d", "DoUpdateCommonConfig", data->mScreen);
          break;
        case ConfigData::UPDATED_RCS: {
          GlobalConfig::RCS_Config& rcs = mConfig.mRcsConfig;
          rcs.mRcsInt1 = data->mRcsInt1;
          rcs.mRcsInt2 = data->mRcsInt2;
          rcs.mRcsText1 = data->mRcsText1;
          rcs.mRcsFlag1 = data->mRcsFlag1;
          rcs.mRcsText2 = data->mRcsText2;
          rcs.mRcsFlag2 = data->mRcsFlag2;
          rcs.mRcsText3 = data->mRcsText3;
          rcs.mRcsInt3 = data->mRcsInt3;
          rcs.mEndUserConfReqId = data->mEndUserConfReqId;
          rcs.mRcsText4 = data->mRcsText4;
          break;
        }
        case ConfigData::UPDATED_FEATURE:
          mConfig.mFeatureConfig.clear();
          for (const auto& feature : data->mFeatures) mConfig.mFeatureConfig.insert(feature);
          break;
        default:
          break;
      }
    }
    // Not logged: the IMEI identifies the device.
    if (!data->mImei.empty()) mConfig.mImei = data->mImei;
  } else {
    IMS_LOG(1, "%s: no configuration record", METHOD_NAME);
    GeneralRespData refused(0, GeneralRespData::FAILURE, GeneralRespData::REASON_REQUEST_FAILED);
    OnResponse(request, &refused);
    return 1;
  }
  GeneralRespData response(0, GeneralRespData::SUCCESS, GeneralRespData::REASON_NONE);
  OnResponse(request, &response);
  return 1;
}
