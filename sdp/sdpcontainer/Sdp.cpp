/*
 * Implements copying and teardown of a session description, the numbering of local candidate
 * foundations, and the mapping between SDP tokens and enum values. Media lines are raw pointers
 * owned by the object, so copy construction, assignment and destruction go through CopyFields and
 * clearMediaLines to keep a single owner for each line. The name tables turn an enum value into
 * text by index, while the FromString functions go the other way by handing a separate token table
 * to ParseEnum.
 */
#include "sdp/sdpcontainer/Sdp.h"

#include <string>

#include "sdp/sdpcontainer/EnumText.h"
#include "sdp/sdpcontainer/SdpMediaLine.h"

namespace sdpcontainer {

using detail::EnumText;
using detail::ParseEnum;

// The position in each of these arrays is the enum value, so slot 0 is the NONE entry and the
// order must follow the enum in the header. For example, BANDWIDTH_TYPE_TIAS is 3 and
// SdpBandwidthTypeString[3] is "TIAS".
const char* const Sdp::SdpNetTypeString[] = {"NONE", "IN"};
const char* const Sdp::SdpAddressTypeString[] = {"NONE", "IP4", "IP6"};
const char* const Sdp::SdpBandwidthTypeString[] = {"NONE", "CT", "AS", "TIAS", "RS", "RR"};
const char* const Sdp::SdpConferenceTypeString[] = {"NONE", "BROADCAST", "MODERATED", "TEST",
                                                    "H332"};
const char* const Sdp::SdpGroupSemanticsString[] = {"NONE", "LS", "FID", "SRF", "ANAT"};

// These checks stop the build when a name is added without raising the matching count, or the
// reverse. They compare lengths only, so two swapped names would still compile.
static_assert(sizeof(Sdp::SdpNetTypeString) / sizeof(const char*) == Sdp::SdpNetTypeCount);
static_assert(sizeof(Sdp::SdpAddressTypeString) / sizeof(const char*) == Sdp::SdpAddressTypeCount);
static_assert(sizeof(Sdp::SdpBandwidthTypeString) / sizeof(const char*) ==
              Sdp::SdpBandwidthTypeCount);
static_assert(sizeof(Sdp::SdpConferenceTypeString) / sizeof(const char*) ==
              Sdp::SdpConferenceTypeCount);
static_assert(sizeof(Sdp::SdpGroupSemanticsString) / sizeof(const char*) ==
              Sdp::SdpGroupSemanticsCount);

Sdp::Sdp()
    : mSdpVersion(1),
      mOriginatorSessionId(0),
      mOriginatorSessionVersion(0),
      mOriginatorNetType(NET_TYPE_NONE),
      mOriginatorAddressType(ADDRESS_TYPE_NONE),
      mConferenceType(CONFERENCE_TYPE_NONE),
      mIcePassiveOnlyMode(false),
      mMaximumPacketRate(0.0) {}

// Delegating to the default constructor first gives CopyFields an empty media line list to append
// to. It also means the object counts as constructed, so if a copy throws midway the destructor
// runs and frees the lines cloned so far.
Sdp::Sdp(const Sdp& rhs) : Sdp() { CopyFields(rhs); }

Sdp& Sdp::operator=(const Sdp& rhs) {
  // On self-assignment clearMediaLines would delete the very lines that CopyFields is about to
  // clone, so that case is skipped.
  if (this != &rhs) {
    // The old lines have to go first because CopyFields appends to the list and does not replace
    // it.
    clearMediaLines();
    CopyFields(rhs);
  }
  return *this;
}

Sdp::~Sdp() { clearMediaLines(); }

// Fields are copied by hand, so a new member of Sdp must be added here too or copies will silently
// keep its old or default value.
void Sdp::CopyFields(const Sdp& rhs) {
  mSdpVersion = rhs.mSdpVersion;
  mOriginatorUserName = rhs.mOriginatorUserName;
  mOriginatorSessionId = rhs.mOriginatorSessionId;
  mOriginatorSessionVersion = rhs.mOriginatorSessionVersion;
  mOriginatorNetType = rhs.mOriginatorNetType;
  mOriginatorAddressType = rhs.mOriginatorAddressType;
  mOriginatorUnicastAddress = rhs.mOriginatorUnicastAddress;
  mSessionName = rhs.mSessionName;
  mSessionInformation = rhs.mSessionInformation;
  mSessionUri = rhs.mSessionUri;
  mEmailAddresses = rhs.mEmailAddresses;
  mPhoneNumbers = rhs.mPhoneNumbers;
  mBandwidths = rhs.mBandwidths;
  mTimes = rhs.mTimes;
  mTimeZones = rhs.mTimeZones;
  mCategory = rhs.mCategory;
  mKeywords = rhs.mKeywords;
  mToolNameAndVersion = rhs.mToolNameAndVersion;
  mConferenceType = rhs.mConferenceType;
  mCharSet = rhs.mCharSet;
  mIcePassiveOnlyMode = rhs.mIcePassiveOnlyMode;
  mGroups = rhs.mGroups;
  mSessionLanguage = rhs.mSessionLanguage;
  mDescriptionLanguage = rhs.mDescriptionLanguage;
  mMaximumPacketRate = rhs.mMaximumPacketRate;
  // Each line is cloned, because sharing the pointer would make two objects delete it. The
  // dereference relies on addMediaLine keeping null out of the list.
  for (const SdpMediaLine* line : rhs.mMediaLines) mMediaLines.push_back(new SdpMediaLine(*line));
  // Taking the foundation map along lets the copy return the same ids as the source for known
  // candidates and continue numbering from the same point.
  mFoundationIds = rhs.mFoundationIds;
}

// A null pointer is ignored. Any other pointer must come from new and be added just once, to one
// Sdp, since clearMediaLines deletes each entry.
void Sdp::addMediaLine(SdpMediaLine* mediaLine) {
  if (mediaLine != nullptr) mMediaLines.push_back(mediaLine);
}

void Sdp::clearMediaLines() {
  for (SdpMediaLine* line : mMediaLines) delete line;
  // Emptying the list right after the deletes leaves no dangling pointers behind, so the object
  // can be refilled and the destructor can call this again without harm.
  mMediaLines.clear();
}

void Sdp::setOriginatorInfo(const char* userName, uint64_t sessionId, uint64_t sessionVersion,
                            SdpNetType netType, SdpAddressType addressType,
                            const char* unicastAddress) {
  mOriginatorUserName = userName;
  mOriginatorSessionId = sessionId;
  mOriginatorSessionVersion = sessionVersion;
  mOriginatorNetType = netType;
  mOriginatorAddressType = addressType;
  mOriginatorUnicastAddress = unicastAddress;
}

// Searches by value, since the map is keyed by id and not by foundation. On an empty map the first
// foundation gets "1", a different one gets "2", and asking for the first again returns "1"
// without adding anything.
const resip::Data Sdp::getLocalFoundationId(SdpCandidate::SdpCandidateType candidateType,
                                            const char* baseAddress, const char* stunAddress) {
  const SdpFoundation wanted(candidateType, baseAddress, stunAddress);
  for (const auto& entry : mFoundationIds) {
    if (entry.second == wanted) return entry.first;
  }
  // Entries are not erased one by one anywhere in the class, so the ids in use are 1 to size and
  // size plus one is free.
  const resip::Data id(std::to_string(mFoundationIds.size() + 1));
  mFoundationIds.emplace(id, wanted);
  return id;
}

Sdp::SdpAddressType Sdp::getAddressTypeFromString(const char* type) {
  static const EnumText<SdpAddressType> table[] = {{"IP4", ADDRESS_TYPE_IP4},
                                                   {"IP6", ADDRESS_TYPE_IP6}};
  // NONE has no row in the table and is passed separately, as the value for text that matches no
  // row.
  return ParseEnum(type, table, ADDRESS_TYPE_NONE);
}

Sdp::SdpConferenceType Sdp::getConferenceTypeFromString(const char* type) {
  // The first three tokens are lower case here but upper case in SdpConferenceTypeString, so the
  // two tables cannot stand in for each other.
  static const EnumText<SdpConferenceType> table[] = {
      {"broadcast", CONFERENCE_TYPE_BROADCAST},
      {"moderated", CONFERENCE_TYPE_MODERATED},
      {"test", CONFERENCE_TYPE_TEST},
      {"H332", CONFERENCE_TYPE_H332},
  };
  return ParseEnum(type, table, CONFERENCE_TYPE_NONE);
}

Sdp::SdpBandwidthType Sdp::SdpBandwidth::getTypeFromString(const char* type) {
  static const EnumText<SdpBandwidthType> table[] = {
      {"CT", BANDWIDTH_TYPE_CT}, {"AS", BANDWIDTH_TYPE_AS}, {"TIAS", BANDWIDTH_TYPE_TIAS},
      {"RS", BANDWIDTH_TYPE_RS}, {"RR", BANDWIDTH_TYPE_RR},
  };
  return ParseEnum(type, table, BANDWIDTH_TYPE_NONE);
}

Sdp::SdpGroupSemantics Sdp::SdpGroup::getSemanticsFromString(const char* semantics) {
  static const EnumText<SdpGroupSemantics> table[] = {
      {"LS", GROUP_SEMANTICS_LS},
      {"FID", GROUP_SEMANTICS_FID},
      {"SRF", GROUP_SEMANTICS_SRF},
      {"ANAT", GROUP_SEMANTICS_ANAT},
  };
  return ParseEnum(semantics, table, GROUP_SEMANTICS_NONE);
}

}  // namespace sdpcontainer
