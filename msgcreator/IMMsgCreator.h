#pragma once
// Builds every SIP request and response of RCS messaging for one profile: chat and
// file-transfer sessions (their INVITEs, in-dialog requests, responses, group REFERs and
// session refreshes), standalone messages in pager and large-message mode, delivery
// notifications and message revocation. The profile owns it; scheduler thread only.
//
// Each Make operation fills the caller's empty message and answers 0, or -1 when the host's
// input does not make a message (a URI that does not parse, an empty recipient list, a body
// that cannot be written): out is then left as it was and nothing may be sent.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "msgcreator/BaseMsgCreator.h"
#include "resip/stack/ExtensionParameter.h"

namespace resip {
class MultipartMixedContents;
}

class FTSdpCreator;
class IMSdpCreator;
class ImDialog;
class ImsUserProfile;
class ReasonHdr;
class RequestAcceptImSession;
class RequestSendImNotiStatus;
class RequestSendImSlmMessage;
class RequestSendMsgRevokeRequest;
class RequestSlmSendFile;
class SipMessageBuilder;
class WarningHdr;
class ImStartSessionData;
class FtStartSessionData;
class ImReferData;
struct ImParticipant;

namespace resip {
class Contents;
class GenericContents;
class SipMessage;
}  // namespace resip

class IMMsgCreator : public BaseMsgCreator {
 public:
  // Feature-tag names, and the same as parameters for reading received requests.
  static const std::string ICSI_TAG;
  static const std::string IARI_TAG;
  static const std::string SIMPLE_IM_TAG;
  static const resip::ExtensionParameter p_ICSI_TAG;
  static const resip::ExtensionParameter p_IARI_TAG;
  static const resip::ExtensionParameter p_SIMPLE_IM_TAG;

  // Service references: plain for P-Preferred-Service, percent-escaped for Accept-Contact.
  static const std::string CPM_CHAT_ICSI;
  static const std::string CPM_CHAT_PCENT_ICSI;
  static const std::string CPM_CHAT_GROUP_ICSI;
  static const std::string CPM_CHAT_DEFERRED_ICSI;
  static const std::string CPM_CHAT_DEFERRED_PCENT_ICSI;
  static const std::string CPM_FT_ICSI;
  static const std::string CPM_FT_GROUP_ICSI;
  static const std::string CPM_FT_PCENT_ICSI;
  static const std::string SLM_PAGER_ICSI;
  static const std::string SLM_PAGER_GROUP_ICSI;
  static const std::string SLM_PAGER_PCENT_ICSI;
  static const std::string SLM_LMM_ICSI;
  static const std::string SLM_LMM_GROUP_ICSI;
  static const std::string SLM_LMM_PCENT_ICSI;
  static const std::string IM_PCENT_IARI;
  static const std::string FT_PCENT_IARI;
  static const std::string GEOPUSH_PCENT_IARI;
  static const std::string FTHTTP_PCENT_IARI;
  static const std::string CMCC_GM_IARI;
  // An application reference, under the name the carrier's documents give it.
  static const std::string PUBLIC_ACCOUNT_MSG_ISCI;
  static const std::string CLOUD_FILE_IARI;
  static const std::string VEMOTICON_IARI;
  static const std::string CARD_MSG_IARI;

  explicit IMMsgCreator(ImsUserProfile* profile);
  ~IMMsgCreator() override;

  IMSdpCreator* GetIMSdpHelper() const { return mIMSdpHelper; }
  FTSdpCreator* GetFTSdpHelper() const { return mFTSdpHelper; }

  // Session INVITEs: the chat INVITE with its SDP offer, recipient list and first message;
  // the file-transfer INVITE with the body the session made (copied).
  int MakeInvite(resip::SipMessage* out, ImStartSessionData* data);
  int MakeInvite(resip::SipMessage* out, FtStartSessionData* data, resip::Contents* contents);

  // Inside a session dialog.
  int MakeBye(resip::SipMessage* out, ImDialog* dialog, const ReasonHdr& reason);
  int MakeByeResponse(resip::SipMessage* out, resip::SipMessage* bye, int status);
  // The ACK of a 2xx is a request of its own (new Via); the ACK of any other final response
  // carries the INVITE's Via, which the response repeats (RFC 3261 17.1.1.3). The flag is
  // the callers' and changes neither.
  int MakeInviteAck(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* response,
                    bool newBranch);
  // Always the INVITE's Via, Request-URI, From, To, Call-ID and CSeq number (RFC 3261 9.1),
  // whatever the flag says.
  int MakeCancel(resip::SipMessage* out, resip::SipMessage* invite, const ReasonHdr& reason,
                 bool newBranch);
  // Responses to received session INVITEs and MESSAGEs. dialog and accept may be null; the
  // SDP answers made here are kept in the dialog. The 200 to a re-INVITE inside a dialog
  // that already has its SDP answers with that SDP, so the MSRP session stays as it is.
  int MakeImInviteResponse(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* invite,
                           int status, const std::string& serviceTag, const WarningHdr& warning,
                           RequestAcceptImSession* accept);
  int MakeFtInviteResponse(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* invite,
                           int status, const WarningHdr& warning);
  int MakeSlmInviteResponse(resip::SipMessage* out, ImDialog* dialog, resip::SipMessage* invite,
                            int status);
  int MakeMessageResponse(resip::SipMessage* out, resip::SipMessage* message, int status);

  // Pager-mode MESSAGEs outside any dialog: a delivery or display notification with the
  // caller's body, and the revocation of a message sent before.
  int MakeMessage(resip::SipMessage* out, RequestSendImNotiStatus* noti, resip::Contents* body);
  int MakeMessage(resip::SipMessage* out, RequestSendMsgRevokeRequest* revoke);

  // Standalone messages to one recipient, or to several through the conference factory:
  // text and file in pager mode (MESSAGE) and in large-message mode (INVITE).
  int MakeMessage(resip::SipMessage* out, RequestSendImSlmMessage* request);
  int MakeMessage(resip::SipMessage* out, RequestSlmSendFile* request);
  int MakeInvite(resip::SipMessage* out, RequestSendImSlmMessage* request);
  int MakeInvite(resip::SipMessage* out, RequestSlmSendFile* request);
  // Replaces the body of a built request by multipart/mixed of contents and the recipient
  // list, with the Require tag of the list for its method.
  int SetMultiContentsForGroup(resip::SipMessage* msg, resip::Contents* contents,
                               const std::vector<ImParticipant>& recipients);

  // Group chat management and session refresh, inside the session's dialog.
  // -1 when fewer than two participants come without a refer target: no Refer-To to send.
  int MakeRefer(resip::SipMessage* out, ImDialog* dialog, ImReferData* data);
  int MakeUpdate(resip::SipMessage* out, ImDialog* dialog);
  // -1 without a local SDP in the dialog.
  int MakeReInvite(resip::SipMessage* out, ImDialog* dialog);
  // The 200 to a refreshing re-INVITE answers with the dialog's SDP (RFC 3264 section 8: the
  // session does not change); -1 when the dialog has none.
  int MakeSessionRefreshResponse(resip::SipMessage* out, ImDialog* dialog,
                                 resip::SipMessage* request, int status);

  // Appends a blank and the host's more-info text to the User-Agent of a built message.
  void AddMoreInfoToSipUA(resip::SipMessage* msg);
  // The resource-lists recipient list (RFC 5366) with each entry's copy control; null when
  // the document cannot be written. The caller owns the result.
  std::unique_ptr<resip::GenericContents> CreateRecipientListContents(
      const std::vector<ImParticipant>& participants);
  // The revoke document for the message of that id sent to `to`; null as above.
  std::unique_ptr<resip::GenericContents> CreateMessageRevokeContents(const std::string& to,
                                                                       const std::string& messageId);

 private:
  // Common frame end: Build into out and add the more-info text. False (logged) when the
  // build failed.
  bool Finish(SipMessageBuilder& builder, resip::SipMessage* out, const char* kind);
  // Rules shared by the session INVITEs and the notification.
  void AddPAssociatedFromForMno2(SipMessageBuilder& builder, const std::string& identity);
  void AddTelUriIdentity(SipMessageBuilder& builder);
  void AddKoreanRequireExplicit(SipMessageBuilder& builder);
  // Request-URI of a request to recipients: the one recipient, else the group URI.
  bool StandaloneTarget(const std::vector<ImParticipant>& recipients, std::string& target,
                        const char* kind) const;
  // The first steps of a standalone request: logged under kind, refused (logged) without a
  // profile, message or request, then its Request-URI as StandaloneTarget.
  template <typename Request>
  bool StartStandalone(const char* kind, resip::SipMessage* out, Request* request,
                       std::string& target) const;
  // The last steps of one: the body that `attach` sets on the built msg (false: nothing to
  // send; a failure to make it is logged under kind), then msg into out with its transport.
  template <typename Attach>
  int FinishStandalone(resip::SipMessage& msg, resip::SipMessage* out, resip::MethodTypes method,
                       const char* kind, Attach attach);
  // The headers of the session-timer state of a dialog, in a 200 to an INVITE.
  void AddSessionTimerHeaders(SipMessageBuilder& builder, ImDialog* dialog);
  // Body of a standalone request: `mixed` (its parts so far; null when there are none) with
  // the recipient list and its Require tag for a group, else `single`, for a group with
  // the list. -1 when the list cannot be written.
  int SetStandaloneBody(resip::SipMessage* msg, resip::MultipartMixedContents* mixed,
                        resip::Contents* single, const std::vector<ImParticipant>& recipients,
                        bool group, const char* requireTag);
  const std::string& ConfFactoryUri() const;
  const std::string& OneToManyUri() const;
  bool IsCpm() const;
  int Mno() const;

  IMSdpCreator* mIMSdpHelper;
  FTSdpCreator* mFTSdpHelper;
  // Enriched-call feature tag to the GSMA service name it stands for.
  std::map<int, std::string> mServiceNames;
};
