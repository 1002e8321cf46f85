#pragma once
// The modem voice engine as the stack bridge, the manager bases and the user agent manager
// use it. The engine's adapter lives in the media layer above this one, which installs it at
// start (AudioInterfaceFactory::GetAudioInterface("DROMO")); with none installed nothing is
// told.
#include <string>

#include "ua/ImsUserProfile.h"

// The access-class-barring type a session passes on before it sends; the engine's values.
enum SIP_INFO_ACB_TYPE {
  SIP_INFO_ACB_TYPE_NONE = 0,
  SIP_INFO_ACB_TYPE_MMTEL_VOICE = 1,
  SIP_INFO_ACB_TYPE_MMTEL_VIDEO = 2,
  SIP_INFO_ACB_TYPE_SMS = 3,
  SIP_INFO_ACB_TYPE_REGISTRATION = 4,
};

class VoiceEngineLink {
 public:
  virtual ~VoiceEngineLink() = default;
  // One summary line of a SIP message; 0 on success.
  virtual int SendNotiInfo(char* info, int length) = 0;
  // 1 signalling starts, 2 it ends.
  virtual void SendSignalingInfo(unsigned char mode) = 0;
  // 0 on success.
  virtual int SendACBInfo(int type) = 0;
  // Prepares the engine for a carrier with its DTMF mode; 0 on success.
  virtual int Initialize(ImsUserProfile::MNO mno, int engineArg) = 0;
  virtual int InitEngine(int enable, int engineArg) = 0;
  virtual int SetPdnInfo(const std::string& ip, const std::string& pdn, bool flag) = 0;
  // The serving cell as the modem sees it: PLMN and its digit count, access type, TAC, LAC,
  // cell identity, and in uati (23 bytes) the sector identifier of an HRPD cell. 0 or more on
  // success; an engine that cannot tell answers -1.
  virtual int GetNetworkInfo(int request, int& plmn, int& plmn_len, int& act, int& tac, int& lac,
                             int& cellid, char* uati);

  // Not owned; may be called from any thread.
  static void Install(VoiceEngineLink* engine);
  static VoiceEngineLink* Installed();
};
