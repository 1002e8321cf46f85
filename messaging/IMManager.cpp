#include "messaging/IMManager.h"

#include "runtime/EventMessage.h"
#include "runtime/Log.h"
#include "runtime/UnservedRequest.h"
#include "ua/ImsUserProfile.h"

IMManager::IMManager(ZelIms* root) : BaseManager(root) {}

IMManager::~IMManager() = default;

bool IMManager::HandleEvent(EventMessage& message) { return IgnoreUnknownEvent(mRoot, GetName(), message); }

bool IMManager::IsDedicatedBearerEnabled(ImsUserProfile* profile, int port) {
  if (profile == nullptr) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  IMS_LOG(2, "%s: used = %d, pdn = %s, pani = %s", METHOD_NAME,
          profile->mUseDedicatedBearer ? 1 : 0, profile->mPdn.c_str(), profile->mCurPani.c_str());
  if (!profile->mUseDedicatedBearer || profile->mPdn != "ims" ||
      profile->mCurPani.find("3GPP-E-UTRAN-FDD") == std::string::npos) {
    IMS_LOG(2, "%s: No check dedicated bearer for msrp traffic.", METHOD_NAME);
    return true;
  }
  for (const DedicatedBearer& bearer : mDedicatedBearers) {
    if (bearer.mPdn != profile->mPdn) continue;
    for (const auto& range : bearer.mPortRanges) {
      if (range.first != 0 && (port < range.first || port > range.second)) continue;
      if (bearer.mState == 1 || bearer.mState == 2) {
        IMS_LOG(2, "%s: %s", METHOD_NAME, bearer.mState == 1 ? "enabled" : "disabled");
        return true;
      }
    }
  }
  return false;
}
