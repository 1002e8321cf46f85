#pragma once
// Completes the common IMS headers of one outgoing SIP request or response from the profile,
// the dialog and the related message. A creator makes one on its stack per message, calls the
// setters it needs, then Build once. Scheduler thread only.
//
// Text from the host (URIs, header values) that does not parse never escapes as an exception:
// the setter logs it, the builder remembers the failure, and Build returns -1 without touching
// the caller's message.
#include <exception>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "resip/stack/Headers.h"
#include "resip/stack/MethodTypes.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/Uri.h"
#include "ua/ImsUserProfile.h"

class BaseDialog;

namespace resip {
class Contents;
}

class SipMessageBuilder {
 public:
  SipMessageBuilder(ImsUserProfile* profile, BaseDialog* dialog, resip::SipMessage* request);
  ~SipMessageBuilder();
  SipMessageBuilder(const SipMessageBuilder&) = delete;
  SipMessageBuilder& operator=(const SipMessageBuilder&) = delete;

  // Start line and whole message.
  SipMessageBuilder& SetRequest(resip::MethodTypes method, const std::string& uri,
                                const std::string& userParam, bool escape);
  SipMessageBuilder& SetStatus(int code, const std::string& reason);
  // Starts from a copy of msg (a new request based on the previous one).
  SipMessageBuilder& SetBody(resip::SipMessage* msg);
  SipMessageBuilder& Remove(const resip::HeaderBase& header);
  // 0, the message copied into out; -1 when a setter or a step met text that does not parse,
  // a required list was empty, or there is no start line: out is left untouched.
  int Build(resip::SipMessage* out);
  SipMessageBuilder& SetTimer();
  // A message the host wrote for a SIP dialog of its own becomes the base; its access-network
  // headers are dropped (they are written afresh).
  SipMessageBuilder& DizSipDialogSetBody(resip::SipMessage* msg);
  // Completes the host's message with what only the device knows (its Contact, route,
  // identity, a fresh Via of a request, security agreement tags, the current access network,
  // send attributes and timers) and copies it into out. 0, or -1 as Build.
  int DizSipDialogBuild(resip::SipMessage* out);
  // True once an operation failed; Build will then answer -1.
  bool Failed() const { return mFailed; }

  // Addressing.
  SipMessageBuilder& SetTo(const std::string& uri, const std::string& tag,
                           const std::string& displayName, bool escape);
  SipMessageBuilder& SetTagOfTo(const std::string& tag);
  SipMessageBuilder& SetFrom(const std::string& uri, const std::string& tag,
                             const std::string& displayName);
  SipMessageBuilder& SetVia(const resip::SipMessage& msg);
  SipMessageBuilder& ModifyVia(unsigned port);
  SipMessageBuilder& ModifyContact(unsigned port);
  SipMessageBuilder& SetReplaces(const std::string& callId, const std::string& toTag,
                                 const std::string& fromTag);
  SipMessageBuilder& SetReferTo(const std::string& uri);
  SipMessageBuilder& SetReferTo(const resip::Uri& uri);
  SipMessageBuilder& SetReferToParam(const std::string& name, const std::string& value);
  SipMessageBuilder& SetReferredBy(const std::string& uri);
  SipMessageBuilder& SetReferSub(const std::string& value);

  // Identity and network headers.
  SipMessageBuilder& AddPPreferredIdentity(const std::string& uri);
  SipMessageBuilder& AddPPreferredIdentity(const std::string& user, const std::string& host);
  SipMessageBuilder& AddPPreferredIdentityWithAlias(const std::string& uri,
                                                    const std::string& alias);
  SipMessageBuilder& AddPAssociatedFrom(const std::string& uri);
  SipMessageBuilder& AddPPreferredService(const std::string& value);
  SipMessageBuilder& AddPAccessNetworkInfo(const std::string& value);
  SipMessageBuilder& AddPEmergencyInfo(const std::string& value);
  SipMessageBuilder& SetPEarlyMedia(const std::string& value);
  // P-Preferred-Association with the line tags, and the User-Agent that goes with it.
  SipMessageBuilder& AddPPreferredAssociation();

  // Option tags, capabilities and descriptive headers.
  SipMessageBuilder& AddSupported(const std::string& tag);
  SipMessageBuilder& ClearSupported();
  SipMessageBuilder& AddRequire(const std::string& tag);
  SipMessageBuilder& ClearRequire();
  SipMessageBuilder& ClearProxyRequire();
  SipMessageBuilder& AddReqDisposition(const std::string& value);
  SipMessageBuilder& AddAccept(const std::string& type, const std::string& subtype);
  SipMessageBuilder& AddAcceptEncoding(const std::string& value);
  SipMessageBuilder& AddAcceptContact(const std::string& tag, const std::string& value,
                                      bool newEntry);
  SipMessageBuilder& AddAlertInfo(const std::string& value);
  SipMessageBuilder& AddPrivacy(const std::string& value);
  SipMessageBuilder& SetDefulatAllow();
  SipMessageBuilder& SetEvent(const std::string& value);
  SipMessageBuilder& SetSubject(const std::string& value);
  SipMessageBuilder& SetInReplyTo(const std::string& value);

  // Sequence numbers, expiry and timers.
  SipMessageBuilder& SetCSeq(int seq, resip::MethodTypes method);
  SipMessageBuilder& SetRSeq(int rseq);
  SipMessageBuilder& SetRAck(int rseq, int cseq, resip::MethodTypes method);
  SipMessageBuilder& SetExpires(int seconds);
  SipMessageBuilder& SetSessionExpires(int seconds, const std::string& refresher);
  SipMessageBuilder& SetDefaultSessionExpires();
  SipMessageBuilder& SetMinSE(int seconds);
  SipMessageBuilder& SetDefaultMinSE();
  SipMessageBuilder& SetTimer1(unsigned ms);
  SipMessageBuilder& SetTimerF(unsigned ms);
  SipMessageBuilder& SetPortForSip(unsigned port);

  // Reasons and warnings.
  SipMessageBuilder& AddReason(int cause, const std::string& text);
  SipMessageBuilder& AddReason(const std::string& protocol, int cause, const std::string& text,
                               const std::vector<std::string>& params);
  SipMessageBuilder& AddWarning(int code, const std::string& agent, const std::string& text);

  // Headers of messaging sessions.
  SipMessageBuilder& SetContributionId(const std::string& value);
  SipMessageBuilder& SetConversationId(const std::string& value);
  SipMessageBuilder& SetInReplyToContributionId(const std::string& value);
  SipMessageBuilder& SetSessionReplaces(const std::string& value);

  // Body.
  SipMessageBuilder& SetContents(const resip::Contents* contents, int length,
                                 const std::string& type, const std::string& subtype);
  SipMessageBuilder& ReleaseContents();
  SipMessageBuilder& SetContentDisposition(const std::string& value);
  SipMessageBuilder& SetContentId(const std::string& value);
  SipMessageBuilder& SetContentEncoding(const std::string& value);

  // Contact and feature tags.
  SipMessageBuilder& GenerateContact(bool withFeatureTags);
  SipMessageBuilder& SetContactWithoutFeatureTag();
  SipMessageBuilder& AddContactFeatureTag(ImsUserProfile::FeatureTag id);
  SipMessageBuilder& AddFeatureTagToContact();
  void AddFeatureTagToContact(resip::NameAddr& contact) const;
  void AddFeatureTagToContact(resip::NameAddr& contact, const std::vector<unsigned>& ids) const;
  void ResetFeatureTagInContact(resip::NameAddr& contact) const;
  void AddThirdPartyFeatureTagsToContact(resip::NameAddr& contact) const;
  void ResetThirdPartyFeatureTagInContact(resip::NameAddr& contact) const;
  SipMessageBuilder& UpdateFeatureTags(ImsUserProfile::FeatureTag id, std::string tag);
  bool IsFeatureTagForCapex() const;
  void UpdateLinesParam(resip::NameAddr& contact);

  // Security agreement and authorization.
  SipMessageBuilder& GenerateSecurityClient();
  SipMessageBuilder& ModifySecurityClient(const std::string& portC, const std::string& spiC,
                                          const std::string& spiS);
  SipMessageBuilder& GenerateAuthorization();
  SipMessageBuilder& ModifyAuthorization(const std::string& nonce, const std::string& response,
                                         const std::string& nc, const std::string& qop,
                                         const std::string& cnonce, const std::string& opaque,
                                         const std::string& auts, const std::string& algorithm,
                                         const std::string& realm);

  // Session-ID, extension headers, host headers and the header-name form.
  std::string GenerateSessionID(std::string input);
  SipMessageBuilder& AddSessionIdHdr();
  SipMessageBuilder& AppendToExistingHeaders(resip::Headers::Type type, const std::string& value);
  SipMessageBuilder& SetExtensionHeader(const std::string& name, const std::string& value);
  SipMessageBuilder& DisableExtensionHeader(const std::string& name);
  SipMessageBuilder& EnableExtensionHeader(const std::string& name);
  SipMessageBuilder& SetThirdPartyExtraHeaders(std::map<std::string, std::string> headers);
  // The message prints compact header names; Build turns it on for a profile that asks. Only
  // this message changes: nothing process-wide is switched.
  SipMessageBuilder& useCompactHeaders();

 private:
  // The method of a request, or the CSeq method of a response (UNKNOWN without CSeq).
  resip::MethodTypes MessageMethod() const;
  // A rule naming a method matches only a request with that method.
  bool IsRequestMethod(resip::MethodTypes method) const;
  bool IsKorea() const;
  int Mno() const;
  void Fail(const char* where, const std::exception& e);
  void Fail(const char* where, const char* why);
  void BuildSteps();
  int BuildWith(resip::SipMessage* out, void (SipMessageBuilder::*steps)(),
                const std::string& where);
  void BuildRequestHeaders();
  void BuildResponseHeaders();
  void BuildCommonHeaders();
  void AddDefaultRoute();
  void SetSendAttributes();
  void CopyOut(resip::SipMessage* out);
  void DizSipDialogSteps();
  void DizSipDialogContact();
  void AddLastAccessNetwork();
  void RemoveDisabledHeaders();
  void MergeThirdPartyExtraHeaders();
  void InsertFirst(const char* name, const std::string& value);
  // Feature-tag texts of ids on contact (the Contact-free part of the algorithm).
  void WriteFeatureTags(resip::NameAddr& contact, const std::vector<unsigned>& ids) const;
  std::string SrvccTags() const;

  resip::SipMessage mMessage;
  ImsUserProfile* mProfile;
  BaseDialog* mDialog;
  resip::SipMessage* mRequest;
  std::set<std::string> mDisabledHeaders;
  unsigned mTimer1 = 0;
  unsigned mTimerF = 0;
  unsigned mPortForSip = 0;
  std::vector<unsigned> mContactFeatureTags;
  std::map<std::string, std::string> mThirdPartyExtraHeaders;
  std::map<unsigned, std::string> mFeatureTagOverrides;
  bool mFailed = false;
};
