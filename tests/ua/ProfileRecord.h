/*
 * Turns a UaFields whose members all have defaults into a heap-allocated UAProfileData owned by
 * the caller. MakeRecord passes the chosen fields, mixed with literals, to the record's long
 * positional constructor, then fills in timers and media settings through two setters. A test
 * changes only the members it cares about, and releases the pointer when it hands the record to
 * the host.
 */
#pragma once
// Builds the host's user-agent creation record from the few fields a test chooses.
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "runtime/records/UAProfileData.h"

namespace zeltest {

struct UaFields {
  int profileId = 1;
  std::string interface = "lo";
  int netId = 7;
  std::string pdn = "ims";
  std::string impu = "sip:user@ims.example.net";
  std::string impi = "user@ims.example.net";
  std::string text1 = "secret-pass";  // the profile's password
  std::string domain = "ims.example.net";
  bool outbound = true;
  std::string transType = "udp";
  bool isEmergency = false;
  bool ipsec = false;
  bool compact = false;
  std::string digestAlgo = "AKAv1-MD5";
  bool precondition = true;
  bool precondSendrecv = false;
  unsigned mno = 7;
  std::string userAgent = "Zel-UA/1.0";
  std::string text3 = "sess-1";
  std::string realm = "realm.example.net";
  std::string imTech = "SIMPLE";
  int mss = 1300;
  int ttyType = 0;
  int audioEngineMode = 1;
  unsigned dtmfMode = 1;
  std::string pani = "3GPP-E-UTRAN-FDD";
  bool gcfMode = false;
  bool vowifiQos = false;  // keep preconditions on Wi-Fi
  bool regEvent = true;
  // A value for the messages a test builds; a profile made while a real stack runs opens its
  // transports on it, so such a test takes a port of its own (DevicePorts, or 0).
  int selfPort = 5070;
  std::string msrpTransport = "MSRP";
  bool xq = false;
  bool supportVoLTE = true;
  bool useUaAsServer = false;
  // Empty unless a test fills them, so the default record names no services and no feature ids.
  std::vector<std::string> services;
  std::vector<unsigned> featureIds;
  std::list<std::string> dns = {"10.0.0.53"};
  unsigned audioPort = 10000;
  std::string audioCodec = "AMR-WB,AMR";
  unsigned videoPort = 10100;
};

inline std::unique_ptr<UAProfileData> MakeRecord(const UaFields& f) {
  // Non-const copies of the three lists: f stays as the caller left it, whatever the constructor
  // does with its arguments.
  std::vector<std::string> services = f.services;
  std::vector<unsigned> features = f.featureIds;
  std::list<std::string> dns = f.dns;
  // Arguments match by position alone, and many neighbours share a type, so a swapped pair still
  // compiles. Note that audioEngineMode goes before ttyType here, the reverse of their order in
  // UaFields.
  auto r = std::make_unique<UAProfileData>(
      102, f.profileId, f.interface, f.netId, f.pdn, f.impu, f.impi, f.text1, f.domain,
      f.outbound, 1, f.transType, f.isEmergency, f.ipsec, f.compact, "aes-cbc", "hmac-sha-1-96",
      f.digestAlgo, "pref", "sip", f.precondition, f.precondSendrecv, 1800, 90, "uac", f.mno,
      f.userAgent, "Display", "Soft", f.text3, "<urn:gsma:imei:1>", f.realm, f.imTech, false,
      f.mss, 30, 180, 1, true, f.audioEngineMode, f.ttyType, f.pani, true, f.gcfMode, false, f.vowifiQos, true,
      49, f.regEvent, false, f.selfPort, 2, f.msrpTransport, "tls.example.net", true, false, f.xq,
      "UP_1.0", 14, 5, 486, 487, "id", true, true, 20, true, 2, true, false, true,
      f.supportVoLTE, true, services, features, f.useUaAsServer, dns);
  // No UaFields member reaches the timers; a test that needs other values has to set them on the
  // returned record.
  r->SetTimer(500, 4000, 5000, 500, 32000, 180000, 32000, 500, 32000, 500, 32000, 5000, 32000,
              5000, 180000);
  // Only audioPort, audioCodec, dtmfMode and videoPort come from the test here; the rest is fixed.
  r->SetMediaConfig(f.audioPort, true, f.audioCodec, f.dtmfMode, "49", "0", "2000", "1", 0, "0,2,4,7",
                    "0,1,2", 97, 98, 99, 100, 101, 102, 103, 20, 240, "H264", f.videoPort, 30,
                    "vga", "0,1", 104, 105, 106, 107, 108, 109, 34, 960, 0, 5000, false, false,
                    true, true, false, true, 20, 40, false, true, true, "0", "1", "0", "0", "1",
                    "1", "0", "-1", "9.6-24.4", "13.2", "nb-swb", "wb", 110, "swb", "13.2",
                    true, false, 1, 2, 3, 4, true, "720p", 111, 112);
  return r;
}

}  // namespace zeltest
