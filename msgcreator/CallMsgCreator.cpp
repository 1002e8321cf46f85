// The call creator's shared steps and the initial INVITE of an outgoing call.
#include "msgcreator/CallMsgCreator.h"

#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>

#include "call/CallDialog.h"
#include "msgcreator/CallMsgCreatorInternal.h"
#include "msgcreator/SipBuilderParams.h"
#include "msgcreator/SipMessageBuilder.h"
#include "resip/stack/AddressHeaders.h"
#include "resip/stack/GenericContents.h"
#include "resip/stack/Mime.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "runtime/Log.h"
#include "ua/GlobalConfig.h"
#include "ua/ImsUserProfile.h"
#include "xml/GeoMsgCreator.h"

using namespace builderparams;
using namespace callmsg;

namespace callmsg {

const char* const kMmtelService = "urn:urn-7:3gpp-service.ims.icsi.mmtel";
const char* const kIcsiRef = "+g.3gpp.icsi-ref";
// The same kind of service name with its colons percent-encoded, as it is carried in the value of
// the ICSI feature tag.
const char* const kIcsiMmtel = "urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel";
const char* const kAnonymousUri = "sip:anonymous@anonymous.invalid";

bool Contains(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

bool IsWifi(const ImsUserProfile& p) { return Contains(p.mCurPani, "IEEE-802.11"); }

bool IsLte(const ImsUserProfile& p) {
  return Contains(p.mCurPani, "3GPP-E-UTRAN-FDD") || Contains(p.mCurPani, "3GPP-E-UTRAN-TDD");
}

// Each call draws a new random tag, so two From headers made in one INVITE do not share one.
std::string NewTag() { return resip::Helper::computeTag(resip::Helper::tagSize).c_str(); }

bool PrecondInUse(const CallDialog* dialog) {
  return dialog && dialog->mLocalPrecondEnabled && dialog->mRemotePrecondEnabled;
}

// Writes the session timer headers from the dialog. A session time of 0 leaves Session-Expires
// out.
void AddSessionTimer(SipMessageBuilder& builder, const CallDialog& dialog, bool response) {
  if (dialog.mSessionExpires >= 1) {
    // The refresher is named from the message's side: this side answers a response and
    // sends a request.
    const char* self = response ? "uas" : "uac";
    const char* peer = response ? "uac" : "uas";
    // With mRefresher set, a request names "uac" and a response "uas", both meaning this side.
    // With it clear the two swap, and the peer refreshes.
    const char* refresher = dialog.mRefresher ? self : peer;
    builder.SetSessionExpires(static_cast<int>(dialog.mSessionExpires), refresher);
  }
  // 90 seconds is what RFC 4028 assumes when Min-SE is absent, so only larger values are written.
  if (dialog.mMinSE >= 91) builder.SetMinSE(static_cast<int>(dialog.mMinSE));
}

// Cuts at the first slash and at the first line end, so "application/sdp" followed by CRLF and
// more header text gives "application" and "sdp". False when the slash or either half is missing;
// the output strings may have been written by then.
bool SplitContentType(const std::string& text, std::string& type, std::string& subtype) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return false;
  type = text.substr(0, slash);
  const size_t end = text.find_first_of("\r\n", slash + 1);
  subtype = text.substr(slash + 1, end == std::string::npos ? std::string::npos : end - slash - 1);
  return !type.empty() && !subtype.empty();
}

void StripPreferredIdentity(resip::SipMessage& msg) {
  if (msg.exists(resip::h_PPreferredIdentities)) msg.remove(resip::h_PPreferredIdentities);
}

bool HasSupported(const resip::SipMessage& msg, const char* tag) {
  if (!msg.exists(resip::h_Supporteds)) return false;
  for (const auto& t : msg.header(resip::h_Supporteds)) {
    if (t.value() == resip::Data(tag)) return true;
  }
  return false;
}

bool HasRequire(const resip::SipMessage& msg, const char* tag) {
  if (!msg.exists(resip::h_Requires)) return false;
  for (const auto& t : msg.header(resip::h_Requires)) {
    if (t.value() == resip::Data(tag)) return true;
  }
  return false;
}

}  // namespace callmsg

namespace {

// The call message of the Korean carriers: the display text cut to 16 display units, a
// character outside ASCII counting two.
std::string Lettering(const std::string& text) {
  size_t taken = 0;
  int units = 0;
  // Each turn takes at least one byte, so the step count cannot end the loop before the text does;
  // it only bounds it.
  for (size_t steps = 0; taken < text.size() && steps < text.size(); ++steps) {
    const auto first = static_cast<unsigned char>(text[taken]);
    const int weight = first < 0x80 ? 1 : 2;
    const size_t length = first < 0x80 ? 1 : CallMsgCreator::nextCharOffsetForUtf8(first);
    // A character cut off at the end of the text is not sent in halves.
    if (units + weight >= 17 || taken + length > text.size()) break;
    units += weight;
    taken += length;
  }
  IMS_LOG(2, "total letteringLen: %d ", static_cast<int>(text.size()));
  IMS_LOG(2, "Short Letting limitIndex : %d ", static_cast<int>(taken));
  const std::string cut = text.substr(0, taken);
  IMS_LOG(2, "Short Letting Text : %s ", ImsLogChecker(cut).c_str());
  return cut;
}

// Call types that get the emergency service type header on Wi-Fi for mno 3.
bool IsEmergencyType(int type) { return type == 7 || type == 8 || type == 18 || type == 19; }

}  // namespace

CallMsgCreator::CallMsgCreator(ImsUserProfile* profile) : BaseMsgCreator(profile) {}

CallMsgCreator::~CallMsgCreator() = default;

// Builds into the caller's local message and only checks that out exists. The caller still edits
// the built message and copies it to out last, so a failure leaves out untouched.
int CallMsgCreator::Finish(SipMessageBuilder& builder, resip::SipMessage* out,
                           resip::SipMessage& built, const char* what) {
  if (!out) {
    IMS_LOG(1, "%s: no message to fill", what);
    return -1;
  }
  if (builder.Build(&built) != 0) {
    IMS_LOG(1, "%s: message not built, nothing to send", what);
    return -1;
  }
  return 0;
}

// ---- shared steps ----

std::string CallMsgCreator::FilterUriParams(std::string& target) {
  // Only a tel URI of mno 3 is reduced. Everything else, including text that does not parse, is
  // returned as given, and target itself is not changed.
  if (!mProfile || Mno(*mProfile) != 3) return target;
  try {
    resip::Uri uri(resip::Data(target), false);
    if (uri.scheme() == "tel") {
      uri.userParameters().clear();
      uri.clearUnknownParameters();
      uri.clear();
      return uri.toString().c_str();
    }
  } catch (const std::exception&) {
    // The Request-URI refuses the same text: the INVITE is not built.
  }
  return target;
}

// Adds the option tags for Supported. The precondition tag needs both the caller's wish and the
// profile's support.
void CallMsgCreator::AddFieldForOptionTags(SipMessageBuilder* builder, bool precondition) {
  if (!builder || !mProfile) return;
  const int mno = Mno(*mProfile);
  builder->AddSupported("timer");
  builder->AddSupported("100rel");
  if (mno == 1) builder->AddSupported("early-session");
  if (mno == 34) builder->AddSupported("199");
  if (precondition && mProfile->IsPreConditionSupport()) builder->AddSupported("precondition");
}

void CallMsgCreator::AddFeatureTagToContacts(SipMessageBuilder* builder) {
  if (!builder || !mProfile) return;
  const ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  if (mno != 3) {
    // Feature 9 takes precedence over 5: a profile with both announces only 9 of the two. Feature
    // 6 is judged on its own.
    if (p.IsSupportFeature(9)) {
      builder->AddContactFeatureTag(9);
    } else if (p.IsSupportFeature(5)) {
      builder->AddContactFeatureTag(5);
    }
    if (p.IsSupportFeature(6)) builder->AddContactFeatureTag(6);
  }
  if (p.getTtyType() == 3) builder->AddContactFeatureTag(44);
  // On the emergency call's own P-CSCFs the tags are added whatever the profile supports, even for
  // mno 3. MakeInitialInvite must therefore set mUseCallPcscfList before it calls this.
  if (p.mUseCallPcscfList) {
    builder->AddContactFeatureTag(9);
    if (mno != 58) builder->AddContactFeatureTag(6);
  }
}

// Makes text fit inside a quoted string. Backslashes are doubled before quotes are escaped; the
// other way round, the backslash put before a quote would itself be doubled and the quote would
// end the string. The text a"b\c becomes a\"b\\c.
std::string CallMsgCreator::MakeEscapeString(std::string& text) {
  std::string escaped;
  escaped.reserve(text.size() * 2);
  for (char c : text) {
    if (c == '\\') {
      escaped += "\\\\";
    } else {
      escaped += c;
    }
  }
  std::string result;
  result.reserve(escaped.size() * 2);
  for (char c : escaped) {
    if (c == '"') result += '\\';
    result += c;
  }
  return result;
}

// Length of a UTF-8 character from its first byte: 0x41 gives 1, 0xEA gives 3. A stray
// continuation byte (0x80 to 0xBF) counts as one byte. The result is never 0, which Lettering
// needs to move forward.
unsigned CallMsgCreator::nextCharOffsetForUtf8(unsigned char byte) {
  if (byte < 0xC0) return 1;
  if (byte < 0xE0) return 2;
  if (byte < 0xF0) return 3;
  if (byte < 0xF8) return 4;
  if (byte < 0xFC) return 5;
  if (byte < 0xFE) return 6;
  // 0xFE and 0xFF start no character: taken alone.
  return 1;
}

// Switches off headers by name in the builder, including some that MakeInitialInvite has set
// itself. For mno 3 outside GCF mode, the early media and preferred service headers set earlier
// are disabled here. Must run before the message is built.
void CallMsgCreator::AddUnnecessaryHeaders(SipMessageBuilder* builder) {
  if (!builder || !mProfile) return;
  const ImsUserProfile& p = *mProfile;
  IMS_LOG(1, "%s: mIsSoftphoneEnabled = %d", METHOD_NAME, p.mIsSoftphoneEnabled ? 1 : 0);
  if (p.mIsSoftphoneEnabled && !p.mIsEmergency) {
    builder->DisableExtensionHeader("P-Last-Access-Network-Info");
  }
  const int mno = Mno(p);
  if (mno == 3 && !p.mIsGcfMode) {
    builder->DisableExtensionHeader("P-Early-Media");
    builder->DisableExtensionHeader("P-Preferred-Service");
  }
  if (mno == 5) builder->DisableExtensionHeader("P-Preferred-Service");
}

// Trims the Contact of the finished message, so it has to follow Build. The feature tags chosen in
// AddFeatureTagToContacts are left alone.
void CallMsgCreator::RemoveUnnecessaryFeature(resip::SipMessage* built) {
  if (!built || !mProfile || !built->exists(resip::h_Contacts) ||
      built->header(resip::h_Contacts).empty()) {
    return;
  }
  const ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  try {
    resip::NameAddr& contact = built->header(resip::h_Contacts).front();
    if (contact.isAllContacts()) return;
    if (mno == 1) {
      // An emergency call on its own P-CSCFs keeps its instance id here, while other calls of mno
      // 1 lose it.
      if (!p.mUseCallPcscfList) RemoveParam(contact, "+sip.instance");
      if (HasParam(contact, "mobility") && !p.mIsSoftphoneEnabled) RemoveParam(contact, "mobility");
    } else if (p.IsKoreaOperator() || mno == 98 || mno == 120) {
      RemoveParam(contact, "+sip.instance");
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: Contact cannot be read, left as it is", METHOD_NAME);
  }
}

// Adds the location document and the headers that refer to it. A status of 0 stands for a request.
// Leaves the builder unchanged when the profile does not qualify, the location is too poor to use,
// or no document comes back.
void CallMsgCreator::AddGeoHeadersContents(SipMessageBuilder* builder, CallSetupData* setup,
                                           resip::SdpContents* sdp, int status) {
  if (!builder || !mProfile) return;
  ImsUserProfile& p = *mProfile;
  // 1. Phase 2 or later over Wi-Fi (or a soft phone), in requests, 180 and 183.
  if (p.mSupportedGeolocationPhase < 2 || !(p.mIsSoftphoneEnabled || IsWifi(p))) return;
  if (status != 0 && status != 180 && status != 183) return;

  // 2. and 3. Kind of location and dialled number.
  int kind = 0;
  std::string number;
  // The call type and dialled number describe a new call only; a 180 or 183 keeps kind 0 and an
  // empty number unless emergency information is present.
  if (setup && status == 0) {
    kind = static_cast<int>(setup->mCallType);
    number = setup->mDialNumber;
  }
  // Emergency information overrides the call type, in responses too.
  if (setup && !setup->mEmergencyInfo.empty()) {
    const bool rtt = p.mGlobalConfig && p.mGlobalConfig->mCallConfig.mCallFlag2;
    kind = rtt ? 18 : 7;
    if (!p.mGeoTime.empty() && !p.mGeoRadius.empty()) {
      // A time or accuracy that is not a number counts as unknown: the fix is too old.
      char* end = nullptr;
      const long long fixTime = std::strtoll(p.mGeoTime.c_str(), &end, 10);
      const bool timeOk = end && *end == '\0';
      const double accuracy = std::strtod(p.mGeoRadius.c_str(), &end);
      const bool accuracyOk = end && *end == '\0';
      const long long now = static_cast<long long>(std::time(nullptr));
      // An unreadable time gets 1801 seconds, one more than the limit below, so it takes the same
      // path as an old fix.
      const long long age = timeOk ? now - fixTime : 1801;
      IMS_LOG(2,
              "AddGeoHeadersContents() : location Time=%ld, cur time =%ld, delta = %ld min, "
              "accuracy = %f",
              static_cast<long>(fixTime), static_cast<long>(now), static_cast<long>(age / 60),
              accuracy);
      // A fix is usable up to 1800 seconds old and 150 meters wide, both included. One of 1860
      // seconds falls back to kind 0 if the country is known; without a country no location is
      // sent at all.
      if (age > 1800 || !accuracyOk || accuracy > 150.0) {
        if (p.mGeoCountry.empty()) {
          IMS_LOG(2,
                  "AddGeoHeadsContents() : SCC E911 : Location over 30min and 150meter and "
                  "no-coutry -> no geo XML");
          return;
        }
        kind = 0;
      }
    }
  }

  // 4. and 5. The document.
  const size_t colon = p.mImpu.find(':');
  // Takes what follows the scheme: "sip:user@host" gives "user@host". This string is used both in
  // the Geolocation cid and in the Content-ID; the two must stay equal, or the header points at no
  // part.
  const std::string user = colon == std::string::npos ? p.mImpu : p.mImpu.substr(colon + 1);
  const std::string document = p.mGeoMsgCreator ? p.mGeoMsgCreator->MakeGeoMsg(kind, user, number)
                                                : std::string();
  // Leaves before any header is set, so that Geolocation does not announce a document that was
  // never made.
  if (document.empty()) return;

  // 6. Headers.
  builder->AddSupported("geolocation");
  builder->SetExtensionHeader("Geolocation-Routing", "yes");
  builder->SetExtensionHeader("Geolocation", "<cid:" + user + ">");

  // 7. and 8. The location part, after a copy of the SDP when there is one.
  try {
    auto location = std::make_unique<resip::GenericContents>(
        resip::Data(document), resip::Mime("application", "pidf+xml"));
    location->header(resip::h_ContentID).value() = resip::Data("<" + user + ">");
    if (p.mSupportedGeolocationPhase == 3) {
      resip::Token disposition{resip::Data("render")};
      // Optional handling lets a receiver that does not understand the part ignore it instead of
      // refusing the message.
      AddParam(disposition, "handling", "optional", false);
      location->header(resip::h_ContentDisposition) = disposition;
    }
    if (sdp) {
      resip::MultipartMixedContents body;
      // The multipart body deletes its parts. The SDP still belongs to the caller, so a clone goes
      // in, while release hands the location over and prevents a second delete.
      body.parts().push_back(sdp->clone());
      body.parts().push_back(location.release());
      builder->SetContents(&body, -1, "", "");
    } else {
      builder->SetContents(location.get(), -1, "", "");
      // A single body's Content-ID is a header of the message: the Geolocation cid points at it.
      builder->SetContentId("<" + user + ">");
    }
  } catch (const std::exception&) {
    IMS_LOG(1, "%s: location part not made", METHOD_NAME);
  }
}

// ---- INVITEs ----

int CallMsgCreator::MakeInvite(SESSION_MODIFY_TYPE type, resip::SipMessage* out,
                               CallDialog* dialog, CallSetupData* setup, resip::SdpContents* sdp,
                               CallPullingData* pulling) {
  // Checked ahead of the dispatch, so no kind of INVITE leaves here without SDP, whichever maker
  // would handle it.
  if (!sdp) {
    IMS_LOG(1, "%s: error? send invite without sdp", METHOD_NAME);
    return -1;
  }
  const int kind = static_cast<int>(type);
  if (kind == 1) return MakeInitialInvite(out, setup, sdp);
  // A re-INVITE that was not made leaves out empty: it must not be reported as made.
  if (kind >= 2 && kind <= 13) return MakeReInvite(type, out, setup, dialog, sdp);
  if (kind == 17) return MakePullingInvite(out, pulling, sdp);
  return -1;
}

// Undoes the P-CSCF swap of MakeInitialInvite. If the registration had list A and the call put in
// B, A comes back only while the profile still holds B and the call's port; a list C written
// meanwhile stays. The saved state is dropped either way, so a second call does nothing.
void CallMsgCreator::RestorePcscfList() {
  if (!mPcscfSaved || !mProfile) return;
  ImsUserProfile& p = *mProfile;
  // A list written since (a new registration) is the one to keep.
  if (p.mPcscfAddrList == mCallPcscfList && p.mSServerPort == mCallSServerPort) {
    p.mPcscfAddrList = mSavedPcscfList;
    p.mSServerPort = mSavedSServerPort;
    IMS_LOG(2, "%s: registration P-CSCF list back in use", METHOD_NAME);
  }
  mPcscfSaved = false;
  mSavedPcscfList.clear();
  mCallPcscfList.clear();
}

// Swaps in the P-CSCFs, fills the builder, builds, trims the result, picks the transport and
// copies to out. Each step relies on the one before: the transport rule measures the trimmed
// message and sends it to the first address of the list chosen at the start. On failure out is not
// written, but a swapped P-CSCF list stays in the profile until RestorePcscfList.
int CallMsgCreator::MakeInitialInvite(resip::SipMessage* out, CallSetupData* setup,
                                      resip::SdpContents* sdp) {
  if (!setup) {
    IMS_LOG(2, "no callSetup Data");
    return -1;
  }
  if (!mProfile || !out) {
    IMS_LOG(1, "%s: no profile or no message to fill", METHOD_NAME);
    return -1;
  }
  ImsUserProfile& p = *mProfile;
  const int mno = Mno(p);
  const bool korea = p.IsKoreaOperator();
  const int callType = static_cast<int>(setup->mCallType);
  try {
    // 2. The emergency call's own P-CSCFs, for this call only.
    p.mUseCallPcscfList = p.mIsEmergency && !setup->mPcscfList.empty();
    if (p.mUseCallPcscfList) {
      // Saved once until restored. A retry of the emergency call would otherwise store the call's
      // own list as the registration's, and that one would be lost.
      if (!mPcscfSaved) {
        mSavedPcscfList = p.mPcscfAddrList;
        mSavedSServerPort = p.mSServerPort;
        mPcscfSaved = true;
      }
      p.mPcscfAddrList.assign(setup->mPcscfList.begin(), setup->mPcscfList.end());
      // A port outside the valid range leaves the current server port in use with the new
      // addresses.
      if (setup->mPcscfPort >= 1 && setup->mPcscfPort <= 65535) {
        p.mSServerPort = static_cast<unsigned>(setup->mPcscfPort);
      }
      // Remembers what was put in, so that RestorePcscfList can tell it from a list written later.
      mCallPcscfList = p.mPcscfAddrList;
      mCallSServerPort = p.mSServerPort;
    }

    // 3. and 4.
    const bool escape = !(korea || mno == 9 || mno == 17 || mno == 54 || mno == 80);
    SipMessageBuilder b(mProfile, nullptr, nullptr);
    b.SetRequest(resip::INVITE, setup->mDestination, "", escape);
    // Only the To goes through FilterUriParams; the Request-URI above keeps the destination in
    // full.
    b.SetTo(FilterUriParams(setup->mDestination), "", "", escape);
    if (!setup->mReferredBy.empty()) b.SetReferredBy(setup->mReferredBy);
    b.SetPEarlyMedia("supported");
    b.AddAccept("application", "sdp");
    b.AddAccept("application", "3gpp-ims+xml");
    b.SetDefaultSessionExpires();
    b.SetDefaultMinSE();

    // 5. and 6.
    if (p.mIsEmergency && mno == 34) {
      IMS_LOG(2, "Need emergency dispNum JPN");
      // Sets the To again, this time with the dialled number and the unfiltered destination.
      b.SetTo(setup->mDestination, "", setup->mDialNumber, escape);
    }
    if (mno == 3 && !setup->mExtraHeaders.empty()) {
      IMS_LOG(2, "%s: has extra headers", METHOD_NAME);
      b.SetThirdPartyExtraHeaders(setup->mExtraHeaders);
    }

    // 7.
    AddFieldForOptionTags(&b, true);
    AddFeatureTagToContacts(&b);

    // 8. The display name stays as the host gave it: the address writer escapes quotes and
    // backslashes of every display name, so escaping it here too would send it twice, and
    // the setup record is kept for a retry.
    const std::string& displayName = setup->mOrigDisplayName;
    if (!displayName.empty()) b.SetFrom(p.mImpu, NewTag(), displayName);

    // 9. Originating identity.
    std::string preferred;
    // Skips a URI equal to the first one added. For mno 9, step 9 adds the IMPU and step 18 may
    // offer it again; it is then sent once. An empty URI is skipped as long as nothing has been
    // added.
    auto addPreferred = [&](const std::string& uri) {
      if (uri == preferred) return;
      b.AddPPreferredIdentity(uri);
      if (preferred.empty()) preferred = uri;
    };
    const std::string& orig = setup->mOrigUri;
    if (!orig.empty()) {
      switch (mno) {
        case 2:
          IMS_LOG(2, "%s: impu=%s origUri=%s", METHOD_NAME, ImsLogChecker(p.mImpu).c_str(),
                  ImsLogChecker(orig).c_str());
          // The originating URI is stated separately only when it differs from the registered
          // identity.
          if (orig != p.mImpu) b.AddPAssociatedFrom(orig);
          break;
        case 5:
          addPreferred(orig);
          break;
        case 9:
        case 17:
        case 33:
          IMS_LOG(2, "%s: impu=%s origUri=%s, prefId=%s", METHOD_NAME,
                  ImsLogChecker(p.mImpu).c_str(), ImsLogChecker(orig).c_str(),
                  ImsLogChecker(p.mPrefId).c_str());
          // These carriers keep the registered identity in From and as preferred identity; orig
          // only decides that the step runs. The default case uses orig itself for both.
          b.SetFrom(p.mImpu, NewTag(), displayName);
          addPreferred(p.mImpu);
          break;
        default:
          b.SetFrom(orig, NewTag(), displayName);
          addPreferred(orig);
          break;
      }
    }

    // 10. and 11. Identity presentation.
    auto withheldPrivacy = [&] {
      // An empty Privacy value would make an empty header.
      if (!p.mPrivacyValue.empty()) b.AddPrivacy(p.mPrivacyValue);
    };
    const std::string& cli = setup->mCli;
    const std::string& dial = setup->mDialNumber;
    if (!cli.empty()) {
      IMS_LOG(2, "callSetup->mCli = %s", cli.c_str());
      if (cli == "#31#") {
        // Tests the start of the number, so "1832" must be its first digits. This comes first in
        // the chain, because a match must not reach the branches that make the From anonymous.
        if (mno == 74 && dial.rfind("1832", 0) == 0) {
          IMS_LOG(2, "1832 OPTUS prefix is matched, add privacy : none");
          b.AddPrivacy("none");
        } else if (mno == 46) {
          withheldPrivacy();
        } else if (mno == 33) {
          b.SetFrom(kAnonymousUri, NewTag(), "Anonymous");
          withheldPrivacy();
        } else if (mno == 4) {
          b.SetFrom("sip:anonymous@" + p.mDomain, NewTag(), "");
          withheldPrivacy();
        } else {
          b.SetFrom(kAnonymousUri, NewTag(), "");
          withheldPrivacy();
        }
      } else if (cli == "*31#" || cli == "*82") {
        b.AddPrivacy("none");
        if (mno == 4) b.SetExtensionHeader("P-SKT-CNIR", "false");
      } else if (cli == "*67") {
        b.SetFrom(kAnonymousUri, NewTag(), "");
        b.AddPrivacy("id");
      }
    }
    // Independent of the prefix code in mCli: a number starting with 184 asks for privacy even
    // when mCli is empty.
    if (mno == 34 && dial.rfind("184", 0) == 0) {
      IMS_LOG(2, "184 KDDI prefix is matched, add privacy : id");
      b.AddPrivacy("id");
    }

    // 12. to 14.
    if (!setup->mAlertInfo.empty()) {
      IMS_LOG(2, "callSetup->mAlertInfo = %s", setup->mAlertInfo.c_str());
      b.AddAlertInfo(setup->mAlertInfo);
    }
    // For mno 2 the header appears in GCF mode only. AddUnnecessaryHeaders can still disable it
    // for other carriers.
    if (mno != 2 || p.mIsGcfMode) b.AddPPreferredService(kMmtelService);
    if (p.mSupportGruu) b.AddSupported("gruu");
    if (p.mAddHistinfo) {
      IMS_LOG(2, "add histinfo at Supported header");
      b.AddSupported("histinfo");
    }

    // 15. and 16. USSD and the body.
    const bool ussd = callType == IMS_CALL_TYPE_USSD;
    // A plain pointer to contents that setup goes on owning; null means there is no extra body
    // part.
    const AdditionalContents* extra = setup->mAdditionalContents.get();
    if (ussd) {
      if (extra) {
        b.AddAccept("application", "vnd.3gpp.ussd+xml");
        b.AddAccept("multipart", "mixed");
      }
      b.SetExtensionHeader("Recv-Info", "g.3gpp.ussd");
    }
    if (!extra) {
      b.SetContents(sdp, -1, "", "");
    } else {
      std::string type;
      std::string subtype;
      // A body without a usable type cannot be labelled in the multipart, so the whole INVITE is
      // given up rather than sent without it.
      if (!SplitContentType(extra->mContentType, type, subtype)) {
        IMS_LOG(1, "%s: additional contents without type/subtype, no INVITE", METHOD_NAME);
        return -1;
      }
      resip::MultipartMixedContents body;
      // The clone keeps the caller's SDP out of the container's ownership; it is needed again for
      // the location step.
      if (sdp) body.parts().push_back(sdp->clone());
      body.parts().push_back(new resip::GenericContents(
          resip::Data(extra->mContent), resip::Mime(type.c_str(), subtype.c_str())));
      b.SetContents(&body, -1, "", "");
    }

    // 17. Accept-Contact.
    if ((korea && p.IsSupportFeature(5)) || (mno == 5 && callType == 8)) {
      b.AddAcceptContact("audio", "", false);
    } else {
      // The general case asks for the multimedia telephony service; the branch above asks for
      // plain audio instead, not in addition.
      b.AddAcceptContact(kIcsiRef, kIcsiMmtel, false);
    }
    if (callType == 2 || (korea && callType == 8)) b.AddAcceptContact("video", "", false);
    // Adds to the entries above, so one INVITE can carry several Accept-Contact values.
    if (korea && callType != 8 && p.IsSupportFeature(9)) {
      b.AddAcceptContact("require", "", false);
      b.AddAcceptContact("explicit", "", false);
    }

    // 18. The identity of an emergency call on its own P-CSCFs.
    if (p.mUseCallPcscfList) {
      // Korean carriers show the IMPU unless the originating URI contains "anonymous"; elsewhere
      // only IsTmobile profiles do. An empty IMPU makes the caller anonymous in both cases.
      const bool identity =
          !p.mImpu.empty() &&
          ((korea && !Contains(orig, "anonymous")) || (!korea && p.IsTmobile()));
      if (identity) {
        b.SetFrom(p.mImpu, NewTag(), "");
        addPreferred(p.mImpu);
      } else {
        b.SetFrom(kAnonymousUri, NewTag(), "Anonymous");
        // The IMEI stands in as identity only if step 9 gave none, so an anonymous From does not
        // displace a preferred identity already chosen.
        if (preferred.empty()) {
          const std::string imei = p.mGlobalConfig ? p.mGlobalConfig->mImei : std::string();
          b.AddPPreferredIdentity(imei, p.mLocalIpAddr);
          preferred = imei;
        }
      }
    }

    // 19. to 22.
    AddUnnecessaryHeaders(&b);
    if (korea) {
      if (IsLte(p) && p.IsSupportFeature(9) && callType != 8) {
        b.SetExtensionHeader("P-TTA-VoLTE-Info", "avchange");
      }
      std::string letters;
      if (!displayName.empty() && (mno == 5 || mno == 6)) {
        // Cut first, escape after: the added backslashes then do not use up the 16 units, and an
        // escaped pair cannot be split.
        std::string cut = Lettering(displayName);
        // The text sits in a quoted string of a header written as it stands.
        letters = "call_message; text=\"" + MakeEscapeString(cut) + "\"";
      }
      if (mno == 6 && !letters.empty()) b.SetExtensionHeader("P-MMTEL-info", letters);
      if (mno == 5) {
        if (!letters.empty()) b.SetExtensionHeader("P-LGUPLUS-MMTEL-info", letters);
        if (!setup->mText2.empty()) IMS_LOG(2, "%s: Photoring header set", METHOD_NAME);
        // Either the display text or mText2 is enough for the service id, though only the text
        // gets a header of its own.
        if (!letters.empty() || !setup->mText2.empty()) {
          b.SetExtensionHeader("P-LGUPLUS-Svc-Id", "30;CNAP2");
        }
      }
      if (mno == 4 && (callType == 2 || callType == 8)) {
        b.SetExtensionHeader("P-SKT-CC-Info", "v_cc");
      }
    }
    if (mno == 3 && IsEmergencyType(callType) && IsWifi(p)) {
      b.SetExtensionHeader("P-Com.ServiceType", "Static-Emergency");
    }
    if (mno == 1) {
      // A soft phone sends the emergency information whenever there is some. A handset also has to
      // be in an emergency profile and on Wi-Fi.
      if (p.mIsSoftphoneEnabled) {
        if (!setup->mEmergencyInfo.empty()) {
          IMS_LOG(2, "MakeInitialInvite() : SCC E911 Call - Add E911Pani = %s & PEI",
                  ImsLogChecker(setup->mEmergencyInfo).c_str());
          b.AddPEmergencyInfo(setup->mEmergencyInfo);
        }
      } else if (p.mIsEmergency && IsWifi(p) && !setup->mEmergencyInfo.empty()) {
        b.AddPEmergencyInfo(setup->mEmergencyInfo);
      }
    }

    // 23. Location.
    if (!ussd) {
      // For mno 58 only call types 7 and 8 go on to the location step. USSD carries no location
      // for any carrier.
      if (mno == 58 && callType != 7 && callType != 8) {
        IMS_LOG(2, "Dont include PIDF for TELSTRA (except Ecall)");
      } else {
        AddGeoHeadersContents(&b, setup, sdp, 0);
      }
    }

    // 24. to 26.
    resip::SipMessage built;
    // The result goes into a local message, so the removals below and the transport choice are
    // finished before the caller sees anything in out.
    if (Finish(b, out, built, METHOD_NAME) != 0) return -1;
    RemoveUnnecessaryFeature(&built);
    if (p.mUseCallPcscfList && (p.mIsGcfMode || p.IsChinaOperator())) {
      if (HasSupported(built, "sec-agree")) {
        resip::ParserContainer<resip::Token> kept;
        const auto& tags = built.header(resip::h_Supporteds);
        size_t left = tags.size() - 1;
        for (const auto& t : tags) {
          if (left-- == 0) break;
          kept.push_back(t);
        }
        built.remove(resip::h_Supporteds);
        if (!kept.empty()) built.header(resip::h_Supporteds) = kept;
      }
      built.remove(resip::h_Requires);
      built.remove(resip::h_ProxyRequires);
    }
    // These removals have to precede SelectTransType, which counts the bytes of the message: a
    // header dropped afterwards could have pushed it to TCP for nothing. That call uses force, so
    // a TCP recorded for an earlier INVITE does not decide this one.
    if (korea) built.remove(resip::h_Accepts);
    if (mno == 33) built.remove(resip::h_SessionExpires);

    // 27.
    SelectTransType(resip::INVITE, p.mInterface, &built, true);
    *out = built;
  } catch (const std::exception&) {
    // The text may quote the host's values: only the fact is logged.
    IMS_LOG(1, "%s: INVITE not built", METHOD_NAME);
    return -1;
  }
  return 0;
}
