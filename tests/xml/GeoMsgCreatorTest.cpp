#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "platform/android/log.h"
#include "platform/clock.h"
#include "tests/support/TempDir.h"
#include "tests/xml/FailingTextWriter.h"
#include "tests/xml/XmlTestUtil.h"
#include "xml/GeoMsgCreator.h"

using zeltest::GeoStrings;
using zeltest::ProfileHolder;

namespace {

const int64_t k20260105T030405Z = 1767582245;

GeoStrings None() { return {}; }
GeoStrings CountryOnly() {
  GeoStrings g;
  g.country = "US";
  return g;
}
GeoStrings Position() {
  GeoStrings g;
  g.latitude = "10";
  g.longitude = "20";
  return g;
}
GeoStrings LatitudeOnly() {
  GeoStrings g;
  g.latitude = "10";
  return g;
}
GeoStrings A1Only() {
  GeoStrings g;
  g.a1 = "CA";
  return g;
}
GeoStrings PositionAndA1() {
  GeoStrings g = Position();
  g.a1 = "CA";
  return g;
}
GeoStrings CountryA3Pc() {
  GeoStrings g = CountryOnly();
  g.a3 = "Springfield";
  g.pc = "62701";
  return g;
}
GeoStrings Full() { return zeltest::FullGeo(); }

const std::string kCircle = "gs:Circle(gml:pos,gs:radius),con:confidence";
const std::string kFullCivic = "cl:civicAddress(cl:country,cl:A1,cl:A3,cl:A6,cl:HNO,cl:PC)";

struct GeoCase {
  const char* what;
  int kind;
  std::string number;
  int mno;
  GeoStrings (*geo)();
  bool made;
  std::string location;  // the children of gp:location-info, "" for none; or the log line
};

void PrintTo(const GeoCase& c, std::ostream* os) { *os << c.what; }

std::string ExpectedShape(const GeoCase& c) {
  const std::string info = c.location.empty() ? "" : "gp:location-info(" + c.location + "),";
  return "presence(tuple(status(gp:geopriv(" + info +
         "gp:usage-rules(gp:retransmission-allowed,gp:retention-expiry),gp:method))" +
         (c.mno == 2 ? ",pdm:deviceID" : "") + ",timestamp))";
}

class GeoMsgTest : public ::testing::TestWithParam<GeoCase> {
 protected:
  void SetUp() override { platform::clock::SetTestWallClockSeconds(k20260105T030405Z); }
  void TearDown() override { platform::clock::ClearTestWallClock(); }
};

TEST_P(GeoMsgTest, GateAndLocationParts) {
  const GeoCase& c = GetParam();
  ProfileHolder profile(c.mno);
  profile.SetGeo(c.geo());
  platform::logring::Clear();
  const std::string body =
      profile.get()->mGeoMsgCreator->MakeGeoMsg(c.kind, "sip:+15551234567@ims", c.number);
  if (!c.made) {
    EXPECT_EQ(body, "");
    EXPECT_TRUE(platform::logring::Contains(c.location)) << "no log line " << c.location;
    return;
  }
  EXPECT_EQ(zeltest::Shape(body), ExpectedShape(c)) << body;
  EXPECT_FALSE(platform::logring::Contains("MakeGeoMsg returns empty"));
  zeltest::ExpectXmllintClean(body);
}

const GeoCase kGeoCases[] = {
    // Gate.
    {"normal request without a country", 0, "", 5, None, false,
     "NormalCall MakeGeoMsg returns empty"},
    {"normal request with a position but no country", 0, "", 5, Position, false,
     "NormalCall MakeGeoMsg returns empty"},
    {"emergency with a latitude only", 7, "911", 5, LatitudeOnly, false,
     "e911 MakeGeoMsg returns empty"},
    {"emergency 18 with nothing", 18, "911", 1, None, false, "e911 MakeGeoMsg returns empty"},
    {"short code with nothing", 3, "611", 5, None, false,
     "ShortCodeCall MakeGeoMsg returns empty"},
    {"short code with only a position", 3, "611", 5, Position, false,
     "ShortCodeCall MakeGeoMsg returns empty"},
    {"ten digits from 2 with A1 but no country", 3, "2125551234", 5, A1Only, false,
     "NormalCall MakeGeoMsg returns empty"},
    // Operators other than 1 and 2: circle with a position, full civic address with a country.
    {"other operator, normal request, everything set", 0, "", 5, Full, true,
     kCircle + "," + kFullCivic},
    {"other operator, emergency, position only", 7, "911", 5, Position, true, kCircle},
    {"other operator, emergency, civic with gaps", 7, "911", 5, CountryA3Pc, true,
     "cl:civicAddress(cl:country,cl:A3,cl:PC)"},
    {"other operator, emergency 18, everything", 18, "2125551234", 9, Full, true,
     kCircle + "," + kFullCivic},
    {"other operator, short code, A1 only", 3, "611", 5, A1Only, true, ""},
    {"other operator, long number, country only", 3, "2125551234", 5, CountryOnly, true,
     "cl:civicAddress(cl:country)"},
    // Operators 1 and 2.
    {"operator 1, normal request, everything set", 0, "", 1, Full, true,
     "cl:civicAddress(cl:country)"},
    {"operator 2, normal request, everything set", 0, "", 2, Full, true,
     "cl:civicAddress(cl:country)"},
    {"operator 1, emergency 7, everything", 7, "911", 1, Full, true, kCircle + "," + kFullCivic},
    {"operator 2, emergency 7, position only", 7, "911", 2, Position, true, kCircle},
    {"operator 1, emergency 18, short code, everything", 18, "911", 1, Full, true,
     "cl:civicAddress(cl:country,cl:A1)"},
    {"operator 2, emergency 18, short code, position and A1", 18, "911", 2, PositionAndA1, true,
     "cl:civicAddress(cl:A1)"},
    {"operator 1, emergency 18, long number, position only", 18, "2125551234", 1, Position, true,
     "cl:civicAddress(cl:country)"},
    {"operator 1, emergency 18, empty number, country", 18, "", 1, CountryOnly, true,
     "cl:civicAddress(cl:country)"},
    {"operator 1, short code, A1 only", 3, "611", 1, A1Only, true, "cl:civicAddress(cl:A1)"},
    {"operator 2, short code, everything", 3, "611", 2, Full, true,
     "cl:civicAddress(cl:country,cl:A1)"},
    {"operator 2, long number, everything", 3, "2125551234", 2, Full, true,
     "cl:civicAddress(cl:country)"},
};

INSTANTIATE_TEST_SUITE_P(Cases, GeoMsgTest, ::testing::ValuesIn(kGeoCases));

class GeoMsgTextTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::clock::SetTestWallClockSeconds(k20260105T030405Z); }
  void TearDown() override { platform::clock::ClearTestWallClock(); }
};

TEST_F(GeoMsgTextTest, EmergencyDocumentText) {
  ProfileHolder profile(2);
  profile.SetGeo(zeltest::FullGeo());
  const std::string body =
      profile.get()->mGeoMsgCreator->MakeGeoMsg(7, "sip:+15551234567@ims.example.net", "911");
  EXPECT_EQ(body, zeltest::ReadTestData("xml/pidf-lo-emergency.xml"));
  zeltest::ExpectXmllintClean(body);
}

TEST_F(GeoMsgTextTest, StringsAreCopiedUnchanged) {
  ProfileHolder profile(5);
  GeoStrings g = Position();
  g.country = " ";  // blanks are not empty
  g.radiusUom = "urn:ogc:def:uom:EPSG::9001";
  profile.SetGeo(g);
  const std::string body = profile.get()->mGeoMsgCreator->MakeGeoMsg(0, "", "");
  EXPECT_NE(body.find("<gml:pos>10 20</gml:pos>"), std::string::npos) << body;
  EXPECT_NE(body.find("<gs:radius uom=\"urn:ogc:def:uom:EPSG::9001\"/>"), std::string::npos);
  EXPECT_NE(body.find("<gs:Circle srsName=\"\" xmlns:gs=\"http://www.opengis.net/pidflo/1.0\">"),
            std::string::npos);
  EXPECT_NE(body.find("<cl:country> </cl:country>"), std::string::npos);
  EXPECT_NE(body.find("<gp:retention-expiry/>"), std::string::npos);
  EXPECT_NE(body.find("<presence entity=\"\" "), std::string::npos);
}

TEST_F(GeoMsgTextTest, LongNumberGivesTheNormalRequestBody) {
  ProfileHolder profile(5);
  profile.SetGeo(zeltest::FullGeo());
  GeoMsgCreator* creator = profile.get()->mGeoMsgCreator;
  EXPECT_EQ(creator->MakeGeoMsg(3, "sip:a@b", "2125551234"), creator->MakeGeoMsg(0, "sip:a@b", ""));
  EXPECT_STREQ(creator->GetName(), "GEOMSG-CREATOR");
}

TEST_F(GeoMsgTextTest, WriterFailureGivesNoBody) {
  ProfileHolder profile(5);
  profile.SetGeo(zeltest::FullGeo());
  platform::logring::Clear();
  zeltest::FailTextWriterCall("StartElement", 3);
  EXPECT_EQ(profile.get()->mGeoMsgCreator->MakeGeoMsg(7, "sip:a@b", "911"), "");
  zeltest::ResetTextWriterFailure();
  EXPECT_TRUE(platform::logring::Contains("Error starting element status"));
  EXPECT_NE(profile.get()->mGeoMsgCreator->MakeGeoMsg(7, "sip:a@b", "911"), "");
}

struct ClockCase {
  int64_t seconds;
  std::string text;
};

TEST_F(GeoMsgTextTest, TimestampIsUtcWhateverTheZone) {
  const ClockCase cases[] = {
      {k20260105T030405Z, "2026-01-05T03:04:05Z"},
      {1767225599, "2025-12-31T23:59:59Z"},  // already 2026 in the zone below
      {1709208000, "2024-02-29T12:00:00Z"},
      {0, "1970-01-01T00:00:00Z"},
      {2147483648, "2038-01-19T03:14:08Z"},
  };
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  ProfileHolder profile(5);
  profile.SetGeo(CountryOnly());
  for (const char* zone : {"JST-9", "EST5EDT,M3.2.0,M11.1.0", "UTC0"}) {
    ::setenv("TZ", zone, 1);
    ::tzset();
    for (const ClockCase& c : cases) {
      platform::clock::SetTestWallClockSeconds(c.seconds);
      const std::string body = profile.get()->mGeoMsgCreator->MakeGeoMsg(0, "", "");
      EXPECT_NE(body.find("<timestamp>" + c.text + "</timestamp>"), std::string::npos)
          << zone << " " << c.seconds << "\n" << body;
    }
  }
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

TEST(ShortCodeTest, LengthAndLeadingCharacters) {
  const struct {
    std::string number;
    bool shortCode;
  } cases[] = {
      {"", false},
      {"1", true},
      {"x", true},
      {"123456789", true},
      {"+23 45-6 ", true},  // nine characters, whatever they are
      {"0123456789", true},
      {"1123456789", true},
      {"2123456789", false},
      {" 123456789", false},
      {"10123456789", true},
      {"11123456789", true},
      {"12123456789", false},
      {"01123456789", false},
      {"+1012345678", false},  // eleven characters from a plus sign
      {"+10123456789", true},
      {"+11123456789", true},
      {"+12123456789", false},
      {"+20123456789", false},
      {"110123456789", false},
      {"1012345678901", false},
      {"+101234567890", false},
  };
  ProfileHolder profile(5);
  GeoMsgCreator* creator = profile.get()->mGeoMsgCreator;
  for (const auto& c : cases) {
    EXPECT_EQ(creator->IsShortCodeCall(c.number), c.shortCode) << "'" << c.number << "'";
  }
}

}  // namespace
