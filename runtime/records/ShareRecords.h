#pragma once
// Records of image and video share: the host's requests to start a share during a call.
#include <string>

#include "runtime/ImsData.h"
#include "runtime/ZelExport.h"

// REQUEST_ISH_START_SESSION: share one picture with the other party of a call.
class ZEL_EXPORT StartIshSession : public ImsData {
 public:
  StartIshSession(int id, int uaHandle, std::string const& remoteUri);
  ~StartIshSession() override;

  int mUaHandle;
  std::string mRemoteUri;  // Request-URI and To of the share's INVITE
};

// REQUEST_VSH_START_SESSION: share live video with the other party of a call.
class ZEL_EXPORT StartVshSession : public ImsData {
 public:
  StartVshSession(int id, int uaHandle, std::string const& remoteUri);
  ~StartVshSession() override;

  int mUaHandle;
  std::string mRemoteUri;
};
