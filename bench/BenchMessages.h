// The messages the parser benchmarks run on: an IMS INVITE with SDP as a phone sends it to
// its P-CSCF, a REGISTER with credentials and security agreement, and the 200 OK that
// answers the INVITE. Texts are written with LF and sent with CRLF.
#pragma once

#include <memory>
#include <string>

#include "resip/stack/AddressHeaders.h"
#include "resip/stack/SipMessage.h"
#include "resip/stack/ValueHeaders.h"
#include "rutil/Data.h"
#include "tests/resip/stack/SipTestUtil.h"

namespace zelbench
{

using siptest::crlf;

// Headers (without Content-Length) and body; Content-Length is added from the body.
inline std::string compose(const std::string& headers, const std::string& body)
{
   const std::string b = crlf(body);
   return crlf(headers + "Content-Length: " + std::to_string(b.size()) + "\n\n") + b;
}

inline const std::string& imsInviteHeaders()
{
   static const std::string text =
      "INVITE tel:+15551234567;phone-context=ims.mnc001.mcc001.3gppnetwork.org SIP/2.0\n"
      "Via: SIP/2.0/UDP [2001:db8:0:1::1]:5060;branch=z9hG4bK-524287-1---a84b4c76e66710;rport\n"
      "Max-Forwards: 70\n"
      "Route: <sip:[2001:db8:0:2::10]:5060;lr>\n"
      "Contact: <sip:+15557654321@[2001:db8:0:1::1]:5060>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"\n"
      "To: <tel:+15551234567;phone-context=ims.mnc001.mcc001.3gppnetwork.org>\n"
      "From: <sip:+15557654321@ims.mnc001.mcc001.3gppnetwork.org>;tag=1928301774\n"
      "Call-ID: a84b4c76e66710a84b4c76@2001:db8:0:1::1\n"
      "CSeq: 1 INVITE\n"
      "Allow: INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK\n"
      "Content-Type: application/sdp\n"
      "Supported: 100rel, timer, precondition, sec-agree\n"
      "Require: sec-agree\n"
      "User-Agent: zel-ims/1.0.17\n"
      "P-Preferred-Identity: <sip:+15557654321@ims.mnc001.mcc001.3gppnetwork.org>\n"
      "P-Access-Network-Info: 3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010100010019B01\n"
      "Security-Verify: ipsec-3gpp;q=0.1;alg=hmac-sha-1-96;prot=esp;mod=trans;ealg=null;spi-c=4096;spi-s=4097;port-c=5062;port-s=5063\n";
   return text;
}

inline const std::string& imsInviteBody()
{
   static const std::string text =
      "v=0\n"
      "o=- 2890844526 2890844526 IN IP6 2001:db8:0:1::1\n"
      "s=-\n"
      "c=IN IP6 2001:db8:0:1::1\n"
      "t=0 0\n"
      "m=audio 49172 RTP/AVP 104 8 101\n"
      "a=rtpmap:104 AMR-WB/16000\n"
      "a=fmtp:104 mode-change-capability=2\n"
      "a=rtpmap:8 PCMA/8000\n"
      "a=rtpmap:101 telephone-event/16000\n"
      "a=fmtp:101 0-15\n"
      "a=ptime:20\n"
      "a=curr:qos local none\n"
      "a=curr:qos remote none\n"
      "a=des:qos mandatory local sendrecv\n"
      "a=des:qos optional remote sendrecv\n"
      "a=sendrecv\n";
   return text;
}

inline const std::string& imsInvite()
{
   static const std::string text = compose(imsInviteHeaders(), imsInviteBody());
   return text;
}

// The INVITE in the shapes a peer can give a datagram of up to 8 kB, each about 6.5 kB
// more than the plain one, to show that framing and parsing stay linear in the bytes:
//   distinct  600 extension headers of distinct names (X-H0 .. X-H599)
//   samename  600 extension headers of one name, about the same bytes
//   vias      120 more Vias
//   params    a From with 700 more parameters
//   allow     an Allow of 1,200 methods
//   routes    200 more Routes
//   distinct220  220 extension headers of distinct names, as many as a message over a
//                stream may have besides the INVITE's own
//   collide   2,048 extension headers of distinct 88-byte names that differ only in the
//             top bits of every eighth byte ('0' or 'p'), which a weak name hash folds
//             together (about 190 kB: a WebSocket message only)
// Empty for another name.
inline std::string imsInviteShaped(const std::string& shape)
{
   std::string headers = imsInviteHeaders();
   std::string extra;
   if (shape == "distinct" || shape == "distinct220")
   {
      const int count = shape == "distinct" ? 600 : 220;
      for (int i = 0; i < count; ++i)
      {
         extra += "X-H" + std::to_string(i) + ": x\n";
      }
   }
   else if (shape == "collide")
   {
      for (int i = 0; i < 2048; ++i)
      {
         std::string name(88, 'a');
         for (int k = 0; k < 11; ++k)
         {
            name[8 * k + 7] = (i >> k) & 1 ? 'p' : '0';
         }
         extra += name + ": x\n";
      }
   }
   else if (shape == "samename")
   {
      for (int i = 0; i < 600; ++i)
      {
         extra += "X-Same: x\n";
      }
   }
   else if (shape == "vias")
   {
      for (int i = 0; i < 120; ++i)
      {
         extra += "Via: SIP/2.0/UDP 192.0.2." + std::to_string(i) +
                  ":5060;branch=z9hG4bK-" + std::to_string(i) + "\n";
      }
   }
   else if (shape == "params")
   {
      const std::string tag = ";tag=1928301774\n";
      std::string params;
      for (int i = 0; i < 700; ++i)
      {
         params += ";p" + std::to_string(i) + "=1";
      }
      headers.insert(headers.find(tag) + tag.size() - 1, params);
   }
   else if (shape == "allow")
   {
      static const char* const methods[] = {"ACK", "BYE", "INFO", "PRACK", "REFER"};
      extra = "Allow: ";
      for (int i = 0; i < 1200; ++i)
      {
         extra += (i > 0 ? "," : "");
         extra += methods[i % 5];
      }
      extra += "\n";
   }
   else if (shape == "routes")
   {
      for (int i = 0; i < 200; ++i)
      {
         extra += "Route: <sip:192.0.2." + std::to_string(i) + ";lr>\n";
      }
   }
   else
   {
      return std::string();
   }
   return compose(headers + extra, imsInviteBody());
}

inline const std::string& imsRegister()
{
   static const std::string text = compose(
      "REGISTER sip:ims.mnc001.mcc001.3gppnetwork.org SIP/2.0\n"
      "Via: SIP/2.0/UDP [2001:db8:0:1::1]:5060;branch=z9hG4bK-524287-1---77bb9e1b5d2d1a43;rport\n"
      "Max-Forwards: 70\n"
      "Route: <sip:[2001:db8:0:2::10]:5060;lr>\n"
      "Contact: <sip:+15557654321@[2001:db8:0:1::1]:5060>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\";+g.3gpp.smsip;+sip.instance=\"<urn:gsma:imei:35123456-789012-0>\";expires=600000\n"
      "To: <sip:001010123456789@ims.mnc001.mcc001.3gppnetwork.org>\n"
      "From: <sip:001010123456789@ims.mnc001.mcc001.3gppnetwork.org>;tag=1437209124\n"
      "Call-ID: 3c26700c-4d6b-1234-a7be-2001:db8:0:1::1\n"
      "CSeq: 2 REGISTER\n"
      "Expires: 600000\n"
      "Supported: path, sec-agree\n"
      "Require: sec-agree\n"
      "Proxy-Require: sec-agree\n"
      "Allow: INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK\n"
      "Authorization: Digest username=\"001010123456789@ims.mnc001.mcc001.3gppnetwork.org\",realm=\"ims.mnc001.mcc001.3gppnetwork.org\",uri=\"sip:ims.mnc001.mcc001.3gppnetwork.org\",nonce=\"7fuLhU0A2KQAZU9WeIfHbL1Nn4fWnAAAr0ANeIW3vjs=\",response=\"2d9b7bf6a0f7a8ff2b2a7c7e4a3ae0ac\",algorithm=AKAv1-MD5,cnonce=\"0a4f113b\",qop=auth,nc=00000001\n"
      "Security-Client: ipsec-3gpp;alg=hmac-sha-1-96;ealg=null;spi-c=4096;spi-s=4097;port-c=5062;port-s=5063\n"
      "Security-Verify: ipsec-3gpp;q=0.1;alg=hmac-sha-1-96;prot=esp;mod=trans;ealg=null;spi-c=5000;spi-s=5001;port-c=5064;port-s=5065\n"
      "User-Agent: zel-ims/1.0\n"
      "P-Access-Network-Info: 3GPP-E-UTRAN-FDD;utran-cell-id-3gpp=0010100010019B01\n",
      "");
   return text;
}

inline const std::string& imsOk()
{
   static const std::string text = compose(
      "SIP/2.0 200 OK\n"
      "Via: SIP/2.0/UDP [2001:db8:0:1::1]:5060;branch=z9hG4bK-524287-1---a84b4c76e66710;rport=5060\n"
      "Record-Route: <sip:[2001:db8:0:2::10]:5063;lr>\n"
      "Record-Route: <sip:mo@scscf.ims.mnc001.mcc001.3gppnetwork.org;lr>\n"
      "Contact: <sip:+15551234567@[2001:db8:0:9::5]:5060>;+g.3gpp.icsi-ref=\"urn%3Aurn-7%3A3gpp-service.ims.icsi.mmtel\"\n"
      "To: <tel:+15551234567;phone-context=ims.mnc001.mcc001.3gppnetwork.org>;tag=a6c85cf\n"
      "From: <sip:+15557654321@ims.mnc001.mcc001.3gppnetwork.org>;tag=1928301774\n"
      "Call-ID: a84b4c76e66710a84b4c76@2001:db8:0:1::1\n"
      "CSeq: 1 INVITE\n"
      "Allow: INVITE, ACK, OPTIONS, CANCEL, BYE, UPDATE, INFO, REFER, NOTIFY, MESSAGE, PRACK\n"
      "Supported: 100rel, timer\n"
      "Require: timer\n"
      "Session-Expires: 1800;refresher=uac\n"
      "P-Asserted-Identity: <tel:+15551234567>\n"
      "Content-Type: application/sdp\n",
      "v=0\n"
      "o=- 1027 1027 IN IP6 2001:db8:0:9::5\n"
      "s=-\n"
      "c=IN IP6 2001:db8:0:9::5\n"
      "b=AS:41\n"
      "t=0 0\n"
      "m=audio 30000 RTP/AVP 104 101\n"
      "a=rtpmap:104 AMR-WB/16000\n"
      "a=fmtp:104 mode-change-capability=2;max-red=0\n"
      "a=rtpmap:101 telephone-event/16000\n"
      "a=fmtp:101 0-15\n"
      "a=ptime:20\n"
      "a=sendrecv\n");
   return text;
}

// The message in wire form, encoded as the transport selector encodes what it sends.
inline resip::Data encodeForWire(const resip::SipMessage& msg)
{
   resip::Data out;
   msg.encode(out);
   return out;
}

// The fields a transaction user reads of a received message: the top Via's branch (through
// the transaction id), From tag, To, Call-ID, CSeq, Contact, Max-Forwards, Content-Length.
// Returns a value that depends on all of them.
inline std::size_t readUsualFields(const resip::SipMessage& msg)
{
   std::size_t sum = msg.getTransactionId().size();
   if (msg.header(resip::h_From).exists(resip::p_tag))
   {
      sum += msg.header(resip::h_From).param(resip::p_tag).size();
   }
   sum += msg.header(resip::h_To).uri().host().size();
   sum += msg.header(resip::h_CallID).value().size();
   sum += msg.header(resip::h_CSeq).sequence();
   if (!msg.empty(resip::h_Contacts))
   {
      sum += msg.header(resip::h_Contacts).front().uri().port();
   }
   if (msg.exists(resip::h_MaxForwards))
   {
      sum += msg.header(resip::h_MaxForwards).value();
   }
   if (msg.exists(resip::h_ContentLength))
   {
      sum += msg.header(resip::h_ContentLength).value();
   }
   return sum;
}

}  // namespace zelbench
