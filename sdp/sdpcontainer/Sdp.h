/*
 * Gathers the session-level values of an SDP message behind plain setters, adders and getters,
 * with small nested value classes for the lines that have several parts. A caller completes a
 * nested value and then passes it to its adder, which appends a copy to a list in call order.
 * Setters store what they are given without checks, so agreement between fields, such as an
 * address type and its address text, is up to the caller. Getters for text and lists return
 * references into the object, which must not outlive it.
 */
#pragma once
// The structured model of one session description: the session level, with the media
// lines it owns and the local ICE foundation ids handed out for it.
#include <cstdint>
#include <list>
#include <map>

#include "rutil/Data.h"
#include "sdp/sdpcontainer/SdpCandidate.h"

namespace sdpcontainer {

class SdpMediaLine;

// Copying is deep for media lines and by value for the rest, so two Sdp objects share no state
// after a copy.
class Sdp {
 public:
  // The enum values here double as indexes into the string arrays declared after them, so they
  // must stay contiguous from 0. Adding a value means extending the array in Sdp.cpp and the count
  // as well.
  enum SdpNetType {
    NET_TYPE_NONE = 0,
    NET_TYPE_IN = 1,
  };
  static const char* const SdpNetTypeString[];
  // The array is declared without a bound, so code including this header cannot take its size and
  // needs this constant to check an index.
  static const unsigned SdpNetTypeCount = 2;

  enum SdpAddressType {
    ADDRESS_TYPE_NONE = 0,
    ADDRESS_TYPE_IP4 = 1,
    ADDRESS_TYPE_IP6 = 2,
  };
  static const char* const SdpAddressTypeString[];
  static const unsigned SdpAddressTypeCount = 3;

  // In SDP, CT and AS figures are kilobits per second while TIAS, RS and RR are bits per second,
  // so two bandwidth numbers can be compared only after looking at their types.
  enum SdpBandwidthType {
    BANDWIDTH_TYPE_NONE = 0,
    BANDWIDTH_TYPE_CT = 1,
    BANDWIDTH_TYPE_AS = 2,
    BANDWIDTH_TYPE_TIAS = 3,
    BANDWIDTH_TYPE_RS = 4,
    BANDWIDTH_TYPE_RR = 5,
  };
  static const char* const SdpBandwidthTypeString[];
  static const unsigned SdpBandwidthTypeCount = 6;

  enum SdpConferenceType {
    CONFERENCE_TYPE_NONE = 0,
    CONFERENCE_TYPE_BROADCAST = 1,
    CONFERENCE_TYPE_MODERATED = 2,
    CONFERENCE_TYPE_TEST = 3,
    CONFERENCE_TYPE_H332 = 4,
  };
  static const char* const SdpConferenceTypeString[];
  static const unsigned SdpConferenceTypeCount = 5;

  // NONE also serves as the default semantics of a new SdpGroup and as the result for an unmatched
  // token.
  enum SdpGroupSemantics {
    GROUP_SEMANTICS_NONE = 0,
    GROUP_SEMANTICS_LS = 1,
    GROUP_SEMANTICS_FID = 2,
    GROUP_SEMANTICS_SRF = 3,
    GROUP_SEMANTICS_ANAT = 4,
  };
  static const char* const SdpGroupSemanticsString[];
  static const unsigned SdpGroupSemanticsCount = 5;

  // One bandwidth entry, made of a type and its number. The number is kept as given, with no unit
  // conversion between types.
  class SdpBandwidth {
   public:
    // The defaults make this a default constructor and also an implicit conversion from a type, so
    // addBandwidth(BANDWIDTH_TYPE_AS) compiles and stores a bandwidth of 0.
    SdpBandwidth(SdpBandwidthType type = BANDWIDTH_TYPE_NONE, unsigned int bandwidth = 0)
        : mType(type), mBandwidth(bandwidth) {}
    static SdpBandwidthType getTypeFromString(const char* type);

    SdpBandwidthType getType() const { return mType; }
    unsigned int getBandwidth() const { return mBandwidth; }
    void setType(SdpBandwidthType type) { mType = type; }
    void setBandwidth(unsigned int bandwidth) { mBandwidth = bandwidth; }

   private:
    SdpBandwidthType mType;
    unsigned int mBandwidth;
  };

  // One active period of the session, with the repeats that belong to it. A session with several
  // periods holds several of these in mTimes.
  class SdpTime {
   public:
    // A repeat rule for the enclosing period. Measured in seconds, an interval of 86400, a
    // duration of 1800 and offsets 0 and 43200 describe two half-hour slots a day, twelve hours
    // apart.
    class SdpTimeRepeat {
     public:
      SdpTimeRepeat(unsigned int repeatInterval = 0, unsigned int activeDuration = 0)
          : mRepeatInterval(repeatInterval), mActiveDuration(activeDuration) {}
      // Offsets are kept in the order added, with no sorting and no removal of duplicates.
      void addOffsetFromStartTime(unsigned int offset) { mOffsetsFromStartTime.push_back(offset); }

      unsigned int getRepeatInterval() const { return mRepeatInterval; }
      unsigned int getActiveDuration() const { return mActiveDuration; }
      const std::list<unsigned int>& getOffsetsFromStartTime() const {
        return mOffsetsFromStartTime;
      }
      void setRepeatInterval(unsigned int interval) { mRepeatInterval = interval; }
      void setActiveDuration(unsigned int duration) { mActiveDuration = duration; }

     private:
      unsigned int mRepeatInterval;
      unsigned int mActiveDuration;
      std::list<unsigned int> mOffsetsFromStartTime;
    };

    // Both times default to 0, which in SDP stands for a permanent session; a stop time of 0 alone
    // means the session has no end. Code that computes a length from the two must treat 0
    // specially.
    SdpTime(uint64_t startTime = 0, uint64_t stopTime = 0)
        : mStartTime(startTime), mStopTime(stopTime) {}
    // Stores a copy, so offsets have to be added to the repeat before this call. Changes made to
    // the caller's object afterwards do not reach the stored one, and getRepeats gives read access
    // only.
    void addRepeat(const SdpTimeRepeat& repeat) { mRepeats.push_back(repeat); }

    uint64_t getStartTime() const { return mStartTime; }
    uint64_t getStopTime() const { return mStopTime; }
    const std::list<SdpTimeRepeat>& getRepeats() const { return mRepeats; }
    void setStartTime(uint64_t time) { mStartTime = time; }
    void setStopTime(uint64_t time) { mStopTime = time; }

   private:
    uint64_t mStartTime;
    uint64_t mStopTime;
    std::list<SdpTimeRepeat> mRepeats;
  };

  // One time zone adjustment, pairing the moment at which it takes effect with the shift to apply
  // from then on.
  class SdpTimeZone {
   public:
    SdpTimeZone(unsigned int adjustmentTime = 0, int offset = 0)
        : mAdjustmentTime(adjustmentTime), mOffset(offset) {}
    unsigned int getAdjustmentTime() const { return mAdjustmentTime; }
    int getOffset() const { return mOffset; }
    void setAdjustmentTime(unsigned int time) { mAdjustmentTime = time; }
    void setOffset(int offset) { mOffset = offset; }

   private:
    unsigned int mAdjustmentTime;
    // Signed, unlike the adjustment time, because a clock can be moved back as well as forward,
    // for example by -3600 seconds.
    int mOffset;
  };

  // Ties media lines together by their identification tags. The class stores the tags as text and
  // does not check that a media line carrying such a tag exists.
  class SdpGroup {
   public:
    SdpGroup(SdpGroupSemantics semantics = GROUP_SEMANTICS_NONE) : mSemantics(semantics) {}
    static SdpGroupSemantics getSemanticsFromString(const char* semantics);

    // Tags keep the order in which they are added, and a repeated tag is stored twice.
    void addIdentificationTag(const char* tag) { mIdentificationTags.emplace_back(tag); }
    SdpGroupSemantics getSemantics() const { return mSemantics; }
    void setSemantics(SdpGroupSemantics semantics) { mSemantics = semantics; }
    const std::list<resip::Data>& getIdentificationTags() const { return mIdentificationTags; }

   private:
    SdpGroupSemantics mSemantics;
    std::list<resip::Data> mIdentificationTags;
  };

  // The properties that decide whether two local candidates share a foundation. It offers equality
  // but no ordering, which is why FoundationIdMap uses it as the mapped value and
  // getLocalFoundationId has to scan for it.
  class SdpFoundation {
   public:
    SdpFoundation(SdpCandidate::SdpCandidateType type = SdpCandidate::CANDIDATE_TYPE_NONE,
                  const char* baseAddress = nullptr, const char* stunAddress = nullptr)
        : mCandidateType(type), mBaseAddress(baseAddress), mStunAddress(stunAddress) {}
    // All three parts must match. Two candidates with the same type and base address but different
    // STUN addresses are therefore different foundations and get different ids.
    bool operator==(const SdpFoundation& rhs) const {
      return mCandidateType == rhs.mCandidateType && mBaseAddress == rhs.mBaseAddress &&
             mStunAddress == rhs.mStunAddress;
    }
    SdpCandidate::SdpCandidateType getCandidateType() const { return mCandidateType; }
    const resip::Data& getBaseAddress() const { return mBaseAddress; }
    const resip::Data& getStunAddress() const { return mStunAddress; }

   private:
    SdpCandidate::SdpCandidateType mCandidateType;
    resip::Data mBaseAddress;
    resip::Data mStunAddress;
  };

  using MediaLineList = std::list<SdpMediaLine*>;
  using FoundationIdMap = std::map<resip::Data, SdpFoundation>;

  // Starts with every enum at its NONE value, the session ids at 0 and all lists empty.
  Sdp();
  // Copies own new media lines, in the same order.
  Sdp(const Sdp& rhs);
  // Deletes the media lines held so far, so pointers obtained earlier from this object's
  // getMediaLines become invalid.
  Sdp& operator=(const Sdp& rhs);
  virtual ~Sdp();

  // Returns ADDRESS_TYPE_NONE when the text matches neither IP4 nor IP6, so callers must test for
  // NONE before using the result.
  static SdpAddressType getAddressTypeFromString(const char* type);
  static SdpConferenceType getConferenceTypeFromString(const char* type);

  // Takes ownership of the media line.
  void addMediaLine(SdpMediaLine* mediaLine);
  // Ends the life of the lines as well as emptying the list; a pointer kept from getMediaLines
  // must not be used after this.
  void clearMediaLines();
  // The list itself is read-only, but the lines it points to can be modified, even through a const
  // Sdp. They stay owned by this object, so callers must not delete them.
  const MediaLineList& getMediaLines() const { return mMediaLines; }

  // The id of a local candidate's foundation: the one handed out before for the same
  // type and addresses, else the next decimal number.
  const resip::Data getLocalFoundationId(SdpCandidate::SdpCandidateType candidateType,
                                         const char* baseAddress, const char* stunAddress);
  // The keys are text, so iteration follows text order, in which "10" comes before "2".
  const FoundationIdMap& getFoundationIds() const { return mFoundationIds; }

  void setSdpVersion(unsigned int version) { mSdpVersion = version; }
  // Replaces all six originator values in one call; the single setters below change one and leave
  // the others as they are.
  void setOriginatorInfo(const char* userName, uint64_t sessionId, uint64_t sessionVersion,
                         SdpNetType netType, SdpAddressType addressType,
                         const char* unicastAddress);
  void setOriginatorUserName(const char* userName) { mOriginatorUserName = userName; }
  void setOriginatorSessionId(uint64_t sessionId) { mOriginatorSessionId = sessionId; }
  void setOriginatorSessionVersion(uint64_t version) { mOriginatorSessionVersion = version; }
  void setOriginatorNetType(SdpNetType netType) { mOriginatorNetType = netType; }
  void setOriginatorAddressType(SdpAddressType addressType) {
    mOriginatorAddressType = addressType;
  }
  void setOriginatorUnicastAddress(const char* address) { mOriginatorUnicastAddress = address; }
  void setSessionName(const char* name) { mSessionName = name; }
  void setSessionInformation(const char* information) { mSessionInformation = information; }
  void setSessionUri(const char* uri) { mSessionUri = uri; }
  // Like the other add methods, this appends and never replaces. There is no way to remove an
  // entry short of assigning a whole Sdp.
  void addEmailAddress(const char* address) { mEmailAddresses.emplace_back(address); }
  void addPhoneNumber(const char* number) { mPhoneNumbers.emplace_back(number); }
  void addBandwidth(const SdpBandwidth& bandwidth) { mBandwidths.push_back(bandwidth); }
  void addTime(const SdpTime& time) { mTimes.push_back(time); }
  void addTimeZone(const SdpTimeZone& timeZone) { mTimeZones.push_back(timeZone); }
  void setCategory(const char* category) { mCategory = category; }
  void setKeywords(const char* keywords) { mKeywords = keywords; }
  void setToolNameAndVersion(const char* tool) { mToolNameAndVersion = tool; }
  void setConferenceType(SdpConferenceType type) { mConferenceType = type; }
  void setCharSet(const char* charSet) { mCharSet = charSet; }
  void setIcePassiveOnlyMode(bool passiveOnly) { mIcePassiveOnlyMode = passiveOnly; }
  void addGroup(const SdpGroup& group) { mGroups.push_back(group); }
  void setSessionLanguage(const char* language) { mSessionLanguage = language; }
  void setDescriptionLanguage(const char* language) { mDescriptionLanguage = language; }
  void setMaximumPacketRate(double rate) { mMaximumPacketRate = rate; }

  unsigned int getSdpVersion() const { return mSdpVersion; }
  const resip::Data& getOriginatorUserName() const { return mOriginatorUserName; }
  uint64_t getOriginatorSessionId() const { return mOriginatorSessionId; }
  uint64_t getOriginatorSessionVersion() const { return mOriginatorSessionVersion; }
  SdpNetType getOriginatorNetType() const { return mOriginatorNetType; }
  SdpAddressType getOriginatorAddressType() const { return mOriginatorAddressType; }
  const resip::Data& getOriginatorUnicastAddress() const { return mOriginatorUnicastAddress; }
  const resip::Data& getSessionName() const { return mSessionName; }
  const resip::Data& getSessionInformation() const { return mSessionInformation; }
  const resip::Data& getSessionUri() const { return mSessionUri; }
  const std::list<resip::Data>& getEmailAddresses() const { return mEmailAddresses; }
  const std::list<resip::Data>& getPhoneNumbers() const { return mPhoneNumbers; }
  const std::list<SdpBandwidth>& getBandwidths() const { return mBandwidths; }
  const std::list<SdpTime>& getTimes() const { return mTimes; }
  const std::list<SdpTimeZone>& getTimeZones() const { return mTimeZones; }
  const resip::Data& getCategory() const { return mCategory; }
  const resip::Data& getKeywords() const { return mKeywords; }
  const resip::Data& getToolNameAndVersion() const { return mToolNameAndVersion; }
  SdpConferenceType getConferenceType() const { return mConferenceType; }
  const resip::Data& getCharSet() const { return mCharSet; }
  bool isIcePassiveOnlyMode() const { return mIcePassiveOnlyMode; }
  const std::list<SdpGroup>& getGroups() const { return mGroups; }
  const resip::Data& getSessionLanguage() const { return mSessionLanguage; }
  const resip::Data& getDescriptionLanguage() const { return mDescriptionLanguage; }
  double getMaximumPacketRate() const { return mMaximumPacketRate; }

 private:
  // Appends clones to mMediaLines, so the list must be empty on entry. The copy constructor and
  // assignment both see to that before calling.
  void CopyFields(const Sdp& rhs);

  unsigned int mSdpVersion;
  resip::Data mOriginatorUserName;
  uint64_t mOriginatorSessionId;
  uint64_t mOriginatorSessionVersion;
  SdpNetType mOriginatorNetType;
  SdpAddressType mOriginatorAddressType;
  resip::Data mOriginatorUnicastAddress;
  resip::Data mSessionName;
  resip::Data mSessionInformation;
  resip::Data mSessionUri;
  std::list<resip::Data> mEmailAddresses;
  std::list<resip::Data> mPhoneNumbers;
  std::list<SdpBandwidth> mBandwidths;
  std::list<SdpTime> mTimes;
  std::list<SdpTimeZone> mTimeZones;
  resip::Data mCategory;
  resip::Data mKeywords;
  resip::Data mToolNameAndVersion;
  SdpConferenceType mConferenceType;
  resip::Data mCharSet;
  bool mIcePassiveOnlyMode;
  std::list<SdpGroup> mGroups;
  resip::Data mSessionLanguage;
  resip::Data mDescriptionLanguage;
  double mMaximumPacketRate;
  // Owning pointers, none of them null. They are freed by clearMediaLines, which the destructor
  // and assignment use.
  MediaLineList mMediaLines;
  // Maps an id to its foundation, and grows only through getLocalFoundationId. Its size determines
  // the next id, so erasing an entry could cause an id to be issued twice.
  FoundationIdMap mFoundationIds;
};

}  // namespace sdpcontainer
