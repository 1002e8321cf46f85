#pragma once
// Records of image and video share: the host's requests to start, accept and stop a share
// during a call, the result codes, and the notices of a share offered by the peer.
#include <string>

#include "runtime/ImsData.h"
#include "runtime/PrimitiveData.h"
#include "runtime/ZelExport.h"

// Result of a share request or the reason a share ended.
enum CshError : int {
  CSH_SUCCESS = 0,
  CSH_MSRP_FAILURE = 2,
  CSH_TERMINATED = 3,
  CSH_REJECTED = 4,
  CSH_FORBIDDEN = 5,
  CSH_TRANSPORT_TIMEOUT = 6,
};

// The resolution a started video share reports.
enum VshResolution : int {
  VSH_RESOLUTION_DEFAULT = 1,
};

// REQUEST_ISH_START_SESSION: share one picture with the other party of a call.
class ZEL_EXPORT StartIshSession : public ImsData {
 public:
  StartIshSession(int id, int uaHandle, std::string const& remoteUri);
  StartIshSession(int id, int uaHandle, std::string const& remoteUri, std::string const& filePath,
                  int fileSize, std::string const& contentType);
  ~StartIshSession() override;

  int mUaHandle;
  std::string mRemoteUri;  // Request-URI and To of the share's INVITE
  std::string mFilePath;
  int mFileSize = 0;
  std::string mContentType;
};

// REQUEST_VSH_START_SESSION: share live video with the other party of a call.
class ZEL_EXPORT StartVshSession : public ImsData {
 public:
  StartVshSession(int id, int uaHandle, std::string const& remoteUri);
  ~StartVshSession() override;

  int mUaHandle;
  std::string mRemoteUri;
};

// REQUEST_ISH_STOP_SESSION, REQUEST_VSH_ACCEPT_SESSION, REQUEST_VSH_STOP_SESSION: one share
// by its session identifier.
class ZEL_EXPORT CshSessionRequest : public ImsData {
 public:
  CshSessionRequest(int id, int sessionId);
  ~CshSessionRequest() override;

  int mSessionId;
};

// REQUEST_ISH_ACCEPT_SESSION: take the offered picture and store it at the path.
class ZEL_EXPORT AcceptIshSession : public CshSessionRequest {
 public:
  AcceptIshSession(int id, int sessionId, std::string const& filePath);
  ~AcceptIshSession() override;

  std::string mFilePath;
};

// Notification 16001: a picture offered by the other party.
class ZEL_EXPORT IshIncomingSession : public ImsData {
 public:
  IshIncomingSession(int sessionId, std::string const& remoteUri, std::string const& fileName,
                     int fileSize, std::string const& contentType);
  ~IshIncomingSession() override;

  int mSessionId;
  std::string mRemoteUri;
  std::string mFileName;
  int mFileSize;
  std::string mContentType;
};

// Notification 17001: live video offered by the other party.
class ZEL_EXPORT VshIncomingSession : public ImsData {
 public:
  VshIncomingSession(int sessionId, std::string const& remoteUri);
  ~VshIncomingSession() override;

  int mSessionId;
  std::string mRemoteUri;
};

// The share's answers to the host's requests and its notices of an established or ended share
// (session identifier, result), and of a picture's progress (session identifier, total bytes,
// bytes sent). Defined in ShareRecords.cpp; a host that reaches the library through dlsym alone
// (ZEL_DLOPEN_HOST) makes its own inline copies.
#ifndef ZEL_DLOPEN_HOST
extern template class ZEL_EXPORT TupleData<int, CshError>;
extern template class ZEL_EXPORT TupleData<int, int, int>;
#endif
