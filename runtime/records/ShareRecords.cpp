#include "runtime/records/ShareRecords.h"

StartIshSession::StartIshSession(int id, int uaHandle, std::string const& remoteUri)
    : ImsData(id), mUaHandle(uaHandle), mRemoteUri(remoteUri) {}

StartIshSession::~StartIshSession() = default;

StartVshSession::StartVshSession(int id, int uaHandle, std::string const& remoteUri)
    : ImsData(id), mUaHandle(uaHandle), mRemoteUri(remoteUri) {}

StartVshSession::~StartVshSession() = default;
