/*
 * Converts a session description already parsed by resip into the sdpcontainer model.
 * createSdpFromResipSdp runs Convert, which copies the session-level fields, then passes each
 * medium to parseMediaLine and, for a medium with "pcfg", adds alternative views made by running
 * parseMediaLine again on altered copies. Attribute values are split by small readers that share
 * one ParseBuffer cursor, so the order of their skip and read calls is the grammar they accept.
 * ParseBuffer throws when an expected digit or character is absent; nothing below
 * createSdpFromResipSdp catches that, so one malformed value of that kind ends the whole
 * conversion with a null result.
 */
#include "sdp/SdpHelperResip.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>

#include "runtime/Log.h"
#include "rutil/BaseException.h"
#include "rutil/ParseBuffer.h"

namespace {

using resip::Data;
using resip::ParseBuffer;
using sdpcontainer::Sdp;
using sdpcontainer::SdpCandidate;
using sdpcontainer::SdpMediaLine;
using Session = resip::SdpContents::Session;
using Medium = Session::Medium;
using AttributeCapabilities = std::map<unsigned int, std::pair<Data, Data>>;

// The word at the cursor, up to the next space or the end.
Data Word(ParseBuffer& pb) {
  // The cursor stays on the space that ends the word. Called again without skipping it, this
  // returns an empty word and moves nowhere, which is why callers skip whitespace between two
  // words.
  const char* anchor = pb.position();
  pb.skipToChar(' ');
  return pb.data(anchor);
}

// Whitespace skipped; true when text remains.
bool More(ParseBuffer& pb) {
  pb.skipWhitespace();
  return !pb.eof();
}

// The end test comes first because position() must not be dereferenced at the end of the text.
bool At(const ParseBuffer& pb, char c) { return !pb.eof() && *pb.position() == c; }

// The decimal fraction that leads the text; 0 without leading digits.
double ToDouble(const Data& text) {
  // Reading stops at the first character that does not fit, without an error: "12.5 x" gives 12.5,
  // ".5" gives 0.5, and a leading sign gives 0.
  const std::string& s = text.str();
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  double value = 0.0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) value = value * 10.0 + (s[i] - '0');
  if (i < s.size() && s[i] == '.') {
    // Weight of the next digit: 0.1 for the first after the point, then a tenth of that each time,
    // so "12.25" adds 2 * 0.1 and 5 * 0.01 to 12.
    double scale = 0.1;
    for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      value += (s[i] - '0') * scale;
      scale /= 10.0;
    }
  }
  return value;
}

Data Blankless(const Data& text) {
  const std::string& s = text.str();
  const size_t first = s.find_first_not_of(" \t");
  // Covers empty text and text made of blanks alone. Without this return, substr would be called
  // with npos as its start and throw.
  if (first == std::string::npos) return Data();
  return Data(s.substr(first, s.find_last_not_of(" \t") - first + 1));
}

// An e= or p= value: "address (free text)", or the address alone. The parser keeps the
// blanks around either part; they are not part of the value.
Data WithFreeText(const Data& value, const Data& freeText) {
  // Trimmed before the test, so free text that holds only blanks counts as absent and leaves no
  // empty parentheses behind the address.
  const Data text = Blankless(freeText);
  return text.empty() ? Blankless(value) : Blankless(value) + " (" + text + ")";
}

// Blanks and a "+", then digits; 0, as for no digits, past 32 bits rather than wrapped.
unsigned int ToUnsigned(const Data& text) {
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (p < end && *p == '+') ++p;
  // Wider than the result so that the range test can see an overflow. value is at most UINT32_MAX
  // before each step, so ten times that plus a digit still fits in 64 bits.
  uint64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + static_cast<uint64_t>(*p - '0');
    // Tested per digit, not after the loop, as a long run of digits would overflow even 64 bits.
    // "4294967295" is returned as it is, "4294967296" gives 0.
    if (value > UINT32_MAX) return 0;
  }
  return static_cast<unsigned int>(value);
}

// base raised to exponent in unsigned 32-bit arithmetic, by squaring: any exponent is quick.
unsigned int Power(unsigned int base, unsigned int exponent) {
  unsigned int result = 1;
  while (exponent != 0) {
    // Each set bit of the exponent multiplies in the matching square. For 2 to the 20th, bits 2
    // and 4 are set, so result becomes 16 and then 16 * 65536 = 1048576. Exponent 0 skips the loop
    // and gives 1.
    if (exponent & 1u) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

// For attributes that count once: later duplicates are ignored, and an absent attribute reads as
// empty text. The result is a reference into the medium's list or to the shared empty Data, so it
// must not be kept longer than the medium.
const Data& FirstValue(const Medium& medium, const char* name) {
  const std::list<Data>& values = medium.getValues(name);
  return values.empty() ? Data::Empty() : values.front();
}

// The same rule as FirstValue for session attributes: first value wins, empty text when there is
// none.
const Data& FirstSessionValue(const Session& session, const char* name) {
  const std::list<Data>& values = session.getValues(name);
  return values.empty() ? Data::Empty() : values.front();
}

// Bandwidth lines whose modifier the model knows; notes RS 0 and RR 0.
template <typename AddBandwidth>
void ReadBandwidths(const std::list<Session::Bandwidth>& bandwidths, AddBandwidth add,
                    bool& rsZero, bool& rrZero, bool* rtcpSet) {
  // rtcpSet may be null, as it is for the session. For a medium it points at the RTCP switch
  // inherited from the session, and a non-zero RS or RR turns that switch back on. The two zero
  // flags are only ever set here, never cleared, so the caller must start them at false.
  for (const Session::Bandwidth& bandwidth : bandwidths) {
    const Sdp::SdpBandwidthType type =
        Sdp::SdpBandwidth::getTypeFromString(bandwidth.modifier().c_str());
    // An unknown modifier drops just this line; the remaining bandwidths are still read.
    if (type == Sdp::BANDWIDTH_TYPE_NONE) continue;
    const unsigned int value = static_cast<unsigned int>(bandwidth.value());
    add(Sdp::SdpBandwidth(type, value));
    if (type == Sdp::BANDWIDTH_TYPE_RS || type == Sdp::BANDWIDTH_TYPE_RR) {
      if (value == 0) {
        (type == Sdp::BANDWIDTH_TYPE_RS ? rsZero : rrZero) = true;
      } else if (rtcpSet) {
        *rtcpSet = true;
      }
    }
  }
}

// "LS 1 2" becomes one group with the tags "1" and "2", provided the model knows the semantics
// word. Unknown semantics, or a value that ends with the semantics word, adds no group.
void ReadGroup(const Data& value, Sdp& sdp) {
  ParseBuffer pb(value);
  const Data semantics = Word(pb);
  if (pb.eof()) return;
  const Sdp::SdpGroupSemantics type = Sdp::SdpGroup::getSemanticsFromString(semantics.c_str());
  if (type == Sdp::GROUP_SEMANTICS_NONE) return;
  Sdp::SdpGroup group(type);
  while (More(pb)) group.addIdentificationTag(Word(pb).c_str());
  sdp.addGroup(group);
}

// "curr" and "conf" values: type, status and direction words.
void ReadPreconditions(const std::list<Data>& values, bool confirm, SdpMediaLine& line) {
  // A value with an unknown type or status is skipped and the next one is still read. The
  // direction is not tested: whatever the lookup returns for it, even for a missing word, goes
  // into the precondition.
  for (const Data& value : values) {
    ParseBuffer pb(value);
    const SdpMediaLine::SdpPreConditionType type =
        SdpMediaLine::getPreConditionTypeFromString(Word(pb).c_str());
    if (type == SdpMediaLine::PRECONDITION_TYPE_NONE) continue;
    pb.skipWhitespace();
    const SdpMediaLine::SdpPreConditionStatusType status =
        SdpMediaLine::getPreConditionStatusTypeFromString(Word(pb).c_str());
    if (status == SdpMediaLine::PRECONDITION_STATUS_NONE) continue;
    pb.skipWhitespace();
    const SdpMediaLine::SdpPreConditionDirectionType direction =
        SdpMediaLine::getPreConditionDirectionTypeFromString(Word(pb).c_str());
    const SdpMediaLine::SdpPreCondition precondition(type, status, direction);
    if (confirm) {
      line.addPreConditionConfirmStatus(precondition);
    } else {
      line.addPreConditionCurrentStatus(precondition);
    }
  }
}

// "des" values: type, strength, status and direction words.
void ReadDesiredPreconditions(const std::list<Data>& values, SdpMediaLine& line) {
  // The strength sits between type and status here, unlike in "curr" and "conf", so the words
  // cannot be read by ReadPreconditions. Only type and status decide whether the value is kept.
  for (const Data& value : values) {
    ParseBuffer pb(value);
    const SdpMediaLine::SdpPreConditionType type =
        SdpMediaLine::getPreConditionTypeFromString(Word(pb).c_str());
    if (type == SdpMediaLine::PRECONDITION_TYPE_NONE) continue;
    pb.skipWhitespace();
    const SdpMediaLine::SdpPreConditionStrengthType strength =
        SdpMediaLine::getPreConditionStrengthTypeFromString(Word(pb).c_str());
    pb.skipWhitespace();
    const SdpMediaLine::SdpPreConditionStatusType status =
        SdpMediaLine::getPreConditionStatusTypeFromString(Word(pb).c_str());
    if (status == SdpMediaLine::PRECONDITION_STATUS_NONE) continue;
    pb.skipWhitespace();
    const SdpMediaLine::SdpPreConditionDirectionType direction =
        SdpMediaLine::getPreConditionDirectionTypeFromString(Word(pb).c_str());
    line.addPreConditionDesiredStatus(
        SdpMediaLine::SdpPreConditionDesiredStatus(type, status, direction, strength));
  }
}

// "remote-candidates": repeated component id, address and port.
void ReadRemoteCandidates(const Data& value, SdpMediaLine& line) {
  ParseBuffer pb(value);
  // Each pass consumes one triple, so "1 HOST 5000 2 HOST 5001" gives component 1 on port 5000 and
  // component 2 on port 5001. A triple cut off before its port makes uInt32 throw, while an empty
  // value adds nothing.
  while (More(pb)) {
    const unsigned int component = pb.uInt32();
    // uInt32 stops after the digits. Skipping the rest of the word keeps stray characters behind a
    // number from being taken for the address or, after the port, for the next component.
    pb.skipNonWhitespace();
    pb.skipWhitespace();
    const Data address = Word(pb);
    pb.skipWhitespace();
    const unsigned int port = pb.uInt32();
    pb.skipNonWhitespace();
    line.addRemoteCandidate(SdpMediaLine::SdpRemoteCandidate(component, address.c_str(), port));
  }
}

// One "candidate" value (RFC 5245 section 15.1); dropped for an unknown transport or when it
// ends right after the port.
void ReadCandidate(const Data& value, SdpMediaLine& line) {
  ParseBuffer pb(value);
  const Data foundation = Word(pb);
  pb.skipWhitespace();
  const unsigned int component = pb.uInt32();
  pb.skipWhitespace();
  const SdpCandidate::SdpCandidateTransportType transport =
      SdpCandidate::getCandidateTransportTypeFromString(Word(pb).c_str());
  // Leaving here, before the numbers that follow are read, means a candidate with an unknown
  // transport cannot fail the conversion through a bad priority or port.
  if (transport == SdpCandidate::CANDIDATE_TRANSPORT_TYPE_NONE) return;
  pb.skipWhitespace();
  const uint64_t priority = pb.uInt64();
  pb.skipWhitespace();
  const Data address = Word(pb);
  pb.skipWhitespace();
  const unsigned int port = pb.uInt32();
  if (!More(pb)) return;

  SdpCandidate::SdpCandidateType type = SdpCandidate::CANDIDATE_TYPE_NONE;
  Data relatedAddress;
  unsigned int relatedPort = 0;
  // From here on the code looks one word ahead: current holds a name not yet used, and the cursor
  // stands behind it. With "typ srflx raddr HOST rport 8998 generation 0", the three tests below
  // take typ, raddr and rport in turn, and "generation" is left in current for the extension loop.
  Data current = Word(pb);
  bool haveCurrent = true;
  // The word after the one just used, when there is one.
  auto next = [&]() {
    haveCurrent = More(pb);
    if (haveCurrent) current = Word(pb);
  };
  if (current == "typ") {
    type = SdpCandidate::getCandidateTypeFromString(More(pb) ? Word(pb).c_str() : "");
    next();
  }
  // More runs before the value is read because it also skips the blank between name and value.
  // These names are recognised in this order only; one that comes later than its place is kept as
  // an extension attribute.
  if (haveCurrent && More(pb) && current == "raddr") {
    relatedAddress = Word(pb);
    next();
  }
  if (haveCurrent && More(pb) && current == "rport") {
    relatedPort = pb.uInt32();
    next();
  }
  SdpCandidate candidate(foundation.c_str(), component, transport, priority, address.c_str(),
                         port, type, relatedAddress.c_str(), relatedPort, false);
  // Extensions are taken as name and value pairs. A last name without a value ends the loop and is
  // dropped.
  while (haveCurrent && More(pb)) {
    const Data name = current;
    const Data attribute = Word(pb);
    candidate.addExtensionAttribute(name.c_str(), attribute.c_str());
    next();
  }
  line.addCandidate(candidate);
}

// "acap": number, then the attribute name and, after ":", its value.
void ReadAttributeCapability(const Data& value, AttributeCapabilities& capabilities) {
  // "1 key-mgmt:mikey KEY" is stored under 1 as name "key-mgmt" and value "mikey KEY". Only the
  // first colon splits, so colons inside the value survive. A flag such as "2 recvonly" has no
  // colon and gets an empty value.
  ParseBuffer pb(value);
  const unsigned int id = pb.uInt32();
  pb.skipChar(' ');
  pb.skipWhitespace();
  const char* anchor = pb.position();
  pb.skipToChar(':');
  const Data name = pb.data(anchor);
  Data attributeValue;
  // skipChar throws at the end of the text, so the colon may be stepped over only when one was
  // found.
  if (!pb.eof()) {
    pb.skipChar();
    anchor = pb.position();
    pb.skipToEnd();
    attributeValue = pb.data(anchor);
  }
  // A repeated number replaces the earlier capability.
  capabilities[id] = std::make_pair(name, attributeValue);
}

// The "rtcp" value of a line with one connection (RFC 3605): port, optionally with address.
SdpMediaLine::SdpConnection RtcpConnection(const Data& value,
                                           const SdpMediaLine::SdpConnection& rtp) {
  ParseBuffer pb(value);
  const unsigned int port = pb.uInt32();
  // A value with nothing after the port, as in "53020", skips this block and takes net type,
  // address and TTL from the RTP connection. With an address present, nothing but the port has to
  // agree with RTP.
  if (At(pb, ' ')) {
    pb.skipChar();
    if (!pb.eof()) {
      pb.skipChars("IN ");
      const char* anchor = pb.position();
      pb.skipToChar(' ');
      const Sdp::SdpAddressType type = Sdp::getAddressTypeFromString(pb.data(anchor).c_str());
      pb.skipChar(' ');
      anchor = pb.position();
      // The slash ends the address too, so a multicast suffix is not made part of it. Only for
      // IPv4 is the suffix read as a TTL: "/127" gives 127, and without a suffix the TTL is 0.
      pb.skipToOneOf(" /");
      const Data address = pb.data(anchor);
      unsigned int ttl = 0;
      if (type == Sdp::ADDRESS_TYPE_IP4 && At(pb, '/')) {
        pb.skipChar();
        ttl = pb.uInt32();
      }
      return SdpMediaLine::SdpConnection(Sdp::NET_TYPE_IN, type, address.c_str(), port, ttl);
    }
  }
  return SdpMediaLine::SdpConnection(rtp.getNetType(), rtp.getAddressType(),
                                     rtp.getAddress().c_str(), port, rtp.getMulticastIpV4Ttl());
}

// The potential media views of one media description (RFC 5939), appended to its line.
void ReadCapabilityViews(const Medium& medium, const Session& session, bool rtcpEnabled,
                         SdpMediaLine& line) {
  std::list<SdpMediaLine::SdpTransportProtocolCapabilities> transports;
  // All "tcap" values go into one list before the configurations are read, since a configuration
  // refers to a protocol by number only. If two capabilities share a number, the search below
  // takes the first.
  for (const Data& value : medium.getValues("tcap")) {
    SdpHelperResip::parseTransportCapabilitiesLine(value, transports);
  }
  AttributeCapabilities attributes;
  for (const Data& value : medium.getValues("acap")) ReadAttributeCapability(value, attributes);
  std::list<SdpMediaLine::SdpPotentialConfiguration> configurations;
  // Only the first "pcfg" value is expanded, but it can give several configurations, and each of
  // them becomes a view of its own.
  SdpHelperResip::parsePotentialConfigurationLine(FirstValue(medium, "pcfg"), configurations);

  for (const SdpMediaLine::SdpPotentialConfiguration& configuration : configurations) {
    SdpMediaLine::SdpTransportProtocolType protocol = SdpMediaLine::PROTOCOL_TYPE_NONE;
    Data view(configuration.getId());
    // Transport 0 means that the configuration names no transport, so the protocol of the medium
    // itself is used and no "t=" part is written.
    if (configuration.getTransportId() != 0) {
      bool found = false;
      for (const auto& capability : transports) {
        if (capability.getId() == configuration.getTransportId()) {
          protocol = capability.getType();
          found = true;
          break;
        }
      }
      // A transport number without a "tcap" entry drops the whole view, as there is no protocol to
      // build it with. An unknown attribute number further down only drops that attribute.
      if (!found) continue;
      view += " t=";
      view += Data(configuration.getTransportId());
    } else {
      protocol = SdpMediaLine::getTransportProtocolTypeFromString(medium.protocol().c_str());
    }

    // The view is the media description itself under this configuration: a copy of it,
    // still reading the session's attributes, with the chosen protocol and attributes.
    Medium copy(medium);
    // parseMediaLine asks the medium for attributes and connections, and the medium looks in its
    // session for what it lacks. setSession takes a pointer to non-const, hence the cast; the
    // session is only read through it.
    copy.setSession(const_cast<Session*>(&session));
    // Set as text because parseMediaLine reads the protocol back from the medium's text form.
    copy.protocol() = SdpMediaLine::SdpTransportProtocolTypeString[protocol];

    const SdpMediaLine::SdpPotentialConfiguration::ConfigIdList& items =
        configuration.getAttributeIds();
    const bool deleteMedia = configuration.getDeleteMediaAttributes();
    const bool deleteSession = configuration.getDeleteSessionAttributes();
    if (!items.empty() || deleteMedia || deleteSession) {
      view += " a=";
      if (deleteMedia && deleteSession) {
        view += "-ms:";
      } else if (deleteSession) {
        view += "-s:";
      } else if (deleteMedia) {
        view += "-m:";
      }
    }
    // The loop does two jobs for each attribute: it adds the attribute to the copy, where
    // parseMediaLine finds it like one the medium had itself, and it extends the view text.
    // Configuration 1 with transport 1, attribute 1 and optional attribute 2 yields "1 t=1
    // a=1,[2]".
    bool first = true;
    bool bracket = false;
    for (const auto& item : items) {
      const auto found = attributes.find(item.getId());
      if (found == attributes.end()) continue;
      copy.addAttribute(found->second.first, found->second.second);
      // The comma is written before the bracket and depends on what was written so far, not on the
      // position in the list, so a skipped unknown number leaves no stray comma.
      if (!first) view += ",";
      if (item.getOptional() && !bracket) {
        view += "[";
        bracket = true;
      }
      view += Data(item.getId());
      first = false;
    }
    if (bracket) view += "]";

    // The copy still carries "pcfg", but parseMediaLine does not read that attribute, so a view is
    // not expanded into views again. The object is destroyed at the end of the pass; the line is
    // handed a reference to it, not ownership.
    std::unique_ptr<SdpMediaLine> potential(
        SdpHelperResip::parseMediaLine(copy, session, rtcpEnabled));
    potential->setPotentialMediaViewString(view.c_str());
    line.addPotentialMediaView(*potential);
  }
}

// The model stays in a unique_ptr until it is complete, so an exception from any reader frees it
// and no half-filled model gets out.
std::unique_ptr<Sdp> Convert(const resip::SdpContents& body) {
  const Session& session = body.session();
  auto sdp = std::make_unique<Sdp>();
  sdp->setSdpVersion(static_cast<unsigned int>(session.version()));
  const Session::Origin& origin = session.origin();
  sdp->setOriginatorInfo(origin.user().c_str(), origin.sessionId(), origin.version(),
                         Sdp::NET_TYPE_IN,
                         SdpHelperResip::convertResipAddressType(origin.addressType()),
                         origin.address().c_str());
  sdp->setSessionName(session.name().c_str());
  sdp->setSessionInformation(session.information().c_str());
  // The host tells whether there is a URI: without one, the model's URI is not set.
  if (!session.uri().host().empty()) sdp->setSessionUri(session.uri().toString().c_str());
  for (const Session::Email& email : session.emails()) {
    sdp->addEmailAddress(WithFreeText(email.address(), email.freeText()).c_str());
  }
  for (const Session::Phone& phone : session.phones()) {
    sdp->addPhoneNumber(WithFreeText(phone.number(), phone.freeText()).c_str());
  }
  bool rsZero = false;
  bool rrZero = false;
  ReadBandwidths(
      session.bandwidths(), [&](const Sdp::SdpBandwidth& b) { sdp->addBandwidth(b); }, rsZero,
      rrZero, nullptr);
  // Both must be zero to switch RTCP off for the session; RS 0 alone, with RR absent or non-zero,
  // leaves it on. A medium can still override the result in parseMediaLine.
  const bool rtcpEnabled = !(rsZero && rrZero);

  for (const Session::Time& time : session.times()) {
    Sdp::SdpTime out(time.start(), time.stop());
    for (const Session::Time::Repeat& repeat : time.repeats()) {
      Sdp::SdpTime::SdpTimeRepeat r(static_cast<unsigned int>(repeat.interval()),
                                    static_cast<unsigned int>(repeat.duration()));
      for (int offset : repeat.offsets()) r.addOffsetFromStartTime(static_cast<unsigned>(offset));
      out.addRepeat(r);
    }
    sdp->addTime(out);
  }
  for (const Session::Timezones::Adjustment& adjustment : session.timezones().adjustments()) {
    sdp->addTimeZone(
        Sdp::SdpTimeZone(static_cast<unsigned int>(adjustment.time()), adjustment.offset()));
  }

  // The exists tests here and below keep an absent attribute apart from an empty one: the setter
  // is not called, and the model keeps its own initial value.
  if (session.exists("cat")) sdp->setCategory(FirstSessionValue(session, "cat").c_str());
  if (session.exists("keywds")) sdp->setKeywords(FirstSessionValue(session, "keywds").c_str());
  if (session.exists("tool")) {
    sdp->setToolNameAndVersion(FirstSessionValue(session, "tool").c_str());
  }
  if (session.exists("type")) {
    sdp->setConferenceType(
        Sdp::getConferenceTypeFromString(FirstSessionValue(session, "type").c_str()));
  }
  if (session.exists("charset")) sdp->setCharSet(FirstSessionValue(session, "charset").c_str());
  if (session.exists("ice-passive")) sdp->setIcePassiveOnlyMode(true);
  if (session.exists("group")) {
    for (const Data& value : session.getValues("group")) ReadGroup(value, *sdp);
  }
  if (session.exists("lang")) sdp->setSessionLanguage(FirstSessionValue(session, "lang").c_str());
  if (session.exists("sdplang")) {
    sdp->setDescriptionLanguage(FirstSessionValue(session, "sdplang").c_str());
  }
  if (session.exists("maxprate")) {
    sdp->setMaximumPacketRate(ToDouble(FirstSessionValue(session, "maxprate")));
  }

  for (const Medium& medium : session.media()) {
    std::unique_ptr<SdpMediaLine> line(
        SdpHelperResip::parseMediaLine(medium, session, rtcpEnabled));
    // The views are added while line is still owned here, before release() gives the pointer to
    // the model.
    if (medium.exists("pcfg")) ReadCapabilityViews(medium, session, rtcpEnabled, *line);
    sdp->addMediaLine(line.release());
  }
  return sdp;
}

}  // namespace

// The caller owns the returned model and must expect null. Only exceptions derived from
// resip::BaseException, which include the parse errors, become null; others, such as a failed
// allocation, pass through to the caller.
Sdp* SdpHelperResip::createSdpFromResipSdp(const resip::SdpContents& sdp) {
  try {
    return Convert(sdp).release();
  } catch (const resip::BaseException& e) {
    IMS_LOG(1, "%s: SDP not converted: %s", "createSdpFromResipSdp", e.getMessage().c_str());
    return nullptr;
  }
}

// Returns an object the caller must own, built under a unique_ptr so that a parse error on the way
// frees it. It serves real media as well as the altered copies from ReadCapabilityViews, so what
// it reads must come from its arguments alone.
SdpMediaLine* SdpHelperResip::parseMediaLine(const Medium& medium, const Session& session,
                                             bool rtcpEnabled) {
  auto line = std::make_unique<SdpMediaLine>();
  line->setMediaType(medium.name().c_str());
  line->setTransportProtocolType(medium.protocol().c_str());

  // Used for the codecs even without "ptime": each codec is then given 20 * 1000 = 20000, while
  // the line's own packet time is left unset. The attribute has to be read before the codec loop
  // for this reason.
  unsigned int packetTime = 20;
  if (medium.exists("ptime")) {
    packetTime = ToUnsigned(FirstValue(medium, "ptime"));
    line->setPacketTime(packetTime);
  }
  for (const Session::Codec& codec : medium.codecs()) {
    // Encoding parameters are taken as the channel count. Absent ones mean one channel, while text
    // without leading digits gives 0.
    const unsigned int channels =
        codec.encodingParameters().empty() ? 1 : ToUnsigned(codec.encodingParameters());
    line->addCodec(sdpcontainer::SdpCodec(
        static_cast<unsigned int>(codec.payloadType()), medium.name().c_str(),
        codec.getName().c_str(), static_cast<unsigned int>(codec.getRate()), packetTime * 1000,
        channels, codec.parameters().c_str()));
  }
  line->setTitle(medium.information().c_str());

  // Starts from the session's decision. A non-zero RS or RR of this medium sets it to true, and RS
  // 0 together with RR 0 of this medium wins over that in the test further down.
  bool rtcp = rtcpEnabled;
  bool rsZero = false;
  bool rrZero = false;
  ReadBandwidths(
      medium.bandwidths(), [&](const Sdp::SdpBandwidth& b) { line->addBandwidth(b); }, rsZero,
      rrZero, &rtcp);

  // RTP destinations: one per port of each connection line, or one per line when the lines
  // and the ports pair up. More than MAX_CONNECTIONS would only serve to exhaust memory.
  const unsigned long portCount = medium.multicast() == 0 ? 1 : medium.multicast();
  const std::list<Session::Connection> connections = medium.getConnections();
  const unsigned int port = static_cast<unsigned int>(medium.port());
  unsigned int made = 0;
  auto add = [&](const Session::Connection& c, unsigned long k) {
    if (made >= MAX_CONNECTIONS) return false;
    line->addConnection(SdpMediaLine::SdpConnection(
        Sdp::NET_TYPE_IN, convertResipAddressType(c.addressType()), c.address().c_str(),
        port + 2 * static_cast<unsigned int>(k), static_cast<unsigned int>(c.ttl())));
    ++made;
    return true;
  };
  // With as many lines as ports, line i gets port + 2 * i: two lines and two ports make two
  // destinations, not four. One line with one port comes through here too.
  if (connections.size() == portCount) {
    unsigned long i = 0;
    for (const Session::Connection& c : connections) {
      if (!add(c, i++)) break;
    }
  } else {
    bool room = true;
    for (auto it = connections.begin(); room && it != connections.end(); ++it) {
      for (unsigned long k = 0; k < portCount; ++k) {
        // room carries the refusal out to the outer loop. The break alone ends just the inner
        // loop, and the next connection line would be tried again.
        if (!(room = add(*it, k))) break;
      }
    }
  }
  if (made >= MAX_CONNECTIONS) {
    IMS_LOG(1, "%s: connections beyond %u left out", "parseMediaLine", MAX_CONNECTIONS);
  }

  // Needs the finished RTP list, because the RTCP connections are derived from it. This must
  // therefore stay behind the loops that add connections.
  if (rtcp && !(rsZero && rrZero)) {
    const SdpMediaLine::ConnectionList& rtpConnections = line->getConnections();
    // An "rtcp" attribute names a single port, so it is used only when there is a single RTP
    // connection. With several, or without the attribute, each RTP connection gets an RTCP partner
    // on the next port, such as 49171 for 49170.
    if (rtpConnections.size() == 1 && medium.exists("rtcp")) {
      line->addRtcpConnection(RtcpConnection(FirstValue(medium, "rtcp"), rtpConnections.front()));
    } else {
      for (const SdpMediaLine::SdpConnection& c : rtpConnections) {
        line->addRtcpConnection(SdpMediaLine::SdpConnection(
            c.getNetType(), c.getAddressType(), c.getAddress().c_str(), c.getPort() + 1,
            c.getMulticastIpV4Ttl()));
      }
    }
  }

  // A key of the medium replaces the session's key; the two are not combined.
  if (medium.encryption().method() != Session::Encryption::NoEncryption) {
    line->setEncryptionKey(convertResipEncryptionMethod(medium.encryption().method()),
                           medium.encryption().key().c_str());
  } else if (session.encryption().method() != Session::Encryption::NoEncryption) {
    line->setEncryptionKey(convertResipEncryptionMethod(session.encryption().method()),
                           session.encryption().key().c_str());
  }

  // The medium's own direction first; the session's applies only to a medium without one.
  static const std::pair<const char*, SdpMediaLine::SdpDirectionType> kDirections[] = {
      {"sendrecv", SdpMediaLine::DIRECTION_TYPE_SENDRECV},
      {"sendonly", SdpMediaLine::DIRECTION_TYPE_SENDONLY},
      {"recvonly", SdpMediaLine::DIRECTION_TYPE_RECVONLY},
      {"inactive", SdpMediaLine::DIRECTION_TYPE_INACTIVE}};
  SdpMediaLine::SdpDirectionType direction = SdpMediaLine::DIRECTION_TYPE_NONE;
  for (const auto& entry : kDirections) {
    // existsInMedium, not exists: the latter also finds the session's attributes, and a session
    // "sendrecv", first in the table, would then hide a "recvonly" of the medium.
    if (medium.existsInMedium(entry.first)) {
      direction = entry.second;
      break;
    }
  }
  for (const auto& entry : kDirections) {
    // Tested at the top so that this loop does nothing once the medium has a direction, and stops
    // after the first one found in the session. If neither has one, sendrecv is set below.
    if (direction != SdpMediaLine::DIRECTION_TYPE_NONE) break;
    if (session.exists(entry.first)) direction = entry.second;
  }
  line->setDirection(direction == SdpMediaLine::DIRECTION_TYPE_NONE
                         ? SdpMediaLine::DIRECTION_TYPE_SENDRECV
                         : direction);

  if (medium.exists("maxptime")) line->setMaxPacketTime(ToUnsigned(FirstValue(medium, "maxptime")));
  if (medium.exists("orient")) {
    line->setOrientation(
        SdpMediaLine::getOrientationTypeFromString(FirstValue(medium, "orient").c_str()));
  }
  if (medium.exists("sdplang")) {
    line->setDescriptionLanguage(FirstValue(medium, "sdplang").c_str());
  }
  if (medium.exists("lang")) line->setLanguage(FirstValue(medium, "lang").c_str());
  if (medium.exists("framerate")) {
    line->setFrameRate(ToUnsigned(FirstValue(medium, "framerate")));
  }
  if (medium.exists("quality")) line->setQuality(ToUnsigned(FirstValue(medium, "quality")));
  if (medium.exists("setup")) {
    line->setTcpSetupAttribute(
        SdpMediaLine::getTcpSetupAttributeFromString(FirstValue(medium, "setup").c_str()));
  }
  if (medium.exists("connection")) {
    line->setTcpConnectionAttribute(SdpMediaLine::getTcpConnectionAttributeFromString(
        FirstValue(medium, "connection").c_str()));
  }

  for (const Data& value : medium.getValues("crypto")) {
    std::unique_ptr<SdpMediaLine::SdpCrypto> crypto(parseCryptoLine(value));
    // A null result stands for a suite the model does not know. The remaining "crypto" values are
    // still read, so one unknown suite does not cost the others.
    if (crypto) line->addCryptoSettings(*crypto);
  }

  if (medium.exists("fingerprint") && !FirstValue(medium, "fingerprint").empty()) {
    SdpMediaLine::SdpFingerPrintHashFuncType hash = SdpMediaLine::FINGERPRINT_HASH_FUNC_NONE;
    Data fingerPrint;
    if (parseFingerPrintLine(FirstValue(medium, "fingerprint"), hash, fingerPrint)) {
      line->setFingerPrint(hash, fingerPrint.c_str());
    }
  }

  if (medium.exists("key-mgmt") && !FirstValue(medium, "key-mgmt").empty()) {
    ParseBuffer pb(FirstValue(medium, "key-mgmt"));
    const SdpMediaLine::SdpKeyManagementProtocolType protocol =
        SdpMediaLine::getKeyManagementProtocolTypeFromString(Word(pb).c_str());
    // With an unknown protocol word the data behind it is not read, and the line gets no key
    // management entry.
    if (protocol != SdpMediaLine::KEYMANAGEMENT_PROTOCOL_NONE) {
      pb.skipWhitespace();
      line->setKeyManagementProtocol(protocol, Word(pb).c_str());
    }
  }

  if (medium.exists("curr")) {
    // "cur" is accepted as another spelling, but only when "curr" is absent, so the two are not
    // merged.
    ReadPreconditions(medium.getValues("curr"), false, *line);
  } else if (medium.exists("cur")) {
    ReadPreconditions(medium.getValues("cur"), false, *line);
  }
  ReadPreconditions(medium.getValues("conf"), true, *line);
  ReadDesiredPreconditions(medium.getValues("des"), *line);

  if (medium.exists("maxprate")) {
    line->setMaximumPacketRate(ToDouble(FirstValue(medium, "maxprate")));
  }
  if (medium.exists("label")) line->setLabel(FirstValue(medium, "label").c_str());
  if (medium.exists("mid")) line->setIdentificationTag(FirstValue(medium, "mid").c_str());
  if (medium.exists("ice-ufrag")) line->setIceUserFrag(FirstValue(medium, "ice-ufrag").c_str());
  if (medium.exists("ice-pwd")) line->setIcePassword(FirstValue(medium, "ice-pwd").c_str());

  for (const Data& value : medium.getValues("remote-candidates")) {
    ReadRemoteCandidates(value, *line);
  }
  for (const Data& value : medium.getValues("candidate")) ReadCandidate(value, *line);
  return line.release();
}

// The value gives the number of its first protocol only, and the others count up from it: "1
// RTP/SAVP RTP/SAVPF" adds 1 and 2. Entries are appended to the list, so that several values can
// be gathered in it. Returns false when no protocol follows the number.
bool SdpHelperResip::parseTransportCapabilitiesLine(
    const Data& value,
    std::list<SdpMediaLine::SdpTransportProtocolCapabilities>& capabilities) {
  ParseBuffer pb(value);
  unsigned int id = pb.uInt32();
  bool added = false;
  while (More(pb)) {
    // An unrecognised protocol is added as well and uses up its number; skipping it would shift
    // the numbers of those after it.
    capabilities.emplace_back(id++,
                              SdpMediaLine::getTransportProtocolTypeFromString(Word(pb).c_str()));
    added = true;
  }
  return added;
}

// Works in two stages: first the "a=" and "t=" parameters are collected in either order, then the
// alternatives of one are combined with those of the other. All results carry the same id. A value
// with neither parameter adds no configuration.
void SdpHelperResip::parsePotentialConfigurationLine(
    const Data& value, std::list<SdpMediaLine::SdpPotentialConfiguration>& configurations) {
  using Configuration = SdpMediaLine::SdpPotentialConfiguration;
  ParseBuffer pb(value);
  // Numbers in a configuration never fail: text without leading digits counts as 0.
  const unsigned int id = ToUnsigned(Word(pb));
  bool deleteMedia = false;
  bool deleteSession = false;
  bool attributesFirst = false;
  std::list<Configuration::ConfigIdList> alternatives;
  std::list<unsigned int> transports;

  while (More(pb)) {
    const char* anchor = pb.position();
    pb.skipToOneOf("= ");
    const Data name = pb.data(anchor);
    // Other parameters, and words without "=", are passed over up to the next space, so unknown
    // extensions do not fail the line.
    if (!At(pb, '=') || (name != "a" && name != "t")) {
      pb.skipToChar(' ');
      continue;
    }
    pb.skipChar();
    if (name == "a") {
      // Remembers which parameter came first, since that one varies slowest in the combinations
      // below.
      if (transports.empty()) attributesFirst = true;
      // A leading "-m:", "-s:" or "-ms:" asks for the medium's, the session's or both sets of
      // attributes to be deleted. It is read once, ahead of the alternatives, and applies to all
      // of them. A marker without its colon throws.
      if (At(pb, '-')) {
        pb.skipChar();
        anchor = pb.position();
        pb.skipToChar(':');
        const Data marker = pb.data(anchor);
        deleteMedia = deleteMedia || marker == "m" || marker == "ms";
        deleteSession = deleteSession || marker == "s" || marker == "ms";
        pb.skipChar(':');
      }
      Configuration::ConfigIdList alternative;
      bool optional = false;
      // Each branch moves the cursor by at least one character, which is what ends this loop. The
      // last branch does so because its first character is none of the stop characters; a new
      // separator has to be added to both the tests and the stop set.
      while (!pb.eof() && *pb.position() != ' ') {
        const char c = *pb.position();
        if (c == '[' || c == ']') {
          // Numbers read between "[" and "]" are marked optional, so "1,[2,3]" gives 1 as
          // mandatory and 2 and 3 as optional.
          optional = c == '[';
          pb.skipChar();
        } else if (c == ',') {
          pb.skipChar();
        } else if (c == '|') {
          alternatives.push_back(alternative);
          alternative.clear();
          pb.skipChar();
        } else {
          anchor = pb.position();
          pb.skipToOneOf(",|[] ");
          alternative.emplace_back(ToUnsigned(pb.data(anchor)), optional);
        }
      }
      // The last alternative has no "|" behind it and is stored here. It may be empty: "a=-m:"
      // holds no numbers but still has to give a configuration that carries the delete flag.
      alternatives.push_back(alternative);
    } else {
      while (!pb.eof() && *pb.position() != ' ') {
        if (*pb.position() == '|') {
          pb.skipChar();
          continue;
        }
        anchor = pb.position();
        pb.skipToOneOf("| ");
        transports.push_back(ToUnsigned(pb.data(anchor)));
      }
    }
  }

  // Every alternative with every transport, in the order the first parameter gives.
  size_t made = 0;
  auto add = [&](unsigned int transport, const Configuration::ConfigIdList* items) {
    // Two short lists can multiply into very many configurations. The limit is applied to the
    // result, so the first ones in order are kept, and it counts only what this call has added.
    if (made >= MAX_POTENTIAL_CONFIGURATIONS) return;
    Configuration configuration(id, deleteMedia, deleteSession, transport);
    if (items) {
      for (const auto& item : *items) {
        configuration.addAttributeId(item.getId(), item.getOptional());
      }
    }
    configurations.push_back(configuration);
    ++made;
  };
  // For "1 a=1|2 t=3|4" the order is 1 with 3, 1 with 4, 2 with 3, 2 with 4. With "t=" written
  // first it is 3 with 1, 3 with 2, 4 with 1, 4 with 2.
  if (attributesFirst) {
    for (const auto& alternative : alternatives) {
      // Without "t=" the alternatives still count, each with transport 0, which
      // ReadCapabilityViews takes as the medium's own protocol.
      if (transports.empty()) add(0, &alternative);
      for (unsigned int transport : transports) add(transport, &alternative);
    }
  } else {
    for (unsigned int transport : transports) {
      // Without "a=" each transport gives one configuration that has no attributes.
      if (alternatives.empty()) add(transport, nullptr);
      for (const auto& alternative : alternatives) add(transport, &alternative);
    }
  }
  if (made >= MAX_POTENTIAL_CONFIGURATIONS) {
    IMS_LOG(1, "%s: configurations beyond %u left out", "parsePotentialConfigurationLine",
            MAX_POTENTIAL_CONFIGURATIONS);
  }
}

// Reads tag, suite, one or more key parameters, then session parameters, all with one cursor.
// Returns null for an unknown suite, otherwise an object the caller must own. Malformed numbers or
// a missing key parameter throw instead.
SdpMediaLine::SdpCrypto* SdpHelperResip::parseCryptoLine(const Data& value) {
  ParseBuffer pb(value);
  const unsigned int tag = pb.uInt32();
  pb.skipToChar(' ');
  pb.skipWhitespace();
  const SdpMediaLine::SdpCryptoSuiteType suite =
      SdpMediaLine::getCryptoSuiteTypeFromString(Word(pb).c_str());
  if (suite == SdpMediaLine::CRYPTO_SUITE_TYPE_NONE) return nullptr;
  auto crypto = std::make_unique<SdpMediaLine::SdpCrypto>();
  crypto->setTag(tag);
  crypto->setSuite(suite);
  pb.skipWhitespace();

  // Runs at least once, as a key parameter is required; further ones follow after ";". The
  // variables are declared inside the loop because parseCryptoParams leaves absent parts
  // untouched, and values of the previous key would otherwise carry over.
  for (bool more = true; more;) {
    SdpMediaLine::SdpCryptoKeyMethod method = SdpMediaLine::CRYPTO_KEY_METHOD_NONE;
    Data key;
    unsigned int lifetime = 0;
    unsigned int mkiValue = 0;
    unsigned int mkiLength = 0;
    parseCryptoParams(pb, method, key, lifetime, mkiValue, mkiLength);
    crypto->addCryptoKeyParam(method, key.c_str(), lifetime, mkiValue, mkiLength);
    more = At(pb, ';');
    if (more) pb.skipChar();
  }

  while (More(pb)) {
    const char* anchor = pb.position();
    pb.skipToOneOf(" =");
    const Data name = pb.data(anchor);
    // The name ends at "=" or at a space, and the cursor is still on that character. Names with a
    // value step over it first; the flag names have nothing more to read.
    if (name == "KDR") {
      pb.skipChar();
      crypto->setSrtpKdr(pb.uInt32());
    } else if (name == "UNENCRYPTED_SRTP") {
      crypto->setEncryptedSrtp(false);
    } else if (name == "UNENCRYPTED_SRTCP") {
      crypto->setEncryptedSrtcp(false);
    } else if (name == "UNAUTHENTICATED_SRTP") {
      crypto->setAuthenticatedSrtp(false);
    } else if (name == "FEC_ORDER") {
      pb.skipChar();
      crypto->setSrtpFecOrder(
          SdpMediaLine::SdpCrypto::getSrtpFecOrderFromString(Word(pb).c_str()));
    } else if (name == "FEC_KEY") {
      pb.skipChar();
      SdpMediaLine::SdpCryptoKeyMethod method = SdpMediaLine::CRYPTO_KEY_METHOD_NONE;
      Data key;
      unsigned int lifetime = 0;
      unsigned int mkiValue = 0;
      unsigned int mkiLength = 0;
      parseCryptoParams(pb, method, key, lifetime, mkiValue, mkiLength);
      crypto->setSrtpFecKey(method, key.c_str(), lifetime, mkiValue, mkiLength);
    } else if (name == "WSH") {
      pb.skipChar();
      crypto->setSrtpWsh(pb.uInt32());
    } else {
      // anchor still marks the start of the name, so an unknown parameter is kept whole: "X=1" is
      // stored as "X=1", not as its name alone.
      if (At(pb, '=')) pb.skipToChar(' ');
      crypto->addGenericSessionParam(pb.data(anchor).c_str());
    }
  }
  return crypto.release();
}

// Reads one key parameter and leaves the cursor on the ";" or space behind it, or at the end,
// which the loop in parseCryptoLine relies on. Lifetime, MKI value and MKI length are written only
// when present, so callers must set them to 0 first.
void SdpHelperResip::parseCryptoParams(ParseBuffer& pb,
                                       SdpMediaLine::SdpCryptoKeyMethod& keyMethod,
                                       Data& keyValue, unsigned int& srtpLifetime,
                                       unsigned int& srtpMkiValue, unsigned int& srtpMkiLength) {
  const char* anchor = pb.position();
  pb.skipToChar(':');
  keyMethod = SdpMediaLine::getCryptoKeyMethodFromString(pb.data(anchor).c_str());
  pb.skipChar(':');
  anchor = pb.position();
  // For other methods everything up to the next space is taken as the key, including any "|" or
  // ";", and no lifetime or MKI is read.
  if (keyMethod != SdpMediaLine::CRYPTO_KEY_METHOD_INLINE) {
    pb.skipToChar(' ');
    keyValue = pb.data(anchor);
    return;
  }
  // RFC 4568 section 9.2: key||salt ["|" lifetime] ["|" MKI ":" length], the lifetime
  // perhaps written as a power of two.
  pb.skipToOneOf("|; ");
  keyValue = pb.data(anchor);
  if (!At(pb, '|')) return;
  pb.skipChar();
  // Whether this number is a lifetime or an MKI value shows only in the character after it: "^"
  // makes it the base of a power, ":" an MKI value, anything else a plain lifetime.
  unsigned int number = pb.uInt32();
  pb.skipToOneOf("^|:; ");
  if (At(pb, '^')) {
    pb.skipChar();
    // For "|2^20|1:4" number is 2 and the lifetime becomes 1048576. Then number is reused for the
    // 1 after the second bar, and the ":" test below stores MKI value 1 with length 4.
    srtpLifetime = Power(number, pb.uInt32());
    pb.skipToOneOf("|; ");
    if (At(pb, '|')) {
      pb.skipChar();
      number = pb.uInt32();
      pb.skipToOneOf(":; ");
    }
  } else if (!At(pb, ':')) {
    srtpLifetime = number;
    if (At(pb, '|')) {
      pb.skipChar();
      number = pb.uInt32();
      pb.skipToOneOf(":; ");
    }
  }
  // Shared by all three forms. number holds whichever number was read last, so it must not be
  // reused for anything else before this point.
  if (At(pb, ':')) {
    srtpMkiValue = number;
    pb.skipChar();
    srtpMkiLength = pb.uInt32();
    pb.skipToOneOf("; ");
  }
}

// Expects the hash function's name, then the fingerprint as one word. The outputs are written only
// after the name is recognised, so on false they keep the caller's values.
bool SdpHelperResip::parseFingerPrintLine(const Data& value,
                                          SdpMediaLine::SdpFingerPrintHashFuncType& hashFunction,
                                          Data& fingerPrint) {
  ParseBuffer pb(value);
  const SdpMediaLine::SdpFingerPrintHashFuncType hash =
      SdpMediaLine::getFingerPrintHashFuncTypeFromString(Word(pb).c_str());
  if (hash == SdpMediaLine::FINGERPRINT_HASH_FUNC_NONE) return false;
  pb.skipWhitespace();
  hashFunction = hash;
  fingerPrint = Word(pb);
  return true;
}

Sdp::SdpAddressType SdpHelperResip::convertResipAddressType(
    resip::SdpContents::AddrType addressType) {
  // Any type other than IP4 is reported as IPv6; there is no separate result for an unknown type.
  return addressType == resip::SdpContents::IP4 ? Sdp::ADDRESS_TYPE_IP4 : Sdp::ADDRESS_TYPE_IP6;
}

SdpMediaLine::SdpEncryptionMethod SdpHelperResip::convertResipEncryptionMethod(
    Session::Encryption::KeyType keyType) {
  switch (keyType) {
    case Session::Encryption::Prompt:
      return SdpMediaLine::ENCRYPTION_METHOD_PROMPT;
    case Session::Encryption::Clear:
      return SdpMediaLine::ENCRYPTION_METHOD_CLEAR;
    case Session::Encryption::Base64:
      return SdpMediaLine::ENCRYPTION_METHOD_BASE64;
    case Session::Encryption::UriKey:
      return SdpMediaLine::ENCRYPTION_METHOD_URI;
    // NoEncryption ends up here as well. parseMediaLine tests for it beforehand, because it has to
    // choose between the medium's key and the session's.
    default:
      return SdpMediaLine::ENCRYPTION_METHOD_NONE;
  }
}
