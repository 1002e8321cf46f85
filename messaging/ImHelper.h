#pragma once
// Small readers over received messages and their MSRP SDP shared by the messaging layers.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "resip/stack/Mime.h"
#include "resip/stack/NameAddr.h"
#include "resip/stack/MultipartMixedContents.h"
#include "resip/stack/SdpContents.h"
#include "resip/stack/SipMessage.h"
#include "rutil/BaseException.h"
#include "runtime/Log.h"
#include "runtime/records/CpimTypes.h"
#include "runtime/siputil/SipUtil.h"

class ImHelper {
 public:
  using Medium = resip::SdpContents::Session::Medium;

  // RFC 3261 section 8.1.1.3: the sender and recipient of what must not name either party.
  static constexpr const char* ANONYMOUS_URI = "sip:anonymous@anonymous.invalid";

  // True when the SDP's chat medium carries an MSRP-CEMA attribute (RFC 6714); false
  // without SDP or medium.
  static bool IsMsrpCemaEnabled(const resip::SdpContents* sdp);

  // The file-transfer IARI a Contact gains (addFTIARIToContact).
  static constexpr const char* FT_IARI = "urn%3Aurn-7%3A3gpp-application.ims.iari.rcse.ft";

  // The isComposing document (RFC 3994) of the status; empty when it cannot be written.
  static std::string EncodeIsComposingXml(const ComposingStatus& status);
  // The status an isComposing document carries; inactive and empty when it does not parse.
  static ComposingStatus DecodeIsComposingXml(const std::string& text);
  // Adds the file-transfer IARI to the Contact's IARI list unless it is there already.
  static void addFTIARIToContact(resip::NameAddr& contact);
  // The "uri" of every entry of the first list of the request's resource list (RFC 5366);
  // empty without one.
  static std::vector<std::string> GetParticipants(resip::SipMessage* msg);

  // The first part of that type of a multipart/mixed message, or the body of any other
  // message when it is of that type; null when there is none, or when the message says
  // multipart/mixed but its body is not one. Types compare without case. Throws the parser's
  // error for a body that does not parse.
  // Inline, as GetMedia: the SDP and message creators below this layer read bodies too.
  static resip::Contents* GetContents(resip::SipMessage* msg, const std::string& type,
                                      const std::string& subType) {
    if (msg == nullptr) return nullptr;
    resip::Contents* body = msg->getContents();
    if (body == nullptr) return nullptr;
    // The message's own Content-Type says what its body is (read only: it is there once the
    // body is).
    const resip::SipMessage& message = *msg;
    const bool mixedType = message.exists(resip::h_ContentType) &&
                           IsType(message.header(resip::h_ContentType), "multipart", "mixed");
    if (!mixedType) return IsType(*body, type, subType) ? body : nullptr;
    auto* mixed = dynamic_cast<resip::MultipartMixedContents*>(body);
    if (mixed == nullptr) {
      IMS_LOG(1, "%s: Contents is not MultipartMixedContents.", "GetContents");
      return nullptr;
    }
    for (resip::Contents* part : mixed->parts()) {
      if (part && IsType(*part, type, subType)) return part;
    }
    return nullptr;
  }

  // One piece of a received message read on its own: a damaged header costs that piece
  // (logged with the caller's name), not the rest. False when the piece could not be read.
  template <typename Step>
  static bool Guarded(const char* where, const char* what, Step&& step) {
    try {
      step();
      return true;
    } catch (const resip::BaseException& e) {
      LogUnreadable(where, what, e.what());
      return false;
    }
  }

  // The dispositions a chat message asks for, as the host reads them ("positive-delivery,
  // display"); empty for none.
  static std::string DispositionText(const std::set<cpmim::ImNotificationStatus>& statuses);

  // A Session-Expires or Min-SE value as a dialog keeps it: past INT_MAX it is held there,
  // a shorter interval than asked, which RFC 4028 lets the answerer choose.
  static int IntervalSeconds(unsigned int value);
  // When the refresh timer of a session interval fires (RFC 4028 section 10): the refresher
  // at half the interval, the other side just before it ends. Held to the longest delay a
  // timer takes, so an interval of years never wraps into a short or negative one.
  static int RefreshDelayMs(int interval, bool isRefresher);
  // A count for an int of a host record: past INT_MAX it is held there, never wrapped.
  static int HostInt(int64_t value);

  // The first medium of that name, or a shared empty medium (no name, port 0). The body is
  // only read: a received SDP stays as it came. Throws the parser's error for a body that
  // does not parse.
  static const Medium& GetMedia(const resip::SdpContents& sdp, const std::string& name) {
    IMS_LOG(2, "%s(): key = %s", "GetMedia", name.c_str());
    for (const Medium& medium : sdp.session().media()) {
      if (medium.name() != name) continue;
      IMS_LOG(2, "%s(): name = %s, port = %d, protocol = %s", "GetMedia", medium.name().c_str(),
              static_cast<int>(medium.port()), medium.protocol().c_str());
      return medium;
    }
    return EmptyMedium();
  }

  // The values of every line of that attribute, in order (the medium's own, else the
  // session's); empty when there is none.
  static std::vector<std::string> GetAttributes(const Medium& medium, const std::string& name) {
    std::vector<std::string> values;
    for (const resip::Data& value : medium.getValues(name)) values.push_back(value.str());
    return values;
  }

 private:
  static void LogUnreadable(const char* where, const char* what, const char* error);
  static bool IsType(const resip::Mime& mime, const std::string& type,
                     const std::string& subType) {
    return resip::isEqualNoCase(mime.type(), resip::Data(type)) &&
           resip::isEqualNoCase(mime.subType(), resip::Data(subType));
  }
  // A part whose Content-Type does not parse is of no type.
  static bool IsType(const resip::Contents& body, const std::string& type,
                     const std::string& subType) {
    const resip::Mime* mime = resiputils::ContentTypeOf(body);
    return mime && IsType(*mime, type, subType);
  }

  static const Medium& EmptyMedium() {
    static const Medium& empty = *new Medium();
    return empty;
  }
};
