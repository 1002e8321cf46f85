/*
 * Holds the fields of a candidate as independent values, with setters that perform no validation
 * and getters that expose text and extensions by const reference. A candidate can be built in one
 * constructor call or default-constructed and filled in step by step; extensions are added
 * separately in either case. SdpCandidatePair keeps copies of candidates, so changing one after
 * pairing does not affect the pair.
 */
#pragma once
// One ICE candidate of a media line (RFC 5245 "candidate" attribute).
#include <cstdint>
#include <list>

#include "rutil/Data.h"

namespace sdpcontainer {

class SdpCandidate {
 public:
  // These values index the name array and also take part in operator<, so they must remain
  // contiguous from 0 and their order matters for sorting.
  enum SdpCandidateTransportType {
    CANDIDATE_TRANSPORT_TYPE_NONE = 0,
    CANDIDATE_TRANSPORT_TYPE_UDP = 1,
    CANDIDATE_TRANSPORT_TYPE_TCP_SO = 2,
    CANDIDATE_TRANSPORT_TYPE_TCP_ACT = 3,
    CANDIDATE_TRANSPORT_TYPE_TCP_PASS = 4,
    CANDIDATE_TRANSPORT_TYPE_TLS_SO = 5,
    CANDIDATE_TRANSPORT_TYPE_TLS_ACT = 6,
    CANDIDATE_TRANSPORT_TYPE_TLS_PASS = 7,
  };
  static const char* const SdpCandidateTransportTypeString[];
  static const unsigned SdpCandidateTransportTypeCount = 8;

  // The numbering follows no priority rule; preference between candidates comes from the priority
  // field, and the type only breaks ties.
  enum SdpCandidateType {
    CANDIDATE_TYPE_NONE = 0,
    CANDIDATE_TYPE_HOST = 1,
    CANDIDATE_TYPE_SRFLX = 2,
    CANDIDATE_TYPE_PRFLX = 3,
    CANDIDATE_TYPE_RELAY = 4,
  };
  static const char* const SdpCandidateTypeString[];
  static const unsigned SdpCandidateTypeCount = 5;

  // A name and value pair for candidate attributes that have no field of their own. Both are plain
  // text and are not interpreted here.
  class SdpCandidateExtensionAttribute {
   public:
    SdpCandidateExtensionAttribute(const char* name, const char* value)
        : mName(name), mValue(value) {}
    const resip::Data& getName() const { return mName; }
    const resip::Data& getValue() const { return mValue; }
    void setName(const char* name) { mName = name; }
    void setValue(const char* value) { mValue = value; }

   private:
    resip::Data mName;
    resip::Data mValue;
  };
  using ExtensionAttributeList = std::list<SdpCandidateExtensionAttribute>;

  // Every parameter has a default, so this is also the default constructor, giving type and
  // transport NONE, and it allows an implicit conversion from a foundation string.
  SdpCandidate(const char* foundation = nullptr, unsigned int componentId = 0,
               SdpCandidateTransportType transport = CANDIDATE_TRANSPORT_TYPE_NONE,
               uint64_t priority = 0, const char* connectionAddress = nullptr,
               unsigned int port = 0, SdpCandidateType candidateType = CANDIDATE_TYPE_NONE,
               const char* relatedAddress = nullptr, unsigned int relatedPort = 0,
               bool inUse = false);
  // Member-wise copying is sufficient because all members are values, including the extension
  // list, and nothing is shared between copies.
  SdpCandidate(const SdpCandidate& rhs) = default;
  SdpCandidate& operator=(const SdpCandidate& rhs) = default;
  virtual ~SdpCandidate() = default;

  bool operator==(const SdpCandidate& rhs) const;
  bool operator!=(const SdpCandidate& rhs) const { return !(*this == rhs); }
  // Higher priority first, then the other fields; extensions and the in-use flag take no
  // part.
  bool operator<(const SdpCandidate& rhs) const;

  // Gives CANDIDATE_TRANSPORT_TYPE_NONE for text outside the table, which callers should tell
  // apart from a real transport.
  static SdpCandidateTransportType getCandidateTransportTypeFromString(const char* type);
  static SdpCandidateType getCandidateTypeFromString(const char* type);

  void setFoundation(const char* foundation) { mFoundation = foundation; }
  void setComponentId(unsigned int componentId) { mComponentId = componentId; }
  void setTransport(SdpCandidateTransportType transport) { mTransport = transport; }
  void setPriority(uint64_t priority) { mPriority = priority; }
  void setConnectionAddress(const char* address) { mConnectionAddress = address; }
  void setPort(unsigned int port) { mPort = port; }
  void setCandidateType(SdpCandidateType type) { mCandidateType = type; }
  void setRelatedAddress(const char* address) { mRelatedAddress = address; }
  void setRelatedPort(unsigned int port) { mRelatedPort = port; }
  // Appends without looking for an existing attribute of the same name, so duplicates are kept in
  // the order added.
  void addExtensionAttribute(const char* name, const char* value) {
    mExtensionAttributes.emplace_back(name, value);
  }
  void setInUse(bool inUse) { mInUse = inUse; }

  const resip::Data& getFoundation() const { return mFoundation; }
  unsigned int getComponentId() const { return mComponentId; }
  SdpCandidateTransportType getTransport() const { return mTransport; }
  uint64_t getPriority() const { return mPriority; }
  const resip::Data& getConnectionAddress() const { return mConnectionAddress; }
  unsigned int getPort() const { return mPort; }
  SdpCandidateType getCandidateType() const { return mCandidateType; }
  const resip::Data& getRelatedAddress() const { return mRelatedAddress; }
  unsigned int getRelatedPort() const { return mRelatedPort; }
  const ExtensionAttributeList& getExtensionAttributes() const { return mExtensionAttributes; }
  bool isInUse() const { return mInUse; }

 private:
  resip::Data mFoundation;
  unsigned int mComponentId;
  SdpCandidateTransportType mTransport;
  // Wider than the 32 bits an ICE candidate priority needs, which lets the pair priority be
  // computed from it in 64-bit arithmetic without casts.
  uint64_t mPriority;
  resip::Data mConnectionAddress;
  unsigned int mPort;
  SdpCandidateType mCandidateType;
  resip::Data mRelatedAddress;
  unsigned int mRelatedPort;
  ExtensionAttributeList mExtensionAttributes;
  // Counts in operator== but not in operator<, so toggling it makes a candidate unequal to its
  // former copy without moving it in a sorted list.
  bool mInUse;
};

}  // namespace sdpcontainer
