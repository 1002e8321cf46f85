#pragma once
// Builds every SIP message of a voice, video, text or USSD call of one profile: the INVITEs,
// the responses to the requests a call receives, and the PRACK, UPDATE, ACK, CANCEL, BYE and
// INFO a call sends. The profile owns it; scheduler thread only.
//
// Each Make operation returns 0 with out filled and its transport chosen, or -1 with out left
// as it was (a required input is missing, or host or network text does not make a message):
// send nothing then.
#include <list>
#include <string>
#include <vector>

#include "msgcreator/BaseMsgCreator.h"
#include "runtime/records/CallRecords.h"
#include "sdp/CallSdpTypes.h"

class CallDialog;
class ImsUserProfile;
class SipMessageBuilder;

namespace resip {
class Contents;
class SdpContents;
class SipMessage;
}  // namespace resip

class CallMsgCreator : public BaseMsgCreator {
 public:
  explicit CallMsgCreator(ImsUserProfile* profile);
  ~CallMsgCreator() override;

  // INVITEs: 1 the initial INVITE, 2 to 13 re-INVITEs of the dialog, 17 a call pull.
  int MakeInvite(SESSION_MODIFY_TYPE type, resip::SipMessage* out, CallDialog* dialog,
                 CallSetupData* setup, resip::SdpContents* sdp, CallPullingData* pulling);
  int MakeInitialInvite(resip::SipMessage* out, CallSetupData* setup, resip::SdpContents* sdp);
  int MakeReInvite(SESSION_MODIFY_TYPE type, resip::SipMessage* out, CallSetupData* setup,
                   CallDialog* dialog, resip::SdpContents* sdp);
  int MakePullingInvite(resip::SipMessage* out, CallPullingData* pulling,
                        resip::SdpContents* sdp);
  // The INVITE to a conference factory with an offer of its own; the list forms carry the
  // participants next to it. -1 when a list form has no participant.
  int MakeConfInvite(resip::SipMessage* out, ConfCallSetupData* conf);
  // The participants as a recipient list body; the caller owns it.
  resip::Contents* MakeConfList(std::vector<std::string>& participants);
  // An emergency call that brought its own P-CSCFs has ended: the profile gets back the
  // P-CSCF list and port of its registration, unless something else changed them since.
  void RestorePcscfList();

  // Responses. The peer's Via, From, Call-ID and CSeq are copied from the request as they are.
  int MakeInviteResponse(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* invite,
                         int status, std::string reason, resip::SdpContents* sdp, bool reliable,
                         bool callWaiting, bool offerReceived, int callType);
  int Make100Trying(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* invite);
  int MakePrackResponse(resip::SipMessage* out, resip::SipMessage* prack, int status,
                        CallDialog* dialog, resip::SdpContents* sdp);
  int MakeUpdateResponse(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* update,
                         int status, bool refresh, resip::SdpContents* sdp);
  int MakeCancelResponse(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* cancel,
                         int status);
  int MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye, int status,
                      CallDialog* dialog);
  // Always 200 OK.
  int MakeInfoResponse(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* info);

  // Requests inside the call's dialog. PRACK, UPDATE and BYE need the peer's Contact in the
  // dialog.
  int MakePrack(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* response,
                resip::SipMessage* invite, resip::SdpContents* sdp);
  int MakeUpdate(resip::SipMessage* out, CallSetupData* setup, CallDialog* dialog,
                 resip::SdpContents* sdp);
  // acked is the INVITE being acknowledged or the final response to it: the ACK takes its
  // CSeq number, and for an error response its top Via (and, from a response, its To).
  int MakeAck(resip::SipMessage* out, CallDialog* dialog, resip::SipMessage* acked,
              bool twoHundred);
  int MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, resip::SdpContents* sdp,
                 CallEndData::Reason* reason, CallDialog* dialog);
  void AddByeReasonHeaders(SipMessageBuilder* builder, CallEndData::Reason* reason);
  int MakeBye(resip::SipMessage* out, CallDialog* dialog, CallEndData::Reason* reason);
  int MakeInfo(resip::SipMessage* out, CallDialog* dialog, CallSendInfo* info,
               resip::SdpContents* sdp);

  // Shared steps of the call messages.
  // The To target of an initial INVITE: a tel URI loses its parameters for carrier 3.
  std::string FilterUriParams(std::string& target);
  // Supported "timer", "100rel", the carrier's tags, and "precondition" when allowed.
  void AddFieldForOptionTags(SipMessageBuilder* builder, bool precondition);
  void AddFeatureTagToContacts(SipMessageBuilder* builder);
  // Backslashes doubled, then double quotes escaped.
  std::string MakeEscapeString(std::string& text);
  // Bytes of the UTF-8 character that starts with byte (1 for ASCII and continuation bytes).
  static unsigned nextCharOffsetForUtf8(unsigned char byte);
  // Headers the carrier does not want, left out by Build.
  void AddUnnecessaryHeaders(SipMessageBuilder* builder);
  // Contact parameters the carrier does not want, off the built message.
  void RemoveUnnecessaryFeature(resip::SipMessage* built);
  // Location headers and PIDF-LO part; status 0 for requests. setup and sdp may be null.
  void AddGeoHeadersContents(SipMessageBuilder* builder, CallSetupData* setup,
                             resip::SdpContents* sdp, int status);

 private:
  // Builds into a message of its own and copies it to out only when it is whole.
  int Finish(SipMessageBuilder& builder, resip::SipMessage* out, resip::SipMessage& built,
             const char* what);
  // The registration's P-CSCFs while an emergency call uses its own.
  bool mPcscfSaved = false;
  std::list<std::string> mSavedPcscfList;
  unsigned mSavedSServerPort = 0;
  std::list<std::string> mCallPcscfList;
  unsigned mCallSServerPort = 0;
};
