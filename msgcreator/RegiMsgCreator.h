#pragma once
// Builds every REGISTER of one profile: the initial one, and each later kind (answer to a
// challenge, retries after 420, 423, AKA failures and a transport failure, refresh and
// de-registration) from a copy of the REGISTER sent before, with the next CSeq on the same
// Call-ID. The profile owns it; scheduler thread only.
//
// Each operation returns 0 with out filled and its transport chosen, or -1 with out left as
// it was (no previous REGISTER, or profile text that does not make a message): send nothing.
#include "msgcreator/BaseMsgCreator.h"

class ImsUserProfile;
class RegiSetupData;
class SipMessageBuilder;

namespace resip {
class SipMessage;
}

class RegiMsgCreator : public BaseMsgCreator {
 public:
  explicit RegiMsgCreator(ImsUserProfile* profile);
  ~RegiMsgCreator() override;

  int MakeInitialRegistration(resip::SipMessage* out);
  int MakeRegiAfterAuthorization(resip::SipMessage* prev, resip::SipMessage* out);
  int MakeRegiAfter420Response(resip::SipMessage* prev, resip::SipMessage* out);
  int MakeRegiAfter423Response(resip::SipMessage* prev, resip::SipMessage* out);
  int MakeRegiAfterMacError(resip::SipMessage* prev, resip::SipMessage* out);
  int MakeRegiAfterSQNError(resip::SipMessage* prev, resip::SipMessage* out);
  int MakeRegiAfterTCPError(resip::SipMessage* prev, resip::SipMessage* out);
  // setup may be null; its feature or service list, when not empty, renews the Contact tags.
  int MakeReRegistration(resip::SipMessage* prev, resip::SipMessage* out, RegiSetupData* setup);
  int MakeDeRegistration(resip::SipMessage* prev, resip::SipMessage* out);

  // New local SPIs into the profile and the copied Security-Client, for the new pair of
  // security associations this REGISTER sets up beside the pairs in use; false when no SPI
  // pair is free.
  bool MakeNewSecurityClient(SipMessageBuilder* builder, unsigned cseq);
  // Supported path and gruu while the network has not refused them.
  virtual void AddFieldForOptionTags(SipMessageBuilder* builder);

 private:
  // SetBody(prev) and the next CSeq into next; false (logged) when prev cannot be a base.
  bool StartFrom(SipMessageBuilder& builder, resip::SipMessage* prev, unsigned& next,
                 const char* kind);
  // The digest values of the last challenge and answer onto the copied Authorization.
  void ApplyStoredDigest(SipMessageBuilder& builder);
  // The location body of a refresh and of the answer to a challenge over Wi-Fi.
  void AddLocation(SipMessageBuilder& builder);
  // Build into out and choose the transport; -1 when the build failed.
  int Finish(SipMessageBuilder& builder, resip::SipMessage* out, bool force, const char* kind);
};
