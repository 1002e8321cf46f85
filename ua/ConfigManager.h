#pragma once
// The configuration that belongs to no single registration, filled by the host's common
// configuration request (101) and read by the profiles and services.
#include <atomic>

#include "runtime/Singleton.h"
#include "ua/BaseManager.h"
#include "ua/GlobalConfig.h"

class EventMessage;
class Request;
class ZelIms;

class ConfigManager : public BaseManager, public Singleton<ConfigManager> {
 public:
  static constexpr int EVENT_UPDATE_CONFIG = 101;

  explicit ConfigManager(ZelIms* root);
  ~ConfigManager() override;

  bool HandleEvent(EventMessage& message) override;
  const char* GetName() override { return "CONFIG-MGR"; }

  // Applies the request's blocks in their tag order and answers the host; 1.
  int DoUpdateCommonConfig(Request* request);

  const GlobalConfig::XDM_Config& GetXdmConfig() const { return mConfig.mXdmConfig; }
  // The XDM block's operator number for the SIP stack thread, which reads it for every
  // received message while the scheduler thread may be rewriting the block.
  int GetXdmOperator() const { return mXdmOperator.load(); }
  const SsConfig& GetSsConfig() const { return mConfig.mSsConfig; }
  const GlobalConfig::CALL_Config& GetCallConfig() const { return mConfig.mCallConfig; }
  int GetSrvccConfig() const { return mConfig.mSrvccConfig; }
  const GlobalConfig::RCS_Config& GetRcsConfig() const { return mConfig.mRcsConfig; }
  const std::multimap<std::string, std::string>& GetFeatureConfig() const {
    return mConfig.mFeatureConfig;
  }
  // The record handed to every profile.
  GlobalConfig* GetGlobalConfig() { return &mConfig; }

 private:
  GlobalConfig mConfig;
  std::atomic<int> mXdmOperator{0};
};
