#pragma once
// What the call creator's sources share: service texts and small tests of the profile, the
// dialog and built messages.
#include <string>

#include "resip/stack/Helper.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "ua/ImsUserProfile.h"

class CallDialog;
class SipMessageBuilder;

namespace callmsg {

extern const char* const kMmtelService;
extern const char* const kIcsiRef;
extern const char* const kIcsiMmtel;
extern const char* const kAnonymousUri;

inline int Mno(const ImsUserProfile& p) { return static_cast<int>(p.mMno); }

bool Contains(const std::string& text, const char* part);
bool IsWifi(const ImsUserProfile& p);
// The current access is LTE (FDD or TDD).
bool IsLte(const ImsUserProfile& p);
std::string NewTag();
// Both sides use preconditions in this dialog.
bool PrecondInUse(const CallDialog* dialog);
// Session-Expires (with the refresher seen from the message's side) and Min-SE of the dialog.
void AddSessionTimer(SipMessageBuilder& builder, const CallDialog& dialog, bool response);
// "type/subtype" up to the end of the line; false when either half is missing.
bool SplitContentType(const std::string& text, std::string& type, std::string& subtype);
void StripPreferredIdentity(resip::SipMessage& msg);
bool HasSupported(const resip::SipMessage& msg, const char* tag);
bool HasRequire(const resip::SipMessage& msg, const char* tag);

}  // namespace callmsg
