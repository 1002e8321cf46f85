#pragma once
// The real-time text medium of a call (T.140 with redundancy, RFC 4103) on the text engine.
// The user's text is never logged.
#include <string>

#include "media/AudioInterface.h"
#include "media/MediaSession.h"

class TextSession : public MediaSession {
 public:
  using Medium = resip::SdpContents::Session::Medium;

  explicit TextSession(AudioInterface* interface);
  // Stops a started channel.
  ~TextSession() override;
  // The owner holds its session by value and replaces it for each start of text; the session
  // it moves from keeps no channel.
  TextSession(TextSession&& other) = default;
  TextSession& operator=(TextSession&& other) = default;

  int SetNetId(int netId) override;
  int SetTOS(int tos) override;
  // The EVS arguments are not used.
  int Create(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             bool dtx, const std::string& pdn, int engineArg, bool callQuality, char bDtx,
             char bDtxRecv, char bHfOnly, char bEvsModSwitch, char bChSend, char bChRecv,
             short iChAwareRecv, short iCmr, std::string eBrSendMin, std::string eBrSendMax,
             std::string eBrRecvMin, std::string eBrRecvMax, std::string eSendBwRange,
             std::string eRecvBwRange, std::string eEVSDefaultBr, std::string eEVSDefaultBw,
             int netId) override;
  // Keeps the new ports only; the engine hears nothing. Direction changes go through Modify.
  int Update(const resip::SdpContents& local, const resip::SdpContents& remote, bool isOffer,
             SdpDirectionType direction, bool flag, int crbtType, unsigned int mbrUl) override;
  int Start() override;
  int Stop() override;
  int Delete() override;

  virtual void Reset();
  virtual int Modify();
  virtual int SendText(char* text, unsigned int length);

  void SetConnectioninfo(const Medium& local, const Medium& remote);
  int SetRtcpOnCall(const resip::SdpContents& local, const resip::SdpContents& remote, bool flag,
                    long rtpTimeout, long rtcpTimeout);
  int SetRtpTimeout(long seconds);
  int SetRtcpTimeout(long seconds);
  int SetCallOptions();
  int SetCallOptions(bool flag);
  int GetChannelDirection();
  int GetRtpPort(resip::SdpContents& sdp);
  bool IsRoutingRequired();

  // The owner's own last offer (not owned; null: none).
  void SetLocalSdpBeforeNego(const resip::SdpContents* sdp) { mLocalSdpBeforeNego = sdp; }
  bool IsIPv6() const { return mIsIPv6; }
  bool IsCallOptions() const { return mCallOptions; }
  int GetLocalRtpPort() const { return mLocalRtpPort; }
  int GetLocalRtcpPort() const { return mLocalRtcpPort; }
  int GetRemoteRtpPort() const { return mRemoteRtpPort; }
  int GetRemoteRtcpPort() const { return mRemoteRtcpPort; }

 private:
  AudioInterface* mInterface;
  bool mCallOptions = false;
  bool mIsIPv6 = false;
  int mLocalRtpPort = 0;
  int mLocalRtcpPort = 0;
  int mRemoteRtpPort = 0;
  int mRemoteRtcpPort = 0;
  const resip::SdpContents* mLocalSdpBeforeNego = nullptr;
};
