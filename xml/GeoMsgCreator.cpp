/*
 * Builds a PIDF-LO location document from strings held in the profile, copying them as they are
 * without parsing a coordinate or radius. MakeGeoMsg first decides from the call kind and the
 * dialled number whether the profile holds enough data, then picks by operator which parts to
 * write. The parts go into one XMLBuilder tree, which is serialised to memory as the last step.
 * Nothing is kept between calls, so each document reflects the profile as it stands at that
 * moment.
 */
#include "xml/GeoMsgCreator.h"

#include <cstdio>
#include <ctime>

#include "platform/clock.h"
#include "runtime/Log.h"
#include "ua/ImsUserProfile.h"
#include "xml/XMLBuilder.h"
#include "xml/XMLError.h"
#include "xml/XMLMemoryWriter.h"

namespace {

// Declared on "presence". "gml" keeps the GML 3.0 name the network's location servers read.
const char* const kNamespaces[][2] = {
    {"xmlns", "urn:ietf:params:xml:ns:pidf"},
    {"xmlns:pdm", "urn:ietf:params:xml:ns:pidf:data-model"},
    {"xmlns:rpid", "urn:ietf:params:xml:ns:pidf:rpid"},
    {"xmlns:op", "urn:oma:xml:prs:pidf:oma-pres"},
    {"xmlns:c", "urn:ietf:params:xml:ns:pidf:cipid"},
    {"xmlns:caps", "urn:ietf:params:xml:ns:pidf:caps"},
    {"xmlns:gml", "urn:opengis:specification:gml:schema-xsd:feature:v3.0"},
    {"xmlns:gp", "urn:ietf:params:xml:ns:pidf:geopriv10"},
    {"xmlns:cl", "urn:ietf:params:xml:ns:pidf:geopriv10:civicLoc"},
    {"xmlns:con", "urn:ietf:params:xml:ns:geopriv:conf"},
};
// The shapes namespace, declared on "gs:Circle" itself.
const char* const kShapesNamespace = "http://www.opengis.net/pidflo/1.0";

std::string UtcTimestamp() {
  const std::time_t now = static_cast<std::time_t>(platform::clock::WallClockSeconds());
  std::tm utc{};
  // The reentrant form fills the local struct, so concurrent calls do not share a static buffer.
  gmtime_r(&now, &utc);
  char buffer[64];  // room for any int fields; the text is 20 characters
  // struct tm counts years from 1900 and months from 0: tm_year 100 with tm_mon 0 prints as
  // 2000-01.
  std::snprintf(buffer, sizeof(buffer), "%04d-%02d-%02dT%02d:%02d:%02dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return buffer;
}

}  // namespace

// Goes by length and leading characters; the rest is not checked to be digits. "411" is short by
// length alone. Ten characters count when they start with 0 or 1, and the same test is applied
// after a leading "1" or "+1". So "12125550100" is not short, because a 2 follows the 1, while
// "10125550100" is. An empty number is not short.
bool GeoMsgCreator::IsShortCodeCall(std::string number) {
  const size_t length = number.size();
  if (length >= 1 && length <= 9) return true;
  if (length == 10) return number[0] == '0' || number[0] == '1';
  if (length == 11) return number[0] == '1' && (number[1] == '0' || number[1] == '1');
  if (length == 12) {
    return number[0] == '+' && number[1] == '1' && (number[2] == '0' || number[2] == '1');
  }
  return false;
}

std::string GeoMsgCreator::MakeGeoMsg(int kind, std::string entity, std::string number) {
  ImsUserProfile* p = mProfile;
  const bool hasCountry = !p->mGeoCountry.empty();
  // Both coordinates are needed; one alone counts as no position. The test is for empty text, so
  // "0" is a valid coordinate.
  const bool hasPosition = !p->mGeoLatitude.empty() && !p->mGeoLongitude.empty();
  const bool emergency = kind == 7 || kind == 18;
  const bool shortCode = IsShortCodeCall(number);

  // Each class of call has its own minimum: a country for normal calls, a country or a position
  // for emergencies, a country or an A1 for short codes. Kind 0 is normal whatever the number, so
  // kind 0 with "411" still needs a country.
  if (kind == 0 || (!emergency && !shortCode)) {
    if (!hasCountry) {
      IMS_LOG(2, "%s: NormalCall MakeGeoMsg returns empty", METHOD_NAME);
      return std::string();
    }
  } else if (emergency) {
    if (!hasCountry && !hasPosition) {
      IMS_LOG(2, "%s: e911 MakeGeoMsg returns empty", METHOD_NAME);
      return std::string();
    }
  } else if (!hasCountry && p->mGeoA1.empty()) {
    IMS_LOG(2, "%s: ShortCodeCall MakeGeoMsg returns empty", METHOD_NAME);
    return std::string();
  }

  try {
    XMLMemoryWriter memory;
    XMLBuilder builder(&memory);
    XMLNode& presence = builder.addNode("presence");
    for (const auto& ns : kNamespaces) presence.attributes[ns[0]] = ns[1];
    presence.attributes["entity"] = entity;

    XMLNode& geopriv = presence["tuple"]["status"]["gp:geopriv"];
    const int mno = static_cast<int>(p->mMno);
    bool circle = false;
    bool fullCivic = false;
    bool countryAlways = false;
    bool shortCodeCivic = false;
    // Operators 1 and 2 get the circle and the full address for kind 7 only. Their kind 0 carries
    // just the country, and their other kinds depend on the number. With any other operator value
    // the kind no longer matters, and everything the profile has is written.
    if (mno == 1 || mno == 2) {
      if (kind == 0) {
        countryAlways = true;
      } else if (kind == 7) {
        circle = hasPosition;
        fullCivic = true;
      } else if (shortCode) {
        shortCodeCivic = true;
      } else {
        countryAlways = true;
      }
    } else {
      circle = hasPosition;
      fullCivic = true;
    }

    if (circle) {
      XMLNode& shape = geopriv["gp:location-info"]["gs:Circle"];
      shape.attributes["srsName"] = p->mGeoSrsName;
      shape.attributes["xmlns:gs"] = kShapesNamespace;
      shape["gml:pos"].value = p->mGeoLatitude + " " + p->mGeoLongitude;
      XMLNode& radius = shape["gs:radius"];
      radius.attributes["uom"] = p->mGeoRadiusUom;
      radius.value = p->mGeoRadius;
      XMLNode& confidence = geopriv["gp:location-info"]["con:confidence"];
      confidence.attributes["pdf"] = "normal";
      confidence.value = "68";
    }
    // The civic address, and the location-info above it, exist only once a child is written.
    auto civic = [&geopriv](const char* element, const std::string& text) {
      geopriv["gp:location-info"]["cl:civicAddress"][element].value = text;
    };
    // An emergency call can get here with a position but no country; no civic address is then
    // written and the circle stands alone.
    if (fullCivic && hasCountry) {
      civic("cl:country", p->mGeoCountry);
      if (!p->mGeoA1.empty()) civic("cl:A1", p->mGeoA1);
      if (!p->mGeoA3.empty()) civic("cl:A3", p->mGeoA3);
      if (!p->mGeoA6.empty()) civic("cl:A6", p->mGeoA6);
      if (!p->mGeoHno.empty()) civic("cl:HNO", p->mGeoHno);
      if (!p->mGeoPc.empty()) civic("cl:PC", p->mGeoPc);
    } else if (countryAlways) {
      civic("cl:country", p->mGeoCountry);
    } else if (shortCodeCivic) {
      if (hasCountry) civic("cl:country", p->mGeoCountry);
      if (!p->mGeoA1.empty()) civic("cl:A1", p->mGeoA1);
    }

    XMLNode& usage = geopriv["gp:usage-rules"];
    usage["gp:retransmission-allowed"].value = "no";
    usage["gp:retention-expiry"].value = p->mGeoRetentionExpiry;
    geopriv["gp:method"].value = p->mGeoMethod;

    if (mno == 2) presence["tuple"]["pdm:deviceID"].value = p->mGeoDeviceId;
    // PIDF puts the timestamp last in a tuple, so it is added after the status and the device
    // identifier.
    presence["tuple"]["timestamp"].value = UtcTimestamp();

    builder.write();
    return memory.getContent();
  } catch (const XMLError& e) {
    // No location is sent rather than a half-written one, and the caller keeps running.
    IMS_LOG(1, "%s: %s", METHOD_NAME, e.what());
    return std::string();
  }
}
