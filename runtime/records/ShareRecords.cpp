#include "runtime/records/ShareRecords.h"

StartIshSession::StartIshSession(int id, int uaHandle, std::string const& remoteUri)
    : ImsData(id), mUaHandle(uaHandle), mRemoteUri(remoteUri) {}

StartIshSession::StartIshSession(int id, int uaHandle, std::string const& remoteUri,
                                 std::string const& filePath, int fileSize,
                                 std::string const& contentType)
    : ImsData(id),
      mUaHandle(uaHandle),
      mRemoteUri(remoteUri),
      mFilePath(filePath),
      mFileSize(fileSize),
      mContentType(contentType) {}

StartIshSession::~StartIshSession() = default;

StartVshSession::StartVshSession(int id, int uaHandle, std::string const& remoteUri)
    : ImsData(id), mUaHandle(uaHandle), mRemoteUri(remoteUri) {}

StartVshSession::~StartVshSession() = default;

CshSessionRequest::CshSessionRequest(int id, int sessionId) : ImsData(id), mSessionId(sessionId) {}

CshSessionRequest::~CshSessionRequest() = default;

AcceptIshSession::AcceptIshSession(int id, int sessionId, std::string const& filePath)
    : CshSessionRequest(id, sessionId), mFilePath(filePath) {}

AcceptIshSession::~AcceptIshSession() = default;

IshIncomingSession::IshIncomingSession(int sessionId, std::string const& remoteUri,
                                       std::string const& fileName, int fileSize,
                                       std::string const& contentType)
    : ImsData(16001),
      mSessionId(sessionId),
      mRemoteUri(remoteUri),
      mFileName(fileName),
      mFileSize(fileSize),
      mContentType(contentType) {}

IshIncomingSession::~IshIncomingSession() = default;

VshIncomingSession::VshIncomingSession(int sessionId, std::string const& remoteUri)
    : ImsData(17001), mSessionId(sessionId), mRemoteUri(remoteUri) {}

VshIncomingSession::~VshIncomingSession() = default;

template class TupleData<int, CshError>;
template class TupleData<int, int, int>;
