#pragma once
// Dialog of an MSRP session (chat, file transfer, large standalone messages, image share):
// the base dialog plus both SDP bodies, the MSRP addresses read from them, the MSRP role,
// the negotiated session-timer state and whether the INVITE was forked.
#include "msrp/MsrpAddress.h"
#include "resip/stack/MethodTypes.h"
#include "ua/BaseDialog.h"

namespace resip {
class Contents;
class SdpContents;
class SipMessage;
}  // namespace resip
class IMSdpCreator;

class ImDialog : public BaseDialog {
 public:
  // From a received INVITE; the caller owns the result. Null only without an INVITE.
  static ImDialog* CreateIncomingDialog(IMSdpCreator* sdpCreator, resip::SipMessage* invite);
  // From this side's INVITE and its 2xx; the caller owns the result. Null only without both.
  static ImDialog* CreateOutgoingDialog(IMSdpCreator* sdpCreator, resip::SipMessage* request,
                                        resip::SipMessage* response);

  ~ImDialog() override;

  // Also drops both SDP bodies; addresses, role and session-timer state stay.
  void Reset() override;

  virtual resip::SdpContents* GetLocalSdp();
  // Keeps a copy when `body` is an SDP body (else none), and the remote address and role.
  virtual void SetRemoteSdp(resip::Contents* body);
  virtual resip::SdpContents* GetRemoteSdp();
  // Keeps a copy when `body` is an SDP body (else none), and the local address.
  void SetLocalSdp(resip::Contents* body);

  msrp::MsrpAddress& GetLocalMsrpAddress() { return mLocalMsrpAddress; }
  msrp::MsrpAddress& GetRemoteMsrpAddress() { return mRemoteMsrpAddress; }
  // True when this side opens the MSRP connection.
  bool IsMsrpClient() const { return mIsMsrpClient; }
  bool IsForkedInvite() const { return mIsForkedInvite; }

  int GetSessionInterval() const { return mSessionInterval; }
  void SetSessionInterval(int seconds) { mSessionInterval = seconds; }
  int GetMinSE() const { return mMinSE; }
  void SetMinSE(int seconds) { mMinSE = seconds; }
  bool IsRefresher() const { return mIsRefresher; }
  void SetRefresher(bool on) { mIsRefresher = on; }
  bool IsTimerSupported() const { return mIsTimerSupported; }
  void SetTimerSupported(bool on) { mIsTimerSupported = on; }
  bool IsTimerRequired() const { return mIsTimerRequired; }
  void SetTimerRequired(bool on) { mIsTimerRequired = on; }
  int GetRefreshMethod() const { return mRefreshMethod; }
  void SetRefreshMethod(int method) { mRefreshMethod = method; }

 private:
  explicit ImDialog(IMSdpCreator* sdpCreator);

  IMSdpCreator* mSdpCreator;
  resip::SdpContents* mLocalSdp = nullptr;
  resip::SdpContents* mRemoteSdp = nullptr;
  bool mIsMsrpClient = true;
  msrp::MsrpAddress mRemoteMsrpAddress;
  msrp::MsrpAddress mLocalMsrpAddress;
  bool mIsForkedInvite = false;
  int mSessionInterval = 0;
  int mMinSE = 90;
  bool mIsRefresher = true;
  bool mIsTimerSupported = true;
  bool mIsTimerRequired = false;
  int mRefreshMethod = resip::UPDATE;
};
