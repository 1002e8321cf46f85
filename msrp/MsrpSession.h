#pragma once
// The MSRP session of one messaging dialog. For now only what the chunk composer reads:
// both MSRP paths and the report options written into every chunk.
#include <string>

#include "msrp/MsrpAddress.h"
#include "msrp/MsrpUtils.h"

class Handler;

namespace msrp {

class MsrpSession {
 public:
  MsrpSession(const std::string& name, const MsrpAddress& local, const MsrpAddress& remote,
              bool isActive, int chunkSize, Handler* owner, const std::string& receiveFilePath,
              int receiveOffset, const std::string& interfaceName)
      : mName(name), mLocalPath(local.mPath), mRemotePath(remote.mPath), mIsActive(isActive),
        mOwner(owner), mReceiveOffset(receiveOffset), mChunkSize(chunkSize),
        mReceiveFilePath(receiveFilePath), mInterfaceName(interfaceName) {}
  virtual ~MsrpSession() = default;
  MsrpSession(const MsrpSession&) = delete;
  MsrpSession& operator=(const MsrpSession&) = delete;

  void SetSuccessReportOption(MESSAGE_REPORT_OPTION option) { mSuccessReport = option; }
  void SetFailureReportOption(MESSAGE_REPORT_OPTION option) { mFailureReport = option; }

  MESSAGE_REPORT_OPTION GetSuccessReportOption() const { return mSuccessReport; }
  MESSAGE_REPORT_OPTION GetFailureReportOption() const { return mFailureReport; }
  const std::string& GetLocalPath() const { return mLocalPath; }
  const std::string& GetRemotePath() const { return mRemotePath; }

 private:
  std::string mName;
  MESSAGE_REPORT_OPTION mSuccessReport = REPORT_OPTION_NO;
  MESSAGE_REPORT_OPTION mFailureReport = REPORT_OPTION_NO;
  std::string mLocalPath;
  std::string mRemotePath;
  bool mIsActive;
  Handler* mOwner;
  int mReceiveOffset;
  int mChunkSize;
  std::string mReceiveFilePath;
  std::string mInterfaceName;
};

}  // namespace msrp
